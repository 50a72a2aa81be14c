/*
 * Shows the log rows through a filter in a table, with the alarm band, the filters and the
 * problems view around it. Changed alarm counts are parked as pending and reach UpdateBand after a
 * short timer or the next paint, whichever is first; that sets the texts, the sound and the
 * flashing. Before and after rows go in or out, paired handlers move the scroll bar so that a list
 * the operator is holding stands still. Once a ledger is set its counts replace the model's. What
 * reaches beyond the window goes out through the callbacks in m_actions.
 */
#include "modules/remotelog/LogListWindow.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSoundEffect>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "modules/remotelog/ColumnLayout.h"
#include "modules/remotelog/LogListProbe.h"
#include "modules/remotelog/LogTableModel.h"
#include "modules/remotelog/LogTimeText.h"
#include "modules/remotelog/ProblemsModel.h"
#include "modules/remotelog/ProblemsView.h"

namespace {

// A critical alarm flashes on every tick, the others on every other one.
constexpr int kFlashMs = 250;

// Each cell's text is isolated at paint time, so a plate "123 ABC" or an Arabic door name
// keeps its own reading order whatever the window's direction. Only what is drawn changes:
// the rows, the search and what is copied keep the plain text.
class CIsolatingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Wraps the text in U+2068 (first strong isolate) and U+2069 (pop isolate), so its first
    // strong letter sets its direction. Empty text stays empty rather than becoming two invisible
    // characters. OnClicked builds the same string to measure it, so the two must change together.
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        const QString text = QStyledItemDelegate::displayText(value, locale);
        if (text.isEmpty()) return text;
        return QChar(0x2068) + text + QChar(0x2069);
    }

protected:
    // A plate crop or photo takes at most half its cell and never more than the row's
    // height: the plate's text always shows beside it and the picture is never cut.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base class fills in the picture and its size first; only then is there something to
        // limit.
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(option->features & QStyleOptionViewItem::HasDecoration)) return;
        // The lower limit of 1 keeps the box valid in a cell squeezed to almost nothing. A cell
        // 150 wide and 32 high allows 75 by 28, so a picture of 100 by 28 is drawn at 75 by 21.
        const QSize box(std::max(1, option->rect.width() / 2), std::max(1, option->rect.height() - 4));
        if (option->decorationSize.width() > box.width() || option->decorationSize.height() > box.height())
            option->decorationSize = option->decorationSize.scaled(box, Qt::KeepAspectRatio);
    }
};

// The names of the columns in the layout file; the message column takes what is left.
constexpr const char* kColumnNames[CLogTableModel::colCount] = {"Time",    "Server", "Category", "Place",
                                                                "Subject", nullptr,  "Links"};

int WidestText(const QFontMetrics& metrics, const QStringList& texts) {
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, metrics.horizontalAdvance(t));
    return widest;
}

// Widths that fit the words of the operator's language in the list's font: the longest
// category name (Japanese cells were cut at a width made for English) and the locale's
// widest time; the person or plate column holds the plate crop and its text side by side.
void FitColumns(QTableView* view, const CLogTableModel* model, const QStringList& headers) {
    // Cells and header may use different fonts, so each text is measured in the one it is drawn
    // with.
    const QFontMetrics cell = view->fontMetrics();
    const QFontMetrics head = view->horizontalHeader()->fontMetrics();
    constexpr int kPad = 16;
    // A column without a header text gives 0, which drops out of the maximum below.
    const auto header = [&](int column) {
        return column < headers.size() ? head.horizontalAdvance(headers[column]) + kPad : 0;
    };
    // The names come from the texts held by the model, so SetTexts has to run before this.
    QStringList categories;
    for (rlmod::Category c : {rlmod::Category::access, rlmod::Category::alarm, rlmod::Category::event,
                              rlmod::Category::lpr, rlmod::Category::iobox, rlmod::Category::status})
        categories << model->CategoryText(c);
    view->setColumnWidth(CLogTableModel::colCategory, std::max({52, WidestText(cell, categories) + kPad,
                                                                header(CLogTableModel::colCategory)}));
    const CLogTimeText times(model->Texts().locale, model->Texts().serverTime);
    view->setColumnWidth(CLogTableModel::colTime,
                         std::max(WidestText(cell, times.Samples()) + kPad, header(CLogTableModel::colTime)));
    // Reads the view's icon size, which must therefore be set before the columns are fitted.
    const int picture = view->iconSize().width();
    view->setColumnWidth(CLogTableModel::colSubject,
                         std::max(150, picture + kPad + cell.horizontalAdvance(QStringLiteral("MMM-8888"))));
}

// Gives the columns the widths this desk kept and keeps what the operator drags them to.
void KeepColumnWidths(QTableView* view, const std::string& folder) {
    // Shared with the timer's lambda below, which still needs it long after this function has
    // returned.
    auto layout = std::make_shared<CColumnLayout>(folder);
    if (layout->Path().empty()) return;
    const std::map<std::string, int> kept = layout->Read();
    for (int c = 0; c < CLogTableModel::colCount; ++c) {
        // A null name marks the message column, which stretches and has no width of its own to
        // keep.
        if (!kColumnNames[c]) continue;
        auto it = kept.find(kColumnNames[c]);
        if (it != kept.end()) view->setColumnWidth(c, it->second);
    }
    // A drag resizes a column many times a second: the file is written once it rests.
    auto* later = new QTimer(view);
    // Starting a running single-shot timer begins its 300 ms again, so a drag ends in one write
    // with the final widths.
    later->setSingleShot(true);
    later->setInterval(300);
    // Writes all named columns, not just the one dragged, so the file also records the fitted
    // widths of the others.
    QObject::connect(later, &QTimer::timeout, view, [view, layout] {
        std::map<std::string, int> widths;
        for (int c = 0; c < CLogTableModel::colCount; ++c)
            if (kColumnNames[c]) widths[kColumnNames[c]] = view->columnWidth(c);
        layout->Write(widths);
    });
    // Connected after the kept widths were applied, so restoring them causes no write. The message
    // column changes with every resize of the window and is ignored for that reason.
    QObject::connect(view->horizontalHeader(), &QHeaderView::sectionResized, later, [later](int column) {
        if (column != CLogTableModel::colMessage) later->start();
    });
}

// The selected rows as the operator reads them, a line each with the cells apart by tabs,
// the time whole with its zone.
QString RowsText(const QTableView* view) {
    // With nothing selected the current row is copied, so the copy key works after moving by
    // keyboard too.
    QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.isEmpty() && view->currentIndex().isValid()) rows << view->currentIndex();
    // The selection model lists rows in the order they were selected; sorting puts the lines in
    // the order on screen.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex& row : rows) {
        QStringList cells;
        // Stops before the links column, whose words mean nothing in copied text; this counts on
        // that column being the last. The time uses its tooltip, which holds the whole of it.
        for (int c = 0; c < CLogTableModel::colLinks; ++c)
            cells << row.siblingAtColumn(c)
                         .data(c == CLogTableModel::colTime ? Qt::ToolTipRole : Qt::DisplayRole)
                         .toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

void CLogFilterModel::SetServer(const QString& server) {
    m_server = server;
    invalidateFilter();
}

