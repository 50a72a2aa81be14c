// The panel's search bar, problems-only filter, alarm counts on collapsed rows, the expansion
// and selection kept across rebuilds, what a screen reader hears of each row, and going to the
// node an alarm names.
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <unordered_set>

#include "devicetree/TreeProblems.h"
#include "devicetree/TreeSearch.h"
#include "devicetree/ui/HostList.h"
#include "devicetree/ui/HostListProbe.h"
#include "language/Language.h"

namespace {

constexpr int kRoleMatchNode = Qt::UserRole;
constexpr int kBarHeight = 24;
constexpr int kListedRows = 6;

// Gives an empty string when no language is loaded; Text() turns that into its built-in fallback.
std::string LanguageText(const std::string& key) {
    const auto language = GetAppLanguage();
    return language ? language->GetString(key) : std::string();
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Keys the search field and its list take before their own handling: Escape (and, in the
// field, Up and Down to step through the matches). The handler says whether it took the key.
class CSearchKeys : public QObject {
public:
    CSearchKeys(QObject* parent, std::function<bool(int key)> handler)
        : QObject(parent), m_handler(std::move(handler)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true ends the event here, so the watched widget never sees a key the handler
        // took.
        if (event->type() == QEvent::KeyPress && m_handler(static_cast<QKeyEvent*>(event)->key()))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(int key)> m_handler;
};

}  // namespace

std::string CHostList::Text(const char* key, const char* fallback) const {
    std::string t = LanguageText(key);
    return t.empty() ? std::string(fallback) : t;
}

// Creates the search field, the problems button and the match list, then ties them to the tree.
// m_tree must exist before this runs, because the connections at the end use it unchecked. The
// layout comes last, when all the children it places are there.
void CHostList::CreateFindBar() {
    m_search = new QLineEdit(this);
    m_search->setObjectName("HostListSearch");
    m_search->setPlaceholderText(Q(Text("IDS_TREE_SEARCH_HINT", "Search sites and devices")));
    m_search->setAccessibleName(Q(Text("IDS_TREE_SEARCH", "Search the device tree")));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(new CSearchKeys(m_search, [this](int key) {
        switch (key) {
            case Qt::Key_Escape:
                // Clearing a non-empty field emits textChanged, so OnSearchChanged has already
                // emptied and hidden the match list when the focus moves to the tree.
                m_search->clear();
                if (m_tree) m_tree->setFocus(Qt::OtherFocusReason);
                return true;
            case Qt::Key_Down: FindNext(1); return true;
            case Qt::Key_Up: FindNext(-1); return true;
            default: return false;
        }
    }));
    connect(m_search, &QLineEdit::textChanged, this, [this] { OnSearchChanged(); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { FindNext(1); });

    m_problemsButton = new QToolButton(this);
    m_problemsButton->setObjectName("HostListProblemsOnly");
    m_problemsButton->setCheckable(true);
    const QString problems = Q(Text("IDS_TREE_PROBLEMS_ONLY", "Problems only"));
    m_problemsButton->setText(problems);
    m_problemsButton->setAccessibleName(problems);
    m_problemsButton->setToolTip(problems + QStringLiteral(" (Ctrl+Shift+P)"));
    // Tab reaches the button, but a mouse click leaves the focus where it was.
    m_problemsButton->setFocusPolicy(Qt::TabFocus);
    // On, it must look on at a glance: the tree it leaves is not the whole tree.
    m_problemsButton->setStyleSheet(
        QStringLiteral("QToolButton:checked { background: #C62828; color: white; border: 1px solid #8E1C1C; "
                       "border-radius: 3px; padding: 2px 6px; }"));
    // SetProblemsOnly also sets the button's checked state, with its signals blocked, so this
    // connection does not loop.
    connect(m_problemsButton, &QToolButton::toggled, this, [this](bool on) { SetProblemsOnly(on); });

    m_matches = new QListWidget(this);
    m_matches->setObjectName("HostListMatches");
    m_matches->setAccessibleName(Q(Text("IDS_TREE_MATCHES", "Matches")));
    m_matches->setUniformItemSizes(true);
    m_matches->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_matches->hide();
    m_matches->installEventFilter(new CSearchKeys(m_matches, [this](int key) {
        if (key != Qt::Key_Escape) return false;
        if (m_tree) m_tree->setFocus(Qt::OtherFocusReason);
        return true;
    }));
    auto go = [this](QListWidgetItem* item) {
        // Only rows for real matches carry a node id; the "No match" and "more" rows have none and
        // are ignored. Match rows are added in the order of m_matchIds, so the row number is also
        // the index into it.
        if (!item || !item->data(kRoleMatchNode).isValid()) return;
        const int row = m_matches->row(item);
        if (row < 0 || row >= static_cast<int>(m_matchIds.size())) return;
        m_matchPos = row;
        GoTo(m_matchIds[row]);
    };
    connect(m_matches, &QListWidget::itemClicked, this, go);
    connect(m_matches, &QListWidget::itemActivated, this, go);

    // The search and the filter answer anywhere in the window; F3 where the panel has focus.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    auto* problemsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    problemsKey->setContext(Qt::WindowShortcut);
    connect(problemsKey, &QShortcut::activated, this, [this] { SetProblemsOnly(!m_problemsOnly); });
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    next->setContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, [this] { FindNext(1); });
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QShortcut::activated, this, [this] { FindNext(-1); });

    m_tree->SetTypeToSearch(true);
    m_tree->SetAccessibleText(
        [this](uint64_t id, bool description) { return AccessibleText(id, description); });
    // The typed text replaces any earlier query, and setText emits textChanged, so the search runs
    // at once. With the focus in the field, the following keys go there directly.
    connect(m_tree, &CQnGroupTree::typedToSearch, this, [this](const QString& text) {
        m_search->setFocus(Qt::OtherFocusReason);
        m_search->setText(text);
    });
    connect(m_tree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* i) { OnExpansionChanged(i, true); });
    connect(m_tree, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* i) { OnExpansionChanged(i, false); });
    LayoutChildren();
}

