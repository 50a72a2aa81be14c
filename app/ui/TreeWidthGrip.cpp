/*
 * Turns a left-button drag into signals. The press stores the global x, and each move and the
 * release then report the whole distance from that point, not the step since the last move. Other
 * buttons go to QWidget.
 */
#include "app/ui/TreeWidthGrip.h"

#include <QMouseEvent>

CTreeWidthGrip::CTreeWidthGrip(QWidget* parent) : QWidget(parent) {
    setObjectName("TreeWidthGrip");
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_NoSystemBackground);
}

int CTreeWidthGrip::Grow(QMouseEvent* event) const {
    // Global: the strip itself moves with the panel's edge while it is dragged.
    const int dx = int(event->globalPosition().x()) - m_pressX;
    // Mirrored, a move to the left widens: from x 500 to 480, dx is -20 and the result 20.
    return layoutDirection() == Qt::RightToLeft ? -dx : dx;
}

void CTreeWidthGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_pressX = int(event->globalPosition().x());
    emit pressed();
}

void CTreeWidthGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return QWidget::mouseMoveEvent(event);
    emit dragged(Grow(event));
}

void CTreeWidthGrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    emit dragged(Grow(event));
    emit released();
}
