/*
 * Holds one GIF that Create loads, and centres itself on the parent each time it is shown.
 */
#include "uikit/LoadingMsgDlg.h"

#include "uikit/GifImage.h"

CLoadingMsgDlg::CLoadingMsgDlg(QWidget* parent) : QWidget(parent) {
    setObjectName("CLoadingMsgDlg");
    hide();
}

bool CLoadingMsgDlg::Create(QWidget* parent, const QRect& rect, const std::string& styleFolder) {
    if (parent) setParent(parent);
    setGeometry(rect);
    hide();
    m_gif = new CGifImage(this);
    m_gif->setObjectName("loader");
    if (!m_gif->LoadGif(styleFolder + "Loader.gif")) return false;
    m_gif->move(0, 0);
    m_gif->show();
    // The picture's size replaces that of rect, and the centring in showEvent works from it.
    resize(m_gif->ImageWidth(), m_gif->ImageHeight());
    return true;
}

void CLoadingMsgDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
    // A 400 wide parent and a 100 wide picture give x 150.
    if (QWidget* p = parentWidget()) move((p->width() - width()) / 2, (p->height() - height()) / 2);
}
