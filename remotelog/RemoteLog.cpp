#include "remotelog/RemoteLog.h"

#include <sys/stat.h>
#include <time.h>

#include <cctype>
#include <future>
#include <memory>
#include <mutex>
#include <variant>

#include "abi/remotelog/LogDevice.h"
#include "platform/DebugLog.h"
#include "platform/HandleTable.h"
#include "platform/Profile.h"
#include "remotelog/LogMediaIndex.h"
#include "remotelog/RemoteLogModule.h"
#include "webclient/WorkerThread.h"

using namespace remotelog;

namespace {

struct DISPLAYITEM {  // kind 1
    LOGHOST host;
    KYLLOGLIST logs;
};
struct PHOTOITEM {  // kind 2
    LOGHOST host;
    std::string imageName;
    int32_t logId = -1;
    std::string path;
};
struct CLICKITEM {  // kinds 3 (snapshot, slot 1) and 4 (playback, slot 0), and an export
    bool playback = false;
    bool exportRecording = false;
    kyl::GUID host;
    std::string logRef;
};
struct CAMERASITEM {  // kind 5
    kyl::GUID host;
    int index = 0;
    KYLLOGLIST logs;
};
struct PLATEITEM {  // kind 6: the plate update, moved off the image thread
    LOGHOST host;
    int32_t logId = -1;
    std::string logTime;
    std::string snapshotName;
    std::vector<uint8_t> image;
};
struct STATUSITEM {  // status alarms, on "RemoteLog_Usr"
    std::vector<STATUSALARM> alarms;
};
struct SELECTITEM {  // the device of the alarm the operator went to
    SELECTDEVICE device;
};
struct FLUSHITEM {
    std::promise<void> done;
};
std::vector<KYLACCESSLOG>& ListOf(KYLLOGLIST& logs, const KYLACCESSLOG&) { return logs.access; }
std::vector<KYLALARMLOG>& ListOf(KYLLOGLIST& logs, const KYLALARMLOG&) { return logs.alarm; }
std::vector<KYLEVENTLOG>& ListOf(KYLLOGLIST& logs, const KYLEVENTLOG&) { return logs.event; }
std::vector<KYLLPRLOG>& ListOf(KYLLOGLIST& logs, const KYLLPRLOG&) { return logs.lpr; }
std::vector<KYLIOBOXLOG>& ListOf(KYLLOGLIST& logs, const KYLIOBOXLOG&) { return logs.iobox; }

void AppendLog(KYLLOGLIST& logs, LOGENTRY log) {
    std::visit([&](auto& l) { ListOf(logs, l).push_back(std::move(l)); }, log);
}

using WORKITEM = std::variant<DISPLAYITEM, PHOTOITEM, CLICKITEM, CAMERASITEM, PLATEITEM, STATUSITEM, SELECTITEM,
                              FLUSHITEM>;

}  // namespace

// The adapter object: the callback object of its client handle and the owner of its threads.
class CRemoteLog final : public QN_CMD_CALLBACK {
public:
    CRemoteLog();
    ~CRemoteLog();

    int OnQnCmdCallback(const uint8_t* cmd) override;
    // False when the thread no longer takes work; the item is freed then.
    bool Push(WORKITEM* item);
    // Status alarms go to "RemoteLog_Usr", which nothing else uses: a raised door flag never
    // waits behind a burst of log records (an LPR record alone is 157408 bytes).
    bool PushStatus(WORKITEM* item);
    // Handles what is queued, then joins both threads.
    void StopThreads();

    int m_handle = 0;                        // guarded by the adapter lock
    RemoteLogCallback* m_owner = nullptr;    // guarded by the adapter lock; read by "RemoteLog_Input"

private:
    static void WorkProc(int kind, void* owner, void* item);
    void Handle(WORKITEM& item);
    void SendLogs(const DISPLAYITEM& item);
    void SendStatusAlarms(const STATUSITEM& item);
    // The module's result; 0 when no handle is open or the module refused the record.
    int Execute(RECORD& rec);
    RemoteLogCallback* Owner();

