// The live-view child program (off screen) driven by the manager, playing the simulator's
// recorder video from a data folder whose path has a space: a dropped camera is played and
// reports play, connect and live; a stopped stream reports its loss and comes back; a killed
// child is started again and plays the camera again; EXIT is answered with APP_EXIT and a
// clean end. An RTSP/H.264 camera plays over UDP when the settings file says so, and is lost
// and found again the same way.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <mutex>
#include <thread>

#include "devicetree/HostTreeModel.h"
#include "liveview/LumboxMgr.h"
#include "tools/kylweb-sim/RtspServer.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"

using namespace lumbox;
using Clock = std::chrono::steady_clock;

namespace {

// The manager needs window callbacks at initialization; these make creation succeed, draw nothing
// and return fixed values, so the test runs without a desktop.
class NoWindows : public CLumboxMgrWindows {
public:
    bool CreateTitleWindows() override { return true; }
    void DestroyTitleWindows() override {}
    uint32_t TitleWindowHandle(int) const override { return 0; }
    void PlaceView(int, const LUMBOXRECT&, uint32_t) override {}
    LUMBOXRECT TitleScreenRect(int) const override { return {0, 0, 320, 240}; }
    void InvalidateTitle(int) override {}
};

class LumboxChildTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A data folder with a space: the child must read it whole from its command line.
        char tmpl[] = "/tmp/kyl-lumbox child-XXXXXX";
        m_dir = std::string(::mkdtemp(tmpl)) + "/";
        ::setenv("KYLMA_IPC_DIR", (m_dir + "ipc").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        ::chmod(m_dir.c_str(), 0700);
        kylsim::Scenario sc;
        sc.videoPort = 0;
        sc.server.logRates.fill(0);
        m_sim = std::make_unique<kylsim::CSimulator>(sc);
        ASSERT_TRUE(m_sim->Start());
        m_mainWnd = 0x73000000u | (uint32_t(::getpid()) & 0xFFFFFF);
        m_endpoint.Open(
            m_mainWnd,
            [this](const kyl::COPYDATARECORD& r) -> int64_t {
                if (CLumboxMgr* mgr = m_note.load()) mgr->NoteChannelRecord(r);
                std::lock_guard<std::mutex> lock(m_lock);
                m_records.push_back(r);
                m_cond.notify_all();
                return 1;
            },
            [](uint32_t) -> int64_t { return -1; });
        CLumboxMgr::OPTIONS o;
        o.programFolder = LUMBOX_CHILD_DIR;
        m_mgr = std::make_unique<CLumboxMgr>(o);
        m_note = m_mgr.get();
        CLumboxMgr::HOOKS hooks;
        hooks.appendLog = [this](Record r) {
            if (auto log = ReadLog(r.data(), r.size())) m_codes.push_back(log->code);
        };
        ASSERT_TRUE(m_mgr->LumboxMgr_Initialize(m_mainWnd, &m_windows, m_dir, hooks));
        m_dvr = FirstDvr();
    }
    // The first recorder of the simulator as the device tree holds it.
    VIDEODEVICECOPY FirstDvr() const {
        Json::Value root;
        Json::Reader().parse(m_sim->DeviceListJson(0), root);
        const Json::Value& d = root["dvr"][0];
        VIDEODEVICECOPY dvr;
        dvr.guid = kyl::NewGuid();
        dvr.kind = 0;
        dvr.name = d["name"].asString();
        dvr.address = d["address"].asString();
        dvr.user = d["username"].asString();
        dvr.password = d["password"].asString();
        dvr.ports[0] = uint16_t(d["port"].asInt());
        dvr.rtspPort = uint16_t(d["rtsp_port"].asInt());
        dvr.rtspCommand = d["rtsp_command"].asString();
        for (const auto& c : d["camera"]) dvr.cameras.push_back({dvr.guid, int(dvr.cameras.size()), c.asString(), ""});
        return dvr;
    }
    void TearDown() override {
        m_note = nullptr;
        m_mgr.reset();
        m_endpoint.Close();
        m_sim.reset();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    bool Pump(const std::function<bool()>& pred, int timeoutMs = 15000) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_cond.wait_until(lock, end, [this] { return !m_records.empty(); })) return pred();
            auto r = std::move(m_records.front());
            m_records.pop_front();
            lock.unlock();
            m_mgr->Lumbox_RecvMsg(r);
        }
        return true;
    }
    bool Saw(int code, size_t from = 0) const {
        for (size_t i = from; i < m_codes.size(); ++i)
            if (m_codes[i] == code) return true;
        return false;
    }

    std::string m_dir;
    std::unique_ptr<kylsim::CSimulator> m_sim;
    uint32_t m_mainWnd = 0;
    kyl::CCopyDataEndpoint m_endpoint;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<kyl::COPYDATARECORD> m_records;
    NoWindows m_windows;
    std::unique_ptr<CLumboxMgr> m_mgr;
    std::atomic<CLumboxMgr*> m_note{nullptr};
    std::vector<int> m_codes;
    VIDEODEVICECOPY m_dvr;
};

}  // namespace

