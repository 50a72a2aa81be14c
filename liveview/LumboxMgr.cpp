/*
 * Runs two live-view child processes, places their windows and exchanges records with them. A
 * launch only yields a pid; the child can be sent records once its ready record has stored its
 * window through Lumbox_RecvMsg. From then on SendLocked is the one way out, and a time-out there
 * marks the child for the watchdog, which kills it and starts it again. The instance table is
 * shared by callers and the watchdog under m_lock, and functions ending in Locked expect the
 * caller to hold it.
 */
#include "liveview/LumboxMgr.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "devicetree/HostTreeModel.h"
#include "liveview/LumboxCommandLine.h"
#include "liveview/LumboxHostList.h"
#include "platform/DebugLog.h"
#include "platform/SysInfo.h"

namespace lumbox {

namespace {

// Guards the tables of two; callers that also accept -1 for both instances loop over them instead.
bool ValidIndex(int index) { return index == 0 || index == 1; }

// How long a child asked to exit at close gets before it is killed.
constexpr int kExitGraceMs = 300;

}  // namespace

CLumboxMgr::CLumboxMgr(OPTIONS options) : m_options(std::move(options)) {
    // Helpers receive just the instance, so it must know its own index for logging, sending and
    // relaunching.
    for (int i = 0; i < 2; ++i) m_inst[i].index = i;
}

CLumboxMgr::~CLumboxMgr() { LumboxMgr_Uninitialize(); }

bool CLumboxMgr::LumboxMgr_Initialize(uint32_t mainWnd, CLumboxMgrWindows* windows, const std::string& dataFolder,
                                      HOOKS hooks) {
    m_mainWnd = mainWnd;
    m_windows = windows;
    m_dataFolder = dataFolder;
    m_hooks = std::move(hooks);
    // A program that is not found does not fail the start; LaunchLocked refuses each launch later
    // while the path is empty.
    m_programPath = CLumboxLauncher::ResolveProgram(m_options.programFolder, m_options.program);
    if (!m_windows || !m_windows->CreateTitleWindows()) return false;
    if (!m_launcher.Start(m_options.jobGroup, m_options.joinJob)) return false;
    if (!StartWatchDog(m_options.watchPeriodMs)) return false;
    return WriteUserFile(dataFolder, dataFolder);
}

void CLumboxMgr::LumboxMgr_Uninitialize() {
    // Joined without the instance lock: a tick in progress may be waiting for it.
    StopWatchDog();
    // Ended before the launcher stops: the end of its thread makes the kernel kill the children,
    // which would cut short the time they get to exit by themselves.
    EndChildren();
    m_launcher.Stop();
    if (m_windows) m_windows->DestroyTitleWindows();
    m_windows = nullptr;
}

void CLumboxMgr::EndChildren() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (CLumboxEx& inst : m_inst) {
        inst.wanted = false;
        if (inst.pid <= 0) continue;
        // A start-up that failed half way never told its children to exit: ask now.
        if (inst.lumboxWnd && !inst.unresponsive) SendLocked(inst.index, BuildExit(inst.index, m_mainWnd, inst.ready));
    }
    // One deadline for both children together: if the first takes 200 ms to leave, the second has
    // 100 ms left before it is killed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitGraceMs);
    for (CLumboxEx& inst : m_inst) {
        while (inst.pid > 0 && std::chrono::steady_clock::now() < end) {
            ReapLocked(inst);
            if (inst.pid > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // After the kill, waitpid blocks until the process is collected, so no zombie stays
        // behind.
        if (inst.pid > 0) {
            ::kill(inst.pid, SIGKILL);
            ::waitpid(inst.pid, nullptr, 0);
            inst.pid = -1;
        }
        inst.lumboxWnd = 0;
    }
}

// Polls without blocking; waitpid gives 0 while the child runs. ECHILD means there is no such
// child left to wait for, so the pid is dropped then too and the end counts as not clean.
void CLumboxMgr::ReapLocked(CLumboxEx& inst) {
    if (inst.pid <= 0) return;
    int status = 0;
    const pid_t r = ::waitpid(inst.pid, &status, WNOHANG);
    if (r == inst.pid || (r < 0 && errno == ECHILD)) {
        // Only exit code 0 is a clean end. Exit code 1 or a signal sets died, without which the
        // watchdog starts nothing again.
        const bool clean = r == inst.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!clean) inst.died = true;
        KYL_LOG("Lumbox%d (pid %d) ended: %s", inst.index, int(inst.pid), clean ? "exit 0" : "died");
        inst.pid = -1;
    }
}

bool CLumboxMgr::LumboxMgr_Launch(uint32_t ownerWnd, const std::string& dataFolder, const LUMBOX_CONFIG* config,
                                  int index) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return LaunchLocked(index, ownerWnd, dataFolder, config);
}

