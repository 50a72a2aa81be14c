/*
 * Shows the alarm ledger's open entries in a table and turns keys, clicks and menu choices into
 * signals; it changes no alarm itself. Refresh is the one place that reads the ledger: it notes
 * the selection by key, hands the model a new list, then puts selection and cursor back.
 * RefreshSoon spaces out reads while the ledger changes quickly, and one timer keeps the ages
 * moving between reads. Ledger reads happen just while the view is visible, and showing it
 * triggers a fresh one. The ledger pointer is borrowed and must outlive its use here.
 */
#include "modules/remotelog/ProblemsView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "modules/remotelog/ProblemsModel.h"

namespace {

// Ages read in minutes: a few seconds late is never wrong by a whole step.
constexpr int kAgeRefreshMs = 5000;
// Smallest gap RefreshSoon leaves after the last read, so it causes about four reads a second at
// most. Direct calls to Refresh don't wait for it.
constexpr int kRefreshGapMs = 250;

}  // namespace

// Order matters in here: the table needs its model before the column calls and before its
// selection model is connected, since setModel creates a new selection model. Neither timer is
// started yet.
CProblemsView::CProblemsView(rlmod::ALARMWORDS words, TEXTS texts, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts)) {
    setObjectName("RemoteLogProblemsPane");
    m_model = new CProblemsModel(this);
    // The headers come from m_texts, as texts has already been moved from.
    m_model->SetWords(std::move(words), m_texts.headers);

    m_sort = new QPushButton(this);
    m_sort->setObjectName("RemoteLogProblemsSort");
    m_sort->setFlat(true);
    // Without focus on the buttons, a click leaves the keyboard with the table, so Space goes on
    // acknowledging instead of pressing the button again. The two buttons below do the same.
    m_sort->setFocusPolicy(Qt::NoFocus);
    connect(m_sort, &QPushButton::clicked, this, [this] { SetNewestFirst(!m_newestFirst); });
    UpdateSortText();

    m_view = new QTableView(this);
    m_view->setObjectName("RemoteLogProblems");
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setSectionResizeMode(CProblemsModel::colKind, QHeaderView::Stretch);
    m_view->setColumnWidth(CProblemsModel::colServer, 110);
    m_view->setColumnWidth(CProblemsModel::colPlace, 170);
    m_view->setColumnWidth(CProblemsModel::colAge, 90);
    m_view->setColumnWidth(CProblemsModel::colState, 150);
    m_view->setAccessibleName(m_texts.name);
    m_view->setAccessibleDescription(m_texts.description);
    // The filter sees key presses before the table does, so Space, Enter and Escape can be given
    // their own meaning.
    m_view->installEventFilter(this);
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const rlmod::ALARMENTRY* e = m_model->EntryAt(index.row())) emit showRequested(e->key);
    });

    // The priority reads first; the model keeps it last (see CProblemsModel).
    m_view->horizontalHeader()->moveSection(CProblemsModel::colPriority, 0);
    // Widths go by the model's column number, not the place on screen, so moving the section
    // doesn't disturb them.
    m_view->setColumnWidth(CProblemsModel::colPriority, 70);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &CProblemsView::ShowMenu);
    // Each Refresh resets the model and sets the current entry again, which arrives here as a
    // change. Comparing keys keeps that from being announced when the cursor is still on the same
    // alarm, even if its row moved.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& at) {
                const rlmod::ALARMENTRY* e = m_model->EntryAt(at.row());
                const std::string key = e ? e->key : std::string();
                if (key == m_currentKey) return;
                m_currentKey = key;
                emit currentChanged(key);
            });

    m_standing = new QPushButton(m_texts.standingOnly, this);
    m_standing->setObjectName("RemoteLogProblemsStanding");
    m_standing->setCheckable(true);
    m_standing->setFlat(true);
    m_standing->setFocusPolicy(Qt::NoFocus);
    connect(m_standing, &QPushButton::toggled, this, &CProblemsView::SetStandingOnly);
    m_shelved = new QPushButton(m_texts.shelvedList, this);
    m_shelved->setObjectName("RemoteLogProblemsShelved");
    m_shelved->setFlat(true);
    m_shelved->setFocusPolicy(Qt::NoFocus);
    connect(m_shelved, &QPushButton::clicked, this, &CProblemsView::shelvedListRequested);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_standing);
    top->addWidget(m_shelved);
    top->addStretch(1);
    top->addWidget(m_sort);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);

    m_ages = new QTimer(this);
    m_ages->setInterval(kAgeRefreshMs);
    connect(m_ages, &QTimer::timeout, m_model, &CProblemsModel::RefreshAges);
    m_refreshLater = new QTimer(this);
    m_refreshLater->setSingleShot(true);
    connect(m_refreshLater, &QTimer::timeout, this, &CProblemsView::Refresh);
}

