// The live-view manager with real child processes (a stand-in child speaking the records):
// launch, READY routing, sender checks, the watchdog's relaunch rules (after a death, an exit
// without its record, an exit record read late, deaths before READY), the cameras a relaunched
// child gets back, a hung child, and that no child outlives the manager.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "liveview/LumboxMgr.h"

using namespace lumbox;
using Clock = std::chrono::steady_clock;

namespace {

// Takes the place of the real title windows and keeps a record of every placement the manager asks
// for, so a test can check it afterwards. The lock covers the list, so a placement may come from a
// different thread than the one reading it.
class FakeWindows : public CLumboxMgrWindows {
public:
    bool CreateTitleWindows() override { return created = true; }
    void DestroyTitleWindows() override { created = false; }
    uint32_t TitleWindowHandle(int index) const override { return 0x7100 + uint32_t(index); }
    void PlaceView(int index, const LUMBOXRECT& rect, uint32_t childWnd) override {
        std::lock_guard<std::mutex> lock(m);
        placed.push_back({index, rect, childWnd});
    }
    LUMBOXRECT TitleScreenRect(int) const override { return {100, 200, 501, 400}; }
    void InvalidateTitle(int) override {}
    struct PLACE {
        int index;
        LUMBOXRECT rect;
        uint32_t child;
    };
    std::mutex m;
    std::vector<PLACE> placed;
    bool created = false;
};

// The main window's side: an endpoint whose records the test thread hands to the manager, as
// the window thread does once the channel has answered.
class MainWindow {
public:
    explicit MainWindow(uint32_t handle) : m_handle(handle) {
        m_endpoint.Open(
            handle,
            [this](const kyl::COPYDATARECORD& r) -> int64_t {
                // As the main window's channel thread does before it queues.
                if (CLumboxMgr* mgr = note.load()) mgr->NoteChannelRecord(r);
                std::lock_guard<std::mutex> lock(m_lock);
                m_records.push_back(r);
                m_cond.notify_all();
                return 1;
            },
            [](uint32_t tag) -> int64_t { return tag == kTag ? -1 : 0; });
    }
    // Runs records through the manager until pred holds or timeoutMs passes.
    bool PumpUntil(CLumboxMgr& mgr, const std::function<bool()>& pred, int timeoutMs = 10000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_cond.wait_until(lock, end, [this] { return !m_records.empty(); })) return pred();
            auto r = std::move(m_records.front());
            m_records.pop_front();
            lock.unlock();
            mgr.Lumbox_RecvMsg(r);
        }
        return true;
    }
    uint32_t Handle() const { return m_handle; }
    std::atomic<CLumboxMgr*> note{nullptr};

private:
    uint32_t m_handle;
    kyl::CCopyDataEndpoint m_endpoint;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<kyl::COPYDATARECORD> m_records;
};

// A file that cannot be opened gives an empty string, so a missing child log shows up as a count
// of 0.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Signal 0 delivers nothing and only asks whether the process exists. A dead child that has not
// been waited for still exists, so true means reaped as well as ended. A pid of 0 or less counts
// as gone and must not reach kill, where it would address a group of processes.
bool ProcessGone(pid_t pid) { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

// The drops the child with this pid received: "<x> <guid> <camera>" each.
std::vector<std::string> DropsOf(const std::string& log, pid_t pid) {
    std::vector<std::string> out;
    std::istringstream in(log);
    const std::string prefix = std::to_string(pid) + " 00090001 ";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

class LumboxMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A data folder with a space: it must reach the child whole.
        char tmpl[] = "/tmp/kyl-lumbox mgr-XXXXXX";
        m_dir = std::string(::mkdtemp(tmpl)) + "/";
        ::setenv("KYLMA_IPC_DIR", (m_dir + "ipc").c_str(), 1);
        m_main = std::make_unique<MainWindow>(0x72000000u | (uint32_t(::getpid()) & 0xFFFFFF));
        CLumboxMgr::OPTIONS o;
        o.watchPeriodMs = 50;
        o.relaunchDelayMs = 600;
        o.sendTimeoutMs = 300;
        Make(o);
    }
    void Make(CLumboxMgr::OPTIONS o) {
        m_main->note = nullptr;
        m_mgr.reset();
        o.programFolder = LUMBOX_FAKE_DIR;
        o.program = "lumbox_fake";
        m_mgr = std::make_unique<CLumboxMgr>(o);
        m_main->note = m_mgr.get();
        CLumboxMgr::HOOKS hooks;
        hooks.postUpdateHost = [this](int index) { m_updateHost.push_back(index); };
        hooks.appendLog = [this](Record r) { m_logs.push_back(std::move(r)); };
        ASSERT_TRUE(m_mgr->LumboxMgr_Initialize(m_main->Handle(), &m_windows, m_dir, hooks));
        m_mgr->LumboxMgr_MoveView(0, {10, 20, 330, 200});
    }
    void TearDown() override {
        m_main->note = nullptr;
        m_mgr.reset();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    bool LaunchReady(int index) {
        const LUMBOX_CONFIG c = BuildInstanceConfig(index, "/s/", m_dir);
        if (!m_mgr->LumboxMgr_Launch(m_main->Handle(), m_dir, &c, index)) return false;
        return m_main->PumpUntil(*m_mgr, [&] { return m_mgr->IsReady(index); });
    }
    std::string FakeLog(int index) { return ReadFile(m_dir + "fake-" + std::to_string(index) + ".log"); }
    void SetMode(int index, const std::string& mode) {
        const std::string path = m_dir + "fake-" + std::to_string(index) + ".mode";
        if (mode.empty())
            ::unlink(path.c_str());
        else
            std::ofstream(path) << mode << "\n";
    }

    std::string m_dir;
    FakeWindows m_windows;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<CLumboxMgr> m_mgr;
    std::vector<int> m_updateHost;
    std::vector<Record> m_logs;
};

}  // namespace

