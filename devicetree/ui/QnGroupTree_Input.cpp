// Mouse, keyboard, tooltip and drag handling of the tree control.
#include "devicetree/ui/QnGroupTree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>
#include <algorithm>

#include "uikit/Skin.h"

namespace {

// Rows shown in the drag image of a multi-item drag; the rest are implied.
constexpr int kDragImageRows = 4;
constexpr int kDragImageMaxTextWidth = 300;

}  // namespace

void CQnGroupTree::SetHot(QTreeWidgetItem* item) {
    if (item == m_hot) return;
    QTreeWidgetItem* old = m_hot;
    m_hot = item;
    RepaintItem(old);
    RepaintItem(item);
}

void CQnGroupTree::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    if (!item) {
        SetHot(nullptr);
        QTreeWidget::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const QNTREEDRAWCONTEXT context = DrawContext();
        if (m_callback && IconRect(RowRect(item), DepthOf(item), context).contains(pos))
            m_callback->QnTree_OnIconClick(kCtrlId, item, NodeDataOf(item), true);
        // The owner may have expanded, collapsed or deleted rows in that call.
        item = itemAt(pos);
        if (item && !m_state.IsNull() && StateOf(item) > 0 &&
            StateRect(RowRect(item), DepthOf(item), context).contains(pos)) {
            const int state = StateOf(item) == 2 ? 1 : 2;
            item->setData(0, kRoleState, state);
            RepaintItem(item);
            if (m_callback) m_callback->QnTree_OnStateToggled(kCtrlId, item, NodeDataOf(item), state == 2);
            item = itemAt(pos);
        }
        m_pressItem = item;
        m_pressPos = pos;
        m_swallowRelease = false;
    }
    QTreeWidget::mousePressEvent(event);
}

void CQnGroupTree::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QPoint globalPos = event->globalPosition().toPoint();
    if (m_dragging) {
        MoveDragImage(globalPos);
        if (m_callback && m_dragItem)
            m_callback->QnTree_OnDragMove(kCtrlId, m_dragItem, NodeDataOf(m_dragItem), globalPos);
    }
    QTreeWidgetItem* item = viewport()->rect().contains(pos) ? itemAt(pos) : nullptr;
    SetHot(item);
    if (item && m_callback) m_callback->QnTree_OnMouseOverItem(kCtrlId, item, NodeDataOf(item));
    if (event->buttons() & Qt::LeftButton) {
        if (!m_dragging && m_pressItem &&
            (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            QTreeWidgetItem* from = m_pressItem;
            m_pressItem = nullptr;
            BeginDrag(from, globalPos);
        }
        // No sweep selection with the button held: a press and move is a drag or nothing.
        return;
    }
    if (!m_dragging) QTreeWidget::mouseMoveEvent(event);
}

void CQnGroupTree::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_pressItem = nullptr;
        if (m_dragging) {
            FinishDrag(event->globalPosition().toPoint());
            m_swallowRelease = false;
            return;
        }
        if (m_swallowRelease) {
            // A cancelled drag: the release must not reselect or clear anything.
            m_swallowRelease = false;
            return;
        }
        QTreeWidgetItem* item = viewport()->rect().contains(pos) ? itemAt(pos) : nullptr;
        if (item && m_callback && IconRect(RowRect(item), DepthOf(item), DrawContext()).contains(pos))
            m_callback->QnTree_OnIconClick(kCtrlId, item, NodeDataOf(item), false);
        if (!viewport()->rect().contains(pos)) return;  // a release outside changes no selection
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void CQnGroupTree::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (item && m_callback) m_callback->QnTree_OnDblClick(kCtrlId, item, NodeDataOf(item));
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void CQnGroupTree::leaveEvent(QEvent* event) {
    SetHot(nullptr);
    QTreeWidget::leaveEvent(event);
}

void CQnGroupTree::hideEvent(QHideEvent* event) {
    if (m_dragging) CancelDrag();
    SetHot(nullptr);
    QTreeWidget::hideEvent(event);
}

void CQnGroupTree::focusOutEvent(QFocusEvent* event) {
    // Another window took the input: the drag can no longer end where the operator meant.
    if (m_dragging) CancelDrag();
    QTreeWidget::focusOutEvent(event);
}

