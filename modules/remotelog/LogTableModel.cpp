#include "modules/remotelog/LogTableModel.h"

#include <QDateTime>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <algorithm>

#include "platform/DebugLog.h"

using rlmod::AckState;
using rlmod::LOGROW;

namespace {

constexpr int kPage = 200;
// Paging and searching may raise m_cap up to this many rows and no further.
constexpr size_t kMaxCap = 20000;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

CLogTableModel::CLogTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Without an older callback the list never pages; without a picture callback no picture is asked
// for. Setting the picture callback later does not by itself ask for the rows already held.
void CLogTableModel::SetRequests(OlderFn older, PictureFn picture) {
    m_older = std::move(older);
    m_picture = std::move(picture);
}

void CLogTableModel::SetTexts(TEXTS texts) {
    m_texts = std::move(texts);
    m_timeText = CLogTimeText(m_texts.locale, m_texts.serverTime);
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, colCount - 1));
}

QString CLogTableModel::CategoryText(rlmod::Category category) const {
    switch (category) {
        case rlmod::Category::access: return m_texts.access;
        case rlmod::Category::alarm: return m_texts.alarm;
        case rlmod::Category::event: return m_texts.event;
        case rlmod::Category::lpr: return m_texts.lpr;
        case rlmod::Category::iobox: return m_texts.iobox;
        case rlmod::Category::status: return m_texts.status;
        default: return QString::fromLatin1(rlmod::CategoryName(category));
    }
}

int CLogTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int CLogTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QString CLogTableModel::Text(const ROW& r, int column) const {
    const LOGROW& l = r.log;
    switch (column) {
        case colTime: return Q(l.time);
        case colServer: return Q(l.server);
        case colCategory: return CategoryText(l.category);
        case colPlace: return Q(l.place);
        case colSubject: return Q(l.subject);
        case colMessage: {
            QString m = Q(l.message);
            rlmod::AlarmState state = rlmod::AlarmState::unacknowledgedActive;
            if (l.alarmKind != 0 && rlmod::AlarmStateOf(l, state)) {
                // A door's flag says whether the condition is still there, which a log never does.
                m += QStringLiteral("  [") + Q(rlmod::StateText(state, m_texts.states));
                if (state == rlmod::AlarmState::acknowledgedActive && !l.ackNote.empty())
                    m += QStringLiteral(": ") + Q(l.ackNote);
                m += QLatin1Char(']');
            } else if (l.ack == AckState::acknowledged) {
                m += QStringLiteral("  [") + m_texts.acknowledged;
                if (!l.ackNote.empty()) m += QStringLiteral(": ") + Q(l.ackNote);
                m += QLatin1Char(']');
            }
            return m;
        }
        // The desk's own alarms have no recording or snapshot of a server's to link to.
        case colLinks: return l.alarmKind != 0 ? QString() : LinksText();
        default: return {};
    }
}

QString CLogTableModel::TimeText(const LOGROW& l, int role) const {
    if (role == Qt::DisplayRole) return m_timeText.Cell(l.time, QDate::currentDate());
    if (role != Qt::ToolTipRole && role != Qt::AccessibleTextRole) return {};
    std::optional<int> offset = CLogTimeText::OffsetSeconds(l.time, l.utc);
    // The desk's own alarms carry the desk's time.
    if (!offset && l.category == rlmod::Category::status && l.receivedMs)
        offset = QDateTime::fromMSecsSinceEpoch(l.receivedMs).offsetFromUtc();
    return m_timeText.Full(l.time, offset);
}

QString CLogTableModel::AccessibleRow(const ROW& r) const {
    const LOGROW& l = r.log;
    QStringList parts;
    for (const std::string* s : {&l.time, &l.server, &l.place, &l.subject, &l.message})
        if (!s->empty()) parts << Q(*s);
    const std::string state = rlmod::RowStateText(l, m_texts.states);
    if (!state.empty()) parts << Q(state);
    // The priority a sighted operator reads from the mark's colour.
    const int priority = PriorityOfRow(r);
    if (priority >= 0 && priority < m_priorityNames.size()) parts << m_priorityNames[priority];
    return parts.join(QStringLiteral(", "));
}

