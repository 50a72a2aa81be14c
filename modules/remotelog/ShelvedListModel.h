#pragma once
// The rows of the shelved list: every alarm shelved now, with who shelved it, why and until
// when, and the time left against the clock the caller ticks. Plain data in; window thread only.
#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "alarms/AlarmKind.h"
#include "modules/remotelog/AlarmManagementTexts.h"

class CShelvedListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct ROW {
        std::string key;  // the alarm's (or the door's) key, as Unshelve gives it back
        std::string server, place, condition;
        kylalarm::AlarmPriority priority = kylalarm::AlarmPriority::low;
        std::string user, reason;  // who shelved it and why
        int64_t untilMs = 0;
    };
    enum Column { colServer, colPlace, colCondition, colPriority, colUser, colReason, colUntil, colCount };
    enum Role { KeyRole = Qt::UserRole + 1, PriorityRole };

    struct WORDS {
        rlmod::DURATIONWORDS durations;
        rlmod::SHELVEWORDS shelve;
        rlmod::PRIORITYWORDS priorities;
        QStringList headers{QStringLiteral("Server"),     QStringLiteral("Door / lane"),
                            QStringLiteral("Alarm"),      QStringLiteral("Priority"),
                            QStringLiteral("Shelved by"), QStringLiteral("Why"),
                            QStringLiteral("Until")};
    };

    explicit CShelvedListModel(QObject* parent = nullptr);
    void SetWords(WORDS words);
    // Replaces every row, soonest to come back first.
    void SetRows(std::vector<ROW> rows, int64_t nowMs);
    // The caller's tick: only the time left changes, so a selection stays where it is.
    void SetNow(int64_t nowMs);
    const ROW* RowAt(int row) const;
    int RowOfKey(const std::string& key) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString Text(const ROW& r, int column) const;

    std::vector<ROW> m_rows;
    WORDS m_words;
    int64_t m_nowMs = 0;
};
