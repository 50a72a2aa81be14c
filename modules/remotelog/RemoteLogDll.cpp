// The log-list module: the three exports (and the optional settings export), the client
// handles, the store thread, the list windows and the callbacks to the program.
//
// Threads: Execute may come on any thread; it copies what the record holds, queues it to the
// store thread and to the window thread, and returns. The create record alone must come on
// the window thread, since it makes a window. Callbacks to the program run on the module's
// own thread "RemoteLog_Cb", never on the window thread, one at a time; Uninit waits for a
// callback in flight, so the program may delete its callback object once Uninit returns.
// Locks: m_lock (clients, settings, keys) is never held while a callback runs; m_callLock is
// held only around a callback.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "abi/remotelog/RemoteLogRecords.h"
#include "alarms/AlarmInstructions.h"
#include "alarms/AlarmPriority.h"
#include "alarms/AlarmReport.h"
#include "modules/remotelog/AlarmDesk.h"
#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/AlarmReportData.h"
#include "modules/remotelog/AlarmReportWindow.h"
#include "modules/remotelog/LogListWindow.h"
#include "modules/remotelog/LogTableModel.h"
#include "modules/remotelog/SiteLink.h"
#include "modules/remotelog/StoreWriter.h"
#include "platform/DebugLog.h"
#include "platform/HandleTable.h"
#include "platform/Profile.h"

#define RLMOD_EXPORT extern "C" __attribute__((visibility("default")))

using namespace remotelog;
using rlmod::LOGROW;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool IsLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "localhost" || address == "::1";
}

// Runs functions on the window thread in the order they were queued.
void OnGui(std::function<void()> fn) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

class CModuleCore {
public:
    int Init(QN_CMD_CALLBACK* callback);
    void Uninit(int handle);
    int Execute(int handle, uint8_t* cmd);
    int SetOption(const std::string& name, const std::string& value);

private:
    struct CLIENT {
        QN_CMD_CALLBACK* callback = nullptr;
        int32_t kind = 0;  // from the connect record
    };

    void StartStore(const CONNECTDATA& server);
    void StopThreads();
    int OnLog(const uint8_t* cmd, size_t size);
    int OnCreate(uint8_t* cmd);
    void Post(std::function<void()> task);
    void CallAdapter(RECORD rec, std::vector<uint8_t> row = {});
    void CallbackLoop();
    // Window thread.
    void ScheduleFlush();
    void FlushRows();
    CLogTableModel* Model();
    void ShowStatus(const QString& text);
    void LoadPicture(int64_t rowId, std::string path, std::vector<uint8_t> jpeg);
    void OnAcknowledged(const std::vector<LOGROW>& rows, const std::string& note);
    void OnShared(std::vector<LOGROW> rows);
    void Search(const rlmod::LOGQUERY& query);
    // Status alarms and the ledger (window thread).
    void OnStatusAlarm(const STATUSALARM& alarm);
    void OnOpenAlarms(std::vector<LOGROW> rows);
    void AlarmsChanged();
    // Notes a row's alarm state; before the store's alarms are loaded the row is kept too, to
    // be noted again over them (it changed after the store was read).
    bool LedgerNote(const LOGROW& row, rlmod::AlarmOrigin origin);
    // The alarm desk (window thread): made at first use from the data folder's settings.
    rlmod::CAlarmDesk& Desk();
    const rlmod::CAlarmLedger& Ledger() { return Desk().Ledger(); }
    // Once a second: shelves that ran out, escalation, the band's figures.
    void OnTick();
    // The rows shown take the shelves the ledger now has (after a shelve, an unshelve, an expiry).
    void SyncShelves();
    CShelveDialog::TARGET ShelveTarget(const std::string& key, bool wholeDoor);
    std::string Shelve(const std::string& key, bool wholeDoor, kylalarm::ShelvePeriod period,
                       const std::string& reason);
    void Unshelve(const std::string& key, bool wholeDoor);
    void AddNote(const std::string& key, const std::string& text);
    void AlarmSelected(const std::string& key);
    void ShowReport();
    std::string Option(const char* name);
    void StartPublishing();
    int64_t GotoAlarm(int direction, int64_t fromRowId);
    void ShowAlarm(const rlmod::ALARMENTRY& entry);
    void SelectInWindows(const LOGROW& row);
    void AcknowledgeKeys(const std::vector<std::string>& keys, const std::string& note);
    // A new row id, rising with the clock (m_lock held).
    int64_t NextRowId(int64_t nowMs);
    std::string UserGuid();
    // A text of the program's language file, given as an option of the same name.
    QString Text(const char* key, const char* english);

    std::mutex m_lock;
    std::map<int, CLIENT> m_clients;               // guarded by m_lock
    int m_nextHandle = 1;                          // guarded by m_lock
    std::map<std::string, std::string> m_options;  // guarded by m_lock
    std::unique_ptr<rlmod::CStoreWriter> m_store;  // guarded by m_lock (pointer); the writer locks itself
    // The link to a shared site store (PostgreSQL), made before the writer starts and ended
    // after it stops; none with the embedded store alone.
    std::unique_ptr<rlmod::CSiteLink> m_site;  // guarded by m_lock (pointer); the link locks itself
    int64_t m_lastRowId = 0;                       // guarded by m_lock
    // Keys of recent rows, so a repeat or an update finds its row: bounded, oldest dropped.
    std::unordered_map<std::string, int64_t> m_keys;  // guarded by m_lock
    std::deque<std::string> m_keyOrder;               // guarded by m_lock
    // Rows on their way to the window thread, handed over in one block per turn.
    std::vector<LOGROW> m_pendingRows;  // guarded by m_lock
    bool m_rowsPosted = false;          // guarded by m_lock
    bool m_alarmPosted = false;         // guarded by m_lock: a flush for an alarm row is on its way
    static constexpr size_t kMaxKeys = 20000;

    std::recursive_mutex m_callLock;  // held around one callback
    std::mutex m_queueLock;
    std::condition_variable m_queueWake;
    std::deque<std::function<void()>> m_queue;  // guarded by m_queueLock
    bool m_queueStop = false;                   // guarded by m_queueLock
    std::thread m_callbackThread;               // started by the first Init, joined by the last Uninit

