#pragma once
// The report's alarms per day as bars, painted in the palette's colours (no chart library):
// one bar a day, the day's label under it where there is room, the highest count at the top.
// A screen reader gets every day and its count. Window thread only.
#include <QWidget>
#include <cstdint>
#include <utility>
#include <vector>

class CAlarmDayChart : public QWidget {
    Q_OBJECT

public:
    explicit CAlarmDayChart(QWidget* parent = nullptr);
    // Local midnight -> alarms, in day order.
    void SetDays(std::vector<std::pair<int64_t, int64_t>> days);
    const std::vector<std::pair<int64_t, int64_t>>& Days() const { return m_days; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<int64_t, int64_t>> m_days;
};