TEST_F(LumboxMgrTest, ReadyChildGetsOptionsItsViewAndTheHostListAndDropsAlternate) {
    ASSERT_TRUE(LaunchReady(0));
    ASSERT_TRUE(LaunchReady(1));
    EXPECT_TRUE(::access((m_dir + "Lumbox-0.ini").c_str(), F_OK) == 0);
    EXPECT_TRUE(::access((m_dir + "LumboxUser.ini").c_str(), F_OK) == 0);
    // One call for each child that became ready, in launch order.
    EXPECT_EQ(m_updateHost, (std::vector<int>{0, 1}));
    {
        std::lock_guard<std::mutex> lock(m_windows.m);
        ASSERT_FALSE(m_windows.placed.empty());
        // One matching placement anywhere in the list is enough, so others made before the child's
        // window was known do no harm.
        bool placed0 = false;
        for (const auto& p : m_windows.placed)
            placed0 |= p.index == 0 && p.child == m_mgr->Instance(0).lumboxWnd &&
                       p.rect == LUMBOXRECT{10, 20, 330, 200};
        EXPECT_TRUE(placed0);
    }
    // Three single cameras: 0, 1, 0; then a pair restarts the turn.
    HOSTLISTVIEW one;
    one.count = 1;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m_mgr->ViewCameras(one), 1);
    m_mgr->LumboxMgr_SendUpdateHost(-1);
    // The logs are read right after the sends without waiting, so the child must have written a
    // record down by the time the send returns.
    const std::string log0 = FakeLog(0), log1 = FakeLog(1);
    auto count = [](const std::string& text, const char* type) {
        size_t n = 0;
        // The search goes on one character after each hit; types appear in the log as eight hex
        // digits.
        for (size_t at = text.find(type); at != std::string::npos; at = text.find(type, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(log0, "00080002"), 1u);  // options after READY
    // Three views taken in turn: the first and third go to child 0, the second to child 1.
    EXPECT_EQ(count(log0, "00090001"), 2u);
    EXPECT_EQ(count(log1, "00090001"), 1u);
    // Index -1 addressed both children, one record each.
    EXPECT_EQ(count(log0, "00080001"), 1u);
    EXPECT_EQ(count(log1, "00080001"), 1u);
    // Out-of-range indexes change nothing.
    EXPECT_FALSE(m_mgr->LumboxMgr_Launch(m_main->Handle(), m_dir, nullptr, 2));
    EXPECT_FALSE(m_mgr->LumboxMgr_DropObject(2, {}, 0));
}

TEST_F(LumboxMgrTest, RecordsFromAnotherProcessOrIndexAreRefused) {
    ASSERT_TRUE(LaunchReady(0));
    const uint32_t wnd = m_mgr->Instance(0).lumboxWnd;
    kyl::COPYDATARECORD r;
    r.dwData = kTag;
    r.peerPid = ::getpid();  // not the child launched for index 0
    r.data = BuildExit(0, wnd, {});
    EXPECT_EQ(m_mgr->Lumbox_RecvMsg(r), 0);
    EXPECT_TRUE(m_mgr->IsReady(0));
    r.peerPid = m_mgr->Instance(0).pid;
    // The sender is now the right process for index 0, but the index in the record is checked
    // against the sender too.
    r.data = BuildExit(1, wnd, {});  // index 1 has no child: refused
    EXPECT_EQ(m_mgr->Lumbox_RecvMsg(r), 0);
    r.data = BuildLog(0, wnd, {1, kyl::NewGuid(), 0});
    // The header still states 356 bytes while only 300 are there.
    r.data.resize(300);
    EXPECT_EQ(m_mgr->Lumbox_RecvMsg(r), 0);
    EXPECT_TRUE(m_logs.empty());
    r.data = BuildLog(0, wnd, {1, kyl::NewGuid(), 0});
    // The same record at full length is accepted, which shows that its length alone caused the
    // refusal above.
    EXPECT_EQ(m_mgr->Lumbox_RecvMsg(r), 1);
    EXPECT_EQ(m_logs.size(), 1u);
    Record badVersion = BuildDropObj(0, wnd, {});
    // Byte 8 is the low byte of the version word. A wrong version is answered with -1, unlike the
    // 0 for the other refusals.
    badVersion[8] = 2;
    r.data = badVersion;
    EXPECT_EQ(m_mgr->Lumbox_RecvMsg(r), -1);
}

TEST_F(LumboxMgrTest, KilledChildIsRelaunchedWithItsCamerasAndOneThatSentExitIsNot) {
    ASSERT_TRUE(LaunchReady(0));
    ASSERT_TRUE(LaunchReady(1));
    const pid_t first = m_mgr->Instance(0).pid;
    const uint32_t launchedTick = m_mgr->Instance(0).launchTick;
    // Three cameras open in view 0 (the child reports each), then it closes the last one.
    const kyl::GUID a = kyl::NewGuid(), b = kyl::NewGuid();
    ASSERT_TRUE(m_mgr->LumboxMgr_DropObject(0, a, 3));
    ASSERT_TRUE(m_mgr->LumboxMgr_DropObject(0, b, 5));
    ASSERT_TRUE(m_mgr->LumboxMgr_DropObject(0, a, 7));
    ASSERT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->Instance(0).cameras.size() == 3; }));
    kyl::COPYDATARECORD closed;
    closed.dwData = kTag;
    closed.peerPid = first;
    closed.data = BuildLog(0, m_mgr->Instance(0).lumboxWnd, {2, a, 7});
    EXPECT_EQ(m_mgr->Lumbox_RecvMsg(closed), 1);
    EXPECT_EQ(m_mgr->Instance(0).cameras, (std::vector<SHOWNCAMERA>{{a, 3}, {b, 5}}));

    ::kill(first, SIGKILL);
    // The watchdog runs on its own; the new process is only started once the delay has passed.
    ASSERT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->Instance(0).launches == 2; }, 10000));
    EXPECT_GT(m_mgr->Instance(0).launchTick - launchedTick, 600u);
    const pid_t second = m_mgr->Instance(0).pid;
    EXPECT_NE(second, first);
    EXPECT_TRUE(ProcessGone(first));
    ASSERT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->IsReady(0); }));
    // Given back in the order they were opened, off every tile so none replaces another; the
    // child's reports of them fill the list again.
    ASSERT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->Instance(0).cameras.size() == 2; }));
    const std::string off = std::to_string(-0x10000000) + " ";
    EXPECT_EQ(DropsOf(FakeLog(0), second), (std::vector<std::string>{off + kyl::GuidToString(a) + " 3",
                                                                      off + kyl::GuidToString(b) + " 5"}));
    EXPECT_EQ(m_mgr->Instance(0).cameras, (std::vector<SHOWNCAMERA>{{a, 3}, {b, 5}}));

    // Instance 1 says it exits and ends at once, while its EXIT still waits to be read: it is
    // never started again.
    m_mgr->LumboxMgr_SendExit(1);
    const pid_t leaving = m_mgr->Instance(1).pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_TRUE(ProcessGone(leaving));
    ASSERT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return !m_mgr->IsReady(1); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(m_mgr->Instance(1).launches, 1);
    EXPECT_EQ(m_mgr->Instance(1).pid, -1);  // reaped
    EXPECT_FALSE(m_mgr->Instance(1).died);
}