void CHostList::LayoutChildren() {
    const QRect inner = rect().adjusted(5, 7, -5, -7);
    int y = inner.top();
    // The button gets its preferred width, but at most half the line, and that half is never taken
    // as less than 40. In a panel 210 wide the line is 200; a button wanting 120 gets 100 and the
    // field 200 - 100 - 4 = 96.
    if (m_search && m_problemsButton) {
        // The button sits at the end of the line: on the left in a right-to-left language.
        const int bw = std::min(m_problemsButton->sizeHint().width(), std::max(40, inner.width() / 2));
        const QRect field(inner.left(), y, std::max(0, inner.width() - bw - 4), kBarHeight);
        const QRect button(inner.right() + 1 - bw, y, bw, kBarHeight);
        m_search->setGeometry(QStyle::visualRect(layoutDirection(), rect(), field));
        m_problemsButton->setGeometry(QStyle::visualRect(layoutDirection(), rect(), button));
        y += kBarHeight + 4;
    }
    // isHidden() tells whether the list itself was hidden. isVisible() would also be false while
    // the panel is not on screen yet, and the list would then get no room.
    if (m_matches && !m_matches->isHidden()) {
        const int rowH = std::max(16, m_matches->sizeHintForRow(0));
        // One to six rows are given room: 3 matches take 3 rows, 40 take 6 and the rest scroll.
        // The count is at least 1, so the height never falls to the bare frame.
        const int rows = std::clamp(m_matches->count(), 1, kListedRows);
        const int h = rows * rowH + 2 * m_matches->frameWidth();
        m_matches->setGeometry(inner.left(), y, inner.width(), h);
        y += h + 4;
    }
    // The tree takes what is left. QRect::bottom() is the last pixel inside the rectangle, hence
    // the + 1; a panel too low for the bar gives height 0, not a negative one.
    if (m_tree) m_tree->setGeometry(inner.left(), y, inner.width(), std::max(0, inner.bottom() + 1 - y));
}

void CHostList::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) LayoutChildren();
}

// ---- what the edits leave behind ------------------------------------------------------------

void CHostList::AfterInsert(const TREEEDIT& e, QTreeWidgetItem* item) {
    // Gives a newly inserted row the expansion and selection remembered under its key, so a branch
    // that is removed and added again looks as the operator left it.
    if (!item) return;
    m_structureChanged = true;
    if (m_expansion.IsExpanded(e.key)) item->setExpanded(true);
    // A parent that is remembered as open but still closed is opened now that it has a child to
    // show.
    if (QTreeWidgetItem* parent = item->parent(); parent && !parent->isExpanded()) {
        const TREEINDEXNODE* p = m_index.Find(e.parent);
        if (p && m_expansion.IsExpanded(p->key)) parent->setExpanded(true);
    }
    const auto& selected = m_expansion.Selected();
    if (selected && *selected == e.key && m_tree->currentItem() != item) m_tree->setCurrentItem(item);
}