// A call while a delayed read is pending adds nothing, as that read will pick up the newest ledger
// state. While hidden the call is dropped, because showEvent reads anyway.
void CProblemsView::RefreshSoon() {
    if (!isVisible() || m_refreshLater->isActive()) return;
    // Before the first read the gap counts as passed, so it happens at once. If the last read was
    // 100 ms ago, the timer is set for the remaining 150 ms.
    const qint64 since = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : kRefreshGapMs;
    if (since >= kRefreshGapMs)
        Refresh();
    else
        m_refreshLater->start(int(kRefreshGapMs - since));
}

void CProblemsView::UpdateSortText() {
    // The button names the order shown; a click turns it round.
    m_sort->setText(m_newestFirst ? m_texts.newestFirst : m_texts.oldestFirst);
    m_sort->setAccessibleName(m_sort->text());
}

void CProblemsView::SetNewestFirst(bool newestFirst) {
    if (newestFirst == m_newestFirst) return;
    m_newestFirst = newestFirst;
    UpdateSortText();
    Refresh();
}

// Falls back to the current row when no row is selected, so the keyboard has something to act on;
// the result is empty if there is no current row either. Keys are copied, so they outlive a model
// reset.
std::vector<std::string> CProblemsView::SelectedKeys() const {
    std::vector<std::string> keys;
    for (const QModelIndex& i : m_view->selectionModel()->selectedRows())
        if (const rlmod::ALARMENTRY* e = m_model->EntryAt(i.row())) keys.push_back(e->key);
    if (keys.empty())
        if (const rlmod::ALARMENTRY* e = m_model->EntryAt(m_view->currentIndex().row()))
            keys.push_back(e->key);
    return keys;
}

