#pragma once
// The list window the module makes inside the parent the create record names: a title band
// with the counts of the alarm ledger, a filter row, the table of logs (or, switched in its
// place, the problems view) and a status line. It shows the module's one model and hands the
// operator's clicks to the module. Window thread only.
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alarms/AlarmShelving.h"
#include "modules/remotelog/AlarmDetailPane.h"
#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/AlarmTexts.h"
#include "modules/remotelog/ShelveDialog.h"
#include "modules/remotelog/LogRow.h"
#include "modules/remotelog/LogStore.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QShortcut;
class QSoundEffect;
class QStackedWidget;
class QTableView;
class QTimer;
class CLogTableModel;
class CProblemsView;
class CShelvedListView;

// Server, category, time range and text filter over the model; never touches what is stored.
class CLogFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetServer(const QString& server);
    void SetCategory(int category);  // -1 for every category
    void SetText(const QString& text);
    void SetTimeRange(qint64 fromMs, qint64 toMs);  // 0: open end
    void Clear();
    bool IsActive() const;
    // The same conditions as a question for the store.
    rlmod::LOGQUERY Query() const;
    // Column titles in the operator's language; an empty one keeps the list's own.
    void SetHeaders(QStringList headers) { m_headers = std::move(headers); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_server;
    int m_category = -1;
    QString m_text;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    QStringList m_headers;
};

class CLogListWindow : public QWidget {
    Q_OBJECT

public:
    struct ACTIONS {
        std::function<void(const rlmod::LOGROW& row, bool playback)> link;
        std::function<void(const rlmod::LOGROW& row)> cameras;
        // The row's recording to a file: the program knows the recorder.
        std::function<void(const rlmod::LOGROW& row)> exportRecording;
        std::function<void(const std::vector<rlmod::LOGROW>& rows, const std::string& note)> acknowledged;
        std::function<std::string()> user;  // GUID text of the operator acknowledging
        // Asks the store (the shared one when connected) for the rows a filter matches, so
        // the filters reach history not held in memory.
        std::function<void(const rlmod::LOGQUERY& query)> search;
        // The window's text under a language key, in the operator's language; english when
        // the program gave none (an older program, or none set at all).
        std::function<QString(const char* key, const char* english)> text;
        // Asks for the next counted alarm by arrival (direction +1; fromRowId 0: the oldest)
        // or the one before fromRowId (-1), wrapping; the answer comes back as SelectRow.
        std::function<void(int direction, int64_t fromRowId)> gotoAlarm;
        // Asks for the row of one ledger entry (the problems view's Enter); answered by SelectRow.
        std::function<void(std::string key)> showAlarm;
        // Acknowledges ledger entries whose rows the list does not hold (the list acknowledges
        // those it holds itself, through acknowledged).
        std::function<void(std::vector<std::string> keys, std::string note)> acknowledgeKeys;
        // Alarm management, each by a ledger entry's key. What the shelve dialog shows for an
        // alarm or its whole door (its refusal instead of the form when it may not be shelved).
        std::function<CShelveDialog::TARGET(const std::string& key, bool wholeDoor)> shelveTarget;
        // Shelves it; the refusal text, "" when done.
        std::function<std::string(const std::string& key, bool wholeDoor, kylalarm::ShelvePeriod period,
                                  const std::string& reason)>
            shelve;
        std::function<void(const std::string& key, bool wholeDoor)> unshelve;
        std::function<void(const std::string& key, const std::string& text)> addNote;
        // The alarm whose instructions and journal to show ("" none); answered by SetAlarmDetail.
        std::function<void(const std::string& key)> alarmSelected;
        std::function<void()> report;  // "Alarm report..."
    };
    using CALLBACKS = ACTIONS;

    // soundFile: the alarm sound ("" for none); a workstation without audio stays silent.
    CLogListWindow(CLogTableModel* model, ACTIONS actions, const QString& soundFile = {}, QWidget* parent = nullptr);
    // A critical alarm's own tone ("" plays the ordinary one).
    void SetCriticalSound(const QString& soundFile);