void CLogTableModel::SetPriorityRule(PriorityFn rule) {
    m_priorityOf = std::move(rule);
    for (const ROW& r : m_rows) r.priority = -2;
    Recount();
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, colCount - 1));
}

int CLogTableModel::PriorityOfRow(const ROW& r) const {
    // Without the site's rule (a core without a desk) the rows show no priority at all.
    if (!r.log.alarm || !m_priorityOf) return -1;
    if (r.priority == -2) r.priority = m_priorityOf(r.log);
    return r.priority;
}

QColor CLogTableModel::PriorityColor(int priority) const {
    switch (priority) {
        case 0: return QColor(0xd3, 0x2f, 0x2f);  // critical
        case 1: return QColor(0xe6, 0x5c, 0x00);  // high
        case 2: return QColor(0xff, 0xb3, 0x00);  // medium
        default: return m_alarm;
    }
}

// White reads on the red ones (about 5:1), black on orange and amber, where white does not.
QColor CLogTableModel::TextOn(int priority) {
    return priority == 1 || priority == 2 ? QColor(Qt::black) : QColor(Qt::white);
}

QColor CLogTableModel::TextTint(int priority) const {
    // Without priorities the rows keep the style's alarm colour as they always had it.
    if (priority < 0) return m_alarm;
    // A dark shade of the tint: about 5:1 or better on the row's light tint and on white.
    if (priority == 2) return QColor(0x6d, 0x4c, 0x00);
    return PriorityColor(priority).darker(150);
}

QVariant CLogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
    const ROW& r = m_rows[size_t(index.row())];
    const bool shelved = r.log.shelvedUntilMs != 0;
    const bool unacked = r.log.ack == AckState::unacknowledged && !shelved;
    const bool returned = unacked && r.log.alarmKind != 0 && !r.log.active;
    const int priority = PriorityOfRow(r);
    const bool on = priority == 0 ? m_fastOn : m_flashOn;
    const QColor tint = PriorityColor(priority);
    if (index.column() == colTime &&
        (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole))
        return TimeText(r.log, role);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return Text(r, index.column());
        // A screen reader reads the cell and then what the whole row is about, its alarm state
        // included: the flashing says nothing to someone who cannot see it.
        case Qt::AccessibleTextRole: return Text(r, index.column());
        case Qt::AccessibleDescriptionRole: return AccessibleRow(r);
        case Qt::DecorationRole:
            if (index.column() == colCategory && priority >= 0) {
                // The priority's mark beside the category, in its colour, whatever the flash.
                QPixmap& mark = m_marks[std::clamp(priority, 0, 3)];
                if (mark.isNull()) {
                    mark = QPixmap(10, 10);
                    mark.fill(Qt::transparent);
                    QPainter p(&mark);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
                    p.setBrush(tint);
                    p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
                }
                return mark;
            }
            if (index.column() != colSubject) return {};
            // Made when a view first shows the row: most rows of a busy site scroll past
            // unseen, and each picture costs a decode.
            if (r.picture.isNull()) AskPicture(r);
            return r.picture.isNull() ? QVariant() : QVariant(r.picture);
        case Qt::FontRole:
            if (returned || shelved) {
                QFont f;
                f.setItalic(true);
                return f;
            }
            return {};
        case Qt::ForegroundRole:
            if (returned) return on ? TextTint(priority) : QVariant();
            if (unacked && on) return TextOn(priority);
            if (index.column() == colLinks) return QColor(0x2f, 0x6f, 0xb0);
            if (shelved) return QColor(0x80, 0x80, 0x80);
            if (r.log.alarm) return TextTint(priority);
            return {};
        case Qt::BackgroundRole:
            if (unacked && !returned && on) return tint;
            if (r.log.alarm && !shelved) return tint.lighter(priority == 2 ? 160 : 185);
            return {};
        case RowIdRole: return qlonglong(r.log.rowId);
        case AlarmRole: return r.log.alarm;
        case AckRole: return int(r.log.ack);
        case CategoryRole: return int(r.log.category);
        case ReceivedRole: return qlonglong(r.log.receivedMs);
        case PriorityRole: return priority;
        case ShelvedRole: return shelved;
        case SearchTextRole:
            return Q(r.log.subject + "\n" + r.log.card + "\n" + r.log.place + "\n" + r.log.message + "\n" +
                     r.log.server);
        default: return {};
    }
}

