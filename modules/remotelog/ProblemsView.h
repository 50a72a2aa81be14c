#pragma once
// The problems view: only what needs the operator (every alarm unacknowledged, returned
// unacknowledged, or acknowledged and still active), newest or oldest first, with server,
// place, kind, how long it has waited and its state. It reads the alarm ledger; what the
// operator does here goes out as signals. Window thread only.
#include <QElapsedTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/AlarmTexts.h"

class QPushButton;
class QTableView;
class QTimer;
class CProblemsModel;

class CProblemsView : public QWidget {
    Q_OBJECT

public:
    struct TEXTS {
        QString newestFirst = QStringLiteral("Newest first");
        QString oldestFirst = QStringLiteral("Oldest first");
        QString name = QStringLiteral("Problems");
        QString description = QStringLiteral(
            "Alarms that need action. Space acknowledges, Enter shows the log, Escape goes back to the list");
        QStringList headers;  // server, place, kind, age, state, priority; an empty one keeps the English
        QString standingOnly = QStringLiteral("Standing only");
        QString shelvedList = QStringLiteral("Shelved\u2026");
        QString acknowledge = QStringLiteral("Acknowledge");
        QString shelve = QStringLiteral("Shelve\u2026");
        QString shelveDoor = QStringLiteral("Shelve all of this door\u2026");
        QString unshelve = QStringLiteral("Unshelve");
        QString unshelveDoor = QStringLiteral("Unshelve all of this door");
        QString addNote = QStringLiteral("Add note\u2026");
    };

    CProblemsView(rlmod::ALARMWORDS words, TEXTS texts, QWidget* parent = nullptr);
    void SetLedger(const rlmod::CAlarmLedger* ledger) { m_ledger = ledger; }
    // Reads the ledger again, keeping the selection and the current entry by their keys; only
    // while shown (a hidden view refreshes when it is shown).
    void Refresh();
    // The same for a ledger that changed: at once, or within kRefreshGapMs after the last
    // read, so a flood of alarms costs the window thread a few reads a second.
    void RefreshSoon();
    bool NewestFirst() const { return m_newestFirst; }
    void SetNewestFirst(bool newestFirst);
    QTableView* View() const { return m_view; }
    CProblemsModel* Model() const { return m_model; }
    std::vector<std::string> SelectedKeys() const;
    // The sources the flood meter says chatter (marked "chattering - shelve?").
    void SetChattering(std::vector<std::string> sourceKeys);
    // Standing only: the alarms active longer than standingMs (the settings' StandingHours).
    void SetStandingMs(int64_t standingMs) { m_standingMs = standingMs; }
    void SetStandingOnly(bool on);
    bool StandingOnly() const { return m_standingOnly; }
    // The row menu at a point of the table's viewport (the right button, or the menu key).
    void ShowMenu(const QPoint& at);

signals:
    void acknowledgeRequested(std::vector<std::string> keys);
    void shelveRequested(std::string key, bool wholeDoor);
    void unshelveRequested(std::string key);
    // Ends the shelf of key's door and brings back every alarm of the door shelved.
    void unshelveDoorRequested(std::string key);
    void noteRequested(std::string key);
    void shelvedListRequested();
    // The entry under the cursor changed ("" when none): the instructions and journal follow.
    void currentChanged(std::string key);
    void showRequested(std::string key);
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateSortText();

    const rlmod::CAlarmLedger* m_ledger = nullptr;
    TEXTS m_texts;
    CProblemsModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QPushButton* m_sort = nullptr;
    QPushButton* m_standing = nullptr;
    QPushButton* m_shelved = nullptr;
    std::vector<std::string> m_chattering;
    int64_t m_standingMs = 86400000;
    bool m_standingOnly = false;
    std::string m_currentKey;
    QTimer* m_ages = nullptr;
    QTimer* m_refreshLater = nullptr;
    QElapsedTimer m_sinceRefresh;
    bool m_newestFirst = true;
};
