/*
 * Turns a list of alarm entries into table cells, headers and item roles for a Qt view. SetEntries
 * replaces the whole list under a model reset; data then looks up the row through EntryAt and
 * builds its wording in Text, so nothing formatted is stored. Ages are worked out from the clock
 * at the moment a cell is read, which is why RefreshAges just has to announce that the age column
 * changed. The list of chattering sources is kept sorted, because the lookup is a binary search.
 */
#include "modules/remotelog/ProblemsModel.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <algorithm>

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

CProblemsModel::CProblemsModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_headers{QStringLiteral("Server"), QStringLiteral("Door / lane"), QStringLiteral("Alarm"),
                QStringLiteral("Waiting"), QStringLiteral("State"), QStringLiteral("Priority")},
      m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

// Headers are matched by position, so the list must follow the Column order. An empty text keeps
// the header already there, a short list leaves the rest alone and surplus texts are ignored.
void CProblemsModel::SetWords(rlmod::ALARMWORDS words, QStringList headers) {
    m_words = std::move(words);
    for (int i = 0; i < headers.size() && i < m_headers.size(); ++i)
        if (!headers[i].isEmpty()) m_headers[i] = headers[i];
    emit headerDataChanged(Qt::Horizontal, 0, colCount - 1);
}

// The reset makes an attached view drop its selection and current cell, so a caller that wants
// them back must note the keys first, as CProblemsView::Refresh does. Pointers from EntryAt are
// dead after this.
void CProblemsModel::SetEntries(std::vector<rlmod::ALARMENTRY> entries, std::vector<std::string> chattering) {
    beginResetModel();
    m_entries = std::move(entries);
    std::sort(chattering.begin(), chattering.end());
    m_chattering = std::move(chattering);
    endResetModel();
}

bool CProblemsModel::Chattering(const rlmod::ALARMENTRY& e) const {
    // The empty test comes first so that the source key isn't built for each state cell when
    // nothing chatters.
    return !m_chattering.empty() &&
           std::binary_search(m_chattering.begin(), m_chattering.end(), rlmod::AlarmSourceKey(e));
}

void CProblemsModel::RefreshAges() {
    // With no entries the last row would be -1, which makes no valid index to announce.
    if (!m_entries.empty())
        emit dataChanged(index(0, colAge), index(int(m_entries.size()) - 1, colAge),
                         {Qt::DisplayRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
}

// An invalid QModelIndex has row -1, so callers may pass its row unchecked and get nullptr. The
// pointer holds until the next SetEntries.
const rlmod::ALARMENTRY* CProblemsModel::EntryAt(int row) const {
    return row >= 0 && row < int(m_entries.size()) ? &m_entries[size_t(row)] : nullptr;
}

int CProblemsModel::RowOfKey(const std::string& key) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key) return int(i);
    return -1;
}

int CProblemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

int CProblemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : colCount; }

QString CProblemsModel::Text(const rlmod::ALARMENTRY& e, int column) const {
    switch (column) {
        case colServer: return Q(e.server);
        case colPlace: return Q(e.place);
        case colKind: return Q(e.message);
        case colAge: return Q(rlmod::AgeText(m_now() - e.sinceMs, m_words));
        case colState: {
            // A shelved alarm says so first; a chattering door offers its shelving.
            QString state = Q(e.Shelved() ? m_words.shelvedState : rlmod::StateText(e.state, m_words));
            if (Chattering(e)) state += QStringLiteral(" \u2014 ") + Q(m_words.chattering);
            return state;
        }
        // Clamped because the priority indexes a table of names: a value of 7 reads as name 3, and
        // -1 as name 0.
        case colPriority: return Q(m_words.priorityNames[std::clamp(int(e.priority), 0, 3)]);
        default: return {};
    }
}

QVariant CProblemsModel::data(const QModelIndex& index, int role) const {
    const rlmod::ALARMENTRY* e = index.isValid() ? EntryAt(index.row()) : nullptr;
    if (!e) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole: return Text(*e, index.column());
        // Each cell of a row describes the whole row, in model order, so the priority is read last
        // although the screen shows it first. Empty cells are left out, so no doubled comma
        // appears.
        case Qt::AccessibleDescriptionRole: {
            QStringList parts;
            for (int c = 0; c < colCount; ++c) {
                const QString t = Text(*e, c);
                if (!t.isEmpty()) parts << t;
            }
            return parts.join(QStringLiteral(", "));
        }
        case Qt::ForegroundRole:
            // A shelved entry skips the priority colours and turns grey in all its columns. The
            // fourth colour is deliberately invalid and becomes an empty QVariant, which leaves
            // the view its normal text colour.
            if (index.column() == colPriority && !e->Shelved()) {
                static const QColor colours[4] = {QColor(0xd3, 0x2f, 0x2f), QColor(0xe6, 0x5c, 0x00),
                                                  QColor(0xb2, 0x6a, 0x00), QColor()};
                const QColor c = colours[std::clamp(int(e->priority), 0, 3)];
                return c.isValid() ? QVariant(c) : QVariant();
            }
            if (e->Shelved()) return QColor(0x80, 0x80, 0x80);
            return {};
        case Qt::FontRole:
            if (index.column() == colPriority && e->priority == kylalarm::AlarmPriority::critical) {
                QFont f;
                f.setBold(true);
                return f;
            }
            return {};
        // The custom roles give raw values for the row, whichever column is asked.
        case KeyRole: return Q(e->key);
        case StateRole: return int(e->state);
        case PriorityRole: return int(e->priority);
        case ChatteringRole: return Chattering(*e);
        default: return {};
    }
}

QVariant CProblemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= colCount)
        return {};
    return section < m_headers.size() ? QVariant(m_headers[section]) : QVariant();
}
