// kylma-caller launch: starts the program with this process as its caller window, prints
// every caller record it sends back and passes commands from standard input on to it.
#include "tools/caller/CallerArgs.h"
#include "tools/caller/CallerCommands.h"
#include "tools/caller/CallerEvents.h"
#include "tools/caller/CallerFiles.h"
#include "tools/caller/CallerLaunch.h"
#include "tools/caller/CallerRights.h"

#include "app/FolderSet.h"
#include "platform/CopyDataChannel.h"
#include "platform/Profile.h"
#include "session/HostListFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kCmd = "kylma-caller launch: ";
const char* const kProgramName = "kylmgrassistant";
const char* const kLanguageFileName = "KylMgrAssistant.xml";
constexpr size_t kMaxLanguageFileBytes = 64u << 20;

// A failure before the program runs: an event for the reader of standard output, a line for
// the operator.
int FailBeforeStart(const std::string& message) {
    PrintCallerError(message);
    std::cerr << kCmd << message << "\n";
    return kCallerExitFailure;
}

bool ParseHandle(const std::string& text, uint32_t& value) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    value = v;
    return v != 0;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;  // an empty entry would mean the current folder: not searched
        const std::string candidate = dir + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return "";
}

std::string OwnFolder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    const std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1);
}

// --program as given (a bare name is looked up on PATH), else beside this tool, else in the
// build tree, else on PATH. The result is an absolute path without links.
bool FindProgram(const std::string& given, std::string& program, std::string& error) {
    std::string found;
    if (!given.empty()) {
        found =
            given.find('/') != std::string::npos ? (IsExecutableFile(given) ? given : "") : SearchPath(given);
        if (found.empty()) {
            error = "program " + given + " is not an executable file";
            return false;
        }
    } else {
        const std::string own = OwnFolder();
        for (const std::string& candidate : {own + kProgramName, own + "../../app/" + kProgramName})
            if (!own.empty() && IsExecutableFile(candidate)) {
                found = candidate;
                break;
            }
        if (found.empty()) found = SearchPath(kProgramName);
        if (found.empty()) {
            error = std::string("cannot find ") + kProgramName +
                    " beside kylma-caller, in the build tree or on PATH (use --program PATH)";
            return false;
        }
    }
    char real[PATH_MAX];
    program = ::realpath(found.c_str(), real) ? std::string(real) : found;
    return true;
}

// A program in a build tree loads its language file from the data folder and ends at once
// without it. An installed one falls back to the shipped file itself; a copy here would
// outlive the package's next update.
bool EnsureLanguageFile(const std::string& dataFolder, const std::string& program, std::string& error) {
    const std::string target = dataFolder + kLanguageFileName;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return true;
    const std::string programFolder = program.substr(0, program.rfind('/') + 1);
    if (!CFolderSet::InstalledPrefix(programFolder).empty()) return true;
    const std::string source = programFolder + "KylMgrAssistant/" + kLanguageFileName;
    std::string text;
    if (::stat(source.c_str(), &st) != 0) {
        error = target + " is missing and the shipped " + source + " does not exist either";
        return false;
    }
    return ReadWholeInput(source, kMaxLanguageFileBytes, text, error) &&
           WriteFileAtomic(target, text.data(), text.size(), error);
}

}  // namespace

