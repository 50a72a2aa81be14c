// kylma-caller launch: starts the program with this process as its caller window, prints
// every caller record it sends back and passes commands from standard input on to it.
#include "tools/caller/CallerArgs.h"
#include "tools/caller/CallerCommands.h"
#include "tools/caller/CallerFiles.h"

#include "app/CallerMessage.h"
#include "platform/CopyDataChannel.h"
#include "platform/Guid.h"
#include "platform/Profile.h"
#include "session/HostListFile.h"

#include <json/value.h>
#include <json/writer.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

const char* const kCmd = "kylma-caller launch: ";
const char* const kProgramName = "kylmgrassistant";
const char* const kLanguageFileName = "KylMgrAssistant.xml";
constexpr int kExitGraceMs = 5000;    // from SIGINT/SIGTERM to SIGKILL of the program
constexpr int kSendTimeoutMs = 1000;  // the channel's own bound on a hung receiver
constexpr size_t kMaxLanguageFileBytes = 64u << 20;

using Clock = std::chrono::steady_clock;
using Fields = std::vector<std::pair<std::string, Json::Value>>;

std::string Hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

std::string HexBytes(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Standard output carries one JSON object per line; the CopyData thread and the main thread
// both print, so whole lines are written under one lock and flushed at once.
std::mutex g_outLock;

std::string EventLine(const Fields& fields) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    // Keys in the order given (a Json::Value object would sort them), values escaped by JsonCpp.
    std::string line = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ",";
        line += Json::writeString(builder, Json::Value(fields[i].first)) + ":" +
                Json::writeString(builder, fields[i].second);
    }
    return line + "}\n";
}

