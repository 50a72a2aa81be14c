#include "liveview/LumboxMgr.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "abi/lumbox/LumboxCommandLine.h"
#include "abi/lumbox/LumboxHostList.h"
#include "devicetree/HostTreeModel.h"
#include "liveview/LumboxHostSource.h"
#include "platform/DebugLog.h"
#include "platform/SysInfo.h"

namespace lumbox {

namespace {

// Guards the tables of two; callers that also accept -1 for both instances loop over them instead.
bool ValidIndex(int index) { return index == 0 || index == 1; }

// How long a child asked to exit at close gets before it is killed.
constexpr int kExitGraceMs = 300;

// Where cameras given back to a relaunched child are dropped: off every screen, so the child
// opens each in a tile of its own instead of replacing the tile under the point.
constexpr int32_t kOffViewPoint = -0x10000000;

// A child that opens and closes cameras for ever never grows this list past a few views' worth.
constexpr size_t kMaxShownCameras = 64;

// The back-off doubles at most this many times.
constexpr int kMaxBackOffShift = 6;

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

void CLumboxMgr::ReapLocked(CLumboxEx& inst) {
    if (inst.pid <= 0) return;
    int status = 0;
    const pid_t r = ::waitpid(inst.pid, &status, WNOHANG);
    if (r == inst.pid || (r < 0 && errno == ECHILD))
        EndedLocked(inst, inst.pid, r == inst.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void CLumboxMgr::EndedLocked(CLumboxEx& inst, pid_t pid, bool clean) {
    inst.pid = -1;
    inst.lastPid = pid;
    if (m_exitFrom[size_t(inst.index)].load() == pid) {
        // It said goodbye; its EXIT may still be waiting for the window thread.
        KYL_LOG("Lumbox%d (pid %d) ended after its exit record", inst.index, int(pid));
        if (inst.wanted) ExitLocked(inst.index);
        return;
    }
    if (!inst.wanted) {
        KYL_LOG("Lumbox%d (pid %d) ended", inst.index, int(pid));
        return;
    }
    // Whatever the status, a child that leaves without its exit record left its view empty.
    inst.died = true;
    if (!inst.wasReady) ++inst.failures;
    KYL_LOG("Lumbox%d (pid %d) ended without its exit record (%s, %s READY)", inst.index, int(pid),
            clean ? "exit 0" : "died", inst.wasReady ? "after" : "before");
}

uint32_t CLumboxMgr::RelaunchWaitMs(const CLumboxEx& inst) const {
    if (inst.failures <= 0) return m_options.relaunchDelayMs;
    const int shift = std::min(inst.failures - 1, kMaxBackOffShift);
    return m_options.relaunchDelayMs << shift;
}

bool CLumboxMgr::LumboxMgr_Launch(uint32_t ownerWnd, const std::string& dataFolder, const LUMBOX_CONFIG* config,
                                  int index) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (ValidIndex(index)) {
        // A launch from outside starts the instance's count of tries afresh.
        m_inst[index].failures = 0;
        m_inst[index].gaveUp = false;
    }
    return LaunchLocked(index, ownerWnd, dataFolder, config);
}

bool CLumboxMgr::LaunchLocked(int index, uint32_t ownerWnd, const std::string& dataFolder,
                              const LUMBOX_CONFIG* config) {
    if (!ValidIndex(index)) return false;
    if (config && !WriteConfig(*config)) return false;
    if (m_programPath.empty()) {
        KYL_ERR("Lumbox%d: the live-view program \"%s\" was not found", index, m_options.program.c_str());
        if (config && config->configFolder) DeleteConfig(*config->configFolder, index);
        return false;
    }
    const uint32_t parent = m_windows ? m_windows->TitleWindowHandle(index) : 0;
    // An EXIT noted for an earlier process says nothing of the next (pids are reused).
    m_exitFrom[size_t(index)].store(0);
    KYL_LOG("%s", ChildCommandText(index, ownerWnd, parent, dataFolder).c_str());
    const pid_t pid = m_launcher.Launch(ChildArguments(index, ownerWnd, parent, dataFolder, m_programPath));
    if (pid <= 0) {
        if (config && config->configFolder) DeleteConfig(*config->configFolder, index);
        return false;
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        if (config && config->configFolder) DeleteConfig(*config->configFolder, index);
        return false;
    }
    CLumboxEx& inst = m_inst[index];
    inst.launchTick = kyl::GetTickCount();
    inst.ownerWnd = ownerWnd;
    inst.pid = pid;
    inst.wanted = true;
    inst.died = false;
    inst.wasReady = false;
    inst.unresponsive = false;
    inst.lumboxWnd = 0;  // the window of an earlier process is gone
    ++inst.launches;
    KYL_LOG("Lumbox%d started (pid %d)", index, int(pid));
    if (config && config->configFolder) m_configDir[index] = *config->configFolder;
    return true;
}

void CLumboxMgr::WatchDogTick() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (CLumboxEx& inst : m_inst) {
        ReapLocked(inst);
        // A child whose window vanished or that stopped answering is ended, so that it is
        // relaunched only once its process is gone.
        if (inst.pid > 0 && inst.lumboxWnd &&
            (inst.unresponsive || !kyl::IsCopyDataWindow(inst.lumboxWnd))) {
            KYL_LOG("Lumbox%d (pid %d) %s: ended", inst.index, int(inst.pid),
                    inst.unresponsive ? "does not answer" : "has no window");
            const pid_t pid = inst.pid;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            EndedLocked(inst, pid, false);
        }
        if (!inst.wanted || inst.pid > 0 || !inst.died) continue;
        if (inst.failures >= m_options.maxLaunchesWithoutReady) {
            // It never gets as far as READY: starting it for ever would only burn the machine.
            KYL_ERR("Lumbox%d: %d launches in a row without READY; not started again", inst.index,
                    inst.failures);
            inst.wanted = false;
            inst.gaveUp = true;
            continue;
        }
        // Unsigned difference: the tick count wraps.
        if (kyl::GetTickCount() - inst.launchTick <= RelaunchWaitMs(inst)) continue;
        // The files of the first launch are reused. The launch time changes only when a
        // process starts, so a failed start is tried again at the next tick, within the count.
        if (!LaunchLocked(inst.index, inst.ownerWnd, m_dataFolder, nullptr)) {
            ++inst.failures;
            KYL_ERR("Lumbox%d relaunch failed (%d in a row)", inst.index, inst.failures);
        }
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
    CLumboxEx& inst = m_inst[index];
    inst.lumboxWnd = childWnd;
    inst.ready = ready;
    inst.unresponsive = false;
    inst.wasReady = true;
    inst.failures = 0;
}

void CLumboxMgr::LumboxMgr_SetExit(int index) {
    if (!ValidIndex(index)) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ExitLocked(index);
}

void CLumboxMgr::ExitLocked(int index) {
    CLumboxEx& inst = m_inst[index];
    inst.lumboxWnd = 0;
    inst.ready = {};
    inst.wanted = false;
    inst.cameras.clear();
    m_configDir[index].clear();
}

void CLumboxMgr::NoteChannelRecord(const kyl::COPYDATARECORD& record) {
    if (record.dwData != kTag) return;
    const uint8_t* data = record.data.data();
    const size_t size = record.data.size();
    if (CheckIncoming(data, size) != Check::ok) return;
    const LUMBOX_MSG_HEADER h = *ReadHeader(data, size);
    // Only a pid is noted: whether it is the launched child is judged when it ends.
    if (h.type == LUMBOX_MSG_APP_EXIT) m_exitFrom[size_t(h.index)].store(record.peerPid);
}

void CLumboxMgr::NoteCameraLocked(CLumboxEx& inst, const LUMBOXLOG& log) {
    if (log.host == kyl::GUID{}) return;
    const SHOWNCAMERA cam{log.host, log.camera};
    if (log.code == 1) {
        if (inst.cameras.size() >= kMaxShownCameras) inst.cameras.erase(inst.cameras.begin());
        inst.cameras.push_back(cam);
    } else if (log.code == 2) {
        // One tile closed: the same camera may still show in another.
        const auto it = std::find(inst.cameras.begin(), inst.cameras.end(), cam);
        if (it != inst.cameras.end()) inst.cameras.erase(it);
    }
}

void CLumboxMgr::RestoreCamerasLocked(int index) {
    CLumboxEx& inst = m_inst[index];
    if (inst.cameras.empty()) return;
    // Given back once: the child's reports of what it opened fill the list again, so a camera
    // the child can no longer open (or that brought it down) is not given back for ever.
    const std::vector<SHOWNCAMERA> cameras = std::move(inst.cameras);
    inst.cameras.clear();
    KYL_LOG("Lumbox%d: %d camera(s) given back", index, int(cameras.size()));
    for (const SHOWNCAMERA& cam : cameras) {
        LUMBOXDROP drop;
        drop.x = kOffViewPoint;
        drop.y = kOffViewPoint;
        drop.owner = cam.host;
        drop.camera = cam.camera;
        if (!SendLocked(index, BuildDropObj(index, m_mainWnd, drop))) break;
    }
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
        const CLumboxEx& inst = m_inst[h.index];
        // The EXIT of a child that has already been reaped: its end was handled then.
        if (inst.pid <= 0 && record.peerPid == inst.lastPid && TypeClass(h.type) == 0) return 1;
        if (inst.pid <= 0 || record.peerPid != inst.pid) {
            KYL_ERR("Lumbox%d record from pid %d refused: not the launched child", h.index, record.peerPid);
            return 0;
        }
    }
    KYL_LOG("Recv MsgType 0x%08X from Lumbox%d", h.type, h.index);
    switch (TypeClass(h.type)) {
        case 0: LumboxMgr_SetExit(h.index); break;
        case 1: {
            LumboxMgr_SetReady(h.index, h.window, *ReadReady(data, size));
            LumboxMgr_SendOptions(h.index, DefaultOptionBlock());
            LUMBOXRECT area;
            {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                area = m_area[h.index];
            }
            LumboxMgr_MoveView(h.index, area);
            if (m_hooks.postUpdateHost) m_hooks.postUpdateHost(h.index);
            {
                // A relaunched child shows again what its predecessor showed.
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                RestoreCamerasLocked(h.index);
            }
            break;
        }
        case 9: {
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
            if (const auto log = ReadLog(data, size)) {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                NoteCameraLocked(m_inst[h.index], *log);
            }
            if (m_hooks.appendLog) m_hooks.appendLog(record.data);
            break;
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
