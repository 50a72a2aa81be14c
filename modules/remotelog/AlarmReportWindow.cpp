/*
 * Shows the alarm report in one of three states, loading, error or report, each a page of the same
 * stack. ShowLoading, ShowError and ShowReport switch the state and keep the page, the copied text
 * and the two buttons in step. The window does not read the figures: Refresh emits a signal, and
 * the owner hands in finished reports. ShowReport builds a tab for each period through Page, which
 * lays out the figures, the day chart and three tables made by Table. The wording comes from
 * TEXTS, fixed when the window is built.
 */
#include "modules/remotelog/AlarmReportWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "modules/remotelog/AlarmDayChart.h"

namespace {

// A long list scrolls inside its table; a short one shows whole.
constexpr int kMaxVisibleRows = 10;

// Passes the length, so a zero byte inside the text does not cut it short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// A titled table of rows, or the words for none when there are no rows.
QWidget* Table(const QString& title, const QString& objectName, const QStringList& headers,
               const std::vector<QStringList>& rows, const QString& none, int stretchColumn,
               QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QLabel* heading = Heading(title, box);
    layout->addWidget(heading);
    if (rows.empty()) {
        auto* empty = new QLabel(none, box);
        // The label takes the name the table would have had, so a lookup by name finds a widget
        // either way, but its type depends on whether there are rows.
        empty->setObjectName(objectName);
        empty->setAccessibleName(title);
        empty->setAccessibleDescription(none);
        empty->setEnabled(false);
        layout->addWidget(empty);
        layout->addStretch(1);
        return box;
    }
    auto* table = new QTableWidget(int(rows.size()), int(headers.size()), box);
    table->setObjectName(objectName);
    table->setAccessibleName(title);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(headers.size()) && c < rows[size_t(r)].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[size_t(r)][c]);
            item->setToolTip(item->text());
            // Counts read right-aligned, as figures do.
            bool number = false;
            // Only the flag matters, the parsed value is dropped. "12" goes to the right and "1 h
            // 20 min" stays left; a name made only of digits is aligned as a number too.
            rows[size_t(r)][c].toLongLong(&number);
            if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, c, item);
        }
    table->resizeColumnsToContents();
    // A little air, so a header of wide glyphs never touches the next one.
    for (int c = 0; c < table->columnCount(); ++c) table->setColumnWidth(c, table->columnWidth(c) + 8);
    // The names take the room left; the figures stay beside them.
    table->horizontalHeader()->setSectionResizeMode(stretchColumn, QHeaderView::Stretch);
    // The fixed height is the header, the visible rows and the frame: 3 rows show as 3, while 25
    // get the height of 10 and scroll. Without it the table would take its height from the page's
    // layout instead.
    const int visible = std::min<int>(int(rows.size()), kMaxVisibleRows);
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() +
                          visible * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth() +
                          2);
    heading->setBuddy(table);
    layout->addWidget(table);
    layout->addStretch(1);
    return box;
}

}  // namespace