    std::mutex m_pushLock;  // taken alone, around one push
    bool m_closing = false;  // guarded by m_pushLock
    bool m_statusRefusalSaid = false;  // "RemoteLog_Usr"
    CWorkerThread m_usr;
    CWorkerThread m_input;
};

namespace {

std::mutex g_lock;                  // the adapter lock
CRemoteLog* g_adapter = nullptr;    // guarded by g_lock
CONNECTDATA g_server;               // guarded by g_lock

}  // namespace

// The threads start in the body, when the lock and the closing flag they depend on are already
// constructed.
CRemoteLog::CRemoteLog() {
    m_usr.Start("RemoteLog_Usr", this, &CRemoteLog::WorkProc, CWorkerThread::kInfinite);
    m_input.Start("RemoteLog_Input", this, &CRemoteLog::WorkProc, CWorkerThread::kInfinite);
    m_usr.SetEnabled(true);
    m_input.SetEnabled(true);
}

CRemoteLog::~CRemoteLog() { StopThreads(); }

void CRemoteLog::StopThreads() {
    // Everything queued so far is handled; then the queue refuses (and frees) new items, so
    // nothing is left in it when the thread stops.
    auto* last = new WORKITEM(std::in_place_type<FLUSHITEM>);
    std::future<void> done = std::get<FLUSHITEM>(*last).done.get_future();
    if (Push(last)) done.wait();
    auto* lastStatus = new WORKITEM(std::in_place_type<FLUSHITEM>);
    std::future<void> statusDone = std::get<FLUSHITEM>(*lastStatus).done.get_future();
    if (PushStatus(lastStatus)) statusDone.wait();
    {
        std::lock_guard<std::mutex> lock(m_pushLock);
        m_closing = true;
    }
    m_input.Stop();
    m_usr.Stop();
}

// Takes ownership of the item whether it succeeds or not, so the caller must not touch the pointer
// afterwards. The flag test and the push share one lock, so no item can slip in after m_closing
// has been set.
bool CRemoteLog::Push(WORKITEM* item) {
    std::lock_guard<std::mutex> lock(m_pushLock);
    if (!m_closing && m_input.PushWork(item)) return true;
    delete item;
    return false;
}

bool CRemoteLog::PushStatus(WORKITEM* item) {
    std::lock_guard<std::mutex> lock(m_pushLock);
    if (!m_closing && m_usr.PushWork(item)) return true;
    delete item;
    return false;
}

// Entry point of the worker threads. Calls that bring no work item are ignored; otherwise the
// unique_ptr takes over the raw pointer given to Push and frees the item after Handle returns.
void CRemoteLog::WorkProc(int kind, void* owner, void* item) {
    if (kind != CWorkerThread::kWorkItem || !item) return;
    std::unique_ptr<WORKITEM> work(static_cast<WORKITEM*>(item));
    static_cast<CRemoteLog*>(owner)->Handle(*work);
}

// Copies the pointer out and releases the lock, so a slot runs unlocked and may itself call
// functions that take the adapter lock, which is not recursive.
RemoteLogCallback* CRemoteLog::Owner() {
    std::lock_guard<std::mutex> lock(g_lock);
    return m_owner;
}

int CRemoteLog::Execute(RECORD& rec) {
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    int handle;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        handle = m_handle;
    }
    return api.Execute && handle ? api.Execute(handle, rec.data()) : 0;
}

void CRemoteLog::SendStatusAlarms(const STATUSITEM& item) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (m_handle == 0 || !RemoteLogDll_Api().Execute) return;
    }
    for (const STATUSALARM& alarm : item.alarms) {
        RECORD rec = BuildStatusAlarm(alarm);
        // A module that knows only the older records refuses this one; the tree still shows
        // the condition, so that is said once and the sends go on (another may be taken).
        if (Execute(rec) == 0 && !m_statusRefusalSaid) {
            m_statusRefusalSaid = true;
            KYL_LOG("The log-list module refused a status alarm record (206); status alarms show in the "
                    "tree only");
        }
    }
}