    // Window thread only.
    // Every alarm that needs the operator, loaded from the store at open and fed by every
    // change; the windows read it, the status alarm records are decided against it.
    std::unique_ptr<rlmod::CAlarmDesk> m_desk;
    QPointer<QTimer> m_tick;
    QPointer<CAlarmReportWindow> m_report;
    bool m_ledgerReady = false;
    // Records that came before the ledger was loaded: a level, so the latest of each source.
    std::vector<STATUSALARM> m_waitingStatus;
    std::unordered_map<std::string, size_t> m_waitingSource;  // source → its place in m_waitingStatus
    std::vector<LOGROW> m_notedEarly;          // rows noted before it was loaded
    bool m_alarmsPosted = false;
    QPointer<CLogTableModel> m_model;
    std::vector<QPointer<CLogListWindow>> m_windows;
    QString m_status;
    QString m_storeStatus, m_siteStatus;
    QThreadPool* m_pictures = nullptr;
    uint64_t m_searchId = 0;
    // A row that comes after a quiet frame reaches the list in the next turn; rows that come
    // faster than the window paints are gathered into at most one block a frame. A busy site
    // then repaints the list and its scroll bar at most at the screen's rate, not once per
    // server's reply (every repaint waits for the X server and for Qt's painting threads),
    // and no row waits longer than a frame for the ones after it.
    static constexpr qint64 kFlushGapMs = 16;
    QPointer<QTimer> m_flushTimer;  // child of the model
    QElapsedTimer m_sinceFlush;
};

CModuleCore& Core() {
    static CModuleCore core;
    return core;
}

int CModuleCore::Init(QN_CMD_CALLBACK* callback) {
    if (!callback) return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_callbackThread.joinable()) {
        {
            std::lock_guard<std::mutex> q(m_queueLock);
            m_queueStop = false;
        }
        m_callbackThread = std::thread([this] { CallbackLoop(); });
    }
    const int handle = m_nextHandle++;
    m_clients[handle] = CLIENT{callback, 0};
    return handle;
}

void CModuleCore::Uninit(int handle) {
    bool last;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_clients.erase(handle)) return;
        last = m_clients.empty();
    }
    // A callback in flight to this client ends before its owner may free it.
    { std::lock_guard<std::recursive_mutex> wait(m_callLock); }
    if (last) StopThreads();
}

void CModuleCore::StopThreads() {
    {
        std::lock_guard<std::mutex> q(m_queueLock);
        m_queueStop = true;
    }
    m_queueWake.notify_all();
    if (m_callbackThread.joinable() && m_callbackThread.get_id() != std::this_thread::get_id())
        m_callbackThread.join();
    std::unique_ptr<rlmod::CStoreWriter> store;
    std::unique_ptr<rlmod::CSiteLink> site;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        store = std::move(m_store);
        site = std::move(m_site);
    }
    // The link ends first (what it has not sent stays in the file's outbox for the next run);
    // then everything queued reaches the file before the program goes on.
    if (site) site->Stop();
    if (store) store->Stop();
    // The list of a closed store is empty; a new store hands over what it holds. Rows still
    // waiting for their turn go in first, as they would have without the wait, so none of
    // the closed store's rows turns up in the next store's list.
    OnGui([this] {
        if (m_flushTimer && m_flushTimer->isActive()) {
            m_flushTimer->stop();
            FlushRows();
        }
        if (m_model) m_model->Reset();
        Desk().Reset({}, NowMs());
        // What is not sent yet stays in the outbox for the next start.
        Desk().StopPublishing();
        m_ledgerReady = false;
        m_notedEarly.clear();
        m_waitingStatus.clear();
        m_waitingSource.clear();
        AlarmsChanged();
    });
}

int CModuleCore::SetOption(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_options[name] = value;
    return 1;
}

QString CModuleCore::Text(const char* key, const char* english) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_options.find(key);
    return QString::fromStdString(it != m_options.end() && !it->second.empty() ? it->second : std::string(english));
}

std::string CModuleCore::UserGuid() {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_options.find("UserGuid");
    return it != m_options.end() ? it->second : kyl::GuidToString(kyl::GUID{});
}

void CModuleCore::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> q(m_queueLock);
        if (m_queueStop) return;
        m_queue.push_back(std::move(task));
    }
    m_queueWake.notify_one();
}

void CModuleCore::CallbackLoop() {
    pthread_setname_np(pthread_self(), "RemoteLog_Cb");
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> q(m_queueLock);
            m_queueWake.wait(q, [&] { return m_queueStop || !m_queue.empty(); });
            if (m_queue.empty()) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

void CModuleCore::CallAdapter(RECORD rec, std::vector<uint8_t> row) {
    Post([this, rec = std::move(rec), row = std::move(row)]() mutable {
        std::lock_guard<std::recursive_mutex> call(m_callLock);
        QN_CMD_CALLBACK* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto& [h, c] : m_clients)
                if (c.kind == kClientAdapter) target = c.callback;
        }
        if (!target) return;
        // The row is reachable by its key for the length of the call only.
        kyl::CScopedHandle key(kyl::HandleKind::logRow, row.empty() ? nullptr : row.data(), row.size());
        if (!row.empty()) PutI32(rec.data(), 36, int32_t(key.Key()));
        target->OnQnCmdCallback(rec.data());
    });
}