TEST_F(LumboxMgrTest, CrashTwoSecondsAfterLaunchIsRelaunchedAtTheFirstTickAfterFiveSeconds) {
    Make({});  // the program's own period and delay
    const auto launched = Clock::now();
    ASSERT_TRUE(LaunchReady(0));
    const uint32_t launchTick = m_mgr->Instance(0).launchTick;
    std::this_thread::sleep_until(launched + std::chrono::seconds(2));
    ::kill(m_mgr->Instance(0).pid, SIGKILL);
    ASSERT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->Instance(0).launches == 2; }, 15000));
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - launched).count();
    const uint32_t ticks = m_mgr->Instance(0).launchTick - launchTick;
    EXPECT_GT(ticks, 5000u);
    EXPECT_LT(ticks, 8500u);  // one watchdog period late at most, with room for a busy machine
    EXPECT_GE(after, 5000);
    EXPECT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->IsReady(0); }));
}

TEST_F(LumboxMgrTest, ChildThatEndsCleanlyWithoutItsExitRecordIsRelaunched) {
    SetMode(0, "quitonredraw");
    ASSERT_TRUE(LaunchReady(0));
    SetMode(0, "");
    const pid_t first = m_mgr->Instance(0).pid;
    m_mgr->LumboxMgr_SendRedraw(0);  // the child ends with status 0
    ASSERT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->Instance(0).launches == 2; }, 10000));
    EXPECT_NE(m_mgr->Instance(0).pid, first);
    EXPECT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->IsReady(0); }));
}