void CRemoteLog::SendLogs(const DISPLAYITEM& item) {
    // What the list is given, the snapshot window and the playback can name and step through.
    CLogMediaIndex::Global().Remember(item.host.guid, item.host.name, item.logs);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (m_handle == 0 || !RemoteLogDll_Api().Execute) {
            KYL_ERR("CRemoteLog::UpdateUI_KYLLog(UI Handle NULL) Fail!!!");
            return;
        }
    }
    // One record at a time: the LPR record alone is 157408 bytes.
    for (const auto& log : item.logs.access) {
        RECORD rec = BuildAccessRecord(item.host, log);
        Execute(rec);
    }
    for (const auto& log : item.logs.alarm) {
        RECORD rec = BuildAlarmRecord(item.host, log);
        Execute(rec);
    }
    for (const auto& log : item.logs.event) {
        RECORD rec = BuildEventRecord(item.host, log);
        Execute(rec);
    }
    for (const auto& log : item.logs.iobox) {
        RECORD rec = BuildIoBoxRecord(item.host, log);
        Execute(rec);
    }
    for (const auto& log : item.logs.lpr) {
        RECORD rec = BuildLprRecord(item.host, log);
        Execute(rec);
    }
}

void CRemoteLog::Handle(WORKITEM& work) {
    if (auto* d = std::get_if<DISPLAYITEM>(&work)) {
        SendLogs(*d);
    } else if (auto* p = std::get_if<PHOTOITEM>(&work)) {
        KYL_LOG("(%s, %s, logId_%d, %s)", p->host.name.c_str(), p->host.address.c_str(), p->logId,
                p->path.c_str());
        RECORD rec = BuildPhotoUpdate(p->host.guid, p->logId, p->path);
        Execute(rec);
    } else if (auto* pl = std::get_if<PLATEITEM>(&work)) {
        KYL_LOG("RemoteLog UI update LPR(guid=%s, logtime=%s, pBuf=%p, size=%d, %s)",
                kyl::GuidToString(pl->host.guid).c_str(), pl->logTime.c_str(),
                static_cast<const void*>(pl->image.data()), int(pl->image.size()), pl->snapshotName.c_str());
        RECORD rec = BuildPlateUpdate(pl->host.guid, pl->logId, pl->logTime, pl->snapshotName, pl->image.data(),
                                      pl->image.size());
        Execute(rec);
    } else if (auto* c = std::get_if<CLICKITEM>(&work)) {
        if (RemoteLogCallback* owner = Owner()) {
            if (c->exportRecording)
                owner->OnRemoteLog_ClickExport(c->host, c->logRef);
            else if (c->playback)
                owner->OnRemoteLog_ClickPlayback(c->host, c->logRef);
            else
                owner->OnRemoteLog_ClickSnapshot(c->host, c->logRef);
        }
    } else if (auto* cam = std::get_if<CAMERASITEM>(&work)) {
        if (RemoteLogCallback* owner = Owner())
            owner->OnRemoteLog_LogCameras(cam->host, cam->index, std::move(cam->logs));
    } else if (auto* st = std::get_if<STATUSITEM>(&work)) {
        SendStatusAlarms(*st);
    } else if (auto* sel = std::get_if<SELECTITEM>(&work)) {
        if (RemoteLogCallback* owner = Owner()) owner->OnRemoteLog_SelectDevice(sel->device);
    } else if (auto* f = std::get_if<FLUSHITEM>(&work)) {
        f->done.set_value();
    }
}