void CModuleCore::StartStore(const CONNECTDATA& server) {
    rlmod::STORESETTINGS settings;
    rlmod::SITESETTINGS site;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_store) return;
        const std::string folder = m_options.count("DataFolder") ? m_options["DataFolder"] : std::string();
        settings.path = folder.empty() ? ":memory:" : folder + "RemoteLog.db";
        if (m_options.count("RetentionDays")) settings.retentionDays = std::atoi(m_options["RetentionDays"].c_str());
        if (m_options.count("RetentionRows")) settings.retentionRows = std::atoll(m_options["RetentionRows"].c_str());
        m_store = std::make_unique<rlmod::CStoreWriter>();
        if (m_options.count("LogServerEngine") && m_options["LogServerEngine"] == "postgresql") {
            // The shared site store: the local file stays the desk's own store and keeps what
            // the server has not taken yet.
            site.server.address = server.address;
            site.server.port = server.port;
            site.server.account = server.account;
            site.server.password = server.password;
            if (m_options.count("LogServerDatabase") && !m_options["LogServerDatabase"].empty())
                site.server.database = m_options["LogServerDatabase"];
            // The program's language file may word the status line.
            for (auto [option, text] : {std::pair{"LogServerUnreachableText", &site.unreachableText},
                                        std::pair{"LogServerRefusedText", &site.refusedText},
                                        std::pair{"LogServerBatchRefusedText", &site.batchRefusedText}})
                if (m_options.count(option) && !m_options[option].empty()) *text = m_options[option];
            settings.outbox = true;
            m_site = std::make_unique<rlmod::CSiteLink>();
            rlmod::CSiteLink* link = m_site.get();
            m_store->OnApplied([link] { link->Wake(); });
        }
    }
    QString notice;
    if (!settings.outbox && !IsLoopback(server.address)) {
        // Only the embedded store is built in; a remote log server keeps nothing here.
        notice = Text("IDS_LOGLIST_UNSUPPORTED", "Log server %s is not supported by this list; logs are kept in memory only")
                     .replace(QLatin1String("%s"), QStringLiteral("%1:%2")
                                                       .arg(QString::fromStdString(server.address))
                                                       .arg(server.port));
        settings.path = ":memory:";
    }
    // A new store: the list shows what it holds (after a restart, the rows of the last run).
    OnGui([this, notice] {
        if (CLogTableModel* m = Model()) m->Reset();
        Desk().Reset({}, NowMs());
        StartPublishing();
        m_ledgerReady = false;
        m_notedEarly.clear();
        m_storeStatus = notice;
        m_siteStatus.clear();
        ShowStatus({});
    });
    std::lock_guard<std::mutex> lock(m_lock);
    m_store->OnOpenAlarms([this](std::vector<LOGROW> rows) {
        OnGui([this, rows = std::move(rows)]() mutable { OnOpenAlarms(std::move(rows)); });
    });
    // The door shelves still running (this desk's and, with a shared store, the site's): new
    // alarms of those doors arrive shelved.
    m_store->OnDoorShelves([this](std::vector<rlmod::DOORSHELF> shelves) {
        OnGui([this, shelves = std::move(shelves)]() mutable { Desk().SetDoorShelves(std::move(shelves)); });
    });
    if (m_site)
        m_site->Start(
            site, m_store.get(),
            [this](const std::string& message) {
                OnGui([this, m = QString::fromStdString(message)] {
                    m_siteStatus = m;
                    ShowStatus({});
                });
            },
            [this](std::vector<LOGROW> rows) { OnShared(std::move(rows)); });
    m_store->Start(
        settings,
        [this](const std::string& message) {
            OnGui([this, m = QString::fromStdString(message)] {
                m_storeStatus = m;
                ShowStatus({});
            });
        },
        [this, initialRows = settings.initialRows](std::vector<LOGROW> rows) {
            if (rows.empty()) {
                // A desk with nothing of its own yet (a fresh data folder) shows the site's
                // newest rows once the shared store answers; they take their place by age
                // among the rows that arrived meanwhile.
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_site)
                    m_site->RequestNewest(initialRows, [this](std::vector<LOGROW> shared) {
                        OnGui([this, shared = std::move(shared)]() mutable {
                            if (CLogTableModel* m = Model()) m->MergeFound(std::move(shared));
                        });
                    });
            }
            OnGui([this, rows = std::move(rows)]() mutable {
                if (CLogTableModel* m = Model()) m->MergeStored(std::move(rows));
            });
        });
}

int CModuleCore::Execute(int handle, uint8_t* cmd) {
    const uint32_t size = RecordSizeOf(cmd);
    if (size < kHeaderSize) return 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_clients.count(handle)) return 0;
    }
    const int id = CommandIdOf(cmd, size);
    switch (id) {
        case REMOTELOGDLL_CMD_SQLSVR_IOCP_CONNECT_DATA: {
            CONNECTDATA server;
            if (!ReadConnect(cmd, size, server)) return 0;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_clients[handle].kind = server.clientKind;
            }
            StartStore(server);
            // The log server's status, as a client of the real server would hear it.
            RECORD status = BuildStatus(1);
            Post([this, handle, status = std::move(status)]() mutable {
                std::lock_guard<std::recursive_mutex> call(m_callLock);
                QN_CMD_CALLBACK* target = nullptr;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    auto it = m_clients.find(handle);
                    if (it != m_clients.end()) target = it->second.callback;
                }
                if (target) target->OnQnCmdCallback(status.data());
            });
            return 1;
        }
        case REMOTELOGDLL_CMD_UI_PRETRANSMSG_DATA: return 1;  // the list handles its own keys
        case REMOTELOGDLL_CMD_KYLMGR_CREATE_DATA: return OnCreate(cmd);
        case REMOTELOGDLL_CMD_KYLMGR_STATUS_ALARM_DATA: {
            STATUSALARM alarm;
            if (!ReadStatusAlarm(cmd, size, alarm)) {
                KYL_LOG("Log list: status alarm record refused (%u bytes)", unsigned(size));
                return 0;
            }
            // Decided on the window thread against the ledger, in the order the records came.
            OnGui([this, alarm = std::move(alarm)] { OnStatusAlarm(alarm); });
            return 1;
        }
        case REMOTELOGDLL_CMD_TOWER_LOG_DATA: {
            TOWERLOG log;
            if (!ReadTowerLog(cmd, size, log)) return 0;
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_store) m_store->Push(rlmod::OPACTION{rlmod::ActionFromTowerLog(log)});
            return 1;
        }
        default: return OnLog(cmd, size);
    }
}

