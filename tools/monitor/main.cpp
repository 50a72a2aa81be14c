// kylmgr-monitor: runs the host sessions of one data folder's host list without any window
// and prints one JSON line per event on standard output. See README.md for the line format.
#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "alarms/AlarmSettings.h"
#include "images/ImageFolders.h"
#include "metrics/MetricsListen.h"
#include "metrics/MetricsRegistry.h"
#include "metrics/MetricsServer.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttSettings.h"
#include "platform/Allocator.h"
#include "platform/DebugLog.h"
#include "platform/SysInfo.h"
#include "session/HostListFile.h"
#include "session/SessionControl.h"
#include "tools/monitor/JsonLine.h"
#include "tools/monitor/MonitorOutput.h"
#include "tools/monitor/MonitorReceiver.h"
#include "tools/monitor/MonitorReport.h"

namespace {

constexpr const char* kUsage =
    "usage: kylmgr-monitor --data DIR --instance NAME [--photos DIR] [--stop-threads N] [--trace]\n"
    "                      [--memory-every S] [--metrics ADDRESS:PORT [--metrics-allow-remote]]\n"
    "       kylmgr-monitor --alarm-report --data DIR [--json]\n"
    "  --data DIR        data folder holding KylMgrAssistant.rec and Monitor-NAME.ini\n"
    "  --instance NAME   instance whose monitor state file names the hosts to watch\n"
    "  --photos DIR      folder for user photos and snapshots (default DIR/Photo/)\n"
    "  --stop-threads N  cap on the threads that stop sessions at exit (default: one per session)\n"
    "  --trace           log lines carry the stamps of each reply's way through the client\n"
    "  --memory-every S  a memory line every S seconds (1 to 3600): what the allocator holds\n"
    "  --metrics ADDRESS:PORT  serve Prometheus metrics at GET /metrics (127.0.0.1:9464;\n"
    "                    a loopback address unless --metrics-allow-remote is given)\n"
    "  --alarm-report    print the last shift's and the last 30 days' alarm figures of the\n"
    "                    data folder's log store and exit (--json: as one JSON object)\n"
    "Events go to standard output as JSON lines, each alarm transition among them; with a\n"
    "[Mqtt] section in DIR/KylMgrAssistant.ini the transitions also go to that MQTT broker.\n"
    "Debug lines go to standard error (KYLMA_DEBUG=0 silences them). SIGHUP reloads the\n"
    "host list; SIGINT or SIGTERM logs every session out and exits.\n";

struct Options {
    std::string dataFolder;
    std::string instance;
    std::string photoFolder;
    int stopThreads = CHostSessionMap::kDefaultStopParallel;
    bool trace = false;
    int memoryEverySec = 0;     // 0: no memory lines
    std::string metricsListen;  // empty: no metrics server
    bool metricsAllowRemote = false;
    bool alarmReport = false;  // print the alarm report and exit
    bool json = false;         // the report as JSON
};

// An empty name stays empty instead of becoming the root folder.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool IsDirectory(const std::string& path) {
    // stat() follows symbolic links, so a link to a folder counts as one; a failed call, as for a
    // missing path, gives false.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// 0 parsed, 1 --help, 2 usage error (message printed).
int ParseArgs(int argc, char** argv, Options& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return 1;
        auto value = [&](std::string& dest) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kylmgr-monitor: %s needs a value\n", arg.c_str());
                return false;
            }
            dest = argv[++i];
            return true;
        };
        // A whole number from lo to hi; the message names the range in the option's unit.
        auto number = [&](int& dest, long lo, long hi, const char* unit) {
            std::string text;
            if (!value(text)) return false;
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || !end || *end || n < lo || n > hi) {
                std::fprintf(stderr, "kylmgr-monitor: %s takes %ld to %ld%s\n", arg.c_str(), lo, hi, unit);
                return false;
            }
            dest = static_cast<int>(n);
            return true;
        };
        if (arg == "--data") {
            if (!value(out.dataFolder)) return 2;
        } else if (arg == "--instance") {
            if (!value(out.instance)) return 2;
        } else if (arg == "--photos") {
            if (!value(out.photoFolder)) return 2;
        } else if (arg == "--metrics") {
            if (!value(out.metricsListen)) return 2;
        } else if (arg == "--metrics-allow-remote") {
            out.metricsAllowRemote = true;
        } else if (arg == "--alarm-report") {
            out.alarmReport = true;
        } else if (arg == "--json") {
            out.json = true;
        } else if (arg == "--trace") {
            out.trace = true;
        } else if (arg == "--stop-threads") {
            if (!number(out.stopThreads, 1, 256, "")) return 2;
        } else if (arg == "--memory-every") {
            if (!number(out.memoryEverySec, 1, 3600, " seconds")) return 2;
        } else {
            std::fprintf(stderr, "kylmgr-monitor: unknown argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    if (out.json && !out.alarmReport) {
        std::fprintf(stderr, "kylmgr-monitor: --json needs --alarm-report\n");
        return 2;
    }
    if (out.alarmReport) {
        // The report reads the store and nothing else: no instance, no session.
        if (out.dataFolder.empty()) {
            std::fprintf(stderr, "kylmgr-monitor: --alarm-report needs --data\n");
            return 2;
        }
        return 0;
    }
    if (out.dataFolder.empty() || out.instance.empty()) {
        std::fprintf(stderr, "kylmgr-monitor: --data and --instance are required\n");
        return 2;
    }
    if (out.instance.find('/') != std::string::npos) {
        std::fprintf(stderr, "kylmgr-monitor: the instance name must not contain '/'\n");
        return 2;
    }
    if (out.metricsAllowRemote && out.metricsListen.empty()) {
        std::fprintf(stderr, "kylmgr-monitor: --metrics-allow-remote needs --metrics\n");
        return 2;
    }
    return 0;
}

