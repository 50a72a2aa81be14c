#pragma once
// The live-view manager: the two live-view children, their launch with a command line and
// configuration file, their supervision by a watchdog, the records sent to them and the
// routing of the records they send. Plain C++: the title windows are reached through
// CLumboxMgrWindows, the main window through the hooks.
//
// Threads: the window thread calls everything here; the watchdog ("LumboxWatchDog") only
// checks and relaunches; MakeHostListFile runs on the device tree's "HostList" thread;
// NoteChannelRecord on the main window's "CopyData" thread.
// Relaunch: a child that was READY and ends without its EXIT record (killed, crashed, exit 0,
// its window gone, no answer) is started again once relaunchDelayMs have passed since its
// launch and, once READY, is given the cameras it showed. A child that sent EXIT is never
// started again. One that ends before READY is retried with back-off (see OPTIONS).
// Lock: m_lock (the instance lock) guards the instance records; it is held across a launch
// and across each send (a send waits at most the channel's time-out), and taken alone: the
// launcher thread it may wait for never takes it. The watchdog is stopped without it held.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "abi/lumbox/LumboxConfig.h"
#include "abi/lumbox/LumboxMsg.h"
#include "devicetree/HostListCallBack.h"
#include "liveview/LumboxLauncher.h"
#include "liveview/LumboxMgrWindows.h"
#include "liveview/LumboxWatchDog.h"
#include "platform/CopyDataChannel.h"

struct VIDEODEVICECOPY;

namespace lumbox {

// A camera a child reported open (log code 1) and has not reported closed (code 2).
struct SHOWNCAMERA {
    kyl::GUID host;
    int32_t camera = 0;
    bool operator==(const SHOWNCAMERA&) const = default;
};

// One instance as the manager holds it.
struct CLumboxEx {
    int32_t index = -1;
    uint32_t ownerWnd = 0;
    uint32_t lumboxWnd = 0;  // the child's window from its READY; 0 while not ready
    LUMBOXREADY ready;
    uint32_t launchTick = 0;
    // Supervision.
    pid_t pid = -1;             // the process launched for this index; -1 when none or reaped
    pid_t lastPid = -1;         // the process before, whose late EXIT is still taken
    bool wanted = false;        // launched and not reported its exit: relaunched when it ends
    bool died = false;          // ended without its exit record (or was ended by us)
    bool wasReady = false;      // the current (or last) process reported READY
    bool unresponsive = false;  // a record was not answered within the time-out
    bool gaveUp = false;        // too many launches without a READY: not started again
    int failures = 0;           // launches since the last READY that failed or ended before READY
    int launches = 0;
    // What the child shows, in the order it opened them, given back to a relaunched child.
    std::vector<SHOWNCAMERA> cameras;
};

class CLumboxMgr : public CLumboxWatchDog {
public:
    struct OPTIONS {
        std::string programFolder;       // searched first, then PATH
        std::string program = "lumbox";  // the child executable's name
        CLumboxLauncher::GroupFn jobGroup;
        CLumboxLauncher::JoinFn joinJob;
        uint32_t watchPeriodMs = 1000;
        uint32_t relaunchDelayMs = 5000;
        // A child that ends before READY is started again after relaunchDelayMs since its
        // launch, then twice as long each time; after this many launches in a row without a
        // READY (failed starts included) the instance is given up.
        int maxLaunchesWithoutReady = 5;
        int sendTimeoutMs = 1000;
    };
    // Hooks into the main window (window thread): tell instance `index` (-1 both) to read the
    // host list again, by a message the window posts to itself; take a log record.
    struct HOOKS {
        std::function<void(int index)> postUpdateHost;
        std::function<void(Record record)> appendLog;
    };

    explicit CLumboxMgr(OPTIONS options);
    ~CLumboxMgr() override;