void CHostList::AfterDrain() {
    // Read before Prune, so that the test below can tell a selection dropped by Prune from one
    // that was never made.
    const bool hadSelection = m_expansion.Selected().has_value();
    m_expansion.Prune(m_index);
    // The selected node is gone for good: what the tree selected instead is the selection now.
    if (hadSelection && !m_expansion.Selected() && m_tree && m_tree->currentItem())
        if (const TREEINDEXNODE* n = m_index.Find(CQnGroupTree::NodeDataOf(m_tree->currentItem())))
            m_expansion.SetSelected(n->key);
    // New rows arrive unhidden, so a structure change alone calls for a new filter pass. Otherwise
    // only a moved problems version does, which spares the work for edits that do not affect what
    // the filter shows.
    if (m_problemsOnly && (m_structureChanged || m_index.ProblemsVersion() != m_filterVersion))
        RefreshFilter();
    // Passing false updates the list without moving the operator's selection in the tree.
    if (m_structureChanged && m_search && !m_search->text().trimmed().isEmpty()) RefreshMatches(false);
    if (m_structureChanged) ProbeTreeShown(m_index, m_tree);
    // Cleared last, because the three checks above all read it.
    m_structureChanged = false;
}

QString CHostList::AccessibleText(uint64_t id, bool description) const {
    const TREEINDEXNODE* n = m_index.Find(id);
    if (!n) return {};
    const KYLTEXTFN text = LanguageText;
    // A row has two texts: its name, followed by its kind when that has a name, and a description
    // of its state. For a host the description also ends with its alarm count when that is above
    // zero, such as "3 alarm(s)" in the fallback wording.
    if (!description) {
        const std::string kind = TreeProblem_KindName(n->kind, text);
        return Q(kind.empty() ? n->Name() : n->Name() + ", " + kind);
    }
    std::string state = TreeProblem_Description(n->kind, n->image, n->flags, n->hostState, text);
    if (n->kind == 300) {
        const int count = m_index.HostAlarmCount(id);
        if (count > 0) {
            if (!state.empty()) state += ", ";
            state += FormatTextInt(Text("IDS_TREE_HOST_ALARMS", "%d alarm(s)"), count);
        }
    }
    return Q(state);
}

void CHostList::OnExpansionChanged(QTreeWidgetItem* item, bool expanded) {
    // What the filter opens is not the operator's.
    if (m_problemsOnly || !item) return;
    // Stored by key and not by node id, since AfterInsert looks up each new row by its key.
    if (const TREEINDEXNODE* n = m_index.Find(CQnGroupTree::NodeDataOf(item)))
        m_expansion.SetExpanded(n->key, expanded);
}

void CHostList::QnTree_OnSelChanged(uint64_t, QTreeWidgetItem* item, uint64_t nodeData) {
    // While edits are applied the tree moves the selection off deleted rows by itself.
    if (m_applying || !item) return;
    if (const TREEINDEXNODE* n = m_index.Find(nodeData)) m_expansion.SetSelected(n->key);
}

// ---- search -----------------------------------------------------------------------------------

void CHostList::OnSearchChanged() { RefreshMatches(true); }

// With select true (the query changed) the first match becomes current and the tree goes to it.
// With false (the tree changed under an unchanged query) the list is rebuilt around the current
// match and the tree does not move.
void CHostList::RefreshMatches(bool select) {
    if (!m_search || !m_matches) return;
    // The current match is noted before m_matchIds is replaced. If its node has left the index
    // there is nothing to find again, the position stays -1, and the next FindNext starts from one
    // end of the list.
    std::optional<TREENODEKEY> current;
    if (m_matchPos >= 0 && m_matchPos < static_cast<int>(m_matchIds.size()))
        if (const TREEINDEXNODE* n = m_index.Find(m_matchIds[m_matchPos])) current = n->key;
    const QString query = m_search->text();
    m_matchIds = TreeSearch_Find(m_index, query.toStdString());
    m_matchPos = -1;
    m_matches->clear();
    // A query of blanks alone counts as empty: the list is hidden and the tree gets its room back.
    if (query.trimmed().isEmpty()) {
        m_matches->hide();
        LayoutChildren();
        return;
    }
    if (m_matchIds.empty()) {
        auto* none = new QListWidgetItem(Q(Text("IDS_TREE_NO_MATCH", "No match")), m_matches);
        none->setFlags(Qt::NoItemFlags);
    }
    // The cap applies to the rows, not to the matches: 250 matches give 200 rows and a "50 more
    // (F3)" row, while m_matchIds keeps all 250 for FindNext.
    const size_t listed = std::min<size_t>(m_matchIds.size(), kListedMatches);
    for (size_t i = 0; i < listed; ++i) {
        auto* row = new QListWidgetItem(Q(TreeSearch_Path(m_index, m_matchIds[i])), m_matches);
        row->setData(kRoleMatchNode, QVariant::fromValue<qulonglong>(m_matchIds[i]));
        if (current && !select && m_matchPos < 0)
            if (const TREEINDEXNODE* n = m_index.Find(m_matchIds[i]); n && n->key == *current)
                m_matchPos = static_cast<int>(i);
    }
    if (m_matchIds.size() > listed) {
        auto* more = new QListWidgetItem(Q(FormatTextInt(Text("IDS_TREE_MORE_MATCHES", "%d more (F3)"),
                                                         static_cast<long long>(m_matchIds.size() - listed))),
                                         m_matches);
        more->setFlags(Qt::NoItemFlags);
    }
    m_matches->show();
    LayoutChildren();
    // Setting the current row raises neither itemClicked nor itemActivated, so the tree has to be
    // moved explicitly.
    if (select && !m_matchIds.empty()) {
        m_matchPos = 0;
        m_matches->setCurrentRow(0);
        GoTo(m_matchIds[0]);
    } else if (m_matchPos >= 0) {
        m_matches->setCurrentRow(m_matchPos);
    }
}