// Results of the session-control thread, handed to the main loop through an eventfd so the
// loop waits on signals and results alike and never on the network.
class ResultQueue {
public:
    ResultQueue() : m_fd(eventfd(0, EFD_CLOEXEC)) {}
    ~ResultQueue() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Fd() const { return m_fd; }
    void Push(const CSessionControl::RESULT& r) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_results.push_back(r);
        }
        // Raised after the result is queued, so a woken reader finds it there. Several pushes
        // before a read add up in the counter and may cause a single wake-up, which is enough
        // because Take() removes all results.
        const uint64_t one = 1;
        if (::write(m_fd, &one, sizeof one) < 0) {
            // The counter cannot overflow here; a failed write only delays the wake-up.
        }
    }
    // Call it when poll() reports the descriptor readable: it is opened without EFD_NONBLOCK, so
    // reading a zero counter would block the main loop.
    std::deque<CSessionControl::RESULT> Take() {
        uint64_t count = 0;
        // The counter is cleared before the queue is emptied. A result pushed between the two
        // steps is taken now and merely causes one more pass with an empty queue; in the other
        // order its wake-up could be cleared while it stays queued.
        if (::read(m_fd, &count, sizeof count) < 0) {
            // Nothing to read is no error: the results below are what counts.
        }
        std::lock_guard<std::mutex> lock(m_lock);
        std::deque<CSessionControl::RESULT> out;
        out.swap(m_results);
        return out;
    }

private:
    int m_fd;
    std::mutex m_lock;                              // taken alone
    std::deque<CSessionControl::RESULT> m_results;  // guarded by m_lock
};

void MemoryLine(CMonitorOutput& output) {
    kyl::ALLOCATORFIGURES figures;
    // When the figures cannot be read, no line is written rather than one with zeros.
    if (!kyl::ReadAllocatorFigures(figures)) return;
    CJsonLine line("memory");
    line.AddInt("recv_ms", kyl::GetWallClockMs())
        .AddText("allocator", kyl::AllocatorName())
        .AddInt("allocated", static_cast<int64_t>(figures.allocated))
        .AddInt("active", static_cast<int64_t>(figures.active))
        .AddInt("resident", static_cast<int64_t>(figures.resident));
    output.WriteLine(line.Finish());
}