// The caller holds g_outLock.
void WriteLineLocked(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void PrintEvent(const Fields& fields) {
    const std::string line = EventLine(fields);
    std::lock_guard<std::mutex> lock(g_outLock);
    WriteLineLocked(line);
}

void PrintError(const std::string& message) { PrintEvent({{"event", "error"}, {"message", message}}); }

// A failure before the program runs: an event for the reader of standard output, a line for
// the operator.
int FailBeforeStart(const std::string& message) {
    PrintError(message);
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

// The program loads its language file from the data folder and ends at once without it.
bool EnsureLanguageFile(const std::string& dataFolder, const std::string& program, std::string& error) {
    const std::string target = dataFolder + kLanguageFileName;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return true;
    const std::string source =
        program.substr(0, program.rfind('/') + 1) + "KylMgrAssistant/" + kLanguageFileName;
    std::string text;
    if (::stat(source.c_str(), &st) != 0) {
        error = target + " is missing and the shipped " + source + " does not exist either";
        return false;
    }
    return ReadWholeInput(source, kMaxLanguageFileBytes, text, error) &&
           WriteFileAtomic(target, text.data(), text.size(), error);
}

// Writes the host list file from a host list JSON file and the monitor state file's host
// sections from its HostGUIDs; Name and position come from state.
bool WriteHostFiles(const std::string& hostsPath, const std::string& dataFolder,
                    const std::string& monitorPath, MONITORSTATE state, std::string& error) {
    if (hostsPath == "-") {
        error = "the host list must come from a file: standard input carries the commands";
        return false;
    }
    std::string text;
    Json::Value root;
    if (!ReadWholeInput(hostsPath, kHostListMaxFileSize - kHostListBlockSize, text, error)) return false;
    if (!ParseHostListText(text, root, error)) {
        error = hostsPath + ": " + error;
        return false;
    }
    for (const std::string& w : HostListWarnings(root))
        std::cerr << "warning: " << hostsPath << ": " << w << "\n";
    // Checked before anything is written, so the two files never disagree.
    state.hosts = HostGuidsOf(root);
    for (const auto& h : state.hosts)
        if (!CheckIniText("HostGUID " + h.first, h.first, error)) return false;
    size_t bytes = 0;
    if (!WriteHostListFile(dataFolder, text, bytes, error)) return false;
    return WriteMonitorState(monitorPath, state, error);
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

const char* SendResultText(kyl::CopyDataSend r) {
    switch (r) {
        case kyl::CopyDataSend::ok: return "ok";
        case kyl::CopyDataSend::noEndpoint: return "noEndpoint";
        case kyl::CopyDataSend::timeout: return "timeout";
        case kyl::CopyDataSend::none:
        case kyl::CopyDataSend::failed: break;
    }
    return "failed";
}

// One launch: the caller's endpoint, the program's process and the command loop.
class CLaunch {
public:
    CLaunch(std::string instance, uint32_t handle, std::string dataFolder, std::string monitorPath)
        : m_instance(std::move(instance)),
          m_handle(handle),
          m_dataFolder(std::move(dataFolder)),
          m_monitorPath(std::move(monitorPath)) {}

    bool OpenEndpoint() {
        return m_endpoint.Open(
            m_handle, [this](const kyl::COPYDATARECORD& r) { return OnRecord(r); },
            [](uint32_t) -> int64_t { return -1; });  // both record sizes share the tag: checked here
    }

    bool Spawn(const std::vector<std::string>& args, int logFd, std::string& error) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input belongs to the command loop, standard output to the events.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (logFd >= 0) posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);

        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        // A group of its own: Ctrl-C reaches only the caller, which closes the program politely.
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr,
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            error = "cannot start " + args[0] + ": " + std::strerror(rc);
            return false;
        }
        m_pid = pid;
        return true;
    }

    // Until the program has ended; returns its exit status.
    int Run(int signalFd) {
        bool stdinOpen = true;
        std::string pending;
        bool stopping = false;
        Clock::time_point killAt{};
        while (m_pid > 0) {
            pollfd fds[2] = {{signalFd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
            int timeoutMs = -1;
            if (stopping) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now());
                timeoutMs = static_cast<int>(std::max<int64_t>(0, left.count()));
            }
            const int n = ::poll(fds, 2, timeoutMs);
            if (n < 0 && errno != EINTR) {
                PrintError(std::string("poll: ") + std::strerror(errno));
                break;
            }
            if (n > 0 && (fds[0].revents & POLLIN)) {
                signalfd_siginfo info;
                while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                    if (info.ssi_signo == SIGCHLD) {
                        Reap(WNOHANG);
                    } else if (!stopping) {
                        // Closed the way the calling application closes it, then by force.
                        stopping = true;
                        killAt = Clock::now() + std::chrono::milliseconds(kExitGraceMs);
                        // Without a window yet (still loading) it cannot hear the request.
                        if (m_window.load() != 0)
                            Send("exit", kylma::MakeHiMsg(kylma::KYLMA_HIMSG_APP_EXIT, m_instance, m_handle));
                        else
                            ::kill(m_pid, SIGTERM);
                    }
                }
            }
            if (m_pid > 0 && stopping && Clock::now() >= killAt) {
                PrintError("the program did not end after the exit request; killing it");
                ::kill(m_pid, SIGKILL);
                Reap(0);
                break;
            }
            if (n > 0 && stdinOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
                char buf[4096];
                const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
                if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (got <= 0) {
                    stdinOpen = false;  // no more commands; the program decides when it ends
                    if (!Trim(pending).empty()) Command(Trim(pending));
                    continue;
                }
                pending.append(buf, static_cast<size_t>(got));
                for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                    const std::string line = Trim(pending.substr(0, eol));
                    pending.erase(0, eol + 1);
                    if (!line.empty()) Command(line);
                }
            }
        }
        m_endpoint.Close();
        if (m_signal != 0) {
            PrintEvent({{"event", "exited"}, {"signal", m_signal}});
            return 128 + m_signal;
        }
        PrintEvent({{"event", "exited"}, {"status", m_status}});
        return m_status;
    }

    pid_t Pid() const { return m_pid; }