QVariant CLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const names[] = {"Time", "Server", "Category", "Door / lane", "Person / plate", "Message",
                                        ""};
    return section >= 0 && section < colCount ? QString::fromLatin1(names[section]) : QVariant();
}

// An empty list cannot page, because a page is asked for by the id of the bottom row. m_fetching
// holds it to one request at a time.
bool CLogTableModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_moreInStore && !m_fetching && m_older && !m_rows.empty();
}

void CLogTableModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    // A gap whose lower edge was trimmed away is below the rows held: nothing to fill.
    if (m_gapAbove && m_rows.back().log.rowId > m_gapBelow) m_gapAbove = m_gapBelow = 0;
    m_fetching = true;
    m_fetchBefore = m_gapAbove ? m_gapAbove : m_rows.back().log.rowId;
    m_older(m_fetchBefore, kPage);
}

void CLogTableModel::AppendOlder(std::vector<LOGROW> rows) {
    m_fetching = false;
    if (m_gapAbove) {
        if (m_fetchBefore == m_gapAbove && !m_rows.empty() && m_rows.back().log.rowId <= m_gapBelow) {
            FillGap(std::move(rows));
        } else if (!m_rows.empty()) {
            fetchMore({});
        }
        return;
    }
    // New rows may have pushed the bottom rows out of the window while the store was asked:
    // the answer would then be appended below a gap. Ask again for the rows below the new bottom.
    if (m_rows.empty() || m_rows.back().log.rowId != m_fetchBefore) {
        if (!m_rows.empty()) fetchMore({});
        return;
    }
    AppendBelow(std::move(rows));
}

void CLogTableModel::OpenGap(int64_t bottomBefore) {
    // A row placed below the rows held (an alarm gone to, a search's find) leaves the rows
    // between unpaged: scrolling down pages them in there first, so none is skipped.
    if (m_rows.empty() || bottomBefore == INT64_MAX || m_rows.back().log.rowId >= bottomBefore) return;
    if (!m_gapAbove) m_gapAbove = bottomBefore;
    m_gapBelow = m_rows.back().log.rowId;
    m_moreInStore = true;
}

void CLogTableModel::FillGap(std::vector<LOGROW> rows) {
    std::vector<LOGROW> below;
    bool closed = rows.size() < size_t(kPage);
    int64_t lowest = m_gapAbove;
    for (LOGROW& r : rows) {
        lowest = std::min(lowest, r.rowId);
        if (r.rowId <= m_gapBelow) {
            closed = true;
            if (r.rowId < m_gapBelow) below.push_back(std::move(r));
            continue;
        }
        std::string key = rlmod::RowKey(r);
        if (m_keys.count(key) || RowOfId(r.rowId) >= 0) continue;
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), r.rowId,
                                   [](const ROW& x, int64_t id) { return x.log.rowId > id; });
        const int at = int(it - m_rows.begin());
        beginInsertRows({}, at, at);
        m_keys[key] = r.rowId;
        m_rows.insert(it, ROW{std::move(r), std::move(key), {}, false});
        endInsertRows();
    }
    // The operator asked for these rows: the window grows with them, as with any page.
    m_cap = std::min(kMaxCap, std::max(m_cap, m_rows.size()));
    if (closed) {
        m_gapAbove = m_gapBelow = 0;
        if (!below.empty()) AppendBelow(std::move(below));
    } else {
        m_gapAbove = lowest;
    }
    Recount();
}