int RunLaunch(const std::vector<std::string>& allWords) {
    // Everything after "--" goes to the program unread.
    std::vector<std::string> words = allWords;
    std::vector<std::string> extra;
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i] == "--") {
            extra.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            words.resize(i);
            break;
        }
    CCallerArgs args;
    if (!args.Parse(words, {{"data", true, false},
                            {"instance", true, false},
                            {"hosts", true, false},
                            {"name", true, false},
                            {"pos", true, false},
                            {"style", true, false},
                            {"program", true, false},
                            {"handle", true, false},
                            {"log", true, false},
                            {"rights", true, false},
                            {"user", true, false}})) {
        std::cerr << kCmd << args.Error() << "\n";
        return kCallerExitUsage;
    }
    std::string error;
    std::string dataFolder = args.Get("data");
    if (dataFolder.empty()) {
        std::cerr << kCmd << "the data folder is missing (--data DIR)\n";
        return kCallerExitUsage;
    }
    const std::string instance = args.Get("instance", "Desk1");
    // The name becomes part of a file name: it must not lead out of the data folder.
    if (instance.empty() || instance.find('/') != std::string::npos ||
        !CheckIniText("the instance name", instance, error)) {
        std::cerr << kCmd << (error.empty() ? "the instance name must be non-empty and hold no '/'" : error)
                  << "\n";
        return kCallerExitUsage;
    }
    MONITORSTATE state;
    state.name = args.Get("name");
    if (!CheckIniText("--name", state.name, error) ||
        (args.Has("pos") && !ParsePosition(args.Get("pos"), state.pos, error))) {
        std::cerr << kCmd << error << "\n";
        return kCallerExitUsage;
    }
    int style = 0;
    if (args.Has("style") && !ParseInt(args.Get("style"), style)) {
        std::cerr << kCmd << "--style must be an integer\n";
        return kCallerExitUsage;
    }
    // The default stays clear of X11 window ids, which fit in 29 bits.
    uint32_t handle = 0x40000000u | static_cast<uint32_t>(::getpid());
    if (args.Has("handle") && !ParseHandle(args.Get("handle"), handle)) {
        std::cerr << kCmd << "--handle must be a non-zero hexadecimal number of at most 32 bits\n";
        return kCallerExitUsage;
    }

    std::set<int> rights;
    if (!ParseRightsOption(args.Get("rights", "all"), rights, error)) {
        std::cerr << kCmd << error << "\n";
        return kCallerExitUsage;
    }

    std::string program;
    if (!FindProgram(args.Get("program"), program, error)) return FailBeforeStart(error);
    std::error_code ec;
    std::filesystem::create_directories(dataFolder, ec);
    if (!CheckDataFolder(dataFolder, error)) return FailBeforeStart(error);
    const std::string monitorPath = MonitorStateFilePath(dataFolder, instance);
    if (args.Has("hosts")) {
        if (!WriteHostFilesFromJson(args.Get("hosts"), dataFolder, monitorPath, state, error))
            return FailBeforeStart(error);
    } else {
        // No host list: the files stay as they are, but for the keys given here.
        bool ok = true;
        if (args.Has("name"))
            ok = kyl::WritePrivateProfileString("Monitor", "Name", state.name.c_str(), monitorPath.c_str());
        const char* posKeys[4] = {"PosL", "PosT", "PosR", "PosB"};
        for (int i = 0; ok && args.Has("pos") && i < 4; ++i)
            ok = kyl::WritePrivateProfileString("Monitor", posKeys[i], std::to_string(state.pos[i]).c_str(),
                                                monitorPath.c_str());
        if (!ok) return FailBeforeStart("cannot write " + monitorPath);
    }
    if (!EnsureLanguageFile(dataFolder, program, error)) return FailBeforeStart(error);
    // The operator this caller has logged in. A file written earlier (write-rights) stays
    // unless the options say otherwise; the first launch grants every right, so the demo's
    // operator can send operations and close the program through this caller.
    const std::string rightsPath = RightsFilePath(dataFolder, instance);
    struct stat rightsStat {};
    if ((args.Has("rights") || args.Has("user") || ::lstat(rightsPath.c_str(), &rightsStat) != 0) &&
        !WriteRightsFile(rightsPath, args.Get("user", kCallerDemoUser), rights, error))
        return FailBeforeStart(error);
    ::setenv("KYLMA_RIGHTS_FILE", rightsPath.c_str(), 1);

    int logFd = -1;
    if (args.Has("log")) {
        logFd = ::open(args.Get("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (logFd < 0) return FailBeforeStart("cannot open " + args.Get("log") + ": " + std::strerror(errno));
    }
    const auto closeLog = [&] {
        if (logFd >= 0) ::close(logFd);
        logFd = -1;
    };

    // Blocked before any thread starts, so only the signal descriptor sees them.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&mask, sig);
    ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    const int signalFd = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        closeLog();
        return FailBeforeStart(std::string("signalfd: ") + std::strerror(errno));
    }

    auto launch = std::make_unique<CCallerLaunch>(instance, handle, dataFolder, monitorPath);
    if (!launch->OpenEndpoint()) {
        closeLog();
        ::close(signalFd);
        return FailBeforeStart("cannot open the copy-data endpoint " + kyl::CopyDataEndpointPath(handle));
    }
    char handleText[16];
    std::snprintf(handleText, sizeof handleText, "%x", handle);
    std::vector<std::string> argv = {program, "/H", handleText, "/D", instance, "/F", dataFolder};
    if (args.Has("style")) argv.insert(argv.end(), {"/T", std::to_string(style)});
    argv.insert(argv.end(), extra.begin(), extra.end());
    bool started = false;
    {
        // The program may answer before posix_spawn returns here: holding the output lock
        // keeps "started" the first line all the same.
        std::lock_guard<std::mutex> lock(CallerEventLock());
        started = launch->Spawn(argv, logFd, error);
        if (started) {
            Json::Value argList(Json::arrayValue);
            for (size_t i = 1; i < argv.size(); ++i) argList.append(argv[i]);
            WriteCallerEventLocked(CallerEventLine({{"event", "started"},
                                                    {"pid", static_cast<Json::Int>(launch->Pid())},
                                                    {"handle", CallerHex32(handle)},
                                                    {"program", program},
                                                    {"args", argList}}));
        }
    }
    closeLog();
    if (!started) {
        ::close(signalFd);
        return FailBeforeStart(error);
    }
    const int status = launch->Run(signalFd);
    ::close(signalFd);
    return status;
}