// A negative category lets all of them through; the combo box's first entry carries -1 for this.
void CLogFilterModel::SetCategory(int category) {
    m_category = category;
    invalidateFilter();
}

// Trimmed, so blanks alone do not count as a filter.
void CLogFilterModel::SetText(const QString& text) {
    m_text = text.trimmed();
    invalidateFilter();
}

// Either end may be 0, which leaves that side open. Both ends belong to the range.
void CLogFilterModel::SetTimeRange(qint64 fromMs, qint64 toMs) {
    m_fromMs = fromMs;
    m_toMs = toMs;
    invalidateFilter();
}

// Resets the fields directly rather than through the setters, so the rows are filtered again once
// and not four times.
void CLogFilterModel::Clear() {
    m_server.clear();
    m_category = -1;
    m_text.clear();
    m_fromMs = m_toMs = 0;
    invalidateFilter();
}

bool CLogFilterModel::IsActive() const {
    return !m_server.isEmpty() || m_category >= 0 || !m_text.isEmpty() || m_fromMs || m_toMs;
}

// The same conditions in the form the store search takes, so stored logs are asked for by what the
// list is showing.
rlmod::LOGQUERY CLogFilterModel::Query() const {
    rlmod::LOGQUERY q;
    q.server = m_server.toStdString();
    q.category = m_category;
    q.text = m_text.toStdString();
    q.fromMs = m_fromMs;
    q.toMs = m_toMs;
    return q;
}

// A section without a text of its own, such as the links column, falls back to the base class,
// which asks the source model.
QVariant CLogFilterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size() &&
        !m_headers[section].isEmpty())
        return m_headers[section];
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

// A row has to pass every condition that is set. The roles are read from the first column, the
// server name from its own, and the text search ignores case.
bool CLogFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QAbstractItemModel* m = sourceModel();
    const QModelIndex first = m->index(sourceRow, 0, sourceParent);
    if (!m_server.isEmpty() &&
        m->index(sourceRow, CLogTableModel::colServer, sourceParent).data().toString() != m_server)
        return false;
    if (m_category >= 0) {
        const int category = first.data(CLogTableModel::CategoryRole).toInt();
        // "Alarm" is what the band counts: alarm logs, events and plates the server marks as
        // alarms, and the status alarms of doors, hosts and streams.
        const bool alarms =
            m_category == int(rlmod::Category::alarm) &&
            (first.data(CLogTableModel::AlarmRole).toBool() || category == int(rlmod::Category::status));
        // With "Alarm" chosen, a plate row marked as an alarm passes although its category is lpr.
        // With "LPR" chosen, alarms is false and only lpr rows pass.
        if (category != m_category && !alarms) return false;
    }
    const qint64 received = first.data(CLogTableModel::ReceivedRole).toLongLong();
    if (m_fromMs && received < m_fromMs) return false;
    if (m_toMs && received > m_toMs) return false;
    if (!m_text.isEmpty() &&
        !first.data(CLogTableModel::SearchTextRole).toString().contains(m_text, Qt::CaseInsensitive))
        return false;
    return true;
}

