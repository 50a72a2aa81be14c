#pragma once
// The owner-drawn tree control of the device tree panel: 37-pixel rows drawn by the owner
// (through CQnGroupTreeCallback), the item under the mouse tracked and tinted, Ctrl and Shift
// multi-selection, items dragged out of the tree with a drag image, tooltips from the owner,
// and keyboard navigation. Items carry the owner's node id; the control never interprets it.
#include <QTreeWidget>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "devicetree/ui/QnGroupTreeCallback.h"

// The tree's skin: section "Color" key "GroupTree" (six colours) and section "Size" of the
// style folder's Skin.ini, and the image files.
struct QNGROUPTREESKIN {
    uint32_t colors[6] = {0xFFFFFF, 0x1E1E1E, 0, 0xEEBA8A, 0xDED6CF, 0};
    std::string imageFile = "TreeImgList.bmp";
    std::string stateFile;  // none in this program
    std::string openCloseFile = "TreeOpenClose.bmp";
    std::string alarmFile = "AlarmList.bmp";
    int imageWidth = 0;      // "ImgList1"
    int stateWidth = 0;      // "ImgState"
    int openCloseWidth = 0;  // "TreeOpenClose"
    int alarmWidth = 0;      // "AlarmList"
    QFont font;              // drawing font
};

// Reads the skin record from styleFolder/Skin.ini (colours, sizes); the font is the caller's.
bool QnTree_LoadSkin(const std::string& styleFolder, QNGROUPTREESKIN& skin);

class CQnGroupTree : public QTreeWidget {
    Q_OBJECT

public:
    static constexpr int kCtrlId = 102;
    static constexpr int kRowHeight = 37;

    explicit CQnGroupTree(QWidget* parent = nullptr);
    ~CQnGroupTree() override;

    // Loads the image lists from styleFolder (a list that does not load writes its debug line
    // and stays null) and takes the colours and font.
    bool QnTree_Create(const std::string& styleFolder, const QNGROUPTREESKIN& skin, QWidget* parent,
                       const QRect& rect);
    void QnTree_SetCallback(CQnGroupTreeCallback* callback) { m_callback = callback; }

    // A new item, last under parent (nullptr: a root item).
    QTreeWidgetItem* QnTree_InsertItem(const QString& text, int image, int selImage, bool withState,
                                       QTreeWidgetItem* parent, uint64_t nodeData);
    // The item, its children depth first before it, each reported to slot 30 before it goes.
    // Everything that remembered a deleted item (hot item, drop target, drag list, selection)
    // forgets it, and a drag in progress is cancelled. The same holds for items removed any
    // other way (delete, clear()). Slot 30 runs while the rows are being removed: the owner frees
    // its record there and must not change the tree from it.
    void QnTree_DeleteSubtree(QTreeWidgetItem* item);
    // The children of item, as above; item stays.
    void QnTree_DeleteChildren(QTreeWidgetItem* item);

    QTreeWidgetItem* ItemOf(uint64_t nodeData) const;
    static uint64_t NodeDataOf(const QTreeWidgetItem* item);
    // Images and text of an item; a change repaints that item's row only.
    int ItemImage(const QTreeWidgetItem* item) const;
    void SetItemImage(QTreeWidgetItem* item, int image);
    void SetItemText(QTreeWidgetItem* item, const QString& text);
    void RepaintItem(QTreeWidgetItem* item);

    QTreeWidgetItem* HotItem() const { return m_hot; }
    const QList<QTreeWidgetItem*>& DragList() const { return m_dragList; }
    bool IsDragging() const { return m_dragging; }
    QNTREEDRAWCONTEXT DrawContext() const;
    const QNIMAGELIST& Images() const { return m_images; }

    // What an item was inserted with; usable without the tree (the owner's drawing reads them).
    static int ImageOf(const QTreeWidgetItem* item);
    static int SelImageOf(const QTreeWidgetItem* item);
    // 0: no state image, 1: unchecked, 2: checked.
    static int StateOf(const QTreeWidgetItem* item);
    static int DepthOf(const QTreeWidgetItem* item);
    // The item's full row in viewport coordinates (empty when the item is not shown).
    QRect RowRect(QTreeWidgetItem* item) const;

    // The cell layout of one row, shared by the default drawing and the icon and state hit tests,
    // so a click lands where the icon is drawn. g is the expand-glyph cell width (12 without that
    // list). The glyph (or the state image) starts at x = left + 4 at depth 0, left + 2g at depth
    // 1 and left + (depth + 1)(g + 2) below; the main image follows at that x + g / 2 + 10; each
    // is centred vertically on its own cell height. An owner that draws rows its own way should
    // keep the main image there.
    static QRect GlyphRect(const QRect& row, int depth, const QNTREEDRAWCONTEXT& context);
    static QRect StateRect(const QRect& row, int depth, const QNTREEDRAWCONTEXT& context);
    static QRect IconRect(const QRect& row, int depth, const QNTREEDRAWCONTEXT& context);
    // One cell of a list drawn with its top-left corner at topLeft; nothing for a null list or an
    // index outside it.
    static void DrawListImage(QPainter& painter, const QNIMAGELIST& list, int index, QPoint topLeft);
    // The default row: expand glyph (or state image), main image (the selected image when the
    // item is selected) and the text cut with an ellipsis.
    static void DrawItemDefault(QPainter& painter, QTreeWidgetItem* item, int depth, const QRect& row,
                                const QNTREEDRAWCONTEXT& context);