    void SetStatus(const QString& text);
    QString StatusText() const;
    QTableView* View() const { return m_view; }
    CLogFilterModel* Filter() const { return m_filter; }
    // Acknowledges the selected rows, or every unacknowledged alarm of server (with a ledger,
    // those the list no longer holds too); note goes with each acknowledgement.
    void AcknowledgeSelection(const QString& note = {});
    void AcknowledgeServer(const QString& server, const QString& note = {});
    void JumpToOldestUnacknowledged();
    // The alarm ledger the band and the problems view read; the window never changes it. Until
    // one is given the band counts the rows held (a core without a ledger).
    void SetAlarmLedger(const rlmod::CAlarmLedger* ledger);
    // The ledger changed (at most once a turn): the band follows once the rows are painted.
    void OnAlarmsChanged();
    // Shows and selects an alarm's row, placing it in the list first if the list does not
    // hold it; the list comes back in place of the problems view.
    void SelectRow(const rlmod::LOGROW& row);
    // The band, F8 and Shift+F8: the next counted alarm after the current row, or before it.
    void GoToAlarm(int direction);
    void ShowProblems(bool show);
    bool ProblemsShown() const;
    CProblemsView* Problems() const { return m_problems; }
    QString ReturnedText() const;
    // How often the alarm sound was started (tests); of those, the critical tone.
    int SoundsPlayed() const { return m_soundsPlayed; }
    int CriticalSoundsPlayed() const { return m_criticalSoundsPlayed; }
    // The desk's figures (once a second): flood, escalated, chattering doors.
    void SetAlarmFigures(const rlmod::ALARMFIGURES& figures);
    QString FiguresText() const;
    // The instructions and journal of the alarm last asked for by alarmSelected.
    void SetAlarmDetail(const std::string& key, const std::string& heading, const std::string& instructions,
                        std::vector<CAlarmDetailPane::JOURNALENTRY> journal);
    CAlarmDetailPane* Detail() const { return m_detail; }
    // Asks for a period and a reason and shelves (or shows why it may not).
    void ShelveAlarm(const std::string& key, bool wholeDoor);
    void AddNoteTo(const std::string& key);
    // The shelved list, over the window; kept up to date with the ledger while open.
    void ShowShelved();
    CShelvedListView* ShelvedList() const { return m_shelvedList; }
    // The key of the alarm in the list's current row, or the problems view's ("" none).
    std::string CurrentAlarmKey() const;
    QString BandText() const;
    // New rows that came above the rows in view while the list held still; the bar over the
    // table says how many, and a click on it or Home goes back to the newest.
    int NewRowsAbove() const;
    void GoToNewest();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnClicked(const QModelIndex& index);
    void OnActivated(const QModelIndex& index);
    // The count band and the sound follow a change of the count after the rows that changed
    // it are painted, so an alarm row shows as soon as any other row.
    void OnUnacknowledgedChanged(int unacked);
    void UpdateBand(const rlmod::ALARMCOUNTS& counts);
    void ShowPendingBand();
    // Ledger entries: those the list holds as its own rows, the others by key.
    void AcknowledgeKeys(const std::vector<std::string>& keys, const QString& note);
    int64_t CurrentAlarmRowId() const;
    void ShowMenu(const QPoint& at);
    void Acknowledge(const std::vector<int>& sourceRows, const QString& note);
    int SourceRow(const QModelIndex& proxyIndex) const;
    void FilterChanged();
    // The list holds still while the operator reads: scrolled away from the newest or with a
    // row selected. New rows then go in above without moving the rows in view.
    bool Holding() const;
    void BeforeRowsInserted(int first);
    void AfterRowsInserted(int first, int last);
    void BeforeRowsRemoved(int first, int last);
    void AfterRowsRemoved();
    // Tells the model down to which row it must keep its rows while the list holds still.
    void KeepRowsInView();
    void UpdateNewRowsBar();
    void PlaceNewRowsBar();
    // Alarm management (LogListWindow_Alarms.cpp).
    void MakeAlarmParts();
    void UpdatePriorityBand(const rlmod::ALARMCOUNTS& counts);
    void UpdateShelvedList();
    void CurrentAlarmChanged();
    void AddAlarmActions(QMenu& menu, const rlmod::LOGROW* row,
                         std::map<QAction*, std::function<void()>>& acts);

    CLogTableModel* m_model;
    CLogFilterModel* m_filter;
    ACTIONS m_actions;
    QString T(const char* key, const char* english) const;
    QPushButton* m_band = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_server = nullptr;
    QComboBox* m_category = nullptr;
    QTableView* m_view = nullptr;
    QLabel* m_status = nullptr;
    QTimer* m_flash = nullptr;
    QTimer* m_searchDelay = nullptr;
    QComboBox* m_span = nullptr;
    bool m_flashOn = false;
    QPushButton* m_returned = nullptr;  // the returned-to-normal count, apart from the band
    QPushButton* m_problemsButton = nullptr;
    QStackedWidget* m_area = nullptr;  // the list or the problems view
    CProblemsView* m_problems = nullptr;
    QShortcut* m_nextAlarm = nullptr;
    QShortcut* m_previousAlarm = nullptr;
    QShortcut* m_problemsKey = nullptr;
    const rlmod::CAlarmLedger* m_ledger = nullptr;
    rlmod::ALARMWORDS m_words;
    int64_t m_lastUnacked = 0;
    bool m_countsPending = false;  // counts the band has still to show
    rlmod::ALARMCOUNTS m_pendingCounts;
    int m_bandState = -1;           // the band's style: 0 no alarms, 1 alarms waiting, -1 none yet
    QTimer* m_bandLater = nullptr;  // shows a pending count when no paint comes
    QSet<QString> m_servers;        // the servers the server filter offers
    int m_soundsPlayed = 0;
    QSoundEffect* m_sound = nullptr;
    QPoint m_lastRelease;  // viewport position of the last mouse release
    QPushButton* m_newRowsBar = nullptr;
    // Alarm management: the band's second line (counts by priority, flood, escalated, shelved,
    // the report), the instructions and journal pane, the shelved list.
    QLabel* m_priorities = nullptr;
    QPushButton* m_flood = nullptr;
    QLabel* m_escalated = nullptr;
    QPushButton* m_shelvedButton = nullptr;
    QPushButton* m_reportButton = nullptr;
    CAlarmDetailPane* m_detail = nullptr;
    CShelvedListView* m_shelvedList = nullptr;
    std::string m_detailKey;
    rlmod::ALARMFIGURES m_figures;
    QSoundEffect* m_criticalSound = nullptr;
    int m_criticalSoundsPlayed = 0;
    int64_t m_lastCritical = 0;
    int m_flashTicks = 0;  // the fast phase flips each tick, the ordinary one every other
    int m_newRows = 0;          // rows on top that came while the list held still
    int m_topBefore = -1;       // the top row in view before an insertion, -1 when following
    int m_removedAbove = 0;     // rows above the top row in view that a removal takes
    // The row under the pointer at the last press: the row menu and a double-click act on it,
    // whatever moved there since.
    QPersistentModelIndex m_pressed;
    bool m_menuFromPress = false;
};
