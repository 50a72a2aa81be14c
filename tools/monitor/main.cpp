// kylmgr-monitor: runs the host sessions of one data folder's host list without any window
// and prints one JSON line per event on standard output. See README.md for the line format.
#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/monitor/JsonLine.h"
#include "tools/monitor/MonitorOutput.h"
#include "tools/monitor/MonitorReceiver.h"
#include "session/HostListFile.h"
#include "session/HostSessionMap.h"
#include "images/ImageFolders.h"
#include "platform/SysInfo.h"

namespace {

constexpr const char* kUsage =
    "usage: kylmgr-monitor --data DIR --instance NAME [--photos DIR] [--stop-threads N]\n"
    "  --data DIR        data folder holding KylMgrAssistant.rec and Monitor-NAME.ini\n"
    "  --instance NAME   instance whose monitor state file names the hosts to watch\n"
    "  --photos DIR      folder for user photos and snapshots (default DIR/Photo/)\n"
    "  --stop-threads N  sessions stopped side by side at exit (default 64)\n"
    "Events go to standard output as JSON lines; debug lines to standard error\n"
    "(KYLMA_DEBUG=0 silences them). SIGHUP reloads the host list; SIGINT or SIGTERM\n"
    "logs every session out and exits.\n";

struct Options {
    std::string dataFolder;
    std::string instance;
    std::string photoFolder;
    int stopThreads = 64;
};

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool IsDirectory(const std::string& path) {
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
        std::string text;
        if (arg == "--data") {
            if (!value(out.dataFolder)) return 2;
        } else if (arg == "--instance") {
            if (!value(out.instance)) return 2;
        } else if (arg == "--photos") {
            if (!value(out.photoFolder)) return 2;
        } else if (arg == "--stop-threads") {
            if (!value(text)) return 2;
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            if (!end || *end || n < 1 || n > 256) {
                std::fprintf(stderr, "kylmgr-monitor: --stop-threads takes 1 to 256\n");
                return 2;
            }
            out.stopThreads = static_cast<int>(n);
        } else {
            std::fprintf(stderr, "kylmgr-monitor: unknown argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    if (out.dataFolder.empty() || out.instance.empty()) {
        std::fprintf(stderr, "kylmgr-monitor: --data and --instance are required\n");
        return 2;
    }
    if (out.instance.find('/') != std::string::npos) {
        std::fprintf(stderr, "kylmgr-monitor: the instance name must not contain '/'\n");
        return 2;
    }
    return 0;
}

void ErrorLine(CMonitorOutput& output, const std::string& message) {
    CJsonLine line("error");
    line.AddInt("recv_ms", RealtimeNowMs()).AddText("message", message);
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

    opt.dataFolder = WithSlash(opt.dataFolder);
    if (!IsDirectory(opt.dataFolder)) {
        std::fprintf(stderr, "kylmgr-monitor: data folder %s does not exist\n", opt.dataFolder.c_str());
        return 1;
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

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "kylmgr-monitor: libcurl failed to initialise\n");
        return 1;
    }

    const std::string photoRoot =
        WithSlash(opt.photoFolder.empty() ? opt.dataFolder + "Photo/" : opt.photoFolder);
    for (const std::string& dir : {photoRoot, photoRoot + "User/", photoRoot + "Snapshot/"})
        kyl::CreateDirectoryOneLevel(dir);
    SetImageBaseFolders(photoRoot + "User/", photoRoot + "Snapshot/");

    CMonitorOutput output(STDOUT_FILENO);
    loadOptions.showMessage = [&output](const std::string& text, unsigned) { ErrorLine(output, text); };
    loadOptions.getText = [](const std::string&) { return std::string(); };  // English texts

    int exitCode = 0;
    {
        CMonitorReceiver receiver(output);
        CHostSessionMap sessions(&receiver, &receiver);

        const bool loaded = sessions.LoadHostList(hostListPath, loadOptions);
        CJsonLine start("start");
        start.AddInt("recv_ms", RealtimeNowMs())
            .AddText("instance", opt.instance)
            .AddBool("ok", loaded)
            .AddInt("hosts", static_cast<int64_t>(sessions.Count()))
            .AddInt("pid", getpid());
        output.WriteLine(start.Finish());
        if (!loaded) {
            std::fprintf(stderr, "kylmgr-monitor: the host list %s could not be read\n",
                         hostListPath.c_str());
            exitCode = 1;
        }

        for (bool running = loaded; running;) {
            signalfd_siginfo info{};
            const ssize_t n = ::read(signalFd, &info, sizeof info);
            if (n != static_cast<ssize_t>(sizeof info)) {
                if (n < 0 && errno == EINTR) continue;
                std::fprintf(stderr, "kylmgr-monitor: reading signals failed\n");
                break;
            }
            if (info.ssi_signo == SIGHUP) {
                const bool ok = sessions.LoadHostList(hostListPath, loadOptions);
                CJsonLine line("reload");
                line.AddInt("recv_ms", RealtimeNowMs())
                    .AddBool("ok", ok)
                    .AddInt("hosts", static_cast<int64_t>(sessions.Count()));
                output.WriteLine(line.Finish());
            } else {
                running = false;
            }
        }

        const auto stopBegin = std::chrono::steady_clock::now();
        const int64_t hosts = static_cast<int64_t>(sessions.Count());
        sessions.StopAll(opt.stopThreads);
        const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - stopBegin)
                                .count();
        CJsonLine stop("stop");
        stop.AddInt("recv_ms", RealtimeNowMs()).AddInt("hosts", hosts).AddInt("stop_ms", stopMs);
        output.WriteLine(stop.Finish());
    }
    ::close(signalFd);
    curl_global_cleanup();
    return exitCode;
}