TEST_F(LumboxChildTest, PlaysADroppedCameraReportsLossAndRecoveryAndLeavesOnExit) {
    const LUMBOX_CONFIG config = BuildInstanceConfig(0, "/s/", m_dir);
    ASSERT_TRUE(m_mgr->LumboxMgr_Launch(m_mainWnd, m_dir, &config, 0));
    ASSERT_TRUE(Pump([&] { return m_mgr->IsReady(0); }));
    // The host list is written after the child started: it reads it when told.
    ASSERT_TRUE(m_mgr->LumboxMgr_MakeHostListFile({m_dvr}));
    m_mgr->LumboxMgr_SendUpdateHost(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(m_mgr->LumboxMgr_DropObject(0, m_dvr.guid, 1));
    ASSERT_TRUE(Pump([&] { return Saw(11); })) << "no live report";
    EXPECT_TRUE(Saw(1));
    EXPECT_TRUE(Saw(5));

    const size_t mark = m_codes.size();
    m_sim->Video()->SetFault(1, kylsim::VideoFault::stop);
    ASSERT_TRUE(Pump([&] { return Saw(6, mark) && Saw(12, mark); })) << "no loss report";
    m_sim->Video()->SetFault(1, kylsim::VideoFault::none);
    const size_t back = m_codes.size();
    ASSERT_TRUE(Pump([&] { return Saw(11, back); }, 20000)) << "not reconnected";

    // Killed: started again about 5 s after its launch, and plays the same camera again.
    const pid_t killed = m_mgr->Instance(0).pid;
    ::kill(killed, SIGKILL);
    const size_t relaunch = m_codes.size();
    ASSERT_TRUE(Pump([&] { return m_mgr->Instance(0).launches == 2 && m_mgr->IsReady(0); }, 15000));
    ASSERT_TRUE(Pump([&] { return Saw(1, relaunch) && Saw(11, relaunch); }, 20000)) << "camera not given back";
    EXPECT_EQ(m_mgr->Instance(0).cameras, (std::vector<SHOWNCAMERA>{{m_dvr.guid, 1}}));

    const pid_t pid = m_mgr->Instance(0).pid;
    m_mgr->LumboxMgr_SendExit(0);
    ASSERT_TRUE(Pump([&] { return !m_mgr->IsReady(0); }));
    // Reaped with status 0 by the watchdog: it is not started again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_mgr->Instance(0).launches, 2);
    EXPECT_FALSE(m_mgr->Instance(0).died);
    EXPECT_TRUE(::kill(pid, 0) != 0);
}

namespace {

// The UDP sockets a process holds (their local ports), from its descriptors and the kernel's table.
std::vector<int> UdpPortsOf(pid_t pid) {
    std::set<std::string> inodes;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd/";
    if (DIR* d = ::opendir(fdDir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            char target[128] = {};
            if (::readlink((fdDir + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
                std::strncmp(target, "socket:[", 8) == 0)
                inodes.insert(std::string(target + 8, std::strlen(target) - 9));
        }
        ::closedir(d);
    }
    std::vector<int> ports;
    std::ifstream udp("/proc/net/udp");
    std::string line;
    std::getline(udp, line);  // the header
    while (std::getline(udp, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, st, queues, timer, retr, uid, timeout, inode;
        in >> slot >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
        if (inodes.count(inode)) ports.push_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    }
    return ports;
}

}  // namespace

TEST_F(LumboxChildTest, PlaysAnRtspCameraLosesItWhenStoppedAndRecovers) {
    if (!kylsim::CRtspServer::Available()) GTEST_SKIP() << "built without the RTSP server library";
    // Over UDP, as the program's settings file asks: the child holds the stream's UDP sockets.
    std::ofstream(m_dir + "KylMgrAssistant.ini") << "[Video]\nRtspTransport=udp\n";
    m_sim.reset();
    kylsim::Scenario sc;
    sc.videoPort = 0;
    sc.server.logRates.fill(0);
    sc.server.rtspVideo = true;
    m_sim = std::make_unique<kylsim::CSimulator>(sc);
    ASSERT_TRUE(m_sim->Start());
    m_dvr = FirstDvr();
    ASSERT_GT(m_dvr.rtspPort, 0);

    const LUMBOX_CONFIG config = BuildInstanceConfig(0, "/s/", m_dir);
    ASSERT_TRUE(m_mgr->LumboxMgr_Launch(m_mainWnd, m_dir, &config, 0));
    ASSERT_TRUE(Pump([&] { return m_mgr->IsReady(0); }));
    ASSERT_TRUE(m_mgr->LumboxMgr_MakeHostListFile({m_dvr}));
    m_mgr->LumboxMgr_SendUpdateHost(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(m_mgr->LumboxMgr_DropObject(0, m_dvr.guid, 1));
    ASSERT_TRUE(Pump([&] { return Saw(11); })) << "no live report";
    EXPECT_GE(m_sim->Rtsp()->Feeds(), 1);
    EXPECT_GE(UdpPortsOf(m_mgr->Instance(0).pid).size(), 2u);  // RTP and RTCP

    const size_t mark = m_codes.size();
    m_sim->Rtsp()->SetFault(1, kylsim::VideoFault::stop);
    ASSERT_TRUE(Pump([&] { return Saw(6, mark) && Saw(12, mark); })) << "no loss report";
    m_sim->Rtsp()->SetFault(1, kylsim::VideoFault::none);
    const size_t back = m_codes.size();
    ASSERT_TRUE(Pump([&] { return Saw(11, back); }, 20000)) << "not reconnected";
    m_mgr->LumboxMgr_SendExit(0);
    ASSERT_TRUE(Pump([&] { return !m_mgr->IsReady(0); }));
}