int CModuleCore::OnLog(const uint8_t* cmd, size_t size) {
    LOGRECORD rec;
    if (!ReadLogRecord(cmd, size, rec)) return 0;
    if (rec.update) {
        int32_t logId = -1;
        rlmod::Category category = rlmod::CategoryOfCommand(rec.commandId);
        if (const auto* a = std::get_if<KYLACCESSLOG>(&rec.log)) logId = a->log_id;
        if (const auto* l = std::get_if<KYLLPRLOG>(&rec.log)) logId = l->log_id;
        const std::string key = rlmod::RowKey(rec.host.guid, category, logId);
        std::lock_guard<std::mutex> lock(m_lock);
        if (category == rlmod::Category::access) {
            const std::string path = std::get<KYLACCESSLOG>(rec.log).ch_photo;
            if (m_store) m_store->Push(rlmod::OPPHOTO{key, path});
            OnGui([this, key, path] {
                if (CLogTableModel* m = Model()) m->SetPhoto(key, path);
            });
        } else if (category == rlmod::Category::lpr) {
            if (m_store) m_store->Push(rlmod::OPPLATE{key, rec.plateImage});
            OnGui([this, key, jpeg = std::move(rec.plateImage)]() mutable {
                if (CLogTableModel* m = Model()) m->SetPlate(key, std::move(jpeg));
            });
        }
        return 1;
    }
    LOGROW row;
    if (!rlmod::RowFromRecord(rec, row)) return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    row.receivedMs = NowMs();
    const std::string key = rlmod::RowKey(row);
    auto known = m_keys.find(key);
    const bool repeat = known != m_keys.end();
    // The row id given here is the one the store and the list both take, so the list's
    // falling-id order always matches the store's paging. A plain repeat keeps its id and so its
    // place. A repeated alarm is a new occurrence the operator has to see: it takes a new id and
    // goes on top, wherever the old row was (even long scrolled out of the list's window); the
    // store keeps its one row for the log, with its acknowledgement history, under the new id.
    if (repeat && !row.alarm) {
        row.rowId = known->second;
    } else {
        row.rowId = NextRowId(row.receivedMs);
        if (repeat) {
            known->second = row.rowId;
        } else {
            m_keys.emplace(key, row.rowId);
            m_keyOrder.push_back(key);
            if (m_keyOrder.size() > kMaxKeys) {
                m_keys.erase(m_keyOrder.front());
                m_keyOrder.pop_front();
            }
        }
    }
    if (m_store) {
        m_store->Push(rlmod::OPUPSERT{row});
        // A shared store keeps the first desk's row as it is: the repeat says so on its own.
        if (repeat && row.alarm) m_store->Push(rlmod::OPREACTIVATE{key});
    }
    const bool alarm = row.alarm;
    m_pendingRows.push_back(std::move(row));
    if (alarm && !m_alarmPosted) {
        // An alarm is shown at once; the rows around it go with it.
        m_alarmPosted = true;
        m_rowsPosted = true;
        OnGui([this] { FlushRows(); });
    } else if (!m_rowsPosted) {
        m_rowsPosted = true;
        OnGui([this] { ScheduleFlush(); });
    }
    return 1;
}

int64_t CModuleCore::NextRowId(int64_t nowMs) {
    // Row ids follow the clock, so they keep rising across restarts without a look-up.
    m_lastRowId = std::max(m_lastRowId + 1, nowMs * 1000);
    return m_lastRowId;
}

void CModuleCore::ScheduleFlush() {
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kFlushGapMs;
    CLogTableModel* model = Model();
    if (since >= kFlushGapMs || !model) {
        FlushRows();
        return;
    }
    if (!m_flushTimer) {
        m_flushTimer = new QTimer(model);
        m_flushTimer->setSingleShot(true);
        // A coarse timer may fire a frame late, which is all the wait there is.
        m_flushTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_flushTimer, &QTimer::timeout, model, [this] { FlushRows(); });
    }
    if (!m_flushTimer->isActive()) m_flushTimer->start(int(kFlushGapMs - since));
}

void CModuleCore::FlushRows() {
    m_sinceFlush.start();
    // At most a block of rows per turn, so painting and input get their turn under a flood.
    constexpr size_t kBlock = 256;
    std::vector<LOGROW> rows;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_pendingRows.size() <= kBlock) {
            rows.swap(m_pendingRows);
            m_rowsPosted = false;
            m_alarmPosted = false;
        } else {
            rows.assign(std::make_move_iterator(m_pendingRows.begin()),
                        std::make_move_iterator(m_pendingRows.begin() + kBlock));
            m_pendingRows.erase(m_pendingRows.begin(), m_pendingRows.begin() + kBlock);
            OnGui([this] { FlushRows(); });
        }
    }
    // Status rows entered the ledger when they were decided; a log alarm enters (or, repeated,
    // moves) as it reaches the list.
    bool changed = false;
    for (LOGROW& r : rows) {
        if (!r.alarm) continue;
        if (r.alarmKind == 0) changed = LedgerNote(r, rlmod::AlarmOrigin::here) || changed;
        // A repeat of a shelved alarm, or a new one of a shelved door, stays out of the flashing.
        if (const rlmod::ALARMENTRY* e = Ledger().Find(rlmod::RowKey(r)); e && e->Shelved()) {
            r.shelvedUntilMs = e->shelvedUntilMs;
            r.shelvedBy = e->shelvedBy;
            r.shelvedReason = e->shelvedReason;
        }
    }
    if (CLogTableModel* m = Model()) m->AddRows(std::move(rows));
    if (changed) AlarmsChanged();
}

CLogTableModel* CModuleCore::Model() {
    if (m_model) return m_model;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    m_model = new CLogTableModel(app);
    std::string style;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        style = m_options.count("StyleFolder") ? m_options["StyleFolder"] : std::string();
    }
    if (!style.empty()) {
        // The style's alarm colour: the last of the device tree's colours (0x00BBGGRR).
        const std::string tree = kyl::GetProfileString("Color", "GroupTree", "", style + "Skin.ini");
        const size_t comma = tree.rfind(',');
        if (comma != std::string::npos) {
            const unsigned v = unsigned(std::strtoul(tree.c_str() + comma + 1, nullptr, 16));
            m_model->SetAlarmColor(QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)));
        }
    }
    m_model->SetPriorityRule([this](const LOGROW& r) {
        return int(kylalarm::PriorityOf(Desk().Settings(), rlmod::AlarmKindOf(r)));
    });
    m_pictures = new QThreadPool(m_model);
    m_pictures->setMaxThreadCount(1);
    m_model->SetRequests(
        [this](int64_t before, int limit) {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_store) return;
            auto done = [this](std::vector<LOGROW> rows) {
                OnGui([this, rows = std::move(rows)]() mutable {
                    if (m_model) m_model->AppendOlder(std::move(rows));
                });
            };
            // Connected to the site, older rows come from the shared history as well.
            if (m_site)
                m_site->RequestOlder(before, limit, std::move(done));
            else
                m_store->RequestOlder(before, limit, std::move(done));
        },
        [this](int64_t rowId, std::string path, std::vector<uint8_t> jpeg) {
            LoadPicture(rowId, std::move(path), std::move(jpeg));
        });
    return m_model;
}

void CModuleCore::LoadPicture(int64_t rowId, std::string path, std::vector<uint8_t> jpeg) {
    if (!m_pictures) return;
    QPointer<CLogTableModel> model = m_model;
    // Decoding and scaling run once, off the window thread.
    m_pictures->start([model, rowId, path = std::move(path), jpeg = std::move(jpeg)] {
        QByteArray bytes =
            QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
        QBuffer buffer(&bytes);
        QImageReader reader;
        if (!jpeg.empty()) {
            reader.setDevice(&buffer);
            reader.setFormat("JPEG");
        } else {
            reader.setFileName(QString::fromStdString(path));
        }
        // A plate crop is wide: it fits the picture box whole, beside its text.
        const QSize box(CLogTableModel::kPictureHeight * 2, CLogTableModel::kPictureHeight);
        const QSize full = reader.size();
        // The decoder itself makes the small picture (a JPEG at an eighth of its size and
        // up), so a snapshot's full pixels are never made only to be thrown away.
        if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
            reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage image = reader.read();
        if (image.isNull()) return;
        if (image.size() != image.size().scaled(box, Qt::KeepAspectRatio))
            image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        OnGui([model, rowId, image] {
            if (model) model->SetPicture(rowId, image);
        });
    });
}