// The order of the steps matters: the model gets its words before the category box and the columns
// read them, the table gets its model before its selection model is connected, and the first band
// update comes last, when the widgets it writes to exist.
CLogListWindow::CLogListWindow(CLogTableModel* model, ACTIONS actions, const QString& soundFile, QWidget* parent)
    : QWidget(parent), m_model(model), m_actions(std::move(actions)) {
    setObjectName("RemoteLogList");
    m_filter = new CLogFilterModel(this);
    m_filter->setSourceModel(model);
    m_filter->SetHeaders({T("IDS_LOGLIST_TIME", "Time"), T("IDS_LOGLIST_SERVER", "Server"),
                          T("IDS_LOGLIST_CATEGORY", "Category"), T("IDS_LOGLIST_PLACE", "Door / lane"),
                          T("IDS_LOGLIST_SUBJECT", "Person / plate"), T("IDS_LOGLIST_MESSAGE", "Message")});
    CLogTableModel::TEXTS words;
    words.access = T("IDS_LOGLIST_CAT_ACCESS", "Access");
    words.alarm = T("IDS_LOGLIST_CAT_ALARM", "Alarm");
    words.event = T("IDS_LOGLIST_CAT_EVENT", "Event");
    words.lpr = T("IDS_LOGLIST_CAT_LPR", "LPR");
    words.iobox = T("IDS_LOGLIST_CAT_IOBOX", "IO box");
    words.acknowledged = T("IDS_LOGLIST_ACKNOWLEDGED", "acknowledged");
    words.snapshot = T("IDS_LOGLIST_SNAPSHOT", "Snapshot");
    words.playback = T("IDS_LOGLIST_PLAYBACK", "Playback");
    words.status = T("IDS_LOGLIST_CAT_STATUS", "Status");
    // The program names its language among the options; the times read in its locale.
    words.locale = CLogTimeText::LocaleOfLanguage(T("LanguageCode", "").toStdString());
    words.serverTime = T("IDS_LOGLIST_SERVER_TIME", "server time");
    // Passes the English default already in m_words as the fallback, so the default wording stands
    // in one place only.
    const auto S = [this](const char* key, const std::string& english) {
        return T(key, english.c_str()).toStdString();
    };
    rlmod::ALARMWORDS& w = m_words;
    w.alarms = S("IDS_LOGLIST_ALARMS", w.alarms);
    w.noAlarms = S("IDS_LOGLIST_NO_ALARMS", w.noAlarms);
    w.noActive = S("IDS_LOGLIST_NO_ACTIVE_ALARMS", w.noActive);
    w.returned = S("IDS_LOGLIST_RETURNED_ALARMS", w.returned);
    w.active = S("IDS_LOGLIST_STATE_ACTIVE", w.active);
    w.returnedState = S("IDS_LOGLIST_STATE_RETURNED", w.returnedState);
    w.acknowledgedActive = S("IDS_LOGLIST_STATE_ACK_ACTIVE", w.acknowledgedActive);
    w.unacknowledgedAlarm = S("IDS_LOGLIST_STATE_UNACK_ALARM", w.unacknowledgedAlarm);
    w.acknowledgedAlarm = S("IDS_LOGLIST_STATE_ACK_ALARM", w.acknowledgedAlarm);
    w.seconds = S("IDS_LOGLIST_AGE_SECONDS", w.seconds);
    w.minutes = S("IDS_LOGLIST_AGE_MINUTES", w.minutes);
    w.hours = S("IDS_LOGLIST_AGE_HOURS", w.hours);
    w.days = S("IDS_LOGLIST_AGE_DAYS", w.days);
    // The copy for the model is taken once all state words above are filled in; a word set later
    // would reach the band but not the rows.
    words.states = m_words;
    model->SetTexts(std::move(words));

    m_band = new QPushButton(this);
    m_band->setObjectName("RemoteLogAlarmBand");
    m_band->setFlat(true);
    // The band's buttons take no focus, so a click on them leaves the keys with the list.
    m_band->setFocusPolicy(Qt::NoFocus);
    connect(m_band, &QPushButton::clicked, this, [this] { GoToAlarm(+1); });
    m_band->setAccessibleName(T("IDS_LOGLIST_ALARMS_NAME", "Alarms"));
    m_returned = new QPushButton(this);
    m_returned->setObjectName("RemoteLogReturnedBand");
    m_returned->setFlat(true);
    m_returned->setFocusPolicy(Qt::NoFocus);
    // Hidden until a count arrives; ReturnedText reads this hidden state too.
    m_returned->hide();
    connect(m_returned, &QPushButton::clicked, this, [this] { GoToAlarm(+1); });
    m_problemsButton = new QPushButton(T("IDS_LOGLIST_PROBLEMS", "Problems (F9)"), this);
    m_problemsButton->setObjectName("RemoteLogProblemsButton");
    m_problemsButton->setCheckable(true);
    m_problemsButton->setFocusPolicy(Qt::NoFocus);
    m_problemsButton->setAccessibleName(T("IDS_LOGLIST_PROBLEMS_NAME", "Problems"));
    m_problemsButton->setAccessibleDescription(
        T("IDS_LOGLIST_PROBLEMS_HINT", "Shows only the alarms that need action, or the list again"));
    // The button has already toggled when clicked arrives, so on is the view wanted. ShowProblems
    // sets the check mark again for the other ways in.
    connect(m_problemsButton, &QPushButton::clicked, this, [this](bool on) { ShowProblems(on); });

    m_search = new QLineEdit(this);
    m_search->setObjectName("RemoteLogSearch");
    m_search->setPlaceholderText(T("IDS_LOGLIST_SEARCH", "Search name, card, plate, door (Ctrl+F)"));
    m_search->setClearButtonEnabled(true);
    // Connected ahead of FilterChanged: slots run in the order of connection, and FilterChanged
    // asks whether the filter is active, so it needs the new text in place.
    connect(m_search, &QLineEdit::textChanged, m_filter, &CLogFilterModel::SetText);
    connect(m_search, &QLineEdit::textChanged, this, &CLogListWindow::FilterChanged);
    // The store is asked once typing pauses, not at every key.
    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(300);
    connect(m_searchDelay, &QTimer::timeout, this, [this] {
        // Tested again here, as the filter may have been cleared while the timer ran.
        if (m_filter->IsActive() && m_actions.search) m_actions.search(m_filter->Query());
    });

    m_server = new QComboBox(this);
    m_server->setObjectName("RemoteLogServerFilter");
    m_server->addItem(T("IDS_LOGLIST_ALL_SERVERS", "All servers"));
    // The signal activated comes only from the operator's choice, so resetting the boxes in code
    // does not run these handlers.
    connect(m_server, &QComboBox::activated, this,
            [this](int i) {
                // Entry 0 is "All servers", a translated label and no server name, so it is passed
                // on as empty.
                m_filter->SetServer(i == 0 ? QString() : m_server->itemText(i));
                FilterChanged();
            });
    m_category = new QComboBox(this);
    m_category->setObjectName("RemoteLogCategoryFilter");
    m_category->addItem(T("IDS_LOGLIST_ALL_CATEGORIES", "All categories"), -1);
    for (rlmod::Category c : {rlmod::Category::access, rlmod::Category::alarm, rlmod::Category::event,
                              rlmod::Category::lpr, rlmod::Category::iobox, rlmod::Category::status})
        m_category->addItem(model->CategoryText(c), int(c));
    connect(m_category, &QComboBox::activated, this,
            [this](int i) {
                m_filter->SetCategory(m_category->itemData(i).toInt());
                FilterChanged();
            });
    auto* span = m_span = new QComboBox(this);
    span->setObjectName("RemoteLogTimeFilter");
    // Spans back from now in seconds; -1 and -2 are the calendar days of the desk's clock.
    span->addItem(T("IDS_LOGLIST_ANY_TIME", "Any time"), 0);
    span->addItem(T("IDS_LOGLIST_LAST_HOUR", "Last hour"), 3600);
    span->addItem(T("IDS_LOGLIST_LAST_DAY", "Last 24 hours"), 86400);
    span->addItem(T("IDS_LOGLIST_TODAY", "Today"), -1);
    span->addItem(T("IDS_LOGLIST_YESTERDAY", "Yesterday"), -2);
    span->addItem(T("IDS_LOGLIST_LAST_WEEK", "Last 7 days"), 7 * 86400);
    span->addItem(T("IDS_LOGLIST_LAST_MONTH", "Last 30 days"), 30 * 86400);
    connect(span, &QComboBox::activated, this, [this, span](int i) {
        // The range is worked out at the moment of choosing and does not slide on: "Last hour"
        // chosen at 10:00 keeps starting at 09:00.
        const qint64 code = span->itemData(i).toLongLong();
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 midnight = now.date().startOfDay().toMSecsSinceEpoch();
        // "Today" runs from midnight with an open end. "Yesterday" ends 1 ms before midnight,
        // because the filter counts its upper end as inside. The other spans subtract their
        // seconds from now, and 0 leaves both ends open.
        if (code == -1)
            m_filter->SetTimeRange(midnight, 0);
        else if (code == -2)
            m_filter->SetTimeRange(now.date().addDays(-1).startOfDay().toMSecsSinceEpoch(), midnight - 1);
        else
            m_filter->SetTimeRange(code ? now.toMSecsSinceEpoch() - code * 1000 : 0, 0);
        FilterChanged();
    });
    // New servers join the server filter as their rows come.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // Reads the source model rather than the filtered one, so a server whose rows are hidden
        // at the moment still gets its entry.
        for (int r = first; r <= last; ++r) {
            const QString s = m_model->index(r, CLogTableModel::colServer).data().toString();
            if (!s.isEmpty() && !m_servers.contains(s)) {
                // A set, not the combo box's own search: a site of 200 servers inserts rows by
                // the thousand.
                m_servers.insert(s);
                m_server->addItem(s);
            }
        }
    });

    m_view = new QTableView(this);
    m_view->setObjectName("RemoteLogView");
    // Setting the model also creates the view's selection model, so the connections to
    // selectionModel() have to come after this.
    m_view->setModel(m_filter);
    m_view->setItemDelegate(new CIsolatingDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    // All rows have the same height. The scroll steps after rows go in or out use this size for
    // each row when the view scrolls by pixels.
    m_view->verticalHeader()->setDefaultSectionSize(CLogTableModel::kPictureHeight + 4);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->setIconSize(QSize(CLogTableModel::kPictureHeight * 2, CLogTableModel::kPictureHeight));
    m_view->horizontalHeader()->setStretchLastSection(false);
    m_view->horizontalHeader()->setSectionResizeMode(CLogTableModel::colMessage, QHeaderView::Stretch);
    m_view->horizontalHeader()->setMinimumSectionSize(40);
    // Starting widths. FitColumns replaces those for time, category and subject by measured ones,
    // and the widths kept for this desk are applied last, so the operator's own choice wins.
    m_view->setColumnWidth(CLogTableModel::colTime, 128);
    m_view->setColumnWidth(CLogTableModel::colServer, 72);
    m_view->setColumnWidth(CLogTableModel::colCategory, 52);
    m_view->setColumnWidth(CLogTableModel::colPlace, 78);
    m_view->setColumnWidth(CLogTableModel::colSubject, 150);
    // Wide enough for both links in the operator's words, never narrower than before.
    m_view->setColumnWidth(CLogTableModel::colLinks,
                           std::max(112, m_view->fontMetrics().horizontalAdvance(model->LinksText()) + 16));
    FitColumns(m_view, model,
               {T("IDS_LOGLIST_TIME", "Time"), T("IDS_LOGLIST_SERVER", "Server"),
                T("IDS_LOGLIST_CATEGORY", "Category")});
    KeepColumnWidths(m_view, T("DataFolder", "").toStdString());
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &CLogListWindow::ShowMenu);
    // Two filters, because keys and resizes arrive at the view itself while mouse and paint events
    // arrive at its viewport.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    connect(m_view, &QTableView::clicked, this, &CLogListWindow::OnClicked);
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The row pressed first, should another have come under the pointer since.
        OnActivated(m_pressed.isValid() ? m_filter->index(m_pressed.row(), index.column()) : index);
    });
    // After the view's own handlers, so the scroll bar is moved before anything paints.
    connect(m_filter, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int) { BeforeRowsInserted(first); });
    // The signals before and after a change work in pairs: the first notes what was in view while
    // the old row numbers still hold, the second moves the scroll bar.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { AfterRowsInserted(first, last); });
    connect(m_filter, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { BeforeRowsRemoved(first, last); });
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, [this] { AfterRowsRemoved(); });
    // After a reset no row number from before means anything, so the count of new rows starts
    // over.
    connect(m_filter, &QAbstractItemModel::modelReset, this, [this] {
        m_newRows = 0;
        UpdateNewRowsBar();
    });
    // Reaching the top means the operator has seen the new rows, so their count ends. Scrolling
    // also changes which rows are in view, and so which the model has to keep.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == 0) m_newRows = 0;
        UpdateNewRowsBar();
        KeepRowsInView();
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CLogListWindow::KeepRowsInView);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CLogListWindow::CurrentAlarmChanged);
    // Over the table, not in the layout: showing it must not move the rows either.
    m_newRowsBar = new QPushButton(m_view);
    m_newRowsBar->setObjectName("RemoteLogNewRowsBar");
    m_newRowsBar->setFocusPolicy(Qt::NoFocus);
    m_newRowsBar->setCursor(Qt::PointingHandCursor);
    m_newRowsBar->setAccessibleDescription(
        T("IDS_LOGLIST_NEW_ROWS_HINT", "Goes back to the newest rows (Home)"));
    m_newRowsBar->hide();
    connect(m_newRowsBar, &QPushButton::clicked, this, &CLogListWindow::GoToNewest);

    m_status = new QLabel(this);
    m_status->setObjectName("RemoteLogStatus");
    m_status->setWordWrap(true);
    m_status->hide();

    CProblemsView::TEXTS problemTexts;
    problemTexts.newestFirst = T("IDS_LOGLIST_NEWEST_FIRST", "Newest first");
    problemTexts.oldestFirst = T("IDS_LOGLIST_OLDEST_FIRST", "Oldest first");
    problemTexts.name = T("IDS_LOGLIST_PROBLEMS_NAME", "Problems");
    problemTexts.description = T("IDS_LOGLIST_PROBLEMS_KEYS",
                                 "Space acknowledges, Enter shows the log, Escape goes back to the list");
    problemTexts.headers = {T("IDS_LOGLIST_SERVER", "Server"), T("IDS_LOGLIST_PLACE", "Door / lane"),
                            T("IDS_LOGLIST_KIND", "Alarm"), T("IDS_LOGLIST_AGE", "Waiting"),
                            T("IDS_LOGLIST_STATE", "State"), T("IDS_LOGLIST_PRIORITY", "Priority")};
    problemTexts.standingOnly = T("IDS_LOGLIST_STANDING_ONLY", "Standing only");
    problemTexts.shelvedList = T("IDS_LOGLIST_SHELVED_LIST", "Shelved\u2026");
    problemTexts.acknowledge = T("IDS_LOGLIST_ACK", "Acknowledge");
    problemTexts.shelve = T("IDS_LOGLIST_SHELVE", "Shelve\u2026");
    problemTexts.shelveDoor = T("IDS_LOGLIST_SHELVE_DOOR", "Shelve all of this door\u2026");
    problemTexts.unshelve = T("IDS_LOGLIST_UNSHELVE", "Unshelve");
    problemTexts.unshelveDoor = T("IDS_LOGLIST_UNSHELVE_DOOR", "Unshelve all of this door");
    problemTexts.addNote = T("IDS_LOGLIST_ADD_NOTE", "Add note\u2026");
    m_problems = new CProblemsView(m_words, std::move(problemTexts), this);
    connect(m_problems, &CProblemsView::acknowledgeRequested, this,
            [this](const std::vector<std::string>& keys) { AcknowledgeKeys(keys, {}); });
    connect(m_problems, &CProblemsView::showRequested, this, [this](const std::string& key) {
        if (m_actions.showAlarm) m_actions.showAlarm(key);
    });
    connect(m_problems, &CProblemsView::closeRequested, this, [this] { ShowProblems(false); });
    m_area = new QStackedWidget(this);
    // The first page added to a stack is the one shown, so the window opens with the list.
    m_area->addWidget(m_view);
    m_area->addWidget(m_problems);

    // The keys work wherever the focus is (the tree, a filter), as on an alarm console.
    m_nextAlarm = new QShortcut(QKeySequence(Qt::Key_F8), this);
    m_previousAlarm = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8), this);
    m_problemsKey = new QShortcut(QKeySequence(Qt::Key_F9), this);
    for (auto [shortcut, fn] :
         {std::pair<QShortcut*, std::function<void()>>{m_nextAlarm, [this] { GoToAlarm(+1); }},
          {m_previousAlarm, [this] { GoToAlarm(-1); }},
          {m_problemsKey, [this] { ShowProblems(!ProblemsShown()); }}}) {
        // With this context the keys work in every window of the program, not just while this one
        // has the focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, fn);
        // A second list window of the process holds the same keys: one of them still answers.
        connect(shortcut, &QShortcut::activatedAmbiguously, this, fn);
    }

    // The band keeps the width of the list, however narrow the log zone: it is what the
    // operator clicks. The returned count shares it only while there is one; the problems
    // button sits with the filters.
    auto* band = new QHBoxLayout;
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(2);
    band->addWidget(m_band, 3);
    band->addWidget(m_returned, 2);
    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(0, 0, 0, 0);
    filters->addWidget(m_search, 3);
    filters->addWidget(m_server, 1);
    filters->addWidget(m_category, 1);
    filters->addWidget(span, 1);
    filters->addWidget(m_problemsButton);
    // Has to run before the rows below are laid out: the figures' widgets and the detail strip
    // have not been made so far in this constructor.
    MakeAlarmParts();
    auto* figures = new QHBoxLayout;
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(6);
    figures->addWidget(m_priorities, 1);
    figures->addWidget(m_flood);
    figures->addWidget(m_escalated);
    figures->addWidget(m_shelvedButton);
    figures->addWidget(m_reportButton);
    // The selected alarm's instructions and journal sit under the rows in a short strip (its
    // texts scroll within it), so the rows keep the height.
    m_detail->setMaximumHeight(190);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(band);
    layout->addLayout(figures);
    layout->addLayout(filters);
    layout->addWidget(m_area, 1);
    layout->addWidget(m_detail);
    layout->addWidget(m_status);

    m_flash = new QTimer(this);
    m_flash->setInterval(kFlashMs);
    connect(m_flash, &QTimer::timeout, this, [this] {
        ++m_flashTicks;
        // Two rhythms from one counter: bit 1 changes every 500 ms, bit 0 every 250 ms. Over ticks
        // 1, 2, 3, 4 the slow phase is off, on, on, off and the fast one on, off, on, off.
        m_flashOn = (m_flashTicks >> 1) & 1;
        m_model->SetFlashPhases(m_flashOn, m_flashTicks & 1);
    });
    if (!soundFile.isEmpty()) {
        m_sound = new QSoundEffect(this);
        m_sound->setSource(QUrl::fromLocalFile(soundFile));
        m_sound->setVolume(0.8f);
    }
    m_bandLater = new QTimer(this);
    m_bandLater->setSingleShot(true);
    // The longest a new count waits when nothing is painted; a paint of the rows brings it sooner.
    m_bandLater->setInterval(50);
    connect(m_bandLater, &QTimer::timeout, this, &CLogListWindow::ShowPendingBand);
    connect(model, &CLogTableModel::unacknowledgedChanged, this, &CLogListWindow::OnUnacknowledgedChanged);
    // Set before the first UpdateBand, so alarms already in the model are not taken for new ones
    // and make no sound.
    m_lastUnacked = model->UnacknowledgedCount();
    UpdateBand(rlmod::ALARMCOUNTS{m_lastUnacked, 0, 0});
}

