/*
 * Holds the shelved rows as a flat table and builds each cell's text on request, so no displayed
 * string is cached. SetRows, SetNow and SetWords replace the three inputs (rows, clock, wording)
 * and signal the view, which then asks data again, and data goes through Text. RowOfKey lets a
 * caller find a row again after a reset has reordered it.
 */
#include "modules/remotelog/ShelvedListModel.h"

#include <algorithm>

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

CShelvedListModel::CShelvedListModel(QObject* parent) : QAbstractTableModel(parent) {}

void CShelvedListModel::SetWords(WORDS words) {
    // Copied before the assignment replaces them. If 5 headers arrive, sections 5 and 6 are
    // appended and keep their former words.
    const QStringList english = m_words.headers;
    m_words = std::move(words);
    // A header the language did not give keeps its English.
    for (int i = 0; i < english.size(); ++i)
        if (i >= m_words.headers.size() || m_words.headers[i].isEmpty()) {
            while (m_words.headers.size() <= i) m_words.headers << QString();
            m_words.headers[i] = english[i];
        }
    emit headerDataChanged(Qt::Horizontal, 0, colCount - 1);
    // With no rows the last index would be row -1, hence the guard.
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, colCount - 1));
}

void CShelvedListModel::SetRows(std::vector<ROW> rows, int64_t nowMs) {
    // Stable, so rows ending together keep the caller's order: ends 300, 100, 300 become 100, then
    // both 300s as given.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ROW& a, const ROW& b) { return a.untilMs < b.untilMs; });
    beginResetModel();
    m_rows = std::move(rows);
    // Set inside the reset, so the view never reads new rows against the old clock.
    m_nowMs = nowMs;
    endResetModel();
}

void CShelvedListModel::SetNow(int64_t nowMs) {
    m_nowMs = nowMs;
    if (!m_rows.empty())
        emit dataChanged(
            index(0, colUntil), index(rowCount() - 1, colUntil),
            {Qt::DisplayRole, Qt::ToolTipRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
}

const CShelvedListModel::ROW* CShelvedListModel::RowAt(int row) const {
    // Points into m_rows, so it is good only until the next SetRows.
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
}

int CShelvedListModel::RowOfKey(const std::string& key) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].key == key) return int(i);
    return -1;
}

int CShelvedListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a cell, as a valid parent, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CShelvedListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : colCount;
}

QString CShelvedListModel::Text(const ROW& r, int column) const {
    switch (column) {
        case colServer: return Q(r.server);
        case colPlace: return Q(r.place);
        case colCondition: return Q(r.condition);
        case colPriority: return Q(rlmod::PriorityText(r.priority, m_words.priorities));
        case colUser: return Q(r.user);
        case colReason: return Q(r.reason);
        case colUntil: return Q(rlmod::UntilText(r.untilMs, m_nowMs, m_words.shelve, m_words.durations));
        default: return {};
    }
}

QVariant CShelvedListModel::data(const QModelIndex& index, int role) const {
    const ROW* r = index.isValid() ? RowAt(index.row()) : nullptr;
    if (!r) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole: return Text(*r, index.column());
        case Qt::AccessibleDescriptionRole: {
            // Whichever cell is asked, the whole row is described; empty fields are skipped so no
            // doubled commas appear.
            QStringList parts;
            for (int c = 0; c < colCount; ++c) {
                const QString t = Text(*r, c);
                if (!t.isEmpty()) parts << t;
            }
            return parts.join(QStringLiteral(", "));
        }
        case KeyRole: return Q(r->key);
        case PriorityRole: return int(r->priority);
        default: return {};
    }
}

QVariant CShelvedListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_words.headers.size())
        return {};
    return m_words.headers[section];
}
