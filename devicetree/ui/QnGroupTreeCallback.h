#pragma once
// What the owner-drawn tree control reports to its owner, slot by slot. Every slot has a
// neutral default in CMyGroupTreeCtrl; the device tree panel overrides what it needs.
// Everything is called on the window thread. nodeData is the owner's node id given at
// insertion (0 for none).
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class QPainter;
class QTreeWidgetItem;

// One image list: a strip of equal cells read from a BMP file of the style folder.
struct QNIMAGELIST {
    QImage strip;  // with the mask colour made transparent; null when the file did not load
    int cellWidth = 0;
    int cellHeight = 0;
    int Count() const { return cellWidth > 0 ? strip.width() / cellWidth : 0; }
    bool IsNull() const { return strip.isNull() || cellWidth <= 0; }
};

// What the owner gets to draw one item with.
struct QNTREEDRAWCONTEXT {
    uint32_t colors[6] = {};  // COLORREF values 0x00BBGGRR: text, background, selected background,
                              // value 3, hot background, reserved
    const QNIMAGELIST* openClose = nullptr;  // expand glyphs: 0 collapsed, 1 expanded
    const QNIMAGELIST* state = nullptr;
    const QNIMAGELIST* images = nullptr;  // main images
    const QNIMAGELIST* alarm = nullptr;   // alarm badges
    QFont font;
};

class CQnGroupTreeCallback {
public:
    virtual ~CQnGroupTreeCallback() = default;

    virtual bool QnTree_OnGetInfoTip(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData,
                                     QString& text) = 0;                                            // 0
    virtual void QnTree_OnWheel() = 0;                                                              // 1
    virtual void QnTree_OnMouseOverItem(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData) = 0;  // 3
    // 4: dragged items dropped outside the tree (globalPos: where the button was released).
    virtual void QnTree_OnDropOutside(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData, QPoint globalPos,
                                      QWidget* dropWindow) = 0;
    virtual void QnTree_OnDblClick(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData) = 0;  // 5
    virtual void QnTree_OnEnter(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData) = 0;     // 7
    virtual void QnTree_OnIconClick(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData,
                                    bool down) = 0;  // 8
    virtual void QnTree_OnStateToggled(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData,
                                       bool checked) = 0;  // 9
    // 10: right click (or the context-menu key) on one item; globalPos: where a menu opens.
    virtual void QnTree_OnRightClick(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData,
                                     QPoint globalPos) = 0;
    virtual void QnTree_OnRightClickMulti(QPoint globalPos) = 0;  // 11
    // 14: draw the item (background already filled); depth 0 for root items.
    virtual bool QnTree_OnDrawItem(QPainter& painter, QTreeWidgetItem* item, uint64_t nodeData, int depth,
                                   const QRect& rect, const QNTREEDRAWCONTEXT& context) = 0;
    virtual void QnTree_OnSelChanged(uint64_t oldData, QTreeWidgetItem* item, uint64_t nodeData) = 0;  // 17
    virtual bool QnTree_CanDrag(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData) = 0;             // 18
    virtual void QnTree_OnDragMove(int ctrlId, QTreeWidgetItem* item, uint64_t nodeData,
                                   QPoint globalPos) = 0;      // 19
    virtual void QnTree_OnKeyDown(int ctrlId, int key) = 0;    // 25
    virtual void QnTree_OnDeleteKey() = 0;                     // 26
    virtual void QnTree_OnItemDeleted(uint64_t nodeData) = 0;  // 30
};