bool CLumboxMgr::LaunchLocked(int index, uint32_t ownerWnd, const std::string& dataFolder,
                              const LUMBOX_CONFIG* config) {
    if (!ValidIndex(index)) return false;
    // A null config, as the watchdog passes, writes no file here, and the failure paths below then
    // delete none, so the files of the first launch survive for the next try.
    if (config && !WriteConfig(*config)) return false;
    if (m_programPath.empty()) {
        KYL_ERR("Lumbox%d: the live-view program \"%s\" was not found", index, m_options.program.c_str());
        if (config && config->configFolder) DeleteConfig(*config->configFolder, index);
        return false;
    }
    const uint32_t parent = m_windows ? m_windows->TitleWindowHandle(index) : 0;
    KYL_LOG("%s", ChildCommandText(index, ownerWnd, parent, dataFolder).c_str());
    const pid_t pid = m_launcher.Launch(ChildArguments(index, ownerWnd, parent, dataFolder, m_programPath));
    if (pid <= 0) {
        if (config && config->configFolder) DeleteConfig(*config->configFolder, index);
        return false;
    }
    int status = 0;
    // Catches a child that has already ended, for instance with 127 because exec failed. One that
    // ends later is found by ReapLocked.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        if (config && config->configFolder) DeleteConfig(*config->configFolder, index);
        return false;
    }
    // State changes only after a successful start. A failed relaunch thus leaves wanted, died and
    // launchTick as they were, and the next tick tries again.
    CLumboxEx& inst = m_inst[index];
    inst.launchTick = kyl::GetTickCount();
    inst.ownerWnd = ownerWnd;
    inst.pid = pid;
    inst.wanted = true;
    inst.died = false;
    inst.unresponsive = false;
    inst.lumboxWnd = 0;  // the window of an earlier process is gone
    ++inst.launches;
    KYL_LOG("Lumbox%d started (pid %d)", index, int(pid));
    // Kept so that CloseInstances can delete the file; a relaunch brings no config and leaves the
    // stored folder alone.
    if (config && config->configFolder) m_configDir[index] = *config->configFolder;
    return true;
}

void CLumboxMgr::WatchDogTick() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (CLumboxEx& inst : m_inst) {
        // Collected first, so that the window test and the kill below deal only with a process not
        // yet reaped.
        ReapLocked(inst);
        // A child whose window vanished or that stopped answering is ended, so that it is
        // relaunched only once its process is gone.
        if (inst.pid > 0 && inst.lumboxWnd &&
            (inst.unresponsive || !kyl::IsCopyDataWindow(inst.lumboxWnd))) {
            KYL_LOG("Lumbox%d (pid %d) %s: ended", inst.index, int(inst.pid),
                    inst.unresponsive ? "does not answer" : "has no window");
            ::kill(inst.pid, SIGKILL);
            ::waitpid(inst.pid, nullptr, 0);
            inst.pid = -1;
            inst.died = true;
        }
        // Restarts only an instance that is still wanted, has no process and did not end cleanly.
        if (!inst.wanted || inst.pid > 0 || !inst.died) continue;
        // Counted from the last successful start, so a child that crashes at once is not restarted
        // without pause: with a delay of 5000 ms and a start at tick 10000, the relaunch waits
        // until tick 15001.
        if (kyl::GetTickCount() - inst.launchTick <= m_options.relaunchDelayMs) continue;
        // The files of the first launch are reused.
        if (!LaunchLocked(inst.index, inst.ownerWnd, m_dataFolder, nullptr))
            KYL_ERR("Lumbox%d relaunch failed; tried again at the next tick", inst.index);
    }
}