void CQnGroupTree::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (m_dragging && key == Qt::Key_Escape) {
        CancelDrag();
        event->accept();
        return;
    }
    if (m_callback) m_callback->QnTree_OnKeyDown(kCtrlId, key);
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter reports the current item; the owner treats it as a double click.
            if (m_callback && currentItem())
                m_callback->QnTree_OnEnter(kCtrlId, currentItem(), NodeDataOf(currentItem()));
            event->accept();
            return;
        case Qt::Key_Delete:
            if (m_callback) m_callback->QnTree_OnDeleteKey();
            event->accept();
            return;
        case Qt::Key_Menu:
            ContextMenuFromKeyboard();
            event->accept();
            return;
        case Qt::Key_F10:
            if (event->modifiers() & Qt::ShiftModifier) {
                ContextMenuFromKeyboard();
                event->accept();
                return;
            }
            break;
        default: break;
    }
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (m_typeToSearch && !(event->modifiers() & chord)) {
        const QString text = event->text();
        // A blank first character would start a search for nothing; space keeps its own meaning,
        // and so do +, - and * (open, close, open everything below).
        if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
            !QStringLiteral("+-*").contains(text.at(0))) {
            event->accept();
            emit typedToSearch(text);
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

void CQnGroupTree::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // The menu key and Shift+F10 are taken in keyPressEvent (a platform may also send its own
    // keyboard context-menu event for the menu key; answering both would open two menus).
    if (event->reason() == QContextMenuEvent::Keyboard) return;
    const QPoint pos = event->pos();
    ContextMenuAt(viewport()->rect().contains(pos) ? itemAt(pos) : nullptr, event->globalPos());
}

void CQnGroupTree::ContextMenuFromKeyboard() {
    QTreeWidgetItem* item = currentItem();
    QPoint globalPos = viewport()->mapToGlobal(QPoint(0, 0));
    if (item) {
        scrollToItem(item);
        const QRect row = RowRect(item);
        const QRect icon = IconRect(row, DepthOf(item), DrawContext());
        globalPos = viewport()->mapToGlobal(QPoint(icon.isNull() ? row.left() : icon.left(), row.bottom()));
    }
    ContextMenuAt(item, globalPos);
}

void CQnGroupTree::ContextMenuAt(QTreeWidgetItem* item, QPoint globalPos) {
    if (!m_callback) return;
    if (selectedItems().size() >= 2) {
        m_callback->QnTree_OnRightClickMulti(globalPos);
        return;
    }
    if (!item) return;
    if (!item->isSelected()) setCurrentItem(item);
    m_callback->QnTree_OnRightClick(kCtrlId, item, NodeDataOf(item), globalPos);
}

void CQnGroupTree::wheelEvent(QWheelEvent* event) {
    const bool scrolls = verticalScrollBar()->maximum() > verticalScrollBar()->minimum();
    QTreeWidget::wheelEvent(event);
    if (!scrolls) return;
    const QPoint pos = event->position().toPoint();
    SetHot(viewport()->rect().contains(pos) ? itemAt(pos) : nullptr);
    viewport()->update();
    if (m_callback) m_callback->QnTree_OnWheel();
}

bool CQnGroupTree::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Leave: SetHot(nullptr); break;
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            QTreeWidgetItem* item = itemAt(help->pos());
            QString text;
            if (item && m_callback && NodeDataOf(item) != 0 &&
                m_callback->QnTree_OnGetInfoTip(kCtrlId, item, NodeDataOf(item), text) && !text.isEmpty()) {
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                if (text.size() > kMaxTipChars) {
                    int cut = kMaxTipChars;
                    if (text.at(cut - 1).isHighSurrogate()) --cut;
                    text.truncate(cut);
                }
                QToolTip::showText(help->globalPos(), text, viewport(), RowRect(item));
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        default: break;
    }
    return QTreeWidget::viewportEvent(event);
}