int CRemoteLog::OnQnCmdCallback(const uint8_t* cmd) {
    const uint32_t size = RecordSizeOf(cmd);
    if (size < kHeaderSize) return 0;
    const uint16_t id = GetU16(cmd, kOffCommandId);
    if (id == REMOTELOGDLL_CB_CLICK_PLAYBACK || id == REMOTELOGDLL_CB_CLICK_SNAPSHOT ||
        id == REMOTELOGDLL_CB_CLICK_EXPORT) {
        if (size < kClickSize) return 1;
        auto* item = new WORKITEM(std::in_place_type<CLICKITEM>);
        CLICKITEM& c = std::get<CLICKITEM>(*item);
        c.playback = id == REMOTELOGDLL_CB_CLICK_PLAYBACK;
        c.exportRecording = id == REMOTELOGDLL_CB_CLICK_EXPORT;
        c.host = GetGuid(cmd, 36);
        const char* ref = reinterpret_cast<const char*>(cmd + kClickRefOffset);
        c.logRef.assign(ref, strnlen(ref, kClickRefBytes));
        Push(item);
        return 1;
    }
    if (id == REMOTELOGDLL_CB_SELECT_DEVICE) {
        // Read here, on the module's thread, while the record is alive; only values travel on.
        SELECTDEVICE device;
        if (ReadSelectDevice(cmd, size, device)) Push(new WORKITEM(SELECTITEM{device}));
        return 1;
    }
    if (id < REMOTELOGDLL_CB_ACCESS_CAMERAS || id > REMOTELOGDLL_CB_IOBOX_CAMERAS) return 1;
    if (size < kCamerasSize) return 1;
    // The row stays registered for the length of this call only; the key must name a row
    // record at least as long as this command's layout, or nothing is read.
    const kyl::HANDLEOBJECT row =
        kyl::CHandleTable::Global().LookupRecord(kyl::HandleKind::logRow, uint32_t(GetI32(cmd, 36)), CameraRowSize(id));
    CAMERAROW r;
    if (!ReadCameraRow(id, static_cast<const uint8_t*>(row.object), row.bytes, r)) return 1;
    auto* item = new WORKITEM(std::in_place_type<CAMERASITEM>);
    CAMERASITEM& c = std::get<CAMERASITEM>(*item);
    c.host = r.hostGuid;
    // The request names its device in the fields a log of the row's kind names it by.
    LOGENTRY log;
    switch (id) {
        case REMOTELOGDLL_CB_ACCESS_CAMERAS: c.index = KYLLOG_CAT_ACCESS; break;
        case REMOTELOGDLL_CB_ALARM_CAMERAS: log = KYLALARMLOG{}, c.index = KYLLOG_CAT_ALARM; break;
        case REMOTELOGDLL_CB_EVENT_CAMERAS: log = KYLEVENTLOG{}, c.index = KYLLOG_CAT_EVENT; break;
        case REMOTELOGDLL_CB_LPR_CAMERAS: log = KYLLPRLOG{}, c.index = KYLLOG_CAT_LPR; break;
        default: log = KYLIOBOXLOG{}, c.index = KYLLOG_CAT_IOBOX; break;
    }
    std::visit([&](auto& l) { l.log_id = r.logId; }, log);
    SetLogDevice(log, r.deviceId, r.pointId);
    AppendLog(c.logs, std::move(log));
    Push(item);
    return 1;
}

// Only stores the data. A client that is already connected keeps its server; the new one is used
// by the next connect record.
void RemoteLog_SetLogServer(const CONNECTDATA& server) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_server = server;
}

// Returns a copy made under the lock, so the caller can change fields without affecting the other
// client.
CONNECTDATA RemoteLog_LogServer() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_server;
}

LOGSERVERSETTINGS ReadLogServerOptions(const std::string& settingsPath) {
    LOGSERVERSETTINGS s;
    s.engine = kyl::GetProfileString("LogServer", "Engine", "sqlite", settingsPath);
    for (char& c : s.engine) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The comparison ignores case: "PostgreSQL" is accepted, while an unknown name such as "mysql"
    // falls back to "sqlite".
    if (s.engine != "postgresql") s.engine = "sqlite";
    s.database = kyl::GetProfileString("LogServer", "Database", "kylremotelog", settingsPath);
    return s;
}

