/*
 * Lets a test drive a real tree widget and read back what the widget reported. TreeFixture builds
 * and shows the tree with its callback attached. The test adds items, takes a point on a row from
 * the fixture and sends mouse events there, and each callback override appends one record to a
 * shared list. Tests then filter that list by slot number. Nothing here clears the list, so calls
 * made while the tree is first shown may already be in it.
 */
#pragma once
// A callback that records every slot the tree control calls, a tree built on the shipped style,
// and direct mouse events (QTest's own keep no button state across widgets).
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>
#include <vector>

#include "devicetree/ui/QnGroupTree.h"

namespace kyltest {

// The overrides fill this by position, so the field order is part of the contract: {4, d, -1, pos,
// w} sets slot, data, depth, pos and window and leaves the rest at their defaults.
struct TREECALL {
    int slot = -1;
    // Stays 0 for slots 1, 11, 25 and 26, which name no item; give test items nonzero data to tell
    // them apart.
    uint64_t data = 0;
    int depth = -1;             // 14
    QPoint pos;                 // 4, 10, 11, 19
    QWidget* window = nullptr;  // 4
    bool flag = false;          // 8 down, 9 checked
    int key = 0;                // 25
};

class CRecordingCallback : public CMyGroupTreeCtrl {
public:
    std::vector<TREECALL> calls;
    // The answer to slot 18; the question is recorded whichever way it is answered.
    bool canDrag = true;
    QString tip;  // slot 0 answers with it when not empty

    int Count(int slot) const {
        int n = 0;
        for (const auto& c : calls) n += c.slot == slot ? 1 : 0;
        return n;
    }
    std::vector<TREECALL> Of(int slot) const {
        std::vector<TREECALL> out;
        for (const auto& c : calls)
            if (c.slot == slot) out.push_back(c);
        return out;
    }
    // The item values in call order, repeats included, so one comparison checks both which items
    // were reported and in what order.
    std::vector<uint64_t> DataOf(int slot) const {
        std::vector<uint64_t> out;
        for (const auto& c : Of(slot)) out.push_back(c.data);
        return out;
    }

    bool QnTree_OnGetInfoTip(int, QTreeWidgetItem*, uint64_t d, QString& text) override {
        calls.push_back({0, d});
        // Appends to the text passed in instead of replacing it.
        text += tip;
        return !tip.isEmpty();
    }
    void QnTree_OnWheel() override { calls.push_back({1}); }
    void QnTree_OnMouseOverItem(int, QTreeWidgetItem*, uint64_t d) override { calls.push_back({3, d}); }
    void QnTree_OnDropOutside(int, QTreeWidgetItem*, uint64_t d, QPoint pos, QWidget* w) override {
        calls.push_back({4, d, -1, pos, w});
    }
    void QnTree_OnDblClick(int, QTreeWidgetItem*, uint64_t d) override { calls.push_back({5, d}); }
    void QnTree_OnEnter(int, QTreeWidgetItem*, uint64_t d) override { calls.push_back({7, d}); }
    void QnTree_OnIconClick(int, QTreeWidgetItem*, uint64_t d, bool down) override {
        calls.push_back({8, d, -1, {}, nullptr, down});
    }
    void QnTree_OnStateToggled(int, QTreeWidgetItem*, uint64_t d, bool checked) override {
        calls.push_back({9, d, -1, {}, nullptr, checked});
    }
    void QnTree_OnRightClick(int, QTreeWidgetItem*, uint64_t d, QPoint pos) override {
        calls.push_back({10, d, -1, pos});
    }
    void QnTree_OnRightClickMulti(QPoint pos) override { calls.push_back({11, 0, -1, pos}); }
    bool QnTree_OnDrawItem(QPainter&, QTreeWidgetItem*, uint64_t d, int depth, const QRect&,
                           const QNTREEDRAWCONTEXT&) override {
        calls.push_back({14, d, depth});
        return true;
    }
    void QnTree_OnSelChanged(uint64_t, QTreeWidgetItem*, uint64_t d) override { calls.push_back({17, d}); }
    bool QnTree_CanDrag(int, QTreeWidgetItem*, uint64_t d) override {
        calls.push_back({18, d});
        return canDrag;
    }
    void QnTree_OnDragMove(int, QTreeWidgetItem*, uint64_t d, QPoint pos) override {
        calls.push_back({19, d, -1, pos});
    }
    void QnTree_OnKeyDown(int, int key) override { calls.push_back({25, 0, -1, {}, nullptr, false, key}); }
    void QnTree_OnDeleteKey() override { calls.push_back({26}); }
    void QnTree_OnItemDeleted(uint64_t d) override { calls.push_back({30, d}); }
};

// A shown top-level tree on the shipped style with the recording callback.
struct TreeFixture {
    // Declared before the tree, so it is destroyed after it and the pointer given to the tree
    // stays valid through the tree's destruction.
    CRecordingCallback callback;
    std::unique_ptr<CQnGroupTree> tree = std::make_unique<CQnGroupTree>();
    QNGROUPTREESKIN skin;

    explicit TreeFixture(QRect geometry = QRect(0, 0, 300, 400)) {
        QnTree_LoadSkin(KYL_TEST_STYLE_DIR, skin);
        tree->QnTree_Create(KYL_TEST_STYLE_DIR, skin, nullptr, geometry);
        // Set after creation and before show, so calls from the first paint are recorded.
        tree->QnTree_SetCallback(&callback);
        tree->show();
        (void)QTest::qWaitForWindowExposed(tree.get());
    }
    QWidget* Viewport() const { return tree->viewport(); }
    QTreeWidgetItem* Add(const QString& text, uint64_t data, QTreeWidgetItem* parent = nullptr) {
        return tree->QnTree_InsertItem(text, 2, 2, false, parent, data);
    }
    // A point on the row of item, right of the icon (where a click selects without an icon hit).
    QPoint OnRow(QTreeWidgetItem* item) const {
        // A row whose right edge is at x 299 gives x 279.
        const QRect r = tree->RowRect(item);
        return QPoint(r.right() - 20, r.center().y());
    }
    QPoint OnIcon(QTreeWidgetItem* item) const {
        return CQnGroupTree::IconRect(tree->RowRect(item), CQnGroupTree::DepthOf(item), tree->DrawContext())
            .center();
    }
    // repaint draws a visible widget at once, so its slot 14 calls are recorded on return.
    void Paint() {
        tree->viewport()->repaint();
        QCoreApplication::processEvents();
    }
};

// As in Qt, buttons is the state after the event: a press includes its button, a release does not,
// and a drag's moves must carry the held one. Delivery is synchronous.
inline void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// Two of these do not make a double click, because events sent directly skip Qt's own detection;
// send MouseButtonDblClick through SendMouse for that.
inline void Click(QWidget* w, QPoint local, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    SendMouse(w, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton, mods);
    SendMouse(w, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton, mods);
}

}  // namespace kyltest