void CModuleCore::ShowStatus(const QString& text) {
    // The store's fault and the log server's state, each on a line of its own.
    QStringList lines;
    for (const QString& t : {text, m_storeStatus, m_siteStatus})
        if (!t.isEmpty()) lines << t;
    m_status = lines.join(QLatin1Char('\n'));
    const QString& shown = m_status;
    for (auto& w : m_windows)
        if (w) w->SetStatus(shown);
}

void CModuleCore::OnShared(std::vector<LOGROW> rows) {
    // The site's alarm state: kept in the local file, then shown (flash, sound and count follow).
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_store)
            for (const LOGROW& r : rows)
                m_store->Push(
                    rlmod::OPSHARED{rlmod::RowKey(r), r.ack, r.ackUser, r.ackMs, r.ackNote, r.active,
                                    r.shelvedUntilMs, r.shelvedBy, r.shelvedReason});
    }
    OnGui([this, rows = std::move(rows)]() mutable {
        bool changed = false;
        for (const LOGROW& r : rows) {
            // A door shelf set or ended at another desk: this desk's new alarms of the door follow it.
            if (rlmod::IsDoorShelfRow(r)) {
                Desk().NoteDoorShelf(rlmod::DoorShelfOfRow(r));
                continue;
            }
            if (!r.alarm) continue;
            LOGROW here = r;
            // The shared store numbers the row by the desk that stored it first; this desk's
            // list and ledger keep their own number.
            if (const rlmod::ALARMENTRY* e = Ledger().Find(rlmod::RowKey(r))) {
                here.rowId = e->rowId;
                here.receivedMs = e->sinceMs;
            }
            // Another desk's act: the ledger follows, this desk publishes nothing of it.
            changed = LedgerNote(here, rlmod::AlarmOrigin::shared) || changed;
        }
        if (CLogTableModel* m = Model()) m->ApplyShared(std::move(rows));
        if (changed) AlarmsChanged();
    });
}

void CModuleCore::Search(const rlmod::LOGQUERY& query) {
    constexpr int kFound = 500;
    const uint64_t id = ++m_searchId;
    // Only the answer to the latest question is shown.
    auto done = [this, id](std::vector<LOGROW> rows) {
        OnGui([this, id, rows = std::move(rows)]() mutable {
            if (id != m_searchId) return;
            if (CLogTableModel* m = Model()) m->MergeFound(std::move(rows));
        });
    };
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_site)
        m_site->RequestSearch(query, kFound, done);
    else if (m_store)
        m_store->RequestSearch(query, kFound, done);
}

void CModuleCore::OnAcknowledged(const std::vector<LOGROW>& rows, const std::string& note) {
    // The ledger first: the window thread's count follows at once. A status alarm keeps the
    // condition the ledger knows (the row shown may not have heard of a return yet).
    bool changed = false;
    for (const LOGROW& r : rows) {
        LOGROW acked = r;
        acked.ack = rlmod::AckState::acknowledged;
        if (r.alarmKind != 0)
            if (const rlmod::ALARMENTRY* e = Ledger().Find(rlmod::RowKey(r)))
                acked.active = e->state != rlmod::AlarmState::returnedUnacknowledged;
        changed = LedgerNote(acked, rlmod::AlarmOrigin::here) || changed;
    }
    if (changed) AlarmsChanged();
    const std::string user = UserGuid();
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_store) return;
    const int64_t now = NowMs();
    for (const LOGROW& r : rows) {
        m_store->Push(rlmod::OPACK{rlmod::RowKey(r), user, r.ackMs, note});
        rlmod::ACTIONROW a;
        a.user = user;
        a.eventCode = 110;
        a.seconds = now / 1000;
        a.milliseconds = uint32_t(now % 1000);
        a.message = "Alarm acknowledged";
        // A status alarm has no log of the server's: its condition names it.
        if (r.alarmKind != 0)
            a.target = r.server + ", " + r.place + ", " + r.message;
        else
            a.target = r.server + " (" + r.address + "), " + r.place + ", log " + std::to_string(r.logId);
        a.text5 = note;
        m_store->Push(rlmod::OPACTION{a});
    }
}

void CModuleCore::AlarmsChanged() {
    // Once per turn, however many alarms changed in it.
    if (m_alarmsPosted) return;
    m_alarmsPosted = true;
    OnGui([this] {
        m_alarmsPosted = false;
        for (auto& w : m_windows)
            if (w) w->OnAlarmsChanged();
    });
}

bool CModuleCore::LedgerNote(const LOGROW& row, rlmod::AlarmOrigin origin) {
    if (!m_ledgerReady) {
        m_notedEarly.push_back(row);
        m_notedEarly.back().plate.clear();
    }
    return Desk().Note(row, origin, NowMs());
}

void CModuleCore::OnOpenAlarms(std::vector<LOGROW> rows) {
    const int64_t now = NowMs();
    Desk().Reset(rows, now);
    // What changed since the store was read (new alarms, acknowledgements) goes over it; each
    // was published when it came.
    for (const LOGROW& r : m_notedEarly) Desk().Note(r, rlmod::AlarmOrigin::shared, now);
    m_notedEarly.clear();
    m_ledgerReady = true;
    AlarmsChanged();
    std::vector<STATUSALARM> waiting;
    waiting.swap(m_waitingStatus);
    m_waitingSource.clear();
    for (const STATUSALARM& a : waiting) OnStatusAlarm(a);
}

