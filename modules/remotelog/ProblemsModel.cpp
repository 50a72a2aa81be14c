#include "modules/remotelog/ProblemsModel.h"

#include <QDateTime>

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

CProblemsModel::CProblemsModel(QObject* parent)
    : QAbstractTableModel(parent),
      m_headers{QStringLiteral("Server"), QStringLiteral("Door / lane"), QStringLiteral("Alarm"),
                QStringLiteral("Waiting"), QStringLiteral("State")},
      m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

void CProblemsModel::SetWords(rlmod::ALARMWORDS words, QStringList headers) {
    m_words = std::move(words);
    for (int i = 0; i < headers.size() && i < m_headers.size(); ++i)
        if (!headers[i].isEmpty()) m_headers[i] = headers[i];
    emit headerDataChanged(Qt::Horizontal, 0, colCount - 1);
}

void CProblemsModel::SetEntries(std::vector<rlmod::ALARMENTRY> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void CProblemsModel::RefreshAges() {
    if (!m_entries.empty())
        emit dataChanged(index(0, colAge), index(int(m_entries.size()) - 1, colAge),
                         {Qt::DisplayRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
}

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
        case colState: return Q(rlmod::StateText(e.state, m_words));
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
        case Qt::AccessibleDescriptionRole: {
            QStringList parts;
            for (int c = 0; c < colCount; ++c) {
                const QString t = Text(*e, c);
                if (!t.isEmpty()) parts << t;
            }
            return parts.join(QStringLiteral(", "));
        }
        case KeyRole: return Q(e->key);
        case StateRole: return int(e->state);
        default: return {};
    }
}

QVariant CProblemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_headers.size())
        return {};
    return m_headers[section];
}