// Each field starts with its default, which is also handed to the callback as the fallback
// wording. An empty answer keeps that default, so a missing translation never blanks a label;
// without a callback all defaults stay. The pointer given as english is valid only during the
// call.
CAlarmReportWindow::TEXTS CAlarmReportWindow::TEXTS::FromLanguage(
    const std::function<QString(const char* key, const char* english)>& text) {
    TEXTS t;
    if (!text) return t;
    const auto L = [&](const char* key, QString& field) {
        const QString given = text(key, field.toUtf8().constData());
        if (!given.isEmpty()) field = given;
    };
    const auto W = [&](const char* key, std::string& field) {
        const QString given = text(key, field.c_str());
        if (!given.isEmpty()) field = given.toStdString();
    };
    L("IDS_LOGLIST_REPORT_TITLE", t.title);
    L("IDS_LOGLIST_REPORT_LOADING", t.loading);
    L("IDS_LOGLIST_REPORT_ERROR", t.error);
    L("IDS_LOGLIST_REPORT_SHIFT", t.lastShift);
    L("IDS_LOGLIST_LAST_MONTH", t.last30Days);
    L("IDS_LOGLIST_REPORT_COPY", t.copy);
    L("IDS_LOGLIST_REPORT_REFRESH", t.refresh);
    L("IDS_LOGLIST_REPORT_PERIOD", t.period);
    L("IDS_LOGLIST_ALARMS_NAME", t.total);
    L("IDS_LOGLIST_REPORT_PER10MIN", t.per10Min);
    L("IDS_LOGLIST_REPORT_FLOOD", t.flood);
    L("IDS_LOGLIST_REPORT_ACK", t.ack);
    L("IDS_LOGLIST_REPORT_PER_DAY", t.perDay);
    L("IDS_LOGLIST_REPORT_NOISIEST", t.noisiest);
    L("IDS_LOGLIST_REPORT_STANDING", t.standing);
    L("IDS_LOGLIST_REPORT_SHELVING", t.shelving);
    L("IDS_LOGLIST_REPORT_NONE", t.none);
    L("IDS_LOGLIST_SERVER", t.server);
    L("IDS_LOGLIST_REPORT_SOURCE", t.source);
    // The same key as the total above: one translation serves both the figure's label and the
    // column header.
    L("IDS_LOGLIST_ALARMS_NAME", t.count);
    L("IDS_LOGLIST_PLACE", t.place);
    L("IDS_LOGLIST_KIND", t.alarm);
    L("IDS_LOGLIST_REPORT_SINCE", t.since);
    L("IDS_LOGLIST_REPORT_OPERATOR", t.user);
    L("IDS_LOGLIST_REPORT_SHELVINGS", t.shelvings);
    L("IDS_LOGLIST_REPORT_SHELVED_TIME", t.shelvedTime);
    // From here on the texts are patterns filled by position: a translation has to keep the marks
    // in the same order, or the figures change places. report.since is not looked up and keeps its
    // default.
    W("IDS_LOGLIST_REPORT_PERIOD_RANGE", t.report.period);
    W("IDS_LOGLIST_REPORT_PER10MIN_TEXT", t.report.per10Min);
    W("IDS_LOGLIST_REPORT_PER10MIN_NONE", t.report.per10MinNone);
    W("IDS_LOGLIST_REPORT_FLOOD_TEXT", t.report.flood);
    W("IDS_LOGLIST_REPORT_NO_FLOOD", t.report.noFlood);
    W("IDS_LOGLIST_REPORT_ACK_TEXT", t.report.ack);
    W("IDS_LOGLIST_REPORT_NO_ACK", t.report.noAck);
    W("IDS_LOGLIST_AGE_SECONDS", t.durations.seconds);
    W("IDS_LOGLIST_AGE_MINUTES", t.durations.minutes);
    W("IDS_LOGLIST_DURATION_HOURS", t.durations.hours);
    W("IDS_LOGLIST_AGE_HOURS", t.durations.hoursMinutes);
    W("IDS_LOGLIST_DURATION_DAYS", t.durations.days);
    W("IDS_LOGLIST_AGE_DAYS", t.durations.daysHours);
    return t;
}

CAlarmReportWindow::CAlarmReportWindow(QWidget* parent) : CAlarmReportWindow(TEXTS(), parent) {}

