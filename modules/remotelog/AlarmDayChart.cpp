/*
 * Draws a count per day as bars and offers the same numbers as text to a screen reader. SetDays
 * replaces the data, rebuilds that text and asks for a repaint; paintEvent then works out the
 * whole layout from the current widget size, font and highest count, so nothing has to be kept in
 * step between paints.
 */
#include "modules/remotelog/AlarmDayChart.h"

#include <QPainter>
#include <QStringList>
#include <algorithm>

#include "modules/remotelog/AlarmManagementTexts.h"

CAlarmDayChart::CAlarmDayChart(QWidget* parent) : QWidget(parent) {
    setObjectName("AlarmDayChart");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CAlarmDayChart::SetDays(std::vector<std::pair<int64_t, int64_t>> days) {
    m_days = std::move(days);
    QStringList parts;
    for (const auto& [day, count] : m_days)
        parts << QString::fromStdString(rlmod::DayLabel(day)) + QStringLiteral(": ") + QString::number(count);
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
    update();
}

QSize CAlarmDayChart::sizeHint() const { return {360, 150}; }

QSize CAlarmDayChart::minimumSizeHint() const { return {160, 150}; }

void CAlarmDayChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.base());
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_days.empty()) return;

    const QFontMetrics fm = fontMetrics();
    // At least 1, so days that all have a count of 0 do not lead to a division by zero below. The
    // dereference needs the return on empty days above.
    const int64_t peak =
        std::max<int64_t>(1, std::max_element(m_days.begin(), m_days.end(), [](auto& a, auto& b) {
                                 return a.second < b.second;
                             })->second);
    const QString peakText = QString::number(peak);
    const int left = fm.horizontalAdvance(peakText) + 10;
    // The left margin depends on the width of the peak's text, and the space below holds the day
    // labels. The check that follows also guarantees a slot above zero for the divisions.
    const QRect plot(left, fm.height() / 2 + 4, width() - left - 8, height() - fm.height() * 2 - 10);
    if (plot.width() <= 0 || plot.height() <= 0) return;

    p.setPen(pal.color(QPalette::Text));
    p.drawText(QRect(2, plot.top() - fm.height() / 2, left - 6, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, peakText);
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());

    const int n = int(m_days.size());
    // Kept as a fraction, so rounding does not add up over many days and shift the last bars.
    const double slot = double(plot.width()) / n;
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("00-00")) + 6;
    // Labels only every so many days, so they never run into each other.
    const int labelEvery = std::max(1, int((labelWidth + slot - 1) / slot));
    const QColor bar = pal.color(QPalette::Highlight);
    int labelsEnd = -1;  // right edge of the last label drawn
    for (int i = 0; i < n; ++i) {
        const int64_t count = m_days[size_t(i)].second;
        const int x = plot.left() + int(i * slot);
        // A bar no wider than a thumb, so a shift of one or two days still reads as bars.
        const int w = std::clamp(int(slot * 0.7), 1, 36);
        // Rounds down: a count of 4 against a peak of 500 on 100 pixels is 0.8, so no bar is
        // drawn.
        const int h = int(double(plot.height()) * double(count) / double(peak));
        if (h > 0) p.fillRect(QRect(x + int((slot - w) / 2), plot.bottom() - h, w, h), bar);
        if (i % labelEvery == 0) {
            const int cx = x + int(slot / 2);
            // The inner max keeps the upper bound from falling below 0 in a narrow widget, as
            // std::clamp needs ordered bounds.
            const int lx = std::clamp(cx - labelWidth / 2, 0, std::max(0, width() - labelWidth));
            // The last day, pushed in from the edge, must not run into the one before.
            if (lx < labelsEnd) continue;
            p.setPen(pal.color(QPalette::Text));
            p.drawText(QRect(lx, plot.bottom() + 3, labelWidth, fm.height()), Qt::AlignCenter,
                       QString::fromStdString(rlmod::DayLabel(m_days[size_t(i)].first)));
            labelsEnd = lx + labelWidth;
        }
    }
}