// The rows must come newest first, as they are appended in the order given. An empty answer means
// the store has nothing older and ends paging.
void CLogTableModel::AppendBelow(std::vector<LOGROW> rows) {
    if (rows.empty()) {
        m_moreInStore = false;
        return;
    }
    // Only ids below the bottom row may be appended, or the order would break. An empty list takes
    // any id below INT64_MAX.
    const int64_t below = m_rows.empty() ? INT64_MAX : m_rows.back().log.rowId;
    std::vector<LOGROW> fresh;
    for (auto& r : rows)
        if (r.rowId < below && !m_keys.count(rlmod::RowKey(r))) fresh.push_back(std::move(r));
    if (fresh.empty()) return;
    // Paging down makes room: the window grows with what the operator asked to see.
    m_cap = std::min(kMaxCap, std::max(m_cap, m_rows.size() + fresh.size()));
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + fresh.size()) - 1);
    for (auto& r : fresh) {
        ROW row{std::move(r), {}, {}, false};
        row.key = rlmod::RowKey(row.log);
        m_keys[row.key] = row.log.rowId;
        m_rows.push_back(std::move(row));
    }
    endInsertRows();
    Recount();
}

void CLogTableModel::Reset() {
    beginResetModel();
    m_rows.clear();
    m_keys.clear();
    m_cap = kWindowRows;
    m_moreInStore = true;
    m_fetching = false;
    m_gapAbove = m_gapBelow = 0;
    endResetModel();
    Recount();
}

void CLogTableModel::MergeStored(std::vector<LOGROW> rows) {
    m_moreInStore = true;
    AppendBelow(std::move(rows));
    // AppendBelow takes an empty answer as the end of the store; here it must not stop later
    // paging, so the flag is set again.
    m_moreInStore = true;
}

// True means the row is done. False means the caller still has to insert it: either its key is not
// held, or it was removed here to move. In the second case row already carries the photo, plate
// and acknowledgement kept from the old entry.
bool CLogTableModel::UpdateInPlace(LOGROW& row, const std::string& key) {
    const int at = RowOfKey(key);
    if (at < 0) return false;
    ROW& r = m_rows[size_t(at)];
    const bool reactivate = row.alarm;
    // Row id 0 means the sender gave none. With 50 held, a repeat under 0 or 50 stays in place and
    // one under 80 moves.
    const bool moves = row.rowId != 0 && row.rowId != r.log.rowId;
    // A repeat without a photo or plate keeps the earlier one. Both are taken before r.log is
    // moved away below.
    const std::string photo = row.photoPath.empty() ? r.log.photoPath : row.photoPath;
    std::vector<uint8_t> plate = row.plate.empty() ? std::move(r.log.plate) : std::move(row.plate);
    LOGROW old = std::move(r.log);
    if (!moves) {
        row.rowId = old.rowId;
        row.receivedMs = old.receivedMs;
    }
    row.photoPath = photo;
    row.plate = std::move(plate);
    if (reactivate) {
        // A repeated alarm is unacknowledged again, whatever it was.
        row.ack = AckState::unacknowledged;
    } else {
        row.ack = old.ack;
        row.ackUser = old.ackUser;
        row.ackMs = old.ackMs;
        row.ackNote = old.ackNote;
    }
    if (moves) {
        // The repeat came under a new row id (a repeated alarm, or a log the module no longer
        // remembered): it leaves its place and is inserted where that id belongs.
        beginRemoveRows({}, at, at);
        // If the key stayed, PlaceOlder would take the row for one still held and drop it.
        m_keys.erase(key);
        m_rows.erase(m_rows.begin() + at);
        endRemoveRows();
        return false;
    }
    // Only the log is replaced; the loaded picture and the key of the entry stay.
    r.log = std::move(row);
    emit dataChanged(index(at, 0), index(at, colCount - 1));
    return true;
}

void CLogTableModel::AddOrUpdate(LOGROW row) {
    std::vector<LOGROW> one;
    one.push_back(std::move(row));
    AddRows(std::move(one));
}