// Keeps the bare pointer and reads it on later calls, so the ledger has to live until another one,
// or null, is set. With null the model's own count drives the band again from its next change.
void CLogListWindow::SetAlarmLedger(const rlmod::CAlarmLedger* ledger) {
    m_ledger = ledger;
    m_problems->SetLedger(ledger);
    if (!ledger) return;
    // The first counts are the store's: no sound for alarms that were already waiting.
    m_lastUnacked = ledger->Counts().unacknowledgedActive;
    // Drops a count still waiting from the model, which would otherwise replace the ledger's a
    // moment later.
    m_countsPending = false;
    UpdateBand(ledger->Counts());
    m_problems->Refresh();
}

void CLogListWindow::OnAlarmsChanged() {
    if (!m_ledger) return;
    m_pendingCounts = m_ledger->Counts();
    m_countsPending = true;
    // A running timer is left alone rather than started again, so a steady stream of alarms cannot
    // keep putting the band off. Counts arriving meanwhile just replace the pending ones.
    if (!m_bandLater->isActive()) m_bandLater->start();
    m_problems->RefreshSoon();
}

void CLogListWindow::ShowPendingBand() {
    // The timer and a paint can both lead here for the same change; the second finds nothing
    // pending.
    if (!m_countsPending) return;
    m_countsPending = false;
    UpdateBand(m_pendingCounts);
}

