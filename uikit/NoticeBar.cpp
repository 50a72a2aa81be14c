#include "uikit/NoticeBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "uikit/Skin.h"

CNoticeBar::CNoticeBar(QWidget* parent) : QFrame(parent) {
    setObjectName("NoticeBar");
    // The live-view children are native windows embedded in the same zone: only a native
    // window of its own can be raised above them, or a failed door command would be hidden.
    setAttribute(Qt::WA_NativeWindow);
    setFrameShape(QFrame::Box);
    // A child widget paints its palette's Window colour only with this on.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x7A, 0x1E, 0x1E));
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    pal.setColor(QPalette::Button, QColor(0x7A, 0x1E, 0x1E));
    setPalette(pal);

    m_text = new QLabel(this);
    m_text->setObjectName("NoticeText");
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);  // server and device names are not markup
    m_close = new QToolButton(this);
    m_close->setObjectName("NoticeClose");
    m_close->setText(QStringLiteral("\u00D7"));
    m_close->setAutoRaise(true);
    m_close->setAccessibleName(kyl::LanguageText("IDS_CLOSE", "Close"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 4, 6);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_close, 0, Qt::AlignTop);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CNoticeBar::Dismiss);
    connect(m_close, &QToolButton::clicked, this, &CNoticeBar::Dismiss);
    hide();
}

void CNoticeBar::AddNotice(const QString& text) {
    m_lines.append(text);
    while (m_lines.size() > kMaxLines) m_lines.removeFirst();
    m_text->setText(m_lines.join('\n'));
    // A line longer than the strip wraps; a word too long to wrap is cut at the edge, and the
    // tooltip keeps all of it.
    m_text->setToolTip(m_text->text());
    if (m_area.isValid()) PlaceIn(m_area);
    show();
    raise();
    m_timer->start(kShowMs);
}

void CNoticeBar::Dismiss() {
    m_timer->stop();
    m_lines.clear();
    m_text->clear();
    m_text->setToolTip({});
    hide();
}

void CNoticeBar::PlaceIn(const QRect& area, int maxWidth) {
    m_area = area;
    // An area 500 wide gives 484; one 1000 wide gives 720, starting 140 pixels in. Below 16 the
    // width is held at 0.
    const int width = std::max(0, std::min(area.width() - 16, maxWidth));
    // The label wraps, so the height depends on the width; the size hint is the lower limit.
    const int height = layout() ? layout()->heightForWidth(width) : sizeHint().height();
    setGeometry(area.left() + (area.width() - width) / 2, area.top() + 8, width,
                std::max(height, sizeHint().height()));
}