CAlarmReportWindow::CAlarmReportWindow(TEXTS texts, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts)) {
    setObjectName("RemoteLogAlarmReport");
    setWindowTitle(m_texts.title);
    setAccessibleName(m_texts.title);

    m_loading = new QLabel(m_texts.loading, this);
    m_loading->setObjectName("AlarmReportLoading");
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setAccessibleName(m_texts.loading);
    m_error = new QLabel(this);
    m_error->setObjectName("AlarmReportError");
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);  // a store's message, never markup
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("AlarmReportTabs");
    m_tabs->setAccessibleName(m_texts.title);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_loading);
    m_pages->addWidget(m_error);
    m_pages->addWidget(m_tabs);

    m_copy = new QPushButton(m_texts.copy, this);
    m_copy->setObjectName("AlarmReportCopy");
    m_copy->setAccessibleName(m_texts.copy);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // The text is empty unless a report is shown; the test keeps an empty one from wiping the
        // clipboard.
        if (!m_text.isEmpty()) QApplication::clipboard()->setText(m_text);
    });
    m_refresh = new QPushButton(m_texts.refresh, this);
    m_refresh->setObjectName("AlarmReportRefresh");
    m_refresh->setAccessibleName(m_texts.refresh);
    // The click changes nothing here: whoever handles the signal has to fetch the figures and call
    // ShowLoading, ShowReport or ShowError.
    connect(m_refresh, &QPushButton::clicked, this, &CAlarmReportWindow::refreshRequested);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_copy);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
    resize(900, 640);
    // Has to come last, because it uses the pages and both buttons.
    ShowLoading();
}

// Dropping the text means an earlier report cannot be copied while a new one is awaited. Refresh
// is off so that a second request cannot be made meanwhile. The old tabs stay in memory, hidden,
// until ShowReport replaces them.
void CAlarmReportWindow::ShowLoading() {
    m_state = State::loading;
    m_text.clear();
    m_pages->setCurrentWidget(m_loading);
    m_copy->setEnabled(false);
    m_refresh->setEnabled(false);
}

// The reason goes in as a value, so a "%s" in a path or message is shown as it stands. Refresh
// stays on so the operator can try again.
void CAlarmReportWindow::ShowError(const std::string& reason) {
    m_state = State::error;
    m_text.clear();
    m_error->setText(Q(rlmod::FillValues(m_texts.error.toStdString(), {reason})));
    m_error->setAccessibleName(m_error->text());
    m_pages->setCurrentWidget(m_error);
    m_copy->setEnabled(false);
    m_refresh->setEnabled(true);
}

// Rebuilds both tabs from nothing. The current index is taken first, because removing tabs changes
// it, and is put back so a refresh leaves the operator on the same period; it is -1 when there
// were no tabs yet. removeTab does not delete the page, hence deleteLater, which waits until
// control is back in the event loop.
void CAlarmReportWindow::ShowReport(const kylalarm::ALARMREPORT& shift, const kylalarm::ALARMREPORT& days30) {
    const int current = m_tabs->currentIndex();
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        page->deleteLater();
    }
    m_tabs->addTab(Page(shift, QStringLiteral("Shift")), m_texts.lastShift);
    m_tabs->addTab(Page(days30, QStringLiteral("Days30")), m_texts.last30Days);
    if (current >= 0) m_tabs->setCurrentIndex(current);
    // Copy takes both periods, not just the tab in view.
    m_text = Q(kylalarm::ReportText(shift, days30));
    m_state = State::report;
    m_pages->setCurrentWidget(m_tabs);
    m_copy->setEnabled(true);
    m_refresh->setEnabled(true);
}