QString CLogListWindow::ReturnedText() const {
    // Asks isHidden and not isVisible: a button that was not hidden itself still has its text
    // while the whole window is out of sight.
    return m_returned->isHidden() ? QString() : m_returned->text();
}

int64_t CLogListWindow::CurrentAlarmRowId() const {
    // From the alarm shown in the list, so the next press goes on from there; from anywhere
    // else the count starts at the oldest.
    const rlmod::LOGROW* row = m_model->RowAt(SourceRow(m_view->currentIndex()));
    return row && row->alarm ? row->rowId : 0;
}

// A direction of +1 goes to the next alarm and -1 to the previous one. Without a ledger or a
// callback either direction goes to the oldest unacknowledged row.
void CLogListWindow::GoToAlarm(int direction) {
    if (!m_ledger || !m_actions.gotoAlarm) {
        JumpToOldestUnacknowledged();
        return;
    }
    m_actions.gotoAlarm(direction, CurrentAlarmRowId());
}

// Leaves the problems view first, so the table is the page shown when it scrolls and takes the
// focus. Nothing is selected when the model cannot show the row.
void CLogListWindow::SelectRow(const rlmod::LOGROW& row) {
    ShowProblems(false);
    const int at = m_model->Show(row);
    if (at < 0) return;
    QModelIndex proxy = m_filter->mapFromSource(m_model->index(at, 0));
    if (!proxy.isValid()) {
        // A filter hides it: the alarm matters more than the filter.
        m_filter->Clear();
        // The search box and the combo boxes have to follow the cleared filter, or they would show
        // conditions that no longer apply.
        m_search->clear();
        m_server->setCurrentIndex(0);
        m_category->setCurrentIndex(0);
        m_span->setCurrentIndex(0);
        proxy = m_filter->mapFromSource(m_model->index(at, 0));
    }
    // Replaces the whole selection, so an acknowledgement that follows touches this alarm alone.
    m_view->selectionModel()->setCurrentIndex(
        proxy, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(proxy, QAbstractItemView::PositionAtCenter);
    ProbeAlarmSelected(row.server.c_str(), int(row.category), row.logId);
    // Space acknowledges it next, wherever the key was pressed.
    m_view->setFocus();
}

bool CLogListWindow::ProblemsShown() const { return m_area->currentWidget() == m_problems; }

// Reached from the button, F9, the menu and the problems view, so the button's mark is set first,
// even if the page stays. Setting it emits no clicked signal and does not lead back here.
void CLogListWindow::ShowProblems(bool show) {
    m_problemsButton->setChecked(show);
    if (show == ProblemsShown()) return;
    m_area->setCurrentWidget(show ? static_cast<QWidget*>(m_problems) : m_view);
    if (show) {
        // Shown, the view has read the ledger again.
        m_problems->View()->setFocus();
        // Selects the first problem when there is no current one, so the keys have a row to work
        // on at once.
        if (!m_problems->View()->currentIndex().isValid() && m_problems->Model()->rowCount() > 0)
            m_problems->View()->selectRow(0);
    } else {
        m_view->setFocus();
    }
}

// Splits the keys in two: alarms whose rows the model holds are acknowledged there by row, the
// rest are handed on by key to the callback. Row numbers change as rows come and go, so they are
// looked up and used within this one call.
void CLogListWindow::AcknowledgeKeys(const std::vector<std::string>& keys, const QString& note) {
    std::vector<int> held;
    std::vector<std::string> others;
    for (const std::string& key : keys) {
        const int at = m_model->RowOfKey(key);
        if (at >= 0) {
            held.push_back(at);
            continue;
        }
        // An alarm acknowledged and still active has nothing left to acknowledge.
        const rlmod::ALARMENTRY* e = m_ledger ? m_ledger->Find(key) : nullptr;
        // A key the ledger does not know is still passed on; only one known to be acknowledged
        // already is left out.
        if (!e || e->state != rlmod::AlarmState::acknowledgedActive) others.push_back(key);
    }
    if (!held.empty()) Acknowledge(held, note);
    if (!others.empty() && m_actions.acknowledgeKeys)
        m_actions.acknowledgeKeys(std::move(others), note.toStdString());
}

void CLogListWindow::FilterChanged() {
    // A new question opens at its newest answers.
    m_newRows = 0;
    m_view->scrollToTop();
    UpdateNewRowsBar();
    // Restarts the delay at each change, so several quick changes lead to one search. A filter
    // that has just been cleared asks for nothing.
    if (m_filter->IsActive()) m_searchDelay->start();
}

// The operator holds the list when it is scrolled away from the top or has rows selected.
// Otherwise it follows the stream, and new rows simply push the others down.
bool CLogListWindow::Holding() const {
    return m_view->verticalScrollBar()->value() > 0 || m_view->selectionModel()->hasSelection();
}

// Notes the first row in view only if the new rows go in at or above it; rows added further down
// move nothing on screen.
void CLogListWindow::BeforeRowsInserted(int first) {
    m_topBefore = -1;
    if (!Holding()) return;
    const int top = m_view->rowAt(0);
    if (top >= 0 && first <= top) m_topBefore = top;
}

void CLogListWindow::AfterRowsInserted(int first, int last) {
    const int count = last - first + 1;
    if (m_topBefore >= 0) {
        m_topBefore = -1;
        // The rows in view keep their place on screen: the scroll bar moves by what went in
        // above them. Its range follows the rows only at the view's next layout.
        QScrollBar* bar = m_view->verticalScrollBar();
        // The bar counts rows when scrolling by item and pixels when scrolling by pixel, so one
        // row is worth 1 or its height.
        const int step = m_view->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                             ? 1
                             : m_view->verticalHeader()->defaultSectionSize();
        // The maximum goes up first, because setValue cuts off at it. By item, 3 rows put in above
        // at value 40 of 200 give 43 of 203.
        bar->setMaximum(bar->maximum() + count * step);
        bar->setValue(bar->value() + count * step);
        // The new rows are counted as one block from the top. With 5 of them, rows 0 to 4, an
        // insert at row 5 still joins the block, one at row 6 is older data and does not.
        if (first <= m_newRows) m_newRows += count;
        UpdateNewRowsBar();
    }
    KeepRowsInView();
}

void CLogListWindow::BeforeRowsRemoved(int first, int last) {
    m_removedAbove = 0;
    // Takes off just the part of the removed range that lies in the block of new rows. With 5 new
    // rows and rows 3 to 10 removed, min(10, 4) - 3 + 1 = 2 go and 3 stay.
    if (first < m_newRows) m_newRows -= std::min(last, m_newRows - 1) - first + 1;
    if (!Holding()) return;
    const int top = m_view->rowAt(0);
    // Counts the removed rows above the first one in view. With row 20 on top and rows 15 to 30
    // removed, min(30, 19) - 15 + 1 = 5 lie above it.
    if (top > first) m_removedAbove = std::min(last, top - 1) - first + 1;
}

void CLogListWindow::AfterRowsRemoved() {
    if (m_removedAbove > 0) {
        const int step = m_view->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                             ? 1
                             : m_view->verticalHeader()->defaultSectionSize();
        QScrollBar* bar = m_view->verticalScrollBar();
        // Moves back by the rows that left above the view, so those remaining stay where they were
        // on screen.
        bar->setValue(std::max(0, bar->value() - m_removedAbove * step));
        m_removedAbove = 0;
    }
    UpdateNewRowsBar();
}

// Tells the model the lowest row id still needed, or 0 when the operator holds nothing. It has to
// run after each change of scroll position, selection or rows, or the model works with an outdated
// limit.
void CLogListWindow::KeepRowsInView() {
    int64_t lowest = 0;
    if (Holding()) {
        // The bottom row in view and every selected row, whichever is oldest.
        int bottom = m_view->rowAt(m_view->viewport()->height() - 1);
        // A list shorter than the view has no row at the bottom edge, so its last row counts; an
        // empty list gives -1 and is skipped.
        if (bottom < 0) bottom = m_filter->rowCount() - 1;
        const auto note = [&](int proxyRow) {
            const rlmod::LOGROW* row = m_model->RowAt(SourceRow(m_filter->index(proxyRow, 0)));
            // The 0 means that nothing has been noted yet, so the first row is taken whatever its
            // id.
            if (row && (!lowest || row->rowId < lowest)) lowest = row->rowId;
        };
        if (bottom >= 0) note(bottom);
        // One look per range is enough, as its bottom row is the oldest while the list runs newest
        // first.
        for (const QItemSelectionRange& range : m_view->selectionModel()->selection()) note(range.bottom());
    }
    m_model->KeepDownTo(lowest);
}

// New rows already scrolled into view are not counted: with 8 new rows and row 3 on top, 3 are
// still above. An empty list or one at the top gives 0.
int CLogListWindow::NewRowsAbove() const {
    const int top = m_view->rowAt(0);
    return top <= 0 ? 0 : std::min(m_newRows, top);
}

void CLogListWindow::UpdateNewRowsBar() {
    const int n = NewRowsAbove();
    if (n <= 0) {
        m_newRowsBar->hide();
        return;
    }
    m_newRowsBar->setText(
        T("IDS_LOGLIST_NEW_ROWS", "%d new rows \u2191").replace(QLatin1String("%d"), QString::number(n)));
    // The size follows the text just set, so this comes before the bar is placed by its width.
    m_newRowsBar->adjustSize();
    PlaceNewRowsBar();
    m_newRowsBar->show();
    m_newRowsBar->raise();
}

// The viewport's geometry is in the view's coordinates, as is the bar's, since the view is its
// parent. In an area 600 wide a bar of 120 starts 240 from the left edge.
void CLogListWindow::PlaceNewRowsBar() {
    const QRect area = m_view->viewport()->geometry();
    const QSize size = m_newRowsBar->sizeHint();
    m_newRowsBar->setGeometry(area.left() + (area.width() - size.width()) / 2, area.top() + 4, size.width(),
                              size.height());
}

void CLogListWindow::GoToNewest() {
    // Nothing held any more: the list follows the stream again.
    m_view->selectionModel()->clear();
    m_newRows = 0;
    m_view->scrollToTop();
    UpdateNewRowsBar();
    // Called explicitly, because a bar already at the top does not change its value and sends no
    // signal.
    KeepRowsInView();
}

void CLogListWindow::ShowMenu(const QPoint& at) {
    // The row pressed, should another have come under the pointer since; a copy, as rows come
    // and go while the menu is open.
    const QModelIndex index =
        m_menuFromPress && m_pressed.isValid() ? QModelIndex(m_pressed) : m_view->indexAt(at);
    // Used up by this menu, so one opened later by the keyboard goes by its position and not by an
    // old press.
    m_menuFromPress = false;
    const rlmod::LOGROW* held = m_model->RowAt(SourceRow(index));
    std::optional<rlmod::LOGROW> pressed;
    // RowAt points into the model, and the model goes on changing while the menu runs its own
    // event loop.
    if (held) pressed = *held;
    const rlmod::LOGROW* row = pressed ? &*pressed : nullptr;
    QMenu menu(this);
    QAction* ack = menu.addAction(T("IDS_LOGLIST_ACK", "Acknowledge"));
    QAction* ackNote = menu.addAction(T("IDS_LOGLIST_ACK_NOTE", "Acknowledge with note..."));
    QAction* ackServer = nullptr;
    if (row)
        ackServer = menu.addAction(
            T("IDS_LOGLIST_ACK_SERVER", "Acknowledge all alarms of %s")
                .replace(QLatin1String("%s"), QString::fromStdString(row->server)));
    // Pairs each alarm action of the menu with what it does, so the choice is looked up here
    // without knowing the actions one by one.
    std::map<QAction*, std::function<void()>> alarmActs;
    AddAlarmActions(menu, row, alarmActs);
    menu.addSeparator();
    QAction* cameras = menu.addAction(T("IDS_LOGLIST_CAMERAS", "Show cameras"));
    cameras->setEnabled(row != nullptr);
    // Only a row with a recording of its own can be exported.
    QAction* exportRecording = menu.addAction(T("IDS_LOGLIST_EXPORT", "Export recording..."));
    exportRecording->setObjectName("LogListExport");
    exportRecording->setEnabled(row && !row->playback.empty() && m_actions.exportRecording);
    menu.addSeparator();
    QAction* problems = menu.addAction(T("IDS_LOGLIST_PROBLEMS", "Problems (F9)"));
    // Waits until the operator chooses; null means the menu was closed without a choice. The
    // position is relative to the viewport.
    QAction* chosen = menu.exec(m_view->viewport()->mapToGlobal(at));
    if (!chosen) return;
    if (auto it = alarmActs.find(chosen); it != alarmActs.end()) {
        it->second();
        return;
    }
    if (chosen == problems) {
        ShowProblems(true);
        return;
    }
    if (chosen == cameras && row) {
        if (m_actions.cameras) m_actions.cameras(*row);
        return;
    }
    if (chosen == exportRecording && row) {
        // Needs no test of the callback: the entry is enabled only when there is one and the row
        // has a recording.
        m_actions.exportRecording(*row);
        return;
    }
    QString note;
    if (chosen == ackNote) {
        bool ok = false;
        note = QInputDialog::getText(this, T("IDS_LOGLIST_ACK", "Acknowledge"), T("IDS_LOGLIST_NOTE", "Note:"), QLineEdit::Normal,
                                     {}, &ok);
        // Cancel gives up the acknowledgement altogether, while OK with an empty note still
        // acknowledges.
        if (!ok) return;
    }
    // The server entry covers all alarms of the pressed row's server; the other two act on the
    // selection, not on the pressed row alone.
    if (chosen == ackServer && row)
        AcknowledgeServer(QString::fromStdString(row->server), note);
    else if (chosen == ack || chosen == ackNote)
        AcknowledgeSelection(note);
}

void CLogListWindow::SetStatus(const QString& text) {
    m_status->setText(text);
    // A long line wraps; the whole of it is in the tooltip too.
    m_status->setToolTip(text);
    // An empty text hides the line and gives its height back to the rows.
    m_status->setVisible(!text.isEmpty());
    m_status->setStyleSheet(text.isEmpty() ? QString()
                                           : QStringLiteral("color: %1;").arg(m_model->AlarmColor().name()));
}

QString CLogListWindow::StatusText() const { return m_status->text(); }

QString CLogListWindow::BandText() const { return m_band->text(); }

void CLogListWindow::OnUnacknowledgedChanged(int unacked) {
    // The ledger counts every alarm, however old; the rows held count only while there is none.
    if (m_ledger) return;
    m_pendingCounts = rlmod::ALARMCOUNTS{unacked, 0, 0};
    m_countsPending = true;
    if (!m_bandLater->isActive()) m_bandLater->start();
}

// Compares the counts with those of the last call to decide on a sound, then sets the texts, the
// colours and the flashing. It must get each count once and in order, as the last values are
// replaced on every call.
void CLogListWindow::UpdateBand(const rlmod::ALARMCOUNTS& counts) {
    // A new active alarm sounds once; acknowledging, or a condition clearing, never does. A
    // new critical one plays its own tone instead.
    const int64_t critical = counts.unacknowledgedByPriority[int(kylalarm::AlarmPriority::critical)];
    if (counts.unacknowledgedActive > m_lastUnacked) {
        // Counted even if no sound file was given, so the property tells how often a sound was
        // due.
        ++m_soundsPlayed;
        setProperty("kylSoundsPlayed", m_soundsPlayed);
        if (critical > m_lastCritical) {
            ++m_criticalSoundsPlayed;
            setProperty("kylCriticalSoundsPlayed", m_criticalSoundsPlayed);
        }
        // Without a tone of its own a new critical alarm falls back to the ordinary sound.
        if (critical > m_lastCritical && m_criticalSound)
            m_criticalSound->play();
        else if (m_sound)
            m_sound->play();
    }
    // Follows the count down as well: after 5, then 3, a rise to 4 sounds again.
    m_lastUnacked = counts.unacknowledgedActive;
    m_lastCritical = critical;
    UpdatePriorityBand(counts);
    const bool waiting = counts.unacknowledgedActive > 0 || counts.returnedUnacknowledged > 0;
    // A style sheet is parsed and every child polished again when it is set: only when the
    // band turns from quiet to alarm or back, never for each new count.
    const int state = waiting ? 1 : 0;
    const bool restyle = state != m_bandState;
    m_bandState = state;
    const QString text = QString::fromStdString(rlmod::BandText(counts, m_words));
    const QString returned = QString::fromStdString(rlmod::ReturnedText(counts, m_words));
    m_band->setText(text);
    ProbeBand(counts.unacknowledgedActive, counts.returnedUnacknowledged);
    m_returned->setText(returned);
    m_returned->setVisible(!returned.isEmpty());
    // A screen reader hears the counts as the band's description, told again when they change.
    const QString description = returned.isEmpty() ? text : text + QStringLiteral("; ") + returned;
    // (Qt sends the change event itself.)
    if (description != m_band->accessibleDescription()) m_band->setAccessibleDescription(description);
    if (restyle) {
        const QString style = waiting ? QStringLiteral(
                                            "QPushButton { color: white; background-color: %1; border: none;"
                                            " font-weight: bold; padding: 4px; }")
                                            .arg(m_model->AlarmColor().name())
                                      : QStringLiteral("QPushButton { border: none; padding: 4px; }");
        m_band->setStyleSheet(style);
        m_returned->setStyleSheet(style);
    }
    // Rows flash while any row held is unacknowledged, whatever the ledger counts.
    if (waiting || m_model->UnacknowledgedCount() > 0) {
        if (!m_flash->isActive()) m_flash->start();
    } else {
        // Phase and counter go back to the start, so rows do not stay lit and the next alarm
        // begins its rhythm from the beginning.
        m_flash->stop();
        m_flashOn = false;
        m_flashTicks = 0;
        m_model->SetFlashPhase(false);
    }
}

// Falls back to the English text when there is no callback or it returns nothing, so a label
// missing from a translation is never blank.
QString CLogListWindow::T(const char* key, const char* english) const {
    const QString text = m_actions.text ? m_actions.text(key, english) : QString();
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

// Gives -1 for an invalid index; callers hand that to RowAt and test the pointer they get.
int CLogListWindow::SourceRow(const QModelIndex& proxyIndex) const {
    return proxyIndex.isValid() ? m_filter->mapToSource(proxyIndex).row() : -1;
}

void CLogListWindow::OnClicked(const QModelIndex& index) {
    if (index.column() != CLogTableModel::colLinks || !m_actions.link) return;
    const rlmod::LOGROW* row = m_model->RowAt(SourceRow(index));
    // Rows with an alarm kind, the status alarms, take no click on their links cell.
    if (!row || row->alarmKind != 0) return;
    // The cell reads "Snapshot  Playback" in the operator's words and direction: the click
    // takes the word it is nearer to, laid out as the cell draws it.
    const QRect cell = m_view->visualRect(index);
    const CLogTableModel::TEXTS& words = m_model->Texts();
    // Must be the same string the delegate draws, isolates included, or the positions measured
    // below are off.
    const QString text = QChar(0x2068) + m_model->LinksText() + QChar(0x2069);
    QTextLayout layout(text, m_view->font());
    QTextOption option;
    option.setTextDirection(m_view->layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that the text never wraps and both words lie on the one line measured.
    line.setLineWidth(1e6);
    layout.endLayout();
    const qreal width = line.naturalTextWidth();
    // Meant to match the margin the style leaves between the cell's edge and its text.
    const int margin = m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    const qreal start = m_view->layoutDirection() == Qt::RightToLeft ? cell.right() - margin - width
                                                                      : cell.left() + margin;
    // The middle of a word is the mean of its two end positions, which holds in either direction.
    // Taking off the left edge of the natural text matters for right-to-left text, which the
    // layout sets at the far end of the very wide line.
    const auto centreOf = [&](int from, int length) {
        return start + (line.cursorToX(from) + line.cursorToX(from + length)) / 2 - line.naturalTextRect().left();
    };
    // Position 0 is the opening isolate, so the first word starts at 1. With the English words
    // "Snapshot" takes 1 to 8, two blanks follow, and "Playback" starts at 1 + 8 + 2 = 11.
    const qreal snapshotX = centreOf(1, int(words.snapshot.size()));
    const qreal playbackX = centreOf(1 + int(words.snapshot.size()) + 2, int(words.playback.size()));
    const qreal x = m_lastRelease.x();
    // A click exactly between the two words goes to the snapshot.
    const bool playback = std::abs(x - playbackX) < std::abs(x - snapshotX);
    m_actions.link(*row, playback);
}

void CLogListWindow::OnActivated(const QModelIndex& index) {
    // A click there has already opened a link, so a double click must not bring up the cameras as
    // well.
    if (index.column() == CLogTableModel::colLinks) return;
    const rlmod::LOGROW* row = m_model->RowAt(SourceRow(index));
    if (row && m_actions.cameras) m_actions.cameras(*row);
}

// The model marks the rows and returns those it changed; only these are reported onwards, and with
// none changed nothing is sent.
void CLogListWindow::Acknowledge(const std::vector<int>& sourceRows, const QString& note) {
    const std::vector<rlmod::LOGROW> changed =
        m_model->Acknowledge(sourceRows, m_actions.user ? m_actions.user() : std::string(),
                             QDateTime::currentMSecsSinceEpoch(), note.toStdString());
    if (!changed.empty() && m_actions.acknowledged) m_actions.acknowledged(changed, note.toStdString());
}

void CLogListWindow::AcknowledgeSelection(const QString& note) {
    // A set gives each source row once and in order. Source rows are needed because the model
    // knows nothing of the filter's numbering.
    std::set<int> rows;
    for (const QModelIndex& i : m_view->selectionModel()->selectedRows()) rows.insert(SourceRow(i));
    if (rows.empty() && m_view->currentIndex().isValid()) rows.insert(SourceRow(m_view->currentIndex()));
    Acknowledge({rows.begin(), rows.end()}, note);
}

// Walks the model and not the filtered list, so the server's alarms are acknowledged even when a
// filter hides them.
void CLogListWindow::AcknowledgeServer(const QString& server, const QString& note) {
    std::vector<int> rows;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->index(r, CLogTableModel::colServer).data().toString() == server) rows.push_back(r);
    Acknowledge(rows, note);
    if (!m_ledger) return;
    // "All alarms" means those the list no longer holds too, however old.
    const std::string name = server.toStdString();
    // The keys are collected first and acknowledged after the loop, so the entries are not changed
    // while they are being read.
    std::vector<std::string> keys;
    for (const rlmod::ALARMENTRY& e : m_ledger->Problems(false))
        if (e.server == name && e.state != rlmod::AlarmState::acknowledgedActive) keys.push_back(e.key);
    if (!keys.empty()) AcknowledgeKeys(keys, note);
}

void CLogListWindow::JumpToOldestUnacknowledged() {
    const int row = m_model->OldestUnacknowledgedRow();
    if (row < 0) return;
    QModelIndex proxy = m_filter->mapFromSource(m_model->index(row, 0));
    if (!proxy.isValid()) {
        // A filter hides it: the alarm matters more than the filter.
        m_filter->Clear();
        m_search->clear();
        // The row number still holds, since clearing the filter changes what is shown and not the
        // model's rows.
        proxy = m_filter->mapFromSource(m_model->index(row, 0));
    }
    m_view->setCurrentIndex(proxy);
    m_view->scrollTo(proxy, QAbstractItemView::PositionAtCenter);
    m_view->setFocus();
}

// Watches the table and its viewport. Mouse positions are only noted and passed on, while the keys
// handled here return true, so the table's own handling of them does not run as well.
bool CLogListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonRelease)
        m_lastRelease = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        // Remembers the row under the press, as new rows may move another one there before the
        // click, the double click or the menu is handled.
        m_pressed = m_view->indexAt(press->position().toPoint());
        m_menuFromPress = press->button() == Qt::RightButton;
    }
    if (watched == m_view && event->type() == QEvent::Resize) PlaceNewRowsBar();
    if (watched == m_view->viewport() && event->type() == QEvent::Paint) {
        // The filter runs before the viewport paints, so the moment logged is just ahead of the
        // painting.
        ProbeRowsPainted(m_view, m_filter, m_model);
        // The rows are being painted now: the band's count follows in the next turn.
        if (m_countsPending)
            QMetaObject::invokeMethod(this, &CLogListWindow::ShowPendingBand, Qt::QueuedConnection);
    }
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OnActivated(m_view->currentIndex());
            return true;
        }
        if (key->key() == Qt::Key_Space) {
            AcknowledgeSelection();
            return true;
        }
        // Takes the place of the table's own copy, which covers just one cell.
        if (key->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(RowsText(m_view));
            return true;
        }
        // With Shift held the key is left to the table, which extends the selection with it.
        if (key->key() == Qt::Key_Home && !(key->modifiers() & Qt::ShiftModifier)) {
            GoToNewest();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gets the keys that the child with the focus did not use up. Find goes to the search box with its
// text selected, so typing replaces it; Escape drops all filters and returns to the rows.
void CLogListWindow::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Find)) {
        m_search->setFocus();
        m_search->selectAll();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_filter->Clear();
        m_search->clear();
        m_server->setCurrentIndex(0);
        m_category->setCurrentIndex(0);
        m_span->setCurrentIndex(0);
        // Called explicitly, as clearing a search box that is already empty sends no signal and
        // the combo boxes do not report changes made in code.
        FilterChanged();
        m_view->setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}
