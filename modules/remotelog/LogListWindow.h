#pragma once
// The list window the module makes inside the parent the create record names: a title band
// with the count of unacknowledged alarms, a filter row, the table of logs and a status
// line. It shows the module's one model and hands the operator's clicks to the module.
// Window thread only.
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "modules/remotelog/LogRow.h"
#include "modules/remotelog/LogStore.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSoundEffect;
class QTableView;
class QTimer;
class CLogTableModel;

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
        std::function<void(const std::vector<rlmod::LOGROW>& rows, const std::string& note)> acknowledged;
        std::function<std::string()> user;  // GUID text of the operator acknowledging
        // Asks the store (the shared one when connected) for the rows a filter matches, so
        // the filters reach history not held in memory.
        std::function<void(const rlmod::LOGQUERY& query)> search;
        // The window's text under a language key, in the operator's language; english when
        // the program gave none (an older program, or none set at all).
        std::function<QString(const char* key, const char* english)> text;
    };

    // soundFile: the alarm sound ("" for none); a workstation without audio stays silent.
    CLogListWindow(CLogTableModel* model, ACTIONS actions, const QString& soundFile = {}, QWidget* parent = nullptr);

    void SetStatus(const QString& text);
    QString StatusText() const;
    QTableView* View() const { return m_view; }
    CLogFilterModel* Filter() const { return m_filter; }
    // Acknowledges the selected rows, or every unacknowledged alarm of server when it is not
    // empty; note goes with each acknowledgement.
    void AcknowledgeSelection(const QString& note = {});
    void AcknowledgeServer(const QString& server, const QString& note = {});
    void JumpToOldestUnacknowledged();
    // How often the alarm sound was started (tests).
    int SoundsPlayed() const { return m_soundsPlayed; }
    QString BandText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnClicked(const QModelIndex& index);
    void OnActivated(const QModelIndex& index);
    // The count band and the sound follow a change of the count after the rows that changed
    // it are painted, so an alarm row shows as soon as any other row.
    void OnUnacknowledgedChanged(int unacked);
    void UpdateBand(int unacked);
    void ShowMenu(const QPoint& at);
    void Acknowledge(const std::vector<int>& sourceRows, const QString& note);
    int SourceRow(const QModelIndex& proxyIndex) const;
    void FilterChanged();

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
    int m_lastUnacked = 0;
    int m_pendingUnacked = -1;      // a count the band has still to show, -1 when none
    int m_bandState = -1;           // the band's style: 0 no alarms, 1 alarms waiting, -1 none yet
    QTimer* m_bandLater = nullptr;  // shows a pending count when no paint comes
    QSet<QString> m_servers;        // the servers the server filter offers
    int m_soundsPlayed = 0;
    QSoundEffect* m_sound = nullptr;
    QPoint m_lastRelease;  // viewport position of the last mouse release
};