// Everything to be restored is read before SetEntries, because the reset clears the selection and
// the cursor and frees the entries that EntryAt points to.
void CProblemsView::Refresh() {
    if (!m_ledger || !isVisible()) return;
    // This read covers whatever a delayed one was waiting for, and the gap is counted anew from
    // here.
    m_refreshLater->stop();
    m_sinceRefresh.start();
    // Entries come and go under the operator's hands: what was selected stays selected by
    // key, wherever it moved.
    const std::vector<std::string> selectedKeys = SelectedKeys();
    const std::unordered_set<std::string> selected(selectedKeys.begin(), selectedKeys.end());
    const rlmod::ALARMENTRY* current = m_model->EntryAt(m_view->currentIndex().row());
    const std::string currentKey = current ? current->key : std::string();
    const int currentRow = m_view->currentIndex().row();
    // Problems takes the wanted order as an argument, Standing doesn't, so its list is turned
    // round here for newest first. Standing is measured against the wall clock, so an alarm can
    // join that list merely by time passing.
    if (m_standingOnly) {
        std::vector<rlmod::ALARMENTRY> standing =
            m_ledger->Standing(QDateTime::currentMSecsSinceEpoch(), m_standingMs);
        if (m_newestFirst) std::reverse(standing.begin(), standing.end());
        m_model->SetEntries(std::move(standing), m_chattering);
    } else {
        m_model->SetEntries(m_ledger->Problems(m_newestFirst), m_chattering);
    }
    // Whole rows are selected, since selectedRows in SelectedKeys reports a row only if all its
    // columns are selected.
    QItemSelection keep;
    int currentAt = -1;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const rlmod::ALARMENTRY* e = m_model->EntryAt(r);
        if (selected.count(e->key))
            keep.select(m_model->index(r, 0), m_model->index(r, CProblemsModel::colCount - 1));
        if (!currentKey.empty() && e->key == currentKey) currentAt = r;
    }
    // The current entry left (acknowledged and cleared): its neighbour takes its place, so
    // Space can go on down the list.
    if (currentAt < 0 && currentRow >= 0 && m_model->rowCount() > 0)
        currentAt = std::min(currentRow, m_model->rowCount() - 1);
    // NoUpdate moves the cursor without touching the selection, which is settled below. If row 2
    // left, the cursor stays on row 2, now the entry that followed it; if it was row 4 and four
    // rows remain, min(4, 3) puts it on row 3.
    if (currentAt >= 0)
        m_view->selectionModel()->setCurrentIndex(m_model->index(currentAt, 0),
                                                  QItemSelectionModel::NoUpdate);
    // Selected entries that survived stay selected and the departed ones just drop out: of A and
    // B, if A leaves, B alone remains. The current row is selected only when none survived, so the
    // next Space has a target.
    if (!keep.isEmpty())
        m_view->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
    else if (currentAt >= 0)
        m_view->selectionModel()->select(m_model->index(currentAt, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The comparison depends on order, so the same keys in another order cost one more read. While
// hidden the list is just kept, and the Refresh in showEvent passes it to the model.
void CProblemsView::SetChattering(std::vector<std::string> sourceKeys) {
    if (sourceKeys == m_chattering) return;
    m_chattering = std::move(sourceKeys);
    RefreshSoon();
}

void CProblemsView::SetStandingOnly(bool on) {
    // setChecked below emits toggled, which calls this method again. The flag is already set by
    // then, so the inner call ends here and the ledger is read once.
    if (on == m_standingOnly) return;
    m_standingOnly = on;
    m_standing->setChecked(on);
    Refresh();
}

void CProblemsView::ShowMenu(const QPoint& at) {
    // A point that hits no row, such as the empty area under the last one, falls back to the
    // current row. The menu acts on that single entry, even when several are selected.
    const QModelIndex index = m_view->indexAt(at).isValid() ? m_view->indexAt(at) : m_view->currentIndex();
    const rlmod::ALARMENTRY* found = m_model->EntryAt(index.row());
    if (!found) return;
    // A copy: the ledger may change while the menu is open.
    const rlmod::ALARMENTRY e = *found;
    const bool chattering = m_model->Chattering(e);
    // These three just receive the door's identity; the menu uses only the answer whether the
    // entry belongs to a door.
    kyl::GUID host;
    int32_t device, point;
    const bool door = rlmod::AlarmDoorOf(e, host, device, point);
    QMenu menu(this);
    QAction* ack = menu.addAction(m_texts.acknowledge);
    ack->setEnabled(e.state != rlmod::AlarmState::acknowledgedActive);
    menu.addSeparator();
    QAction* shelve = menu.addAction(m_texts.shelve);
    shelve->setEnabled(!e.Shelved());
    QAction* shelveDoor = menu.addAction(m_texts.shelveDoor);
    shelveDoor->setEnabled(door);
    // A chattering door is what shelving the whole door is for: offered first.
    if (chattering && door) menu.setDefaultAction(shelveDoor);
    QAction* unshelve = menu.addAction(m_texts.unshelve);
    unshelve->setEnabled(e.Shelved());
    QAction* unshelveDoor = menu.addAction(m_texts.unshelveDoor);
    // Offered only from an entry that is itself shelved, as well as belonging to a door.
    unshelveDoor->setEnabled(door && e.Shelved());
    QAction* note = menu.addAction(m_texts.addNote);
    // exec runs its own event loop until the menu closes, so the ledger and the model may be
    // refreshed meanwhile; that is why the code after it uses the copy. Dismissing the menu gives
    // a null action, which matches no branch, so nothing is emitted.
    QAction* chosen = menu.exec(m_view->viewport()->mapToGlobal(at));
    if (chosen == ack)
        emit acknowledgeRequested({e.key});
    else if (chosen == shelve)
        emit shelveRequested(e.key, false);
    else if (chosen == shelveDoor)
        emit shelveRequested(e.key, true);
    else if (chosen == unshelve)
        emit unshelveRequested(e.key);
    else if (chosen == unshelveDoor)
        emit unshelveDoorRequested(e.key);
    else if (chosen == note)
        emit noteRequested(e.key);
}

// Changes that came in while hidden were not read, so the view catches up here before the age
// timer starts.
void CProblemsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
    m_ages->start();
}

// Only the age timer needs stopping. A delayed read that still fires finds the view hidden, and
// Refresh returns at once.
void CProblemsView::hideEvent(QHideEvent* event) {
    m_ages->stop();
    QWidget::hideEvent(event);
}

// Returning true keeps the key from the table, where Space would otherwise change the selection.
// Space and Enter are swallowed even when there is no entry to act on; other keys go on to the
// table for normal navigation.
bool CProblemsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Space: {
                std::vector<std::string> keys = SelectedKeys();
                if (!keys.empty()) emit acknowledgeRequested(std::move(keys));
                return true;
            }
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (const rlmod::ALARMENTRY* e = m_model->EntryAt(m_view->currentIndex().row()))
                    emit showRequested(e->key);
                return true;
            case Qt::Key_Escape: emit closeRequested(); return true;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