    // Tooltip texts longer than this are cut (the owner's text is never trusted to be short).
    static constexpr int kMaxTipChars = 1023;

    // Printable text typed in the tree goes to the owner's search (typedToSearch) instead of
    // the tree's own jump to the next row starting with it, which finds only rows already shown.
    void SetTypeToSearch(bool on) { m_typeToSearch = on; }
    // What a screen reader hears of an item: its name (description false) or its state; a null
    // text leaves the item's own.
    using AccessibleTextFn = std::function<QString(uint64_t nodeData, bool description)>;
    void SetAccessibleText(AccessibleTextFn fn) { m_accessibleText = std::move(fn); }
    QString AccessibleText(const QTreeWidgetItem* item, bool description) const;
    // Where the items' texts come from when the owner keeps them itself (a null text: the
    // item's own). With a source set, items inserted for a node hold no text of their own, and
    // SetItemText only repaints: the owner changes its text around that call.
    using ItemTextFn = std::function<QString(uint64_t nodeData)>;
    void SetItemTextSource(ItemTextFn fn) { m_itemText = std::move(fn); }
    QString SourceText(uint64_t nodeData) const { return m_itemText ? m_itemText(nodeData) : QString(); }
    bool HasItemTextSource() const { return static_cast<bool>(m_itemText); }

signals:
    void typedToSearch(const QString& text);

protected:
    // QTreeWidget overrides for hover, selection, drag, keys, tooltips and the drawing of rows.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class CQnTreeItem;
    // Item roles beside the text: the owner's node id and the images given at insertion.
    static constexpr int kRoleNodeData = Qt::UserRole;
    static constexpr int kRoleImage = Qt::UserRole + 1;
    static constexpr int kRoleSelImage = Qt::UserRole + 2;
    static constexpr int kRoleState = Qt::UserRole + 3;

    void SetHot(QTreeWidgetItem* item);
    // Called for every item about to leave the tree, children first (model signals, so a plain
    // delete or clear() is covered too).
    void ForgetSubtree(QTreeWidgetItem* item);
    void ForgetItem(QTreeWidgetItem* item);
    bool BeginDrag(QTreeWidgetItem* item, QPoint globalPos);
    void MoveDragImage(QPoint globalPos);
    void FinishDrag(QPoint globalPos);
    void CancelDrag();
    void ContextMenuAt(QTreeWidgetItem* item, QPoint globalPos);
    void ContextMenuFromKeyboard();
    QNIMAGELIST LoadList(const std::string& folder, const std::string& file, int cellWidth,
                         const char* failLine);

    CQnGroupTreeCallback* m_callback = nullptr;
    QNGROUPTREESKIN m_skin;
    QNIMAGELIST m_images, m_state, m_openClose, m_alarm;
    std::unordered_map<uint64_t, QTreeWidgetItem*> m_byData;
    QTreeWidgetItem* m_hot = nullptr;
    QTreeWidgetItem* m_dropTarget = nullptr;
    QList<QTreeWidgetItem*> m_dragList;
    bool m_dragging = false;
    QTreeWidgetItem* m_dragItem = nullptr;   // the item the drag started from
    QTreeWidgetItem* m_pressItem = nullptr;  // left button held on it, no drag yet
    QPoint m_pressPos;                       // viewport coordinates of that press
    QWidget* m_dragImage = nullptr;          // top-level window following the cursor; a child
    bool m_swallowRelease = false;           // the button release ending (or after) a drag
    bool m_destroying = false;               // no callbacks while the base class deletes items
    bool m_typeToSearch = false;
    AccessibleTextFn m_accessibleText;
    ItemTextFn m_itemText;
};

// The callback base: neutral defaults for every slot, and the tree it owns.
class CMyGroupTreeCtrl : public CQnGroupTreeCallback {
public:
    bool QnTree_OnGetInfoTip(int, QTreeWidgetItem*, uint64_t, QString&) override { return false; }
    void QnTree_OnWheel() override {}
    void QnTree_OnMouseOverItem(int, QTreeWidgetItem*, uint64_t) override {}
    void QnTree_OnDropOutside(int, QTreeWidgetItem*, uint64_t, QPoint, QWidget*) override {}
    void QnTree_OnDblClick(int, QTreeWidgetItem*, uint64_t) override {}
    void QnTree_OnEnter(int, QTreeWidgetItem*, uint64_t) override {}
    void QnTree_OnIconClick(int, QTreeWidgetItem*, uint64_t, bool) override {}
    void QnTree_OnStateToggled(int, QTreeWidgetItem*, uint64_t, bool) override {}
    void QnTree_OnRightClick(int, QTreeWidgetItem*, uint64_t, QPoint) override {}
    void QnTree_OnRightClickMulti(QPoint) override {}
    bool QnTree_OnDrawItem(QPainter&, QTreeWidgetItem*, uint64_t, int, const QRect&,
                           const QNTREEDRAWCONTEXT&) override;
    void QnTree_OnSelChanged(uint64_t, QTreeWidgetItem*, uint64_t) override {}
    bool QnTree_CanDrag(int, QTreeWidgetItem*, uint64_t) override { return true; }
    void QnTree_OnDragMove(int, QTreeWidgetItem*, uint64_t, QPoint) override {}
    void QnTree_OnKeyDown(int, int) override {}
    void QnTree_OnDeleteKey() override {}
    void QnTree_OnItemDeleted(uint64_t) override {}
};