void CLogTableModel::AddRows(std::vector<LOGROW> rows) {
    std::vector<ROW> fresh;  // in arrival order, row ids rising
    std::unordered_map<std::string, size_t> freshAt;
    std::vector<LOGROW> older;  // repeats of rows no longer held, under their old ids
    int64_t top = m_rows.empty() ? INT64_MIN : m_rows.front().log.rowId;
    for (LOGROW& row : rows) {
        std::string key = rlmod::RowKey(row);
        if (UpdateInPlace(row, key)) continue;
        auto f = freshAt.find(key);
        if (f != freshAt.end()) {
            // The same log twice in one block: the later copy wins, keeping the first's place
            // unless it comes under a new id.
            ROW& r = fresh[f->second];
            if (row.rowId == r.log.rowId || row.rowId == 0) {
                row.rowId = r.log.rowId;
                row.receivedMs = r.log.receivedMs;
            }
            if (row.photoPath.empty()) row.photoPath = r.log.photoPath;
            if (row.plate.empty()) row.plate = std::move(r.log.plate);
            if (!row.alarm) {
                row.ack = r.log.ack;
                row.ackUser = r.log.ackUser;
                row.ackMs = r.log.ackMs;
                row.ackNote = r.log.ackNote;
            }
            if (row.rowId == r.log.rowId) {
                r.log = std::move(row);
                continue;
            }
            r.key.clear();  // left for the later copy
            freshAt.erase(f);
        }
        if (!m_rows.empty() || !fresh.empty()) {
            if (!fresh.empty()) top = std::max(top, fresh.back().log.rowId);
            // Only rows newer than every row held go on top: the list stays ordered by falling
            // row id, which finding a row by its id and paging from the bottom rely on.
            if (row.rowId <= top) {
                older.push_back(std::move(row));
                continue;
            }
        }
        freshAt.emplace(key, fresh.size());
        fresh.push_back(ROW{std::move(row), std::move(key), {}, false});
    }
    std::erase_if(fresh, [](const ROW& r) { return r.key.empty(); });
    if (!fresh.empty()) {
        beginInsertRows({}, 0, int(fresh.size()) - 1);
        for (ROW& r : fresh) {
            m_keys[r.key] = r.log.rowId;
            m_rows.push_front(std::move(r));
        }
        endInsertRows();
        Trim();
    }
    for (LOGROW& row : older) PlaceOlder(std::move(row));
    Recount();
}

void CLogTableModel::PlaceOlder(LOGROW row) {
    std::string key = rlmod::RowKey(row);
    if (m_keys.count(key) || RowOfId(row.rowId) >= 0) return;
    // Below the bottom row the list holds nothing: shown there, the row would sit below a gap
    // that paging never fills. The store has it and pages it in with its neighbours.
    if (m_rows.empty() || row.rowId < m_rows.back().log.rowId) {
        m_moreInStore = true;
        return;
    }
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), row.rowId,
                               [](const ROW& x, int64_t id) { return x.log.rowId > id; });
    const int at = int(it - m_rows.begin());
    beginInsertRows({}, at, at);
    m_keys[key] = row.rowId;
    m_rows.insert(it, ROW{std::move(row), std::move(key), {}, false});
    endInsertRows();
    Trim();
}

void CLogTableModel::Trim() {
    size_t cap = m_cap;
    if (m_keepDownTo && m_rows.size() > cap) {
        // The rows the operator reads stay, and the window shrinks again once they are let go.
        auto kept = std::lower_bound(m_rows.begin(), m_rows.end(), m_keepDownTo,
                                     [](const ROW& x, int64_t id) { return x.log.rowId >= id; });
        cap = std::min(kMaxCap, std::max(cap, size_t(kept - m_rows.begin())));
    }
    if (m_rows.size() <= cap) return;
    const int first = int(cap);
    beginRemoveRows({}, first, int(m_rows.size()) - 1);
    for (size_t i = cap; i < m_rows.size(); ++i) m_keys.erase(m_rows[i].key);
    m_rows.resize(cap);
    endRemoveRows();
    // What fell off the window is still in the store.
    m_moreInStore = true;
}