TEST_F(LumboxMgrTest, ChildThatDiesBeforeReadyIsRetriedWithBackOffThenGivenUp) {
    CLumboxMgr::OPTIONS o;
    o.watchPeriodMs = 50;
    o.relaunchDelayMs = 600;
    o.maxLaunchesWithoutReady = 4;
    Make(o);
    SetMode(1, "die");
    const LUMBOX_CONFIG c = BuildInstanceConfig(1, "/s/", m_dir);
    ASSERT_TRUE(m_mgr->LumboxMgr_Launch(m_main->Handle(), m_dir, &c, 1));
    std::vector<uint32_t> ticks{m_mgr->Instance(1).launchTick};
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!m_mgr->Instance(1).gaveUp && Clock::now() < end) {
        const CLumboxEx inst = m_mgr->Instance(1);
        if (inst.launches > int(ticks.size())) ticks.push_back(inst.launchTick);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_mgr->Instance(1).gaveUp);
    ASSERT_EQ(ticks.size(), 4u);
    // 600 ms after the first launch, then 1200, then 2400.
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i] - ticks[i - 1], 600u << (i - 1)) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_mgr->Instance(1).launches, 4);
    EXPECT_FALSE(m_mgr->Instance(1).wanted);
    EXPECT_EQ(m_mgr->Instance(1).pid, -1);
}

TEST_F(LumboxMgrTest, StoppedChildCostsOneTimeOutAndIsReplaced) {
    ASSERT_TRUE(LaunchReady(0));
    const pid_t stopped = m_mgr->Instance(0).pid;
    ::kill(stopped, SIGSTOP);
    auto start = Clock::now();
    m_mgr->LumboxMgr_SendRedraw(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
    start = Clock::now();
    m_mgr->LumboxMgr_SendRedraw(0);  // no second wait on the same child
    // Well below the 300 ms send timeout, so the second send cannot have waited for an answer.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    // A stopped process is still alive, so the watchdog has to act on the missing answer rather
    // than on an exit.
    ASSERT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->Instance(0).launches == 2; }, 10000));
    EXPECT_TRUE(ProcessGone(stopped));
    EXPECT_TRUE(m_main->PumpUntil(*m_mgr, [&] { return m_mgr->IsReady(0); }));
}

TEST_F(LumboxMgrTest, NoChildOutlivesTheManagerAndCloseRemovesTheConfigFiles) {
    ASSERT_TRUE(LaunchReady(0));
    ::setenv("LUMBOX_FAKE", "noready", 1);
    const LUMBOX_CONFIG c = BuildInstanceConfig(1, "/s/", m_dir);
    // The result is kept and asserted only after the variable is cleared, because a failing ASSERT
    // leaves the test at once and would pass the setting on to later tests.
    const bool launched = m_mgr->LumboxMgr_Launch(m_main->Handle(), m_dir, &c, 1);
    ::unsetenv("LUMBOX_FAKE");
    ASSERT_TRUE(launched);
    // The pids are copied before the teardown. An instance whose child was reaped holds -1, which
    // ProcessGone would accept without checking anything.
    const pid_t a = m_mgr->Instance(0).pid, b = m_mgr->Instance(1).pid;
    m_mgr->CloseInstances();
    EXPECT_NE(::access((m_dir + "Lumbox-0.ini").c_str(), F_OK), 0);
    EXPECT_NE(::access((m_dir + "Lumbox-1.ini").c_str(), F_OK), 0);
    m_mgr->LumboxMgr_Uninitialize();
    EXPECT_TRUE(ProcessGone(a));
    EXPECT_TRUE(ProcessGone(b));  // never ready, never asked: ended all the same
    m_mgr->LumboxMgr_Uninitialize();  // a second teardown is harmless
}
