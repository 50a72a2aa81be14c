/*
 * Shows the shelved rows in a table, or a label in its place when there are none, and turns the
 * button, the Delete key and the context menu into one unshelveRequested signal. All three go
 * through UnshelveSelected, which sends the selected row's key and leaves the row in the list; it
 * goes only when the caller passes new rows to SetRows. UpdateState runs after row and selection
 * changes to pick the page and enable the button.
 */
#include "modules/remotelog/ShelvedListView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

// Starts from the English defaults and offers each one to the lookup as its fallback. An empty
// answer leaves the default standing, and without a lookup function the English set is returned
// whole.
CShelvedListView::TEXTS CShelvedListView::TEXTS::FromLanguage(
    const std::function<QString(const char* key, const char* english)>& text) {
    TEXTS t;
    if (!text) return t;
    const auto L = [&](const char* key, QString& field) {
        // The UTF-8 buffer lives only until this call returns, so the lookup must not keep the
        // pointer.
        const QString given = text(key, field.toUtf8().constData());
        if (!given.isEmpty()) field = given;
    };
    const auto W = [&](const char* key, std::string& field) {
        const QString given = text(key, field.c_str());
        if (!given.isEmpty()) field = S(given);
    };
    L("IDS_LOGLIST_SHELVED_NAME", t.name);
    L("IDS_LOGLIST_SHELVED_KEYS", t.description);
    L("IDS_LOGLIST_UNSHELVE", t.unshelve);
    L("IDS_LOGLIST_SHELVED_NONE", t.empty);
    // Matched to the headers by position, so the order must follow the model's Column enum: the
    // entry at index 2 names colCondition.
    const char* headerKeys[] = {"IDS_LOGLIST_SERVER",       "IDS_LOGLIST_PLACE",
                                "IDS_LOGLIST_KIND",         "IDS_LOGLIST_PRIORITY",
                                "IDS_LOGLIST_SHELVED_BY",   "IDS_LOGLIST_SHELVED_WHY",
                                "IDS_LOGLIST_SHELVED_UNTIL"};
    for (int i = 0; i < t.words.headers.size() && i < int(std::size(headerKeys)); ++i)
        L(headerKeys[i], t.words.headers[i]);
    W("IDS_LOGLIST_PRIORITY_CRITICAL", t.words.priorities.critical);
    W("IDS_LOGLIST_PRIORITY_HIGH", t.words.priorities.high);
    W("IDS_LOGLIST_PRIORITY_MEDIUM", t.words.priorities.medium);
    W("IDS_LOGLIST_PRIORITY_LOW", t.words.priorities.low);
    W("IDS_LOGLIST_SHELVED_UNTIL_LEFT", t.words.shelve.until);
    W("IDS_LOGLIST_SHELVED_UNTIL_ENDING", t.words.shelve.untilEnding);
    W("IDS_LOGLIST_AGE_SECONDS", t.words.durations.seconds);
    W("IDS_LOGLIST_AGE_MINUTES", t.words.durations.minutes);
    W("IDS_LOGLIST_DURATION_HOURS", t.words.durations.hours);
    W("IDS_LOGLIST_AGE_HOURS", t.words.durations.hoursMinutes);
    W("IDS_LOGLIST_DURATION_DAYS", t.words.durations.days);
    W("IDS_LOGLIST_AGE_DAYS", t.words.durations.daysHours);
    return t;
}

CShelvedListView::CShelvedListView(QWidget* parent) : CShelvedListView(TEXTS(), parent) {}

CShelvedListView::CShelvedListView(TEXTS texts, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts)) {
    setObjectName("RemoteLogShelvedPane");
    setAccessibleName(m_texts.name);
    m_model = new CShelvedListModel(this);
    m_model->SetWords(m_texts.words);

    m_view = new QTableView(this);
    m_view->setObjectName("RemoteLogShelved");
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    // A handful of rows: every column but the reason fits its text, the reason takes the rest.
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must come after the call for all sections, which would otherwise overwrite it, and after
    // setModel, since the section has to exist.
    m_view->horizontalHeader()->setSectionResizeMode(CShelvedListModel::colReason, QHeaderView::Stretch);
    m_view->setAccessibleName(m_texts.name);
    m_view->setAccessibleDescription(m_texts.description);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->installEventFilter(this);
    // setModel gives the view its selection model, so connecting any earlier would miss it.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CShelvedListView::UpdateState);
    connect(m_view, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_view->indexAt(at);
        if (!index.isValid()) return;
        // UnshelveSelected works on the selection, so the row under the pointer has to become the
        // selected one first.
        m_view->selectRow(index.row());
        QMenu menu(this);
        QAction* unshelve = menu.addAction(m_texts.unshelve);
        // exec gives null when the menu is dismissed, which matches no action. The key is read
        // only after the menu closes: if SetRows removed the row meanwhile, nothing is selected
        // and no signal goes out.
        if (menu.exec(m_view->viewport()->mapToGlobal(at)) == unshelve) UnshelveSelected();
    });

    m_empty = new QLabel(m_texts.empty, this);
    m_empty->setObjectName("RemoteLogShelvedEmpty");
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setAccessibleName(m_texts.empty);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_view);

    m_unshelve = new QPushButton(m_texts.unshelve, this);
    m_unshelve->setObjectName("RemoteLogUnshelve");
    m_unshelve->setAccessibleName(m_texts.unshelve);
    connect(m_unshelve, &QPushButton::clicked, this, &CShelvedListView::UnshelveSelected);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addStretch(1);
    top->addWidget(m_unshelve);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(m_pages, 1);
    // Last, because it touches the model, the view, the pages and the button, which must all exist
    // by now.
    UpdateState();
}

// Returns a copy of the key, or an empty string when nothing is selected; callers treat an empty
// key as no selection.
std::string CShelvedListView::SelectedKey() const {
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty()) return {};
    const CShelvedListModel::ROW* r = m_model->RowAt(rows.first().row());
    return r ? r->key : std::string();
}

void CShelvedListView::SetRows(std::vector<CShelvedListModel::ROW> rows, int64_t nowMs) {
    // Read before the model resets, because the reset clears the selection. If the key was at row
    // 3 and now sorts to row 1, row 1 is selected; if it is gone, RowOfKey gives -1 and nothing
    // is.
    const std::string selected = SelectedKey();
    m_model->SetRows(std::move(rows), nowMs);
    if (const int row = selected.empty() ? -1 : m_model->RowOfKey(selected); row >= 0) m_view->selectRow(row);
    // Needed even though selection changes are connected: a model reset drops the selection
    // without emitting selectionChanged, so the button would stay enabled for a vanished row.
    UpdateState();
}

void CShelvedListView::UpdateState() {
    const bool any = m_model->rowCount() > 0;
    // The cast gives both branches one common type, as the two widget pointers do not convert to
    // each other.
    m_pages->setCurrentWidget(any ? static_cast<QWidget*>(m_view) : m_empty);
    m_unshelve->setEnabled(!SelectedKey().empty());
}

void CShelvedListView::UnshelveSelected() {
    const std::string key = SelectedKey();
    if (!key.empty()) emit unshelveRequested(key);
}

bool CShelvedListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete) {
            UnshelveSelected();
            // Delete is consumed even when nothing is selected, so the table never handles it;
            // other keys pass through.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