void CLogTableModel::AskPicture(const ROW& r) const {
    if (r.pictureAsked || !m_picture) return;
    if (r.log.category == rlmod::Category::lpr && !r.log.plate.empty()) {
        r.pictureAsked = true;
        m_picture(r.log.rowId, {}, r.log.plate);
    } else if (!r.log.photoPath.empty()) {
        r.pictureAsked = true;
        m_picture(r.log.rowId, r.log.photoPath, {});
    }
}

void CLogTableModel::SetPhoto(const std::string& key, const std::string& path) {
    const int at = RowOfKey(key);
    if (at < 0) return;
    ROW& r = m_rows[size_t(at)];
    r.log.photoPath = path;
    r.pictureAsked = false;
    PictureChanged(at);
}

void CLogTableModel::SetPlate(const std::string& key, std::vector<uint8_t> jpeg) {
    const int at = RowOfKey(key);
    if (at < 0) return;
    ROW& r = m_rows[size_t(at)];
    r.log.plate = std::move(jpeg);
    r.pictureAsked = false;
    PictureChanged(at);
}

void CLogTableModel::PictureChanged(int at) {
    // The view asks for the cell again if it shows it; only then is the picture made.
    emit dataChanged(index(at, colSubject), index(at, colSubject), {Qt::DecorationRole});
}

void CLogTableModel::SetPicture(int64_t rowId, const QImage& picture) {
    // Rows are ordered by falling row id.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), rowId,
                               [](const ROW& r, int64_t id) { return r.log.rowId > id; });
    // The row may have been trimmed or given a new id since its picture was asked for; the late
    // picture is then dropped.
    if (it == m_rows.end() || it->log.rowId != rowId) return;
    it->picture = picture;
    const int at = int(it - m_rows.begin());
    emit dataChanged(index(at, colSubject), index(at, colSubject), {Qt::DecorationRole});
}

// The search skips the ids above the wanted one. In 9, 7, 4 it finds 7 at position 1; for 5 it
// stops at 4, which is not equal, and gives -1.
int CLogTableModel::RowOfId(int64_t rowId) const {
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), rowId,
                               [](const ROW& r, int64_t id) { return r.log.rowId > id; });
    return it != m_rows.end() && it->log.rowId == rowId ? int(it - m_rows.begin()) : -1;
}

// The map holds ids and not positions, so rows inserted above do not make it stale. The final key
// comparison turns away an id that belongs to another log.
int CLogTableModel::RowOfKey(const std::string& key) const {
    auto k = m_keys.find(key);
    if (k == m_keys.end()) return -1;
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), k->second,
                               [](const ROW& r, int64_t id) { return r.log.rowId > id; });
    if (it == m_rows.end() || it->key != key) return -1;
    return int(it - m_rows.begin());
}

// The pointer holds only until the rows next change.
const LOGROW* CLogTableModel::RowAt(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)].log : nullptr;
}

// Positions are those of this model, not of a filter over it. Rows out of range or not waiting are
// skipped, so a position given twice counts once. The result lists just the rows that changed.
std::vector<LOGROW> CLogTableModel::Acknowledge(const std::vector<int>& rows, const std::string& user, int64_t ms,
                                                const std::string& note) {
    std::vector<LOGROW> changed;
    for (int row : rows) {
        if (row < 0 || row >= int(m_rows.size())) continue;
        LOGROW& l = m_rows[size_t(row)].log;
        if (l.ack != AckState::unacknowledged) continue;
        l.ack = AckState::acknowledged;
        l.ackUser = user;
        l.ackMs = ms;
        l.ackNote = note;
        emit dataChanged(index(row, 0), index(row, colCount - 1));
        LOGROW copy = l;
        // The returned copy goes without the plate image; the row in the list keeps its own.
        copy.plate.clear();
        changed.push_back(std::move(copy));
    }
    Recount();
    return changed;
}