bool CLumboxMgr::SendLocked(int index, const Record& record) {
    CLumboxEx& inst = m_inst[index];
    // False before the ready record has come and after a time-out, so callers need not test for
    // either themselves.
    if (!inst.lumboxWnd || inst.unresponsive) return false;
    const kyl::CopyDataSend r = kyl::SendCopyData(inst.lumboxWnd, m_mainWnd, kTag, record.data(),
                                                  uint32_t(record.size()), nullptr, m_options.sendTimeoutMs);
    // Only a time-out marks the child; any other failure just returns false and later sends are
    // still tried.
    if (r == kyl::CopyDataSend::timeout) {
        // A hung child costs one time-out, never more: the watchdog replaces it.
        inst.unresponsive = true;
        KYL_ERR("Lumbox%d does not answer", index);
    }
    return r == kyl::CopyDataSend::ok;
}

void CLumboxMgr::LumboxMgr_SetReady(int index, uint32_t childWnd, const LUMBOXREADY& ready) {
    if (!ValidIndex(index)) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Opens the way for SendLocked, which refuses an instance without a window.
    m_inst[index].lumboxWnd = childWnd;
    m_inst[index].ready = ready;
    m_inst[index].unresponsive = false;
}

void CLumboxMgr::LumboxMgr_SetExit(int index) {
    if (!ValidIndex(index)) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_inst[index].lumboxWnd = 0;
    m_inst[index].ready = {};
    // Keeps the watchdog from restarting a child that left on its own. The pid stays, so that the
    // process is still reaped.
    m_inst[index].wanted = false;
    m_configDir[index].clear();
}

void CLumboxMgr::LumboxMgr_MoveView(int index, const LUMBOXRECT& rect) {
    if (!ValidIndex(index)) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Remembered because the child may not be ready yet; its ready record brings the same area
    // back here, then with a window.
    m_area[index] = rect;
    // The frame is placed even while its child starts, so the operator sees the live area.
    if (m_windows) m_windows->PlaceView(index, rect, m_inst[index].lumboxWnd);
}

void CLumboxMgr::LumboxMgr_SendRedraw(int index) {
    if (!ValidIndex(index)) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    SendLocked(index, BuildRedraw(index, m_mainWnd));
}

void CLumboxMgr::LumboxMgr_SendUpdateHost(int index) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Index -1 addresses both instances; an instance that is not ready is passed over by
    // SendLocked.
    for (int i = 0; i < 2; ++i)
        if (index == -1 || index == i) SendLocked(i, BuildUpdateHost(i, m_mainWnd));
}

void CLumboxMgr::LumboxMgr_SendOptions(int index, const OptionBlock& options) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (int i = 0; i < 2; ++i)
        if (index == -1 || index == i) SendLocked(i, BuildUpdateOption(i, m_mainWnd, options));
}

void CLumboxMgr::LumboxMgr_SendExit(int index) {
    if (!ValidIndex(index)) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    SendLocked(index, BuildExit(index, m_mainWnd, m_inst[index].ready));
}

bool CLumboxMgr::LumboxMgr_DropObject(int index, const kyl::GUID& owner, int camera) {
    if (!ValidIndex(index)) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_inst[index].lumboxWnd || !m_windows) return false;
    // The camera is dropped at the middle of the title window: left 100 and right 500 give x 300.
    const LUMBOXRECT r = m_windows->TitleScreenRect(index);
    LUMBOXDROP drop;
    drop.x = (r.left + r.right) / 2;
    drop.y = (r.top + r.bottom) / 2;
    drop.owner = owner;
    drop.camera = camera;
    return SendLocked(index, BuildDropObj(index, m_mainWnd, drop));
}

void CLumboxMgr::LumboxMgr_BroadcastDrop(int camera, int x, int y, const kyl::GUID& owner) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    LUMBOXDROP drop;
    drop.x = x;
    drop.y = y;
    drop.owner = owner;
    drop.camera = camera;
    // Goes to each child that has a window, including the one that reported the drop, with the
    // point unchanged.
    for (int i = 0; i < 2; ++i)
        if (m_inst[i].lumboxWnd) SendLocked(i, BuildDropObj(i, m_mainWnd, drop));
}

bool CLumboxMgr::LumboxMgr_MakeHostListFile(const std::vector<VIDEODEVICECOPY>& devices) {
    // The name is appended directly, so m_dataFolder has to end with a separator.
    const std::string path = m_dataFolder + kHostFileName;
    KYL_LOG("LumboxHostList_Save");
    return LumboxHostList_Save(path, HostsFromVideoDevices(devices));
}

