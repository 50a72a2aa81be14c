#pragma once
// The owner-drawn tree control of the device tree panel: 37-pixel rows drawn by the owner
// (through CQnGroupTreeCallback), the item under the mouse tracked and tinted, Ctrl and Shift
// multi-selection, items dragged out of the tree with a drag image, tooltips from the owner,
// and keyboard navigation. Items carry the owner's node id; the control never interprets it.
#include <QTreeWidget>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "devicetree/QnGroupTreeCallback.h"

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
    // forgets it, and a drag in progress is cancelled.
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

private:
    CQnGroupTreeCallback* m_callback = nullptr;
    QNGROUPTREESKIN m_skin;
    QNIMAGELIST m_images, m_state, m_openClose, m_alarm;
    std::unordered_map<uint64_t, QTreeWidgetItem*> m_byData;
    QTreeWidgetItem* m_hot = nullptr;
    QTreeWidgetItem* m_dropTarget = nullptr;
    QList<QTreeWidgetItem*> m_dragList;
    bool m_dragging = false;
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
