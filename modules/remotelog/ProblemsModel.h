#pragma once
// The rows of the problems view: every alarm that still needs the operator, as the alarm
// ledger lists them, with how long each has waited. Window thread only.
#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/AlarmTexts.h"

class CProblemsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The priority comes last in the model and is moved first on screen, so the columns the
    // operator's layout and the language file already name keep their numbers.
    enum Column { colServer, colPlace, colKind, colAge, colState, colPriority, colCount };
    enum Role { KeyRole = Qt::UserRole + 1, StateRole, PriorityRole, ChatteringRole };

    explicit CProblemsModel(QObject* parent = nullptr);
    void SetWords(rlmod::ALARMWORDS words, QStringList headers);
    // The clock ages are counted against (UTC milliseconds); the wall clock unless a test sets one.
    void SetClock(std::function<int64_t()> now) { m_now = std::move(now); }
    // chattering: the entries' source keys (AlarmSourceKey) the flood meter says chatter.
    void SetEntries(std::vector<rlmod::ALARMENTRY> entries, std::vector<std::string> chattering = {});
    bool Chattering(const rlmod::ALARMENTRY& e) const;
    // The ages have moved on: only their cells change, so a selection stays where it is.
    void RefreshAges();
    const rlmod::ALARMENTRY* EntryAt(int row) const;
    int RowOfKey(const std::string& key) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString Text(const rlmod::ALARMENTRY& e, int column) const;

    std::vector<rlmod::ALARMENTRY> m_entries;
    std::vector<std::string> m_chattering;  // sorted
    rlmod::ALARMWORDS m_words;
    QStringList m_headers;
    std::function<int64_t()> m_now;
};
