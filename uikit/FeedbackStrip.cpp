#include "uikit/FeedbackStrip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "uikit/Skin.h"

namespace {

const QColor kFailureBack(0x7A, 0x1E, 0x1E);
const QColor kConfirmBack(0x1E, 0x5E, 0x34);

// The height of text wrapped at width as it will be drawn, fallback fonts included: a CJK,
// Thai or Arabic line is taller than the label's own font says, and the label's own estimate
// cut off the reason at the end of a refusal.
int WrappedTextHeight(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

QString Rgba(QColor c, double opacity) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(int(255 * opacity));
}

}  // namespace

CFeedbackStrip::CFeedbackStrip(QWidget* parent) : QFrame(parent) {
    setObjectName("FeedbackStrip");
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(3);
    hide();
}

void CFeedbackStrip::AddFailure(const QString& text) { Add(text, true); }

void CFeedbackStrip::AddConfirmation(const QString& text) { Add(text, false); }

void CFeedbackStrip::SetTimes(int confirmShowMs, int fadeMs, int failureShowMs) {
    m_confirmShowMs = confirmShowMs;
    m_fadeMs = fadeMs;
    m_failureShowMs = failureShowMs;
}

void CFeedbackStrip::Add(const QString& text, bool failure) {
    // "Alarm cleared" for each of a door's alarms, or the same refusal twice, is one line.
    for (ROW& row : m_rows) {
        if (row.text != text || row.failure != failure) continue;
        if (row.fade) {
            row.fade->stop();
            Paint(row, 1.0);
        }
        row.timer->start(failure ? m_failureShowMs : m_confirmShowMs);
        return;
    }
    while (int(m_rows.size()) >= kMaxLines) Remove(m_rows.front().frame);

    ROW row;
    row.text = text;
    row.failure = failure;
    row.frame = new QFrame(this);
    row.frame->setObjectName(failure ? "FeedbackFailure" : "FeedbackConfirmation");
    auto* h = new QHBoxLayout(row.frame);
    h->setContentsMargins(8, 4, 4, 4);
    row.label = new QLabel(text, row.frame);
    row.label->setObjectName("FeedbackText");
    row.label->setWordWrap(true);
    row.label->setTextFormat(Qt::PlainText);  // server and device names are not markup
    h->addWidget(row.label, 1);
    if (failure) {
        auto* close = new QToolButton(row.frame);
        close->setObjectName("FeedbackClose");
        close->setText(QStringLiteral("\u00D7"));
        close->setAutoRaise(true);
        close->setAccessibleName(kyl::LanguageText("IDS_CLOSE", "Close"));
        close->setStyleSheet("color: white; border: none;");
        h->addWidget(close, 0, Qt::AlignTop);
        QFrame* frame = row.frame;
        connect(close, &QToolButton::clicked, this, [this, frame] { Remove(frame); });
    }
    row.timer = new QTimer(row.frame);
    row.timer->setSingleShot(true);
    QFrame* frame = row.frame;
    connect(row.timer, &QTimer::timeout, this, [this, frame, failure] {
        if (failure)
            Remove(frame);
        else
            StartFade(frame);
    });
    Paint(row, 1.0);
    // The style sheet's font and margins count in the height worked out below.
    row.frame->ensurePolished();
    row.label->ensurePolished();
    m_layout->addWidget(row.frame);
    // Now, not at the layout's later turn: a hidden row has no height to count.
    row.frame->show();
    row.timer->start(failure ? m_failureShowMs : m_confirmShowMs);
    m_rows.push_back(row);
    Relayout();
    show();
    raise();
}

void CFeedbackStrip::StartFade(QFrame* frame) {
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [frame](const ROW& r) { return r.frame == frame; });
    if (it == m_rows.end()) return;
    if (!it->fade) {
        it->fade = new QVariantAnimation(frame);
        it->fade->setStartValue(1.0);
        it->fade->setEndValue(0.0);
        connect(it->fade, &QVariantAnimation::valueChanged, this, [this, frame](const QVariant& v) {
            for (ROW& r : m_rows)
                if (r.frame == frame) Paint(r, v.toDouble());
        });
        connect(it->fade, &QVariantAnimation::finished, this, [this, frame] { Remove(frame); });
    }
    it->fade->setDuration(std::max(1, m_fadeMs));
    it->fade->start();
}

void CFeedbackStrip::Paint(ROW& row, double opacity) {
    row.frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border-radius: 3px; } QLabel { color: %3; }")
            .arg(row.frame->objectName(), Rgba(row.failure ? kFailureBack : kConfirmBack, opacity),
                 Rgba(Qt::white, opacity)));
}

void CFeedbackStrip::Remove(QFrame* frame) {
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [frame](const ROW& r) { return r.frame == frame; });
    if (it == m_rows.end()) return;
    m_layout->removeWidget(frame);
    m_rows.erase(it);
    // Later: this may run inside the row's own button or animation.
    frame->hide();
    frame->deleteLater();
    if (m_rows.empty())
        hide();
    else
        Relayout();
}

void CFeedbackStrip::Clear() {
    while (!m_rows.empty()) Remove(m_rows.back().frame);
}

std::vector<CFeedbackStrip::LINE> CFeedbackStrip::Lines() const {
    std::vector<LINE> out;
    for (const ROW& r : m_rows) out.push_back({r.text, r.failure});
    return out;
}

void CFeedbackStrip::PlaceIn(const QRect& area) {
    m_area = area;
    Relayout();
}

bool CFeedbackStrip::event(QEvent* event) {
    const bool done = QFrame::event(event);
    // Invalidating a layout posts the next LayoutRequest, so answering every one of them by
    // invalidating again kept the window thread busy without end.
    if (event->type() == QEvent::LayoutRequest) Relayout(true);
    return done;
}

void CFeedbackStrip::Relayout(bool onlyIfChanged) {
    if (!m_area.isValid()) return;
    const int width = std::max(0, m_area.width());
    bool changed = !onlyIfChanged;
    for (ROW& row : m_rows) {
        const QMargins m = row.frame->layout()->contentsMargins();
        int textWidth = width - m.left() - m.right();
        if (auto* close = row.frame->findChild<QToolButton*>("FeedbackClose"))
            textWidth -= close->sizeHint().width() + row.frame->layout()->spacing();
        const int height = WrappedTextHeight(row.text, row.label->font(), textWidth) + 2;
        if (onlyIfChanged && row.label->minimumHeight() == height) continue;
        row.label->setMinimumHeight(height);
        // The layouts keep their last height-for-width until told.
        row.frame->layout()->invalidate();
        changed = true;
    }
    if (changed) m_layout->invalidate();
    m_layout->activate();
    const int height =
        std::min(m_area.height(), std::max(m_layout->heightForWidth(width), sizeHint().height()));
    setGeometry(m_area.left(), m_area.bottom() + 1 - height, width, height);
}
