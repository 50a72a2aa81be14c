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
        QStringList headers;  // server, place, kind, age, state; an empty one keeps the English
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

signals:
    void acknowledgeRequested(std::vector<std::string> keys);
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
    QTimer* m_ages = nullptr;
    QTimer* m_refreshLater = nullptr;
    QElapsedTimer m_sinceRefresh;
    bool m_newestFirst = true;
};