void CModuleCore::OnStatusAlarm(const STATUSALARM& alarm) {
    if (!m_ledgerReady) {
        // What a previous run left active is known only once the store has opened.
        const std::string source = std::to_string(int(alarm.kind)) + "/" + kyl::GuidToString(alarm.host) + "/" +
                                   std::to_string(alarm.deviceId) + "/" + std::to_string(alarm.pointId) + "/" +
                                   kyl::GuidToString(alarm.deviceGuid);
        auto [it, fresh] = m_waitingSource.emplace(source, m_waitingStatus.size());
        if (fresh)
            m_waitingStatus.push_back(alarm);
        else
            m_waitingStatus[it->second] = alarm;
        return;
    }
    const int64_t now = NowMs();
    std::vector<rlmod::STATUSCHANGE> changes = rlmod::StatusChanges(Ledger(), alarm, now);
    if (changes.empty()) return;
    std::vector<LOGROW> returned;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (rlmod::STATUSCHANGE& c : changes) {
            const std::string key = rlmod::RowKey(c.row);
            if (c.raise) {
                // A new alarm, or the same key raised again after it returned: unacknowledged
                // and active again, on top under a new row id, at every desk.
                c.row.rowId = NextRowId(now);
                if (m_store) {
                    m_store->Push(rlmod::OPUPSERT{c.row});
                    m_store->Push(rlmod::OPREACTIVATE{key});
                }
                m_pendingRows.push_back(c.row);
            } else {
                if (m_store) m_store->Push(rlmod::OPRETURNED{key});
                // A raise still on its way to the list arrives already returned.
                for (LOGROW& p : m_pendingRows)
                    if (p.alarmKind != 0 && rlmod::RowKey(p) == key) p.active = false;
                returned.push_back(c.row);
            }
        }
        const bool raised = std::any_of(changes.begin(), changes.end(), [](const auto& c) { return c.raise; });
        if (raised && !m_alarmPosted) {
            m_alarmPosted = true;
            m_rowsPosted = true;
            OnGui([this] { FlushRows(); });
        }
    }
    for (const rlmod::STATUSCHANGE& c : changes) Desk().Note(c.row, rlmod::AlarmOrigin::here, now);
    if (CLogTableModel* m = Model(); m && !returned.empty()) {
        // The rows shown take the return as they are, acknowledgement and all.
        std::vector<LOGROW> shown;
        for (const LOGROW& r : returned) {
            const int at = m->RowOfKey(rlmod::RowKey(r));
            if (const LOGROW* held = at >= 0 ? m->RowAt(at) : nullptr) {
                shown.push_back(*held);
                shown.back().active = false;
                shown.back().plate.clear();
            }
        }
        m->ApplyShared(std::move(shown));
    }
    AlarmsChanged();
}

int64_t CModuleCore::GotoAlarm(int direction, int64_t fromRowId) {
    const rlmod::ALARMENTRY* e = nullptr;
    if (direction >= 0)
        e = fromRowId == 0 ? Ledger().Oldest() : Ledger().NextAfter(fromRowId);
    else
        e = Ledger().Before(fromRowId == 0 ? INT64_MAX : fromRowId);
    if (!e) return 0;
    const int64_t rowId = e->rowId;
    ShowAlarm(*e);
    return rowId;
}

void CModuleCore::ShowAlarm(const rlmod::ALARMENTRY& entry) {
    const rlmod::ALARMENTRY* e = &entry;
    SELECTDEVICE sd;
    sd.host = e->host;
    sd.category = int32_t(e->category);
    sd.statusKind = e->alarmKind;
    sd.deviceId = e->deviceId;
    sd.pointId = e->pointId;
    sd.deviceGuid = e->deviceGuid;
    CallAdapter(BuildSelectDevice(sd));
    const std::string key = e->key;
    CLogTableModel* m = Model();
    const int at = m ? m->RowOfKey(key) : -1;
    if (const LOGROW* held = at >= 0 ? m->RowAt(at) : nullptr) {
        SelectInWindows(*held);
    } else {
        // An old alarm the list no longer holds: paged in by its key off this thread.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_store)
            m_store->RequestKeys({key}, [this, known = rlmod::RowOfEntry(*e)](std::vector<LOGROW> rows) {
                // The window places the row in the list before it selects it. A row this
                // desk's file does not hold (learnt from the shared store) is shown as the
                // ledger knows it.
                OnGui([this, row = rows.empty() ? known : std::move(rows.front())] { SelectInWindows(row); });
            });
    }
}

void CModuleCore::SelectInWindows(const LOGROW& row) {
    const LOGROW copy = row;  // a row of the model may move while a window selects
    for (auto& w : m_windows)
        if (w) w->SelectRow(copy);
}

void CModuleCore::AcknowledgeKeys(const std::vector<std::string>& keys, const std::string& note) {
    const std::string user = UserGuid();
    const int64_t now = NowMs();
    std::vector<LOGROW> rows;
    for (const std::string& key : keys) {
        const rlmod::ALARMENTRY* e = Ledger().Find(key);
        if (!e || e->state == rlmod::AlarmState::acknowledgedActive) continue;
        LOGROW r = rlmod::RowOfEntry(*e);
        r.ack = rlmod::AckState::acknowledged;
        r.ackUser = user;
        r.ackMs = now;
        r.ackNote = note;
        rows.push_back(std::move(r));
    }
    if (rows.empty()) return;
    OnAcknowledged(rows, note);
    // The rows the list shows stop flashing.
    if (CLogTableModel* m = Model()) m->ApplyShared(rows);
}