void ErrorLine(CMonitorOutput& output, const std::string& message) {
    CJsonLine line("error");
    line.AddInt("recv_ms", kyl::GetWallClockMs()).AddText("message", message);
    output.WriteLine(line.Finish());
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    switch (ParseArgs(argc, argv, opt)) {
        case 0: break;
        case 1: std::fputs(kUsage, stdout); return 0;
        default: std::fputs(kUsage, stderr); return 2;
    }

    // Checked before anything starts: metrics that would reach other machines are refused
    // unless asked for in so many words.
    METRICSLISTEN metricsListen;
    if (!opt.metricsListen.empty()) {
        std::string error;
        if (!ParseMetricsListen(opt.metricsListen, opt.metricsAllowRemote, metricsListen, error)) {
            const bool remote = error.find("loopback") != std::string::npos;
            std::fprintf(stderr, "kylmgr-monitor: --metrics: %s%s\n", error.c_str(),
                         remote ? " (add --metrics-allow-remote)" : "");
            return 2;
        }
    }

    opt.dataFolder = WithSlash(opt.dataFolder);
    if (!IsDirectory(opt.dataFolder)) {
        std::fprintf(stderr, "kylmgr-monitor: data folder %s does not exist\n", opt.dataFolder.c_str());
        return 1;
    }
    if (opt.alarmReport) {
        std::string report, error;
        if (!MonitorAlarmReport(opt.dataFolder, opt.json, kyl::GetWallClockMs(), report, error)) {
            std::fprintf(stderr, "kylmgr-monitor: %s\n", error.c_str());
            return 1;
        }
        std::fwrite(report.data(), 1, report.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const std::string hostListPath = opt.dataFolder + kHostListFileName;
    if (!IsRegularFile(hostListPath)) {
        std::fprintf(
            stderr,
            "kylmgr-monitor: host list file %s not found (write it with kylma-caller write-hostlist)\n",
            hostListPath.c_str());
        return 1;
    }
    HOSTLISTLOADOPTIONS loadOptions;
    const bool keyOk = HostListLoadOptions_Init(loadOptions, opt.dataFolder, opt.instance);
    if (!IsRegularFile(loadOptions.monitorStatePath)) {
        std::fprintf(
            stderr,
            "kylmgr-monitor: monitor state file %s not found (write it with kylma-caller write-monitor)\n",
            loadOptions.monitorStatePath.c_str());
        return 1;
    }
    if (!keyOk) {
        std::fprintf(stderr, "kylmgr-monitor: the [HostList] key setting in %s%s is malformed\n",
                     opt.dataFolder.c_str(), kSettingsFileName);
        return 1;
    }

    // Every thread inherits this mask, so the signals reach only the descriptor below and
    // all work happens here, never inside a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        std::fprintf(stderr, "kylmgr-monitor: cannot block signals\n");
        return 1;
    }
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::fprintf(stderr, "kylmgr-monitor: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    // Past a file size limit a write fails with EFBIG, reported, rather than ending the monitor.
    signal(SIGXFSZ, SIG_IGN);

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "kylmgr-monitor: libcurl failed to initialise\n");
        return 1;
    }

    const std::string photoRoot =
        WithSlash(opt.photoFolder.empty() ? opt.dataFolder + "Photo/" : opt.photoFolder);
    for (const std::string& dir : {photoRoot, photoRoot + "User/", photoRoot + "Snapshot/"})
        kyl::CreateDirectoryOneLevel(dir);
    SetImageBaseFolders(photoRoot + "User/", photoRoot + "Snapshot/");

    // Alarm transitions go to the site's broker when the settings name one; started after the
    // signal mask so its thread inherits it.
    const std::string settingsPath = opt.dataFolder + kSettingsFileName;
    const kylalarm::ALARMSETTINGS alarmSettings = kylalarm::ReadAlarmSettings(settingsPath);
    std::unique_ptr<kylmqtt::CMqttPublisher> publisher;
    {
        kylmqtt::MQTTSETTINGS mqtt;
        std::string note;
        if (!kylmqtt::ReadMqttSettings(settingsPath, opt.instance, mqtt, note)) {
            std::fprintf(stderr, "kylmgr-monitor: [Mqtt] in %s: %s\n", settingsPath.c_str(), note.c_str());
            return 1;
        }
        if (!note.empty()) KYL_LOG("Monitor MQTT settings: %s", note.c_str());
        if (mqtt.enabled) {
            publisher = std::make_unique<kylmqtt::CMqttPublisher>(
                mqtt, kylmqtt::OutboxPathFor(opt.dataFolder, "monitor-" + opt.instance));
            std::string error;
            if (!publisher->Start(error)) {
                std::fprintf(stderr, "kylmgr-monitor: the MQTT publisher did not start: %s\n", error.c_str());
                return 1;
            }
        }
    }

    CMonitorOutput output(STDOUT_FILENO);
    int64_t alarmSeq = 0;  // the alarm lines' own count; the sink runs under the alarms' lock
    CMonitorAlarms alarms(alarmSettings, [&](const kylmqtt::ALARMTRANSITION& t) {
        // Into the outbox first: once there it survives the monitor and a broker that is away.
        if (publisher) publisher->Publish(t);
        output.WriteLine(AlarmEventLine(t, ++alarmSeq, kyl::GetWallClockMs()));
    });
    // What was raised when the monitor last stopped, so the broker's retained states of what
    // cleared meanwhile are cleared too.
    if (publisher) {
        std::string name = opt.instance;  // a '/' in the name must not put the file elsewhere
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string statePath = opt.dataFolder + "MonitorAlarms-" + name + ".state";
        if (!alarms.KeepStateIn(statePath))
            KYL_ERR("Monitor alarms: cannot read %s: %s", statePath.c_str(), std::strerror(errno));
    }
    loadOptions.showMessage = [&output](const std::string& text, unsigned) { ErrorLine(output, text); };
    loadOptions.getText = [](const std::string&) { return std::string(); };  // English texts

    // The monitor acknowledges nothing: every alarm log it sees stays unacknowledged.
    CMetricsServer metricsServer([] { return CMetricsRegistry::Instance().Render(); });
    if (!opt.metricsListen.empty()) {
        CMetricsRegistry::Instance().SetUnacknowledgedAlarms(0);
        std::string error;
        if (!metricsServer.Start(metricsListen, error)) {
            std::fprintf(stderr, "kylmgr-monitor: --metrics: %s\n", error.c_str());
            return 1;
        }
        CJsonLine line("metrics");
        line.AddInt("recv_ms", kyl::GetWallClockMs())
            .AddText("address", metricsListen.address)
            .AddInt("port", metricsServer.Port());
        output.WriteLine(line.Finish());
    }

    int exitCode = 0;
    {
        CMonitorReceiver receiver(output, opt.trace, &alarms);
        ResultQueue results;
        if (results.Fd() < 0) {
            std::fprintf(stderr, "kylmgr-monitor: eventfd: %s\n", std::strerror(errno));
            return 1;
        }
        CSessionControl control(&receiver, &receiver,
                                [&results](const CSessionControl::RESULT& r) { results.Push(r); });
        if (!control.Start()) {
            std::fprintf(stderr, "kylmgr-monitor: the session-control thread did not start\n");
            return 1;
        }
        const uint64_t firstLoad = control.PostLoad(hostListPath, loadOptions);
        uint64_t stopSerial = 0;
        int64_t hosts = 0;  // sessions after the last load, for the stop line

        const auto memoryEvery = std::chrono::seconds(opt.memoryEverySec);
        auto nextMemory = std::chrono::steady_clock::now() + memoryEvery;
        for (bool running = true; running;) {
            // Escalation steps are looked for once a second.
            alarms.Tick(kyl::GetWallClockMs());
            int waitMs = 1000;
            if (opt.memoryEverySec > 0) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= nextMemory) {
                    MemoryLine(output);
                    nextMemory = now + memoryEvery;
                }
                waitMs = std::min(
                    waitMs,
                    static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(nextMemory - now).count()));
            }
            pollfd fds[2] = {{signalFd, POLLIN, 0}, {results.Fd(), POLLIN, 0}};
            if (::poll(fds, 2, waitMs) < 0) {
                if (errno == EINTR) continue;
                std::fprintf(stderr, "kylmgr-monitor: poll failed\n");
                break;
            }
            if (fds[0].revents & POLLIN) {
                signalfd_siginfo info{};
                const ssize_t n = ::read(signalFd, &info, sizeof info);
                if (n == static_cast<ssize_t>(sizeof info)) {
                    if (info.ssi_signo == SIGHUP) {
                        if (!stopSerial) control.PostLoad(hostListPath, loadOptions);
                    } else if (!stopSerial) {
                        stopSerial = control.PostStopAll(opt.stopThreads);
                        if (!stopSerial) running = false;
                    }
                }
            }
            if (!(fds[1].revents & POLLIN)) continue;
            for (const CSessionControl::RESULT& r : results.Take()) {
                if (r.request == CSessionControl::Request::stopAll) {
                    CJsonLine stop("stop");
                    stop.AddInt("recv_ms", kyl::GetWallClockMs())
                        .AddInt("hosts", hosts)
                        .AddInt("stop_ms", r.elapsedMs);
                    output.WriteLine(stop.Finish());
                    if (r.serial == stopSerial) running = false;
                    continue;
                }
                const bool first = r.serial == firstLoad;
                hosts = static_cast<int64_t>(r.hosts);
                CJsonLine line(first ? "start" : "reload");
                line.AddInt("recv_ms", kyl::GetWallClockMs());
                if (first) line.AddText("instance", opt.instance);
                line.AddBool("ok", r.ok).AddInt("hosts", static_cast<int64_t>(r.hosts));
                if (first) line.AddInt("pid", getpid());
                output.WriteLine(line.Finish());
                if (first && !r.ok) {
                    std::fprintf(stderr, "kylmgr-monitor: the host list %s could not be read\n",
                                 hostListPath.c_str());
                    exitCode = 1;
                    running = false;
                }
            }
        }
        control.Shutdown();
    }
    // Every session has stopped: no transition comes after this. What the broker has not yet
    // acknowledged stays in the outbox for the next start.
    if (publisher) publisher->Stop();
    ::close(signalFd);
    // A session stop left behind at the stop's deadline still runs on its own thread: libcurl
    // and the static destructors must not go from under it.
    if (CHostSessionMap::StopsStillRunning() > 0) {
        std::fflush(nullptr);
        ::_exit(exitCode);
    }
    curl_global_cleanup();
    return exitCode;
}