    // Makes the title windows, starts the launcher and the watchdog, writes "LumboxUser.ini".
    bool LumboxMgr_Initialize(uint32_t mainWnd, CLumboxMgrWindows* windows, const std::string& dataFolder,
                              HOOKS hooks);
    // Stops the watchdog, ends every child still running (asked to exit first), destroys the
    // title windows. Tolerates an initialisation that never ran or stopped half way.
    void LumboxMgr_Uninitialize();
    bool LumboxMgr_Launch(uint32_t ownerWnd, const std::string& dataFolder, const LUMBOX_CONFIG* config, int index);
    void LumboxMgr_SetReady(int index, uint32_t childWnd, const LUMBOXREADY& ready);
    void LumboxMgr_SetExit(int index);
    void LumboxMgr_MoveView(int index, const LUMBOXRECT& rect);
    void LumboxMgr_SendRedraw(int index);
    void LumboxMgr_SendUpdateHost(int index);  // -1: both
    void LumboxMgr_SendOptions(int index, const OptionBlock& options);  // -1: both
    void LumboxMgr_SendExit(int index);
    bool LumboxMgr_DropObject(int index, const kyl::GUID& owner, int camera);
    void LumboxMgr_BroadcastDrop(int camera, int x, int y, const kyl::GUID& owner);
    // Any thread: writes "LumboxHost.rec" from the tree's video devices.
    bool LumboxMgr_MakeHostListFile(const std::vector<VIDEODEVICECOPY>& devices);

    // The close: the watchdog stops, each instance's "Lumbox-%d.ini" is deleted and every
    // ready child is asked to exit.
    void CloseInstances();
    // A record of the copy-data channel (tag "LMBX"), checked and handled (window thread, after
    // the sender's call has returned). Its result is what the sender would get.
    int64_t Lumbox_RecvMsg(const kyl::COPYDATARECORD& record);
    // The channel's thread ("CopyData"), before the record is queued to the window thread: an
    // EXIT is noted at once, so a child that leaves right after it is not taken for dead
    // while its record still waits in the window thread's queue. Takes no lock.
    void NoteChannelRecord(const kyl::COPYDATARECORD& record);
    // The tree's view command: one camera goes to the live views in turn (0, 1, 0, ...); two go
    // one to each and the turn starts over at 0. Returns how many were sent.
    int ViewCameras(const HOSTLISTVIEW& view);
    // Painting: each ready child redraws.
    void RedrawReadyViews();

    // For tests and the window side.
    CLumboxEx Instance(int index) const;
    bool IsReady(int index) const;
    const std::string& DataFolder() const { return m_dataFolder; }
    // The watchdog's work, callable from tests.
    void WatchOnce() { WatchDogTick(); }

protected:
    void WatchDogTick() override;

private:
    bool LaunchLocked(int index, uint32_t ownerWnd, const std::string& dataFolder, const LUMBOX_CONFIG* config);
    bool SendLocked(int index, const Record& record);
    void ReapLocked(CLumboxEx& inst);
    // The process of inst has ended (reaped): an exit it reported, or a death.
    void EndedLocked(CLumboxEx& inst, pid_t pid, bool clean);
    void ExitLocked(int index);
    uint32_t RelaunchWaitMs(const CLumboxEx& inst) const;
    void NoteCameraLocked(CLumboxEx& inst, const LUMBOXLOG& log);
    void RestoreCamerasLocked(int index);
    void EndChildren();

    const OPTIONS m_options;
    std::string m_programPath;
    uint32_t m_mainWnd = 0;              // window thread, written at initialisation
    CLumboxMgrWindows* m_windows = nullptr;
    std::string m_dataFolder;            // written at initialisation, read by any thread
    HOOKS m_hooks;
    CLumboxLauncher m_launcher;

    mutable std::recursive_mutex m_lock;     // the instance lock
    std::array<CLumboxEx, 2> m_inst;         // guarded by m_lock
    std::array<std::string, 2> m_configDir;  // guarded by m_lock
    std::array<LUMBOXRECT, 2> m_area;        // guarded by m_lock: where each view goes
    int m_nextView = 0;                      // window thread: the live view of the next single camera
    // Lock-free (the "CopyData" thread writes): the pid whose EXIT the channel saw last.
    std::array<std::atomic<pid_t>, 2> m_exitFrom{};
};

}  // namespace lumbox