int CModuleCore::OnCreate(uint8_t* cmd) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return 0;
    CREATEDATA data;
    if (!ReadCreate(cmd, kCreateSize, data)) return 0;
    QWidget* parent = nullptr;
    if (data.parentWnd) {
        // The parent may be a key or a native window id: only a key of another kind is reported.
        void* obj = kyl::CHandleTable::Global().Lookup(kyl::HandleKind::window, data.parentWnd, kyl::HandleMiss::quiet);
        for (QWidget* w : QApplication::allWidgets()) {
            if ((obj && w == obj) || (!obj && w->internalWinId() == WId(data.parentWnd))) {
                parent = w;
                break;
            }
        }
        // A handle that names no window of this process makes no window.
        if (!parent) return 0;
    }
    CLogTableModel* model = Model();
    CLogListWindow::ACTIONS actions;
    actions.link = [this](const LOGROW& r, bool playback) {
        const std::string& ref = playback ? r.playback : r.snapshot;
        CallAdapter(BuildClick(playback ? REMOTELOGDLL_CB_CLICK_PLAYBACK : REMOTELOGDLL_CB_CLICK_SNAPSHOT, r.host, ref));
    };
    actions.exportRecording = [this](const LOGROW& r) {
        CallAdapter(BuildClick(REMOTELOGDLL_CB_CLICK_EXPORT, r.host, r.playback));
    };
    actions.cameras = [this](const LOGROW& r) {
        const uint16_t id = rlmod::CamerasCommandOf(r.category);
        if (!id) return;
        CallAdapter(BuildCameras(id, 0), BuildCameraRow(id, CAMERAROW{r.host, r.logId, r.deviceId, r.pointId}));
    };
    actions.acknowledged = [this](const std::vector<LOGROW>& rows, const std::string& note) {
        OnAcknowledged(rows, note);
    };
    actions.user = [this] { return UserGuid(); };
    actions.search = [this](const rlmod::LOGQUERY& query) { Search(query); };
    actions.text = [this](const char* key, const char* english) { return Text(key, english); };
    actions.gotoAlarm = [this](int direction, int64_t fromRowId) { GotoAlarm(direction, fromRowId); };
    actions.showAlarm = [this](const std::string& key) {
        if (const rlmod::ALARMENTRY* e = Ledger().Find(key)) ShowAlarm(*e);
    };
    actions.shelveTarget = [this](const std::string& key, bool door) { return ShelveTarget(key, door); };
    actions.shelve = [this](const std::string& key, bool door, kylalarm::ShelvePeriod period,
                            const std::string& reason) { return Shelve(key, door, period, reason); };
    actions.unshelve = [this](const std::string& key, bool door) { Unshelve(key, door); };
    actions.addNote = [this](const std::string& key, const std::string& text) { AddNote(key, text); };
    actions.alarmSelected = [this](const std::string& key) { AlarmSelected(key); };
    actions.report = [this] { ShowReport(); };
    actions.acknowledgeKeys = [this](const std::vector<std::string>& keys, const std::string& note) {
        AcknowledgeKeys(keys, note);
    };
    QString sound;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_options.count("StyleFolder")) sound = QString::fromStdString(m_options["StyleFolder"] + "AlarmSound.wav");
    }
    if (!sound.isEmpty() && !QFileInfo::exists(sound)) sound.clear();
    QString criticalSound;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_options.count("StyleFolder"))
            criticalSound = QString::fromStdString(m_options["StyleFolder"] + "AlarmCritical.wav");
    }
    if (!criticalSound.isEmpty() && !QFileInfo::exists(criticalSound)) criticalSound.clear();
    auto* window = new CLogListWindow(model, std::move(actions), sound, parent);
    window->SetCriticalSound(criticalSound);
    if (!m_status.isEmpty()) window->SetStatus(m_status);
    window->SetAlarmLedger(&Ledger());
    window->show();
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(), [](const auto& w) { return w.isNull(); }),
                    m_windows.end());
    m_windows.push_back(window);
    // The window's handle: a key of the process's handle table, kept while the window lives.
    const uint32_t key = kyl::CHandleTable::Global().Register(kyl::HandleKind::window, static_cast<QWidget*>(window));
    QObject::connect(window, &QObject::destroyed, [key] { kyl::CHandleTable::Global().Unregister(key); });
    WriteCreateResult(cmd, key);
    return 1;
}

std::string CModuleCore::Option(const char* name) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_options.find(name);
    return it != m_options.end() ? it->second : std::string();
}

rlmod::CAlarmDesk& CModuleCore::Desk() {
    if (m_desk) return *m_desk;
    const std::string folder = Option("DataFolder");
    const std::string ini = folder + "KylMgrAssistant.ini";
    kylalarm::ALARMSETTINGS settings;
    if (!folder.empty()) settings = kylalarm::ReadAlarmSettings(ini);
    m_desk = std::make_unique<rlmod::CAlarmDesk>(settings, [this](std::vector<rlmod::STOREOP> ops) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_store)
            for (rlmod::STOREOP& op : ops) m_store->Push(std::move(op));
    });
    const int testSeconds =
        folder.empty() ? 0 : kyl::GetPrivateProfileInt("Alarms", "TestShelveSeconds", 0, ini.c_str());
    if (testSeconds > 0) {
        KYL_LOG("Log list: the 15-minute shelving lasts %d s (TestShelveSeconds, for tests)", testSeconds);
        m_desk->SetTestShelveMs(int64_t(testSeconds) * 1000);
    }
    m_desk->SetBatching([](std::function<void()> fn) { OnGui(std::move(fn)); });
    StartPublishing();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        m_tick = new QTimer(app);
        m_tick->setInterval(1000);
        QObject::connect(m_tick, &QTimer::timeout, app, [this] { OnTick(); });
        m_tick->start();
    }
    return *m_desk;
}

void CModuleCore::StartPublishing() {
    if (!m_desk || m_desk->Publishing()) return;
    const std::string folder = Option("DataFolder");
    if (folder.empty()) return;
    // The desk's instance names its topics and its outbox, so two desks on one folder never
    // share either.
    std::string instance = Option("Instance");
    if (instance.empty()) instance = "Desk1";
    std::string note;
    if (!m_desk->StartPublishing(folder, instance, note))
        KYL_LOG("Log list: alarm transitions are not published: %s", note.c_str());
    else if (!note.empty())
        KYL_LOG("Log list: alarm publishing: %s", note.c_str());
    else if (m_desk->Publishing())
        KYL_LOG("Log list: alarm transitions are published for %s", instance.c_str());
}

void CModuleCore::OnTick() {
    if (!m_desk) return;
    const int64_t now = NowMs();
    if (!m_desk->Tick(now).empty()) {
        KYL_LOG("Log list: shelved alarm(s) back");
        SyncShelves();
        AlarmsChanged();
    }
    rlmod::ALARMFIGURES f;
    f.recent = m_desk->RecentCount(now);
    f.inFlood = m_desk->InFlood(now);
    f.floodMinutes = int(m_desk->Settings().floodWindowMs / 60000);
    if (f.inFlood)
        for (const auto& source : m_desk->FloodBySource(now))
            f.floodBySource.push_back({source.sourceName, source.count});
    f.escalated = int64_t(m_desk->EscalatedCount());
    f.chattering = m_desk->Chattering(now);
    for (auto& w : m_windows)
        if (w) w->SetAlarmFigures(f);
}

void CModuleCore::SyncShelves() {
    CLogTableModel* m = Model();
    if (!m) return;
    std::vector<LOGROW> changed;
    for (int i = 0; i < m->rowCount(); ++i) {
        const LOGROW* r = m->RowAt(i);
        if (!r || !r->alarm || r->ack == rlmod::AckState::none) continue;
        const rlmod::ALARMENTRY* e = Ledger().Find(rlmod::RowKey(*r));
        const int64_t until = e ? e->shelvedUntilMs : 0;
        if (until == r->shelvedUntilMs) continue;
        LOGROW c = *r;
        c.plate.clear();
        c.shelvedUntilMs = until;
        c.shelvedBy = e ? e->shelvedBy : std::string();
        c.shelvedReason = e ? e->shelvedReason : std::string();
        changed.push_back(std::move(c));
    }
    if (!changed.empty()) m->ApplyShared(std::move(changed));
}