CONNECTDATA ReadLogServerSettings(const std::string& settingsPath) {
    CONNECTDATA server;
    const bool postgres = ReadLogServerOptions(settingsPath).engine == "postgresql";
    // [LogServer] names the server; the older [RemoteLog] keys still give account and password.
    server.address = kyl::GetProfileString("LogServer", "Address", server.address, settingsPath);
    // The engine only changes the default: a Port in the file wins, otherwise PostgreSQL gets 5432
    // and sqlite keeps the port that CONNECTDATA starts with.
    server.port = int32_t(
        kyl::GetPrivateProfileInt("LogServer", "Port", postgres ? 5432 : server.port, settingsPath.c_str()));
    // The inner read supplies the default of the outer one, so the order is [LogServer], then
    // [RemoteLog], then the built-in name. The password follows the same order and ends at empty.
    server.account = kyl::GetProfileString(
        "LogServer", "Account", kyl::GetProfileString("RemoteLog", "Account", "Quorvane", settingsPath), settingsPath);
    server.password = kyl::GetProfileString(
        "LogServer", "Password", kyl::GetProfileString("RemoteLog", "Password", "", settingsPath), settingsPath);
    struct stat st {};
    // 077 selects the group and other permission bits: mode 0644 leaves 044 and is tightened to
    // 0600, while 0600 leaves 0 and is not touched. Without a password the mode stays as it is.
    if (!server.password.empty() && ::stat(settingsPath.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        // The log-server password must not be readable by other users of the workstation.
        if (::chmod(settingsPath.c_str(), S_IRUSR | S_IWUSR) != 0)
            KYL_ERR("%s holds a password and cannot be made owner-only", settingsPath.c_str());
    }
    return server;
}

bool RemoteLog_Create() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_adapter) return true;
    g_adapter = new CRemoteLog();
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    if (!api.Complete()) {
        KYL_ERR("RemoteLog_Create() Fail!");
        return false;
    }
    // The adapter is its own callback object, so it has to exist before the handle can be opened.
    g_adapter->m_handle = api.Init(g_adapter);
    if (g_adapter->m_handle == 0) {
        // A list that silently drops every log is not a working list.
        KYL_ERR("RemoteLog_Create() Fail!");
        return false;
    }
    // The adapter lock is still held, so the input thread cannot read the new handle before the
    // connect record has been executed; no log record can overtake it.
    CONNECTDATA server = g_server;
    server.clientKind = kClientAdapter;
    RECORD rec = BuildConnect(server);
    api.Execute(g_adapter->m_handle, rec.data());
    return true;
}

// Detaching the pointer first makes later callers find no adapter, so their items are freed. The
// threads are joined after the lock is released, because the input thread needs that lock to
// finish its queue. Must not be called from an owner's slot, which runs on the very thread being
// joined.
void RemoteLog_Destroy() {
    CRemoteLog* adapter;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        adapter = g_adapter;
        g_adapter = nullptr;
    }
    if (!adapter) return;
    // The queued records still reach the module; then the handle closes, then the callback
    // object goes, so the module never calls into a deleted object.
    adapter->StopThreads();
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    if (adapter->m_handle && api.Uninit) api.Uninit(adapter->m_handle);
    adapter->m_handle = 0;
    delete adapter;
}

void RemoteLog_SetCallback(RemoteLogCallback* owner) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_adapter) g_adapter->m_owner = owner;
}

// Executes directly because the caller needs the answer: the module writes the window handle into
// the same record, and ReadCreate takes it from there.
uint32_t RemoteLog_CreateUI(uint32_t parentWnd, int32_t value) {
    std::lock_guard<std::mutex> lock(g_lock);
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    if (!g_adapter || !g_adapter->m_handle || !api.Execute) return 0;
    RECORD rec = BuildCreate(parentWnd, value);
    api.Execute(g_adapter->m_handle, rec.data());
    CREATEDATA data;
    ReadCreate(rec.data(), rec.size(), data);
    return data.resultWnd;
}

void RemoteLog_PreTranslateMessage(uint32_t msgKey) {
    std::lock_guard<std::mutex> lock(g_lock);
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    if (!g_adapter || !g_adapter->m_handle || !api.Execute) return;
    RECORD rec = BuildPreTransMsg(msgKey);
    api.Execute(g_adapter->m_handle, rec.data());
}