void CHostList::FindNext(int step) {
    if (m_matchIds.empty()) return;
    const int n = static_cast<int>(m_matchIds.size());
    // With no current match, a forward step starts at the first and a backward step at the last.
    // Otherwise the position wraps both ways. The added n is needed because % keeps the sign in
    // C++: from 0 of 5 a step of -1 gives -1, then -1 + 5 = 4.
    if (m_matchPos < 0)
        m_matchPos = step > 0 ? 0 : n - 1;
    else
        m_matchPos = ((m_matchPos + step) % n + n) % n;
    // Matches past the cap have no row of their own, and index 200 would be the "more" row, so the
    // list keeps its selection while the tree still moves.
    if (m_matchPos < kListedMatches) {
        const QSignalBlocker quiet(m_matches);
        m_matches->setCurrentRow(m_matchPos);
    }
    GoTo(m_matchIds[m_matchPos]);
}

// Brings a node's row into view and makes it current. Returns false, changing nothing, when the
// tree has no row for the id.
bool CHostList::GoTo(uint64_t id) {
    QTreeWidgetItem* item = m_tree ? m_tree->ItemOf(id) : nullptr;
    if (!item) return false;
    if (m_problemsOnly) {
        bool hidden = false;
        // The ancestors are checked as well, because a row inside a hidden branch is not marked
        // hidden itself.
        for (QTreeWidgetItem* i = item; i; i = i->parent()) hidden = hidden || i->isHidden();
        if (hidden) {
            // There is one pin at a time: the new one replaces the last, and the filter is worked
            // out again so that this row can show. The pin stays until another replaces it or the
            // filter is switched off.
            m_pinned = id;
            RefreshFilter();
        }
    }
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        if (!p->isExpanded()) {
            // In problems-only mode the opened branch is recorded as the filter's, so ClearFilter
            // can close it. Outside that mode OnExpansionChanged records it as the operator's own.
            p->setExpanded(true);
            if (m_problemsOnly) m_filterExpanded.insert(CQnGroupTree::NodeDataOf(p));
        }
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
    return true;
}

// ---- problems only ------------------------------------------------------------------------------

void CHostList::SetProblemsOnly(bool on) {
    // The shortcut and other callers do not go through the button, so its state is brought in line
    // here. Signals are blocked because toggled would call this method again.
    if (m_problemsButton && m_problemsButton->isChecked() != on) {
        const QSignalBlocker quiet(m_problemsButton);
        m_problemsButton->setChecked(on);
    }
    if (on == m_problemsOnly) return;
    if (on) {
        // Set before RefreshFilter, so that OnExpansionChanged ignores the branches the filter
        // opens.
        m_problemsOnly = true;
        RefreshFilter();
        return;
    }
    // Must run while m_problemsOnly is still true: the branches it closes raise itemCollapsed,
    // which OnExpansionChanged would otherwise record as the operator's choice. The expansions
    // further down come after the flag is cleared for the opposite reason, so that they are
    // recorded.
    ClearFilter();
    m_problemsOnly = false;
    m_pinned = 0;
    // The row the operator is on stays in view: its branch is theirs from now on.
    if (QTreeWidgetItem* current = m_tree ? m_tree->currentItem() : nullptr) {
        for (QTreeWidgetItem* p = current->parent(); p; p = p->parent())
            if (!p->isExpanded()) p->setExpanded(true);
        m_tree->scrollToItem(current);
    }
    ProbeTreeShown(m_index, m_tree);
}