void CLumboxMgr::CloseInstances() {
    // Stopped first: a child that leaves now must not be started again.
    StopWatchDog();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (int i = 0; i < 2; ++i) {
        DeleteConfig(m_configDir[i], i);
        // Asks the children to leave but does not wait for them; EndChildren does the waiting and,
        // if need be, the killing.
        m_inst[i].wanted = false;
        if (m_inst[i].lumboxWnd) SendLocked(i, BuildExit(i, m_mainWnd, m_inst[i].ready));
    }
}

int CLumboxMgr::ViewCameras(const HOSTLISTVIEW& view) {
    if (view.count <= 0) return 0;
    // Single cameras alternate between the views: the first call goes to m_nextView, the next to
    // the other one. The turn passes on even when the drop fails.
    if (view.count == 1) {
        const int index = m_nextView;
        m_nextView ^= 1;
        return LumboxMgr_DropObject(index, view.entries[0].device, view.entries[0].camera) ? 1 : 0;
    }
    // With two or more entries the first goes to view 0 and the second to view 1; further ones are
    // not shown, so a count of 5 sends at most 2. The next single camera starts at view 0 again.
    m_nextView = 0;
    int sent = 0;
    for (int i = 0; i < 2; ++i)
        sent += LumboxMgr_DropObject(i, view.entries[i].device, view.entries[i].camera) ? 1 : 0;
    return sent;
}

void CLumboxMgr::RedrawReadyViews() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (int i = 0; i < 2; ++i) {
        if (!m_inst[i].lumboxWnd) continue;
        if (m_windows) m_windows->InvalidateTitle(i);
        SendLocked(i, BuildRedraw(i, m_mainWnd));
    }
}

// Returns 1 for a record that was taken, 0 for one refused by the format or sender check, and -1
// for a version mismatch.
int64_t CLumboxMgr::Lumbox_RecvMsg(const kyl::COPYDATARECORD& record) {
    const uint8_t* data = record.data.data();
    const size_t size = record.data.size();
    const Check check = CheckIncoming(data, size);
    if (check != Check::ok) {
        KYL_ERR("Lumbox record refused (%d bytes, check %d)", int(size), int(check));
        return 0;
    }
    const LUMBOX_MSG_HEADER h = *ReadHeader(data, size);
    {
        // Only the process launched for that index speaks for it.
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Once the child has been reaped its pid is -1, so late records under that index are
        // refused as well.
        if (m_inst[h.index].pid <= 0 || record.peerPid != m_inst[h.index].pid) {
            KYL_ERR("Lumbox%d record from pid %d refused: not the launched child", h.index, record.peerPid);
            return 0;
        }
    }
    KYL_LOG("Recv MsgType 0x%08X from Lumbox%d", h.type, h.index);
    switch (TypeClass(h.type)) {
        case 0: LumboxMgr_SetExit(h.index); break;
        case 1: {
            // Must come first: the options and the view placement that follow need the window
            // stored here.
            LumboxMgr_SetReady(h.index, h.window, *ReadReady(data, size));
            LumboxMgr_SendOptions(h.index, DefaultOptionBlock());
            LUMBOXRECT area;
            {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                area = m_area[h.index];
            }
            LumboxMgr_MoveView(h.index, area);
            if (m_hooks.postUpdateHost) m_hooks.postUpdateHost(h.index);
            break;
        }
        case 9: {
            // A mismatch stops the record before its drop data is read.
            if (h.version != kVersion) {
                KYL_LOG("Lumbox[%d]:Version Err!", h.index);
                return -1;
            }
            if (TypeSubtype(h.type) == 1) {
                KYL_LOG("Lumbox[%d]:Drop Cam!", h.index);
                const LUMBOXDROP d = *ReadDropObj(data, size);
                LumboxMgr_BroadcastDrop(d.camera, d.x, d.y, d.owner);
            }
            break;
        }
        case 11:
            if (m_hooks.appendLog) m_hooks.appendLog(record.data);
            break;
        // Other message classes are ignored but still answered with 1.
        default: break;
    }
    return 1;
}

CLumboxEx CLumboxMgr::Instance(int index) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Returns a copy, so the caller can read it without the lock. The mask keeps any index inside
    // the table: 2 gives instance 0, and 3 or -1 gives instance 1.
    return m_inst[index & 1];
}

bool CLumboxMgr::IsReady(int index) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The range test comes first, so an invalid index gives false without reading the table.
    return ValidIndex(index) && m_inst[index].lumboxWnd != 0;
}

}  // namespace lumbox