CShelveDialog::TARGET CModuleCore::ShelveTarget(const std::string& key, bool wholeDoor) {
    CShelveDialog::TARGET t;
    t.wholeDoor = wholeDoor;
    t.nowMs = NowMs();
    t.shiftEndMs = kylalarm::ShelveUntilMs(Desk().Settings(), kylalarm::ShelvePeriod::endOfShift, t.nowMs);
    const rlmod::ALARMENTRY* e = Ledger().Find(key);
    if (!e) {
        // Acknowledged and cleared meanwhile: nothing is left to shelve.
        t.refusal = Text("IDS_LOGLIST_SHELVE_REFUSED", "Shelving refused").toStdString();
        return t;
    }
    t.server = e->server;
    t.place = e->place;
    t.condition = e->message;
    if (e->priority == kylalarm::AlarmPriority::critical && !Desk().Settings().shelveCritical)
        t.refusal = Text("IDS_LOGLIST_SHELVE_CRITICAL", "Critical alarms cannot be shelved").toStdString();
    return t;
}

std::string CModuleCore::Shelve(const std::string& key, bool wholeDoor, kylalarm::ShelvePeriod period,
                                const std::string& reason) {
    const int64_t now = NowMs();
    const std::string user = UserGuid();
    const kylalarm::ShelveRefusal refusal = wholeDoor ? Desk().ShelveDoor(key, period, reason, user, now)
                                                      : Desk().Shelve(key, period, reason, user, now);
    switch (refusal) {
        case kylalarm::ShelveRefusal::critical:
            return Text("IDS_LOGLIST_SHELVE_CRITICAL", "Critical alarms cannot be shelved").toStdString();
        case kylalarm::ShelveRefusal::noReason:
            return Text("IDS_LOGLIST_SHELVE_REASON", "Reason (required)").toStdString();
        case kylalarm::ShelveRefusal::none: break;
    }
    if (const rlmod::ALARMENTRY* e = Ledger().Find(key); e && e->Shelved())
        KYL_LOG("Log list: alarm shelved until %s", rlmod::UtcText(e->shelvedUntilMs).c_str());
    SyncShelves();
    AlarmsChanged();
    return {};
}

void CModuleCore::Unshelve(const std::string& key, bool wholeDoor) {
    const int64_t now = NowMs();
    const std::string user = UserGuid();
    const bool done = wholeDoor ? Desk().UnshelveDoor(key, user, now) : Desk().Unshelve(key, user, now);
    if (!done) return;
    SyncShelves();
    AlarmsChanged();
}

void CModuleCore::AddNote(const std::string& key, const std::string& text) {
    if (!Desk().AddNote(key, UserGuid(), text, NowMs())) return;
    // The journal is read again behind the note, in the store's order.
    AlarmSelected(key);
}

void CModuleCore::AlarmSelected(const std::string& key) {
    const rlmod::ALARMENTRY* e = Ledger().Find(key);
    if (!e) return;
    const std::string heading = e->server + ", " + e->place + ": " + e->message;
    const kylalarm::ALARMKIND kind = rlmod::AlarmKindOf(rlmod::RowOfEntry(*e));
    const std::string folder = Option("DataFolder");
    const std::string language = Option("LanguageCode");
    using JOURNAL = std::vector<CAlarmDetailPane::JOURNALENTRY>;
    auto show = [this, key, heading](std::string instructions, JOURNAL journal) {
        for (auto& w : m_windows)
            if (w) w->SetAlarmDetail(key, heading, instructions, journal);
    };
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_store) return;
    // The journal and the instructions file are read on the store thread, never here.
    m_store->RequestJournal(key, [show, folder, kind, language](std::vector<rlmod::JOURNALENTRY> entries) {
        std::string instructions;
        if (!folder.empty()) instructions = kylalarm::InstructionsFor(folder + "AlarmInstructions/", kind, language);
        JOURNAL journal;
        for (rlmod::JOURNALENTRY& j : entries)
            journal.push_back({std::move(j.user), j.ms, std::move(j.text)});
        OnGui([show, instructions = std::move(instructions), journal = std::move(journal)]() mutable {
            show(std::move(instructions), std::move(journal));
        });
    });
}

void CModuleCore::ShowReport() {
    if (!m_report) {
        m_report = new CAlarmReportWindow(
            CAlarmReportWindow::TEXTS::FromLanguage(
                [this](const char* key, const char* english) { return Text(key, english); }));
        m_report->setObjectName("RemoteLogAlarmReport");
        m_report->setAttribute(Qt::WA_DeleteOnClose);
        m_report->resize(900, 640);
        QObject::connect(m_report, &CAlarmReportWindow::refreshRequested, m_report, [this] { ShowReport(); });
    }
    m_report->ShowLoading();
    m_report->show();
    m_report->raise();
    const std::string folder = Option("DataFolder");
    const kylalarm::ALARMSETTINGS settings = Desk().Settings();
    QPointer<CAlarmReportWindow> window = m_report;
    // Read from the store file on a thread of the pool: the figures of 30 days never hold up
    // the window.
    QThreadPool::globalInstance()->start([window, folder, settings] {
        kylalarm::REPORTDATA shift, days30;
        std::string error;
        const bool ok =
            !folder.empty() && rlmod::ReadAlarmReport(folder, NowMs(), settings, shift, days30, error);
        if (folder.empty()) error = "this desk keeps its logs in memory only";
        kylalarm::ALARMREPORT a, b;
        if (ok) {
            a = kylalarm::ComputeReport(settings, shift);
            b = kylalarm::ComputeReport(settings, days30);
        }
        OnGui([window, ok, a = std::move(a), b = std::move(b), error] {
            if (!window) return;
            if (ok)
                window->ShowReport(a, b);
            else
                window->ShowError(error);
        });
    });
}

}  // namespace

RLMOD_EXPORT int RemoteLogDll_Init(QN_CMD_CALLBACK* callback) { return Core().Init(callback); }

RLMOD_EXPORT void RemoteLogDll_Uninit(int handle) { Core().Uninit(handle); }

RLMOD_EXPORT int RemoteLogDll_Execute(int handle, uint8_t* cmd) { return Core().Execute(handle, cmd); }

RLMOD_EXPORT int RemoteLogDll_SetOption(const char* name, const char* value) {
    if (!name || !value) return 0;
    return Core().SetOption(name, value);
}