private:
    void Reap(int flags) {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &status, flags);
        } while (r < 0 && errno == EINTR);
        if (r != m_pid) return;
        m_pid = -1;
        if (WIFSIGNALED(status))
            m_signal = WTERMSIG(status);
        else
            m_status = WEXITSTATUS(status);
    }

    void Command(const std::string& line) {
        const size_t space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
        const uint32_t window = m_window.load();
        if (word == "status") {
            PrintEvent({{"event", "status"},
                        {"window", Hex32(window)},
                        {"pid", static_cast<Json::Int>(m_pid)},
                        {"running", m_pid > 0}});
            return;
        }
        if (word != "show" && word != "hide" && word != "reload" && word != "title" && word != "exit") {
            PrintError("unknown command '" + word +
                       "' (show, hide, reload [FILE], title [TEXT], exit, status)");
            return;
        }
        if ((word == "show" || word == "hide" || word == "exit") && !rest.empty()) {
            PrintError("'" + word + "' takes no argument");
            return;
        }
        if (window == 0) {
            PrintError("'" + word + "' not sent: no record has come from the program yet");
            return;
        }
        std::string error;
        if (word == "show" || word == "hide") {
            Send(word, kylma::MakeShowMsg(word == "show", m_instance, m_handle));
        } else if (word == "exit") {
            Send(word, kylma::MakeHiMsg(kylma::KYLMA_HIMSG_APP_EXIT, m_instance, m_handle));
        } else if (word == "reload") {
            if (!rest.empty() &&
                !WriteHostFiles(rest, m_dataFolder, m_monitorPath, ReadMonitorState(m_monitorPath), error)) {
                PrintError("reload not sent: " + error);
                return;
            }
            Send(word, kylma::MakeHiMsg(kylma::KYLMA_HIMSG_RELOAD_HOSTLIST, m_instance, m_handle));
        } else {
            if (!rest.empty()) {
                // Only the one key changes; hosts and position stay as they are.
                if (!CheckIniText("the title", rest, error) ||
                    !kyl::WritePrivateProfileString("Monitor", "Name", rest.c_str(), m_monitorPath.c_str())) {
                    PrintError("title not sent: " +
                               (error.empty() ? "cannot write " + m_monitorPath : error));
                    return;
                }
            }
            Send(word, kylma::MakeHiMsg(kylma::KYLMA_HIMSG_UPDATE_TITLE, m_instance, m_handle));
        }
    }

    void Send(const std::string& command, const kylma::KYLMA_HIMSG& msg) {
        const std::vector<uint8_t> bytes = kylma::EncodeHiMsg(msg);
        int64_t value = 0;
        const kyl::CopyDataSend r =
            kyl::SendCopyData(m_window.load(), m_handle, kylma::kCallerTag, bytes.data(),
                              static_cast<uint32_t>(bytes.size()), &value, kSendTimeoutMs);
        PrintEvent({{"event", "sent"},
                    {"command", command},
                    {"result", SendResultText(r)},
                    {"value", static_cast<Json::Int64>(r == kyl::CopyDataSend::ok ? value : 0)}});
    }

    // CopyData thread.
    int64_t OnRecord(const kyl::COPYDATARECORD& r) {
        if (r.dwData != kylma::kCallerTag) {
            PrintError("ignored a record with tag " + Hex32(r.dwData));
            return 0;
        }
        kylma::KYLMA_HIMSG msg;
        if (!kylma::DecodeHiMsg(r.data.data(), r.data.size(), msg)) {
            PrintError("ignored a caller record of " + std::to_string(r.data.size()) + " bytes");
            return 0;
        }
        Fields fields = {{"event", "record"},
                         {"type", Hex32(msg.Type())},
                         {"name", kylma::HiMsgTypeName(msg.Type())},
                         {"instance", msg.instanceName},
                         {"sender", Hex32(msg.senderWnd)},
                         {"version", msg.version},
                         {"size", msg.size},
                         {"payload", HexBytes(r.data.data() + kylma::kHiMsgPayloadOffset,
                                              r.data.size() - kylma::kHiMsgPayloadOffset)}};
        if (msg.Type() == kylma::KYLMA_HIMSG_DEVICE_GUID)
            fields.emplace_back("device", kyl::GuidToString(kylma::HiMsgDeviceGuid(msg)));
        const kylma::HiMsgCheck check = kylma::CheckHiMsg(msg, r.data.size(), 0);
        if (check != kylma::HiMsgCheck::ok) fields.emplace_back("check", kylma::HiMsgCheckText(check));
        if (msg.senderWnd != 0) m_window = msg.senderWnd;
        PrintEvent(fields);
        return 1;
    }

    const std::string m_instance;
    const uint32_t m_handle;
    const std::string m_dataFolder;
    const std::string m_monitorPath;
    std::atomic<uint32_t> m_window{0};  // written by the CopyData thread, read by the main thread
    pid_t m_pid = -1;                   // main thread only
    int m_status = 0;                   // main thread only
    int m_signal = 0;                   // main thread only
    kyl::CCopyDataEndpoint m_endpoint;  // main thread; its handler runs on the CopyData thread
};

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
                            {"log", true, false}})) {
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

    std::string program;
    if (!FindProgram(args.Get("program"), program, error)) return FailBeforeStart(error);
    std::error_code ec;
    std::filesystem::create_directories(dataFolder, ec);
    if (!CheckDataFolder(dataFolder, error)) return FailBeforeStart(error);
    const std::string monitorPath = MonitorStateFilePath(dataFolder, instance);
    if (args.Has("hosts")) {
        if (!WriteHostFiles(args.Get("hosts"), dataFolder, monitorPath, state, error))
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

    auto launch = std::make_unique<CLaunch>(instance, handle, dataFolder, monitorPath);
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
        std::lock_guard<std::mutex> lock(g_outLock);
        started = launch->Spawn(argv, logFd, error);
        if (started) {
            Json::Value argList(Json::arrayValue);
            for (size_t i = 1; i < argv.size(); ++i) argList.append(argv[i]);
            WriteLineLocked(EventLine({{"event", "started"},
                                       {"pid", static_cast<Json::Int>(launch->Pid())},
                                       {"handle", Hex32(handle)},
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