void CLogTableModel::ApplyShared(std::vector<LOGROW> rows) {
    for (const LOGROW& s : rows) {
        const int at = RowOfKey(rlmod::RowKey(s));
        if (at < 0) continue;
        LOGROW& l = m_rows[size_t(at)].log;
        if (!l.alarm || s.ack == AckState::none) continue;
        // A status alarm's condition (returned to normal, or raised again) comes this way too,
        // and so does a shelf set or ended.
        const bool activeChanged = l.alarmKind != 0 && l.active != s.active;
        if (activeChanged) l.active = s.active;
        const bool shelfChanged = l.shelvedUntilMs != s.shelvedUntilMs;
        if (shelfChanged) {
            l.shelvedUntilMs = s.shelvedUntilMs;
            l.shelvedBy = s.shelvedBy;
            l.shelvedReason = s.shelvedReason;
        }
        if (!activeChanged && !shelfChanged && l.ack == s.ack && l.ackUser == s.ackUser &&
            l.ackMs == s.ackMs && l.ackNote == s.ackNote)
            continue;
        l.ack = s.ack;
        l.ackUser = s.ackUser;
        l.ackMs = s.ackMs;
        l.ackNote = s.ackNote;
        emit dataChanged(index(at, 0), index(at, colCount - 1));
    }
    Recount();
}

void CLogTableModel::MergeFound(std::vector<LOGROW> rows) {
    bool added = false;
    const int64_t bottomBefore = m_rows.empty() ? INT64_MAX : m_rows.back().log.rowId;
    for (LOGROW& r : rows) {
        std::string key = rlmod::RowKey(r);
        if (m_keys.count(key)) continue;
        // Another desk numbered its rows by its own clock: a number this list already gives to
        // another row moves just below it, so every row keeps a number of its own.
        for (int at = RowOfId(r.rowId); at >= 0; at = RowOfId(r.rowId)) --r.rowId;
        // Rows stay ordered by falling row id.
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), r.rowId,
                                   [](const ROW& x, int64_t id) { return x.log.rowId > id; });
        const int at = int(it - m_rows.begin());
        beginInsertRows({}, at, at);
        m_keys[key] = r.rowId;
        m_rows.insert(it, ROW{std::move(r), std::move(key), {}, false});
        endInsertRows();
        added = true;
    }
    // What the operator searched for stays until the window grows past it again.
    if (added) m_cap = std::min(kMaxCap, std::max(m_cap, m_rows.size()));
    if (added) OpenGap(bottomBefore);
    Recount();
}

void CLogTableModel::SetFlashPhases(bool on, bool fastOn) {
    if (on == m_flashOn && fastOn == m_fastOn) return;
    m_flashOn = on;
    m_fastOn = fastOn;
    // One signal for the whole table: the view repaints what it shows, whatever the number
    // of alarms waiting.
    if (m_unacked > 0 && !m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, colCount - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

int CLogTableModel::Show(LOGROW row) {
    const std::string key = rlmod::RowKey(row);
    const int held = RowOfKey(key);
    if (held >= 0) return held;
    // Placed as a search finds its rows, by age, and kept until the window grows past it.
    std::vector<LOGROW> one;
    one.push_back(std::move(row));
    MergeFound(std::move(one));
    return RowOfKey(key);
}

// Scans up from the bottom, where the oldest rows are, and sees only rows held in memory. The
// countdown is safe for an unsigned index: an empty list never enters the loop.
int CLogTableModel::OldestUnacknowledgedRow() const {
    for (size_t i = m_rows.size(); i-- > 0;)
        if (m_rows[i].log.ack == AckState::unacknowledged) return int(i);
    return -1;
}

void CLogTableModel::Recount() {
    int n = 0, critical = 0;
    for (const ROW& r : m_rows)
        if (r.log.ack == AckState::unacknowledged && r.log.shelvedUntilMs == 0) {
            ++n;
            if (PriorityOfRow(r) == 0) ++critical;
        }
    m_critical = critical;
    if (n == m_unacked) return;
    m_unacked = n;
    KYL_LOG("Log list: %d unacknowledged alarm(s)", n);
    emit unacknowledgedChanged(n);
}