bool CQnGroupTree::BeginDrag(QTreeWidgetItem* item, QPoint globalPos) {
    if (!m_callback || !item) return false;
    QList<QTreeWidgetItem*> list;
    for (QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selected); *it; ++it) list.append(*it);
    if (list.size() < 2) {
        if (!m_callback->QnTree_CanDrag(kCtrlId, item, NodeDataOf(item))) return false;
        // The owner may have deleted the item while deciding.
        if (!indexFromItem(item).isValid()) return false;
        if (!item->isSelected()) setCurrentItem(item);
        list = {item};
    }
    m_dragList = list;
    m_dragItem = item;
    m_dragging = true;
    m_swallowRelease = true;

    // The image: icon and text of each dragged item, a few rows at most.
    const QFontMetrics metrics(m_skin.font);
    const int iconWidth = m_images.IsNull() ? 0 : m_images.cellWidth;
    const int lineHeight = std::max(m_images.IsNull() ? 0 : m_images.cellHeight, metrics.height()) + 4;
    const int rows = std::min<int>(static_cast<int>(list.size()), kDragImageRows);
    int textWidth = 0;
    for (int i = 0; i < rows; ++i)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(list.at(i)->text(0)));
    textWidth = std::min(textWidth, kDragImageMaxTextWidth);
    QPixmap pixmap(iconWidth + textWidth + 14, rows * lineHeight + 2);
    pixmap.fill(kyl::ColorFromRef(m_skin.colors[0]));
    {
        QPainter painter(&pixmap);
        painter.setPen(kyl::ColorFromRef(m_skin.colors[1]));
        painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
        painter.setFont(m_skin.font);
        for (int i = 0; i < rows; ++i) {
            QTreeWidgetItem* it = list.at(i);
            const int top = 1 + i * lineHeight;
            if (!m_images.IsNull())
                DrawListImage(painter, m_images, ImageOf(it),
                              QPoint(3, top + (lineHeight - m_images.cellHeight) / 2));
            const QRect textRect(iconWidth + 8, top, textWidth + 2, lineHeight);
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             metrics.elidedText(it->text(0), Qt::ElideRight, textRect.width()));
        }
    }
    if (!m_dragImage) {
        auto* label = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                           Qt::WindowDoesNotAcceptFocus);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAttribute(Qt::WA_ShowWithoutActivating);
        label->setObjectName(QStringLiteral("QnGroupTreeDragImage"));
        m_dragImage = label;
    }
    static_cast<QLabel*>(m_dragImage)->setPixmap(pixmap);
    m_dragImage->resize(pixmap.size());
    MoveDragImage(globalPos);
    m_dragImage->show();
    return true;
}

void CQnGroupTree::MoveDragImage(QPoint globalPos) {
    // Above and right of the hot spot, never under it, so the window under the cursor at the
    // release is the one the operator points at.
    if (m_dragImage) m_dragImage->move(globalPos - QPoint(5, m_dragImage->height() + 2));
}

void CQnGroupTree::CancelDrag() {
    m_dragging = false;
    if (m_dragImage) m_dragImage->hide();
    m_dragList.clear();
    m_dragItem = nullptr;
    m_dropTarget = nullptr;
    m_pressItem = nullptr;
}

void CQnGroupTree::FinishDrag(QPoint globalPos) {
    m_dragging = false;
    if (m_dragImage) m_dragImage->hide();
    const QPoint local = viewport()->mapFromGlobal(globalPos);
    QTreeWidgetItem* over = viewport()->rect().contains(local) ? itemAt(local) : nullptr;
    QPointer<QWidget> target = QApplication::widgetAt(globalPos);
    if (target && m_dragImage && (target == m_dragImage || m_dragImage->isAncestorOf(target)))
        target = nullptr;
    const bool outside = target && target != this && !isAncestorOf(target);
    // Items never move inside the tree: only a drop on another window is reported.
    if (outside && !m_dragList.contains(over) && !m_dropTarget) {
        // Taken one by one: the owner may delete later items while handling earlier ones.
        while (!m_dragList.isEmpty() && m_callback && target) {
            QTreeWidgetItem* item = m_dragList.takeFirst();
            m_callback->QnTree_OnDropOutside(kCtrlId, item, NodeDataOf(item), globalPos, target);
        }
    }
    m_dragList.clear();
    m_dragItem = nullptr;
    m_dropTarget = nullptr;
}