// Works out the filter afresh and applies only the difference to the tree. Safe to repeat: with
// nothing changed, no row is touched.
void CHostList::RefreshFilter() {
    if (!m_tree) return;
    m_filterVersion = m_index.ProblemsVersion();
    // Rows a rebuild took away need no closing at the end.
    std::erase_if(m_filterExpanded, [this](uint64_t id) { return m_index.Find(id) == nullptr; });
    TREEFILTERVIEW view = TreeProblem_FilterView(m_index, m_pinned);
    // If rows 4 and 5 were hidden and now 5 and 6 should be, 4 is shown, 5 is left alone and 6 is
    // hidden. Ids whose rows are gone have no item and are skipped.
    for (uint64_t id : m_filterHidden)
        if (!view.hidden.count(id))
            if (QTreeWidgetItem* item = m_tree->ItemOf(id)) item->setHidden(false);
    for (uint64_t id : view.hidden)
        if (!m_filterHidden.count(id))
            if (QTreeWidgetItem* item = m_tree->ItemOf(id)) item->setHidden(true);
    m_filterHidden = std::move(view.hidden);
    for (uint64_t id : view.expand) {
        QTreeWidgetItem* item = m_tree->ItemOf(id);
        // Only branches found closed are recorded, so one the operator already had open is not
        // closed when the filter ends.
        if (item && !item->isExpanded()) {
            item->setExpanded(true);
            m_filterExpanded.insert(id);
        }
    }
    ProbeTreeShown(m_index, m_tree);
}

void CHostList::ClearFilter() {
    if (!m_tree) return;
    for (uint64_t id : m_filterHidden)
        if (QTreeWidgetItem* item = m_tree->ItemOf(id)) item->setHidden(false);
    m_filterHidden.clear();
    for (uint64_t id : m_filterExpanded) {
        QTreeWidgetItem* item = m_tree->ItemOf(id);
        const TREEINDEXNODE* n = m_index.Find(id);
        // A branch is closed only if it is still open and its key is not remembered as expanded by
        // the operator. This leaves open a branch that was rebuilt closed and that the filter
        // opened before the remembered state did.
        if (item && n && item->isExpanded() && !m_expansion.IsExpanded(n->key)) item->setExpanded(false);
    }
    m_filterExpanded.clear();
}

// ---- going to a device ------------------------------------------------------------------------

bool CHostList::SelectDevice(const kyl::GUID& hostGuid, int statusKind, int category, int deviceId,
                             int pointId, const kyl::GUID& deviceGuid) {
    // Looks up a node by its complete key. Fields that do not apply are passed as -1, and a result
    // of 0 means that no such node is in the window's index.
    auto node = [&](int kind, int device, int sub, int ioKind) {
        TREENODEKEY k;
        k.kind = kind;
        k.hostGuid = hostGuid;
        k.deviceId = device;
        k.subId = sub;
        k.ioKind = ioKind;
        return m_index.FindByKey(k);
    };
    uint64_t id = 0;
    switch (statusKind) {
        case 1: id = node(3, deviceId, pointId, -1); break;
        case 2: id = node(300, -1, -1, -1); break;
        case 3: {
            // The camera's node as the model made it last; it must be in this tree too.
            const uint64_t camera = m_model->CameraNode(deviceGuid, deviceId);
            // The model can be ahead of the window, since its edits are queued; a camera whose row
            // has not been applied yet is treated as not found.
            if (camera && m_index.Find(camera)) id = camera;
            break;
        }
        case 0:
            // A row without a device id can only name the host, whatever its category.
            if (deviceId < 0) {
                id = node(300, -1, -1, -1);
                break;
            }
            switch (category) {
                case 0:
                case 1:
                case 2: id = pointId >= 0 ? node(3, deviceId, pointId, -1) : node(1, deviceId, -1, -1); break;
                case 3: id = pointId >= 0 ? node(6, deviceId, pointId, -1) : node(4, deviceId, -1, -1); break;
                case 5:
                    if (pointId < 0) {
                        id = node(7, deviceId, -1, -1);
                    } else {
                        // The two kinds may share point ids, so the order decides: for box 12,
                        // point 3, the key 204/12/3 with ioKind 0 is tried first, and 205/12/3
                        // with ioKind 1 only if that finds nothing.
                        id = node(204, deviceId, pointId, 0);
                        if (!id) id = node(205, deviceId, pointId, 1);
                    }
                    break;
                default: break;
            }
            break;
        default: break;
    }
    // An id of 0 ends here before GoTo, so a failed lookup leaves the selection, the pin and the
    // expansion as they were.
    return id != 0 && GoTo(id);
}
