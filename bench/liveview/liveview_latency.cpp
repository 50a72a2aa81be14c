// Runs the live-view child on the current X display against the simulator's recorder video at
// a given size and rate, and prints: the frame rate the child shows, its CPU use, and the
// glass-to-glass latency (the time drawn into a frame by the simulator against the wall clock
// when a screenshot of the child's window shows that frame). The recorder speaks MJPEG over HTTP,
// or RTSP/H.264 with "rtsp" (over UDP with "rtsp-udp").
//   liveview_latency [width height fps seconds [mjpeg|rtsp|rtsp-udp]]
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <json/json.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "abi/lumbox/LumboxCommandLine.h"
#include "abi/lumbox/LumboxConfig.h"
#include "abi/lumbox/LumboxHostList.h"
#include "abi/lumbox/LumboxMsg.h"
#include "platform/CopyDataChannel.h"
#include "tests/support/ChildProcess.h"
#include "tools/kylweb-sim/Simulator.h"
#include "video/TimeBlocks.h"

namespace {

std::string Run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    std::istringstream rest(s.substr(close + 2));
    std::string f;
    unsigned long long ut = 0, st = 0;
    for (int i = 3; i <= 15 && rest >> f; ++i) {
        if (i == 14) ut = std::stoull(f);
        if (i == 15) st = std::stoull(f);
    }
    return double(ut + st) / double(::sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 1 ? std::atoi(argv[1]) : 1280;
    const int height = argc > 2 ? std::atoi(argv[2]) : 720;
    const int fps = argc > 3 ? std::atoi(argv[3]) : 10;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 20;
    const std::string protocol = argc > 5 ? argv[5] : "mjpeg";
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (xvfb-run)\n");
        return 2;
    }
    // The screenshots are taken in-process (one image request to the X server) so that their
    // moment is known to a few milliseconds.
    QGuiApplication app(argc, argv);
    char tmpl[] = "/tmp/kyl-lvbench-XXXXXX";
    const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
    ::setenv("KYLMA_IPC_DIR", (dir + "ipc").c_str(), 1);
    ::setenv("KYLMA_DEBUG", "1", 1);

    kylsim::Scenario sc;
    sc.videoPort = 0;
    sc.videoWidth = width;
    sc.videoHeight = height;
    sc.videoFps = fps;
    sc.server.logRates.fill(0);
    sc.server.rtspVideo = protocol != "mjpeg";
    kylsim::CSimulator sim(sc);
    if (!sim.Start()) return 1;
    Json::Value root;
    Json::Reader().parse(sim.DeviceListJson(0), root);
    const Json::Value& d = root["dvr"][0];
    lumbox::LUMBOXHOST host;
    host.guid = kyl::NewGuid();
    host.name = d["name"].asString();
    host.loginId = d["username"].asString();
    host.loginPassword = d["password"].asString();
    host.addresses = {d["address"].asString()};
    host.videoPort = uint32_t(d["port"].asInt());
    host.rtspPort = uint32_t(d["rtsp_port"].asInt());
    host.rtspCommand = d["rtsp_command"].asString();
    if (protocol == "rtsp-udp") {
        // The child's own configuration file names the transport.
        std::ofstream(lumbox::ConfigFilePath(dir, 0)) << "[Video]\nRtspTransport=udp\n";
    }
    for (const auto& c : d["camera"]) host.cameras.push_back(lumbox::LUMBOXCAMERA{c.asString()});
    lumbox::LumboxHostList_Save(dir + "LumboxHost.rec", {host});

    const uint32_t owner = 0x75000000u | (uint32_t(::getpid()) & 0xFFFFFF);
    std::mutex lock;
    uint32_t childWnd = 0;
    bool live = false;
    kyl::CCopyDataEndpoint endpoint;
    endpoint.Open(
        owner,
        [&](const kyl::COPYDATARECORD& r) -> int64_t {
            const auto h = lumbox::ReadHeader(r.data.data(), r.data.size());
            std::lock_guard<std::mutex> g(lock);
            if (h && h->type == lumbox::LUMBOX_MSG_APP_READY) childWnd = h->window;
            if (auto l = lumbox::ReadLog(r.data.data(), r.data.size()); l && l->code == 11) live = true;
            return 1;
        },
        [](uint32_t) -> int64_t { return -1; });
    CChildProcess child;
    if (!child.Start(lumbox::ChildArguments(0, owner, 0, dir, KYL_LUMBOX_EXE), dir + "lumbox.log")) return 1;
    auto waitFor = [&](const std::function<bool()>& pred) {
        for (int i = 0; i < 200 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return pred();
    };
    if (!waitFor([&] { std::lock_guard<std::mutex> g(lock); return childWnd != 0; })) return 1;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", childWnd);
    Run(std::string("xdotool windowsize ") + hex + " " + std::to_string(width) + " " + std::to_string(height));
    lumbox::LUMBOXDROP drop;
    drop.owner = host.guid;
    const auto rec = lumbox::BuildDropObj(0, owner, drop);
    kyl::SendCopyData(childWnd, owner, lumbox::kTag, rec.data(), uint32_t(rec.size()));
    if (!waitFor([&] { std::lock_guard<std::mutex> g(lock); return live; })) return 1;
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const double cpu0 = CpuSeconds(child.Pid());
    const auto wall0 = std::chrono::steady_clock::now();
    std::vector<double> lower, upper;
    const auto end = wall0 + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const uint32_t t0 = kylvideo::WallClockMs32();
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(childWnd);
        const uint32_t t1 = kylvideo::WallClockMs32();
        QImage img = shot.toImage().convertToFormat(QImage::Format_RGB888);
        std::this_thread::sleep_for(std::chrono::milliseconds(37));  // samples spread over the frame period
        if (img.width() != width || img.height() != height) continue;
        const auto tb = kylvideo::ReadTimeBlocks({img.bits(), width, height, int(img.bytesPerLine()), 3}, 0, 0,
                                                 width, height);
        if (!tb) continue;
        lower.push_back(double(int32_t(t0 - *tb)));
        upper.push_back(double(int32_t(t1 - *tb)));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = (CpuSeconds(child.Pid()) - cpu0) / wall * 100.0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string log = [&] {
        std::ifstream in(dir + "lumbox.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    std::string rate = "?";
    const std::regex rateLine(R"(([0-9.]+) frames/s shown)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), rateLine); it != std::sregex_iterator(); ++it)
        rate = (*it)[1].str();
    // The age of what is on screen includes how long a frame stays there (up to one period):
    // its 10th percentile is close to the latency of a frame when it appears.
    std::printf("%s %dx%d at %d frames/s: shown %s frames/s, child CPU %.1f%% of one core; age on screen "
                "median %.0f ms, 10th percentile %.0f ms (screenshot %.0f ms), %zu samples\n",
                protocol.c_str(), width, height, fps, rate.c_str(), cpu, Percentile(upper, 0.5), Percentile(upper, 0.1),
                Percentile(upper, 0.5) - Percentile(lower, 0.5), lower.size());
    const auto exitRec = lumbox::BuildExit(0, owner, {});
    kyl::SendCopyData(childWnd, owner, lumbox::kTag, exitRec.data(), uint32_t(exitRec.size()));
    child.Wait(5000);
    Run("rm -rf '" + dir + "'");
    return 0;
}
