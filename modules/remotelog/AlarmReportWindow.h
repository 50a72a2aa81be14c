#pragma once
// The alarm report: the last shift's and the last 30 days' figures side by side in tabs
// (alarms per day as bars, per 10 minutes with the peak, time in flood, acknowledgement
// median and 90th percentile, the ten noisiest doors, standing alarms, shelving by operator),
// "Loading..." while the caller reads the store, or the reason it could not. "Copy as text"
// puts the report's plain text on the clipboard. Plain data in; window thread only.
#include <QWidget>
#include <functional>

#include "alarms/AlarmReport.h"
#include "modules/remotelog/AlarmManagementTexts.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;

class CAlarmReportWindow : public QWidget {
    Q_OBJECT

public:
    enum class State { loading, error, report };
    struct TEXTS {
        QString title = QStringLiteral("Alarm report");
        QString loading = QStringLiteral("Loading\u2026");
        QString error = QStringLiteral("The report could not be read: %s");
        QString lastShift = QStringLiteral("Last shift");
        QString last30Days = QStringLiteral("Last 30 days");
        QString copy = QStringLiteral("Copy as text");
        QString refresh = QStringLiteral("Refresh");
        QString period = QStringLiteral("Period");
        QString total = QStringLiteral("Alarms");
        QString per10Min = QStringLiteral("Per 10 minutes");
        QString flood = QStringLiteral("Time in flood");
        QString ack = QStringLiteral("Acknowledgement");
        QString perDay = QStringLiteral("Alarms per day");
        QString noisiest = QStringLiteral("Noisiest doors");
        QString standing = QStringLiteral("Standing alarms");
        QString shelving = QStringLiteral("Shelving by operator");
        QString none = QStringLiteral("None");
        QString server = QStringLiteral("Server");
        QString source = QStringLiteral("Door / source");
        QString count = QStringLiteral("Alarms");
        QString place = QStringLiteral("Door / lane");
        QString alarm = QStringLiteral("Alarm");
        QString since = QStringLiteral("Active since");
        QString user = QStringLiteral("Operator");
        QString shelvings = QStringLiteral("Shelvings");
        QString shelvedTime = QStringLiteral("Time shelved");
        rlmod::REPORTWORDS report;
        rlmod::DURATIONWORDS durations;
        static TEXTS FromLanguage(const std::function<QString(const char* key, const char* english)>& text);
    };

    explicit CAlarmReportWindow(QWidget* parent = nullptr);
    explicit CAlarmReportWindow(TEXTS texts, QWidget* parent = nullptr);
    void ShowLoading();
    void ShowError(const std::string& reason);
    void ShowReport(const kylalarm::ALARMREPORT& shift, const kylalarm::ALARMREPORT& days30);
    State CurrentState() const { return m_state; }
    // What "Copy as text" puts on the clipboard; empty until a report is shown.
    QString ReportText() const { return m_text; }
    QTabWidget* Tabs() const { return m_tabs; }

signals:
    void refreshRequested();

private:
    QWidget* Page(const kylalarm::ALARMREPORT& report, const QString& prefix);

    TEXTS m_texts;
    State m_state = State::loading;
    QString m_text;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_loading = nullptr;
    QLabel* m_error = nullptr;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_refresh = nullptr;
};