namespace {

// Takes ownership of the item. Holding the adapter lock across the push keeps the adapter alive,
// since RemoteLog_Destroy must take the same lock before it can detach and delete it. The order is
// adapter lock, then push lock; Push never takes them the other way round.
void Queue(WORKITEM* item) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_adapter) {
        delete item;
        return;
    }
    g_adapter->Push(item);
}

}  // namespace

void RemoteLog_UpdateLogs(const kyl::GUID& hostGuid, const std::string& hostName, const std::string& hostAddress,
                          const KYLLOGLIST& logs) {
    // The copy is made before the lock: the lock only guards the check and the queue.
    auto* item = new WORKITEM(DISPLAYITEM{LOGHOST{hostGuid, hostName, hostAddress}, logs});
    Queue(item);
}

void RemoteLog_RequestSnapshot(const kyl::GUID& hostGuid, const std::string& snapshot) {
    auto* item = new WORKITEM(std::in_place_type<CLICKITEM>);
    std::get<CLICKITEM>(*item).host = hostGuid;
    std::get<CLICKITEM>(*item).logRef = snapshot;
    Queue(item);
}

void RemoteLog_UpdateUsrPhoto(const kyl::GUID& hostGuid, const std::string& hostName,
                              const std::string& hostAddress, const std::string& imageName, int32_t logId,
                              const std::string& photoPath) {
    Queue(new WORKITEM(PHOTOITEM{LOGHOST{hostGuid, hostName, hostAddress}, imageName, logId, photoPath}));
}

void RemoteLog_UpdateLPRCarPlate(const kyl::GUID& hostGuid, const std::string& hostName,
                                 const std::string& hostAddress, int32_t logId, const std::string& logTime,
                                 const std::string& snapshotName, const uint8_t* image, uint32_t size) {
    PLATEITEM plate{LOGHOST{hostGuid, hostName, hostAddress}, logId, logTime, snapshotName, {}};
    // A null pointer or size 0 leaves the image empty, and the update is still queued with its
    // other fields.
    if (image && size) plate.image.assign(image, image + size);
    Queue(new WORKITEM(std::move(plate)));
}

void RemoteLog_SendStatusAlarms(std::vector<STATUSALARM> alarms) {
    if (alarms.empty()) return;
#ifdef KYL_BENCH_PROBES
    // Benchmark builds: the moment the program found each alarm condition (CLOCK_REALTIME), so a
    // driver can time it to the screen.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    for (const STATUSALARM& a : alarms)
        if (a.mask != 0 || a.kind == remotelog::StatusAlarmKind::host)
            KYL_LOG("Probe status alarm: t=%.3f kind=%d server=%s mask=%u",
                    double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6, int(a.kind), a.server.c_str(), a.mask);
#endif
    auto* item = new WORKITEM(STATUSITEM{std::move(alarms)});
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_adapter) {
        delete item;
        return;
    }
    g_adapter->PushStatus(item);
}

bool RemoteLog_IsOpen() {
    std::lock_guard<std::mutex> lock(g_lock);
    // An adapter can exist with handle 0, so the pointer alone does not show that the list is
    // open.
    return g_adapter && g_adapter->m_handle != 0;
}

void RemoteLog_Flush() {
    auto* item = new WORKITEM(std::in_place_type<FLUSHITEM>);
    auto* status = new WORKITEM(std::in_place_type<FLUSHITEM>);
    std::future<void> done = std::get<FLUSHITEM>(*item).done.get_future();
    std::future<void> statusDone = std::get<FLUSHITEM>(*status).done.get_future();
    bool queued = false, statusQueued = false;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_adapter) {
            statusQueued = g_adapter->PushStatus(status);
            status = nullptr;
            queued = g_adapter->Push(item);
            item = nullptr;
        }
    }
    delete item;
    delete status;
    if (statusQueued) statusDone.wait();
    if (queued) done.wait();
}
