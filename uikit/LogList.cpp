/*
 * Paints a framed zone and keeps the list window made by the caller's factory fitted inside it,
 * first in Create and then on each resize.
 */
#include "uikit/LogList.h"

#include <QPainter>

#include "language/Language.h"
#include "uikit/Skin.h"

CLogList::CLogList(QWidget* parent) : QWidget(parent) { setObjectName("CLogList"); }

bool CLogList::Create(QWidget* parent, int value, ListFactory factory) {
    if (parent) setParent(parent);
    m_value = value;
    if (factory) m_list = factory(this, value);
    if (m_list) m_list->setGeometry(ListRectFor(size()));
    if (IsAppRightToLeft()) setLayoutDirection(Qt::RightToLeft);
    m_zone = kyl::ColorFromRef(kyl::GetSkinColor("Dlg1_LogZone"));
    m_edge = kyl::ColorFromRef(kyl::GetSkinColor("Dlg1_LogZoneEdgeLine"));
    show();
    return true;
}

QRect CLogList::ListRectFor(const QSize& zone) {
    // The corners are inclusive, hence the extra 1: a 200 wide zone gives x 6 to 194, leaving 5
    // pixels free.
    return QRect(QPoint(6, 7), QPoint(zone.width() - 5 - 1, zone.height() - 2 - 1));
}

void CLogList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The inner fill covers all but a one-pixel frame.
    p.fillRect(rect(), m_edge);
    p.fillRect(rect().adjusted(1, 1, -1, -1), m_zone);
}

void CLogList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_list) m_list->setGeometry(ListRectFor(size()));
    update();
}