// Builds one period's page, without a parent: addTab takes it over, and the caller must do so or
// delete it. The prefix keeps object names apart between the tabs, such as "AlarmReportShiftTotal"
// and "AlarmReportDays30Total".
QWidget* CAlarmReportWindow::Page(const kylalarm::ALARMREPORT& r, const QString& prefix) {
    const rlmod::REPORTWORDS& words = m_texts.report;
    const rlmod::DURATIONWORDS& durations = m_texts.durations;
    auto* scroll = new QScrollArea;
    scroll->setObjectName("AlarmReport" + prefix);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);

    auto* figures = new QFormLayout;
    figures->setLabelAlignment(Qt::AlignLeft);
    // Adds one line of the form. The name is only the end of the object name; the label doubles as
    // the accessible name, with the value as its description.
    const auto figure = [&](const QString& label, const char* name, const std::string& value) {
        auto* v = new QLabel(Q(value), page);
        v->setObjectName("AlarmReport" + prefix + name);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setWordWrap(true);
        v->setAccessibleName(label);
        v->setAccessibleDescription(v->text());
        auto* l = new QLabel(label, page);
        l->setBuddy(v);
        figures->addRow(l, v);
    };
    figure(m_texts.period, "Period",
           rlmod::FillValues(words.period, {rlmod::DateTimeText(r.fromMs), rlmod::DateTimeText(r.toMs)}));
    figure(m_texts.total, "Total", std::to_string(r.total));
    figure(m_texts.per10Min, "Per10Min",
           rlmod::Per10MinText(r.per10MinMean, r.per10MinPeak, r.peakAtMs, words));
    figure(m_texts.flood, "Flood", rlmod::FloodText(r.floodMs, r.floodPeriods, words, durations));
    figure(m_texts.ack, "Ack", rlmod::AckText(r.ackCount, r.ackMedianMs, r.ackP90Ms, words, durations));

    auto* chartBox = new QVBoxLayout;
    chartBox->setSpacing(2);
    QLabel* chartTitle = Heading(m_texts.perDay, page);
    auto* chart = new CAlarmDayChart(page);
    chart->setObjectName("AlarmReport" + prefix + "PerDay");
    chart->setAccessibleName(m_texts.perDay);
    // DaySeries adds the days without alarms as zeros, so the chart keeps a place for them.
    chart->SetDays(rlmod::DaySeries(r.perDay, r.fromMs, r.toMs));
    chartTitle->setBuddy(chart);
    chartBox->addWidget(chartTitle);
    chartBox->addWidget(chart);
    chartBox->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addLayout(figures, 1);
    top->addSpacing(12);
    top->addLayout(chartBox, 1);

    std::vector<QStringList> noisy;
    for (const auto& s : r.noisiest)
        noisy.push_back({Q(s.server), Q(s.sourceName), QString::number(s.count)});
    // An alarm's age is measured to the end of the report, not to the present, so it does not
    // change while the window stays open: since 08:00 in a report ending at 09:20 reads "1 h 20
    // min". A start after that end would read "0 s".
    std::vector<QStringList> standing;
    for (const auto& s : r.standing)
        standing.push_back(
            {Q(s.server), Q(s.place), Q(s.message),
             Q(rlmod::FillValues(words.since, {rlmod::DateTimeText(s.sinceMs),
                                               rlmod::DurationText(r.toMs - s.sinceMs, durations)}))});
    std::vector<QStringList> shelving;
    for (const auto& s : r.shelving)
        shelving.push_back(
            {Q(s.user), QString::number(s.count), Q(rlmod::DurationText(s.totalMs, durations))});

    // The cells of the rows above must follow the header order given here. The number after the
    // words for none is the column that stretches: the source, the operator and the alarm text; it
    // has to move along if columns are reordered.
    auto* tables = new QGridLayout;
    tables->setHorizontalSpacing(12);
    tables->addWidget(Table(m_texts.noisiest, "AlarmReport" + prefix + "Noisiest",
                            {m_texts.server, m_texts.source, m_texts.count}, noisy, m_texts.none, 1, page),
                      0, 0);
    tables->addWidget(
        Table(m_texts.shelving, "AlarmReport" + prefix + "Shelving",
              {m_texts.user, m_texts.shelvings, m_texts.shelvedTime}, shelving, m_texts.none, 0, page),
        0, 1);
    // Four columns need more width, so this table spans both grid columns in the second row.
    tables->addWidget(
        Table(m_texts.standing, "AlarmReport" + prefix + "Standing",
              {m_texts.server, m_texts.place, m_texts.alarm, m_texts.since}, standing, m_texts.none, 2, page),
        1, 0, 1, 2);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(tables);
    layout->addStretch(1);
    // Comes after the page has its layout: QScrollArea needs that order for the page to show. The
    // scroll area owns the page from here on.
    scroll->setWidget(page);
    return scroll;
}
