#include "tools/caller/CallerLaunch.h"

#include "tools/caller/CallerEvents.h"
#include "tools/caller/CallerFiles.h"

#include "app/CallerMessage.h"
#include "platform/Guid.h"
#include "platform/Profile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

// The child gets this environment as it is at the time of the spawn, so variables set for the
// program must be in place before Spawn.
extern char** environ;

namespace {

constexpr int kExitGraceMs = 5000;    // from SIGINT/SIGTERM to SIGKILL of the program
constexpr int kSendTimeoutMs = 1000;  // the channel's own bound on a hung receiver

using Clock = std::chrono::steady_clock;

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

// Carriage return counts as white space, so lines ending in CR LF work too. For " a b" plus CR the
// first kept index is 1 and the last is 3, which gives the three characters "a b".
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

}  // namespace

CCallerLaunch::CCallerLaunch(std::string instance, uint32_t handle, std::string dataFolder,
                             std::string monitorPath)
    : m_instance(std::move(instance)),
      m_handle(handle),
      m_dataFolder(std::move(dataFolder)),
      m_monitorPath(std::move(monitorPath)) {}

bool CCallerLaunch::OpenEndpoint() {
    return m_endpoint.Open(
        m_handle, [this](const kyl::COPYDATARECORD& r) { return OnRecord(r); },
        [](uint32_t) -> int64_t { return -1; });  // both record sizes share the tag: checked here
}

bool CCallerLaunch::Spawn(const std::vector<std::string>& args, int logFd, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input belongs to the command loop, standard output to the events.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Order matters: standard error is pointed at the log first and standard output then copies
    // it, so both reach the log. Without a log, the program's output goes to our standard error
    // and cannot mix with the event lines.
    if (logFd >= 0) posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    // Blocked and ignored signals are inherited through exec. The caller blocks some of these and
    // ignores SIGPIPE, so without the empty mask and the default actions the program would not
    // react to SIGTERM, for one.
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A group of its own: Ctrl-C reaches only the caller, which closes the program politely.
    posix_spawnattr_setpgroup(&attr, 0);
    // The mask, the defaults and the group set above take effect only through their flags here.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    // The pointers borrow the strings of args, which stay alive for the call. The list must end in
    // a null pointer, and args must hold at least the program path.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The path is used as given, with no search on PATH. The error number is the return value, not
    // errno.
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
int CCallerLaunch::Run(int signalFd) {
    bool stdinOpen = true;
    std::string pending;
    bool stopping = false;
    Clock::time_point killAt{};
    while (m_pid > 0) {
        // poll skips a negative descriptor. After the end of standard input this keeps the loop
        // from waking at once, again and again, on the closed stream.
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        int timeoutMs = -1;
        if (stopping) {
            // Time left until the kill, recomputed each round: 1200 ms after the request, 3800 of
            // the 5000 remain. It is held at 0 or above because a negative timeout would make poll
            // wait without limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt - Clock::now());
            timeoutMs = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno != EINTR) {
            PrintCallerError(std::string("poll: ") + std::strerror(errno));
            break;
        }
        if (n > 0 && (fds[0].revents & POLLIN)) {
            signalfd_siginfo info;
            // Takes every queued signal. The descriptor must be non-blocking, since the loop ends
            // only when a read finds nothing more.
            while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGCHLD) {
                    // SIGCHLD may also mean that the child was merely stopped, so the wait must
                    // not block; the process id then stays set and the loop goes on.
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
        // The process id is tested again because the signal loop above may just have collected the
        // child.
        if (m_pid > 0 && stopping && Clock::now() >= killAt) {
            PrintCallerError("the program did not end after the exit request; killing it");
            ::kill(m_pid, SIGKILL);
            // Blocking is fine here, as SIGKILL cannot be caught or ignored.
            Reap(0);
            break;
        }
        // A closed pipe can report POLLHUP without POLLIN; the read must still happen, as its
        // result of 0 is what marks the end of input.
        if (n > 0 && stdinOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            char buf[4096];
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                stdinOpen = false;  // no more commands; the program decides when it ends
                // A last line without a line break still counts as a command.
                if (!Trim(pending).empty()) Command(Trim(pending));
                continue;
            }
            pending.append(buf, static_cast<size_t>(got));
            // A read may end in the middle of a line, so the tail waits in pending. "sho" followed
            // by "w\nhi" runs "show" and keeps "hi".
            for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                const std::string line = Trim(pending.substr(0, eol));
                pending.erase(0, eol + 1);
                if (!line.empty()) Command(line);
            }
        }
    }
    m_endpoint.Close();
    if (m_signal != 0) {
        PrintCallerEvent({{"event", "exited"}, {"signal", m_signal}});
        // The shell's convention: a program ended by SIGKILL, signal 9, gives 137.
        return 128 + m_signal;
    }
    PrintCallerEvent({{"event", "exited"}, {"status", m_status}});
    return m_status;
}

void CCallerLaunch::Reap(int flags) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, flags);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG the result is 0 while the child still runs; nothing changes then.
    if (r != m_pid) return;
    // Ends the loop in Run and forgets a number the system may now give to another process.
    m_pid = -1;
    if (WIFSIGNALED(status))
        m_signal = WTERMSIG(status);
    else
        m_status = WEXITSTATUS(status);
}

void CCallerLaunch::Command(const std::string& line) {
    const size_t space = line.find_first_of(" \t");
    const std::string word = line.substr(0, space);
    // The argument is the rest of the line with its inner spaces kept: "title  My desk" gives
    // "title" and "My desk".
    const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
    const uint32_t window = m_window.load();
    // Answered before the window test below, so it also works while the program is still loading
    // and reports window 0.
    if (word == "status") {
        PrintCallerEvent({{"event", "status"},
                          {"window", CallerHex32(window)},
                          {"pid", static_cast<Json::Int>(m_pid)},
                          {"running", m_pid > 0}});
        return;
    }
    if (word != "show" && word != "hide" && word != "reload" && word != "title" && word != "exit") {
        PrintCallerError("unknown command '" + word +
                         "' (show, hide, reload [FILE], title [TEXT], exit, status)");
        return;
    }
    if ((word == "show" || word == "hide" || word == "exit") && !rest.empty()) {
        PrintCallerError("'" + word + "' takes no argument");
        return;
    }
    if (window == 0) {
        PrintCallerError("'" + word + "' not sent: no record has come from the program yet");
        return;
    }
    std::string error;
    if (word == "show" || word == "hide") {
        Send(word, kylma::MakeShowMsg(word == "show", m_instance, m_handle));
    } else if (word == "exit") {
        Send(word, kylma::MakeHiMsg(kylma::KYLMA_HIMSG_APP_EXIT, m_instance, m_handle));
    } else if (word == "reload") {
        // The message carries no list, so the files must be complete before it is sent. The
        // monitor file is written afresh, so its present name and position are read first and
        // passed back in. Without a file name, the program is just told to reload what is there.
        if (!rest.empty() && !WriteHostFilesFromJson(rest, m_dataFolder, m_monitorPath,
                                                     ReadMonitorState(m_monitorPath), error)) {
            PrintCallerError("reload not sent: " + error);
            return;
        }
        Send(word, kylma::MakeHiMsg(kylma::KYLMA_HIMSG_RELOAD_HOSTLIST, m_instance, m_handle));
    } else {
        // A bare "title" leaves the file alone and only sends the update message.
        if (!rest.empty()) {
            // Only the one key changes; hosts and position stay as they are.
            if (!CheckIniText("the title", rest, error) ||
                !kyl::WritePrivateProfileString("Monitor", "Name", rest.c_str(), m_monitorPath.c_str())) {
                PrintCallerError("title not sent: " +
                                 (error.empty() ? "cannot write " + m_monitorPath : error));
                return;
            }
        }
        Send(word, kylma::MakeHiMsg(kylma::KYLMA_HIMSG_UPDATE_TITLE, m_instance, m_handle));
    }
}

void CCallerLaunch::Send(const std::string& command, const kylma::KYLMA_HIMSG& msg) {
    const std::vector<uint8_t> bytes = kylma::EncodeHiMsg(msg);
    int64_t value = 0;
    const kyl::CopyDataSend r =
        kyl::SendCopyData(m_window.load(), m_handle, kylma::kCallerTag, bytes.data(),
                          static_cast<uint32_t>(bytes.size()), &value, kSendTimeoutMs);
    PrintCallerEvent({{"event", "sent"},
                      {"command", command},
                      {"result", SendResultText(r)},
                      {"value", static_cast<Json::Int64>(r == kyl::CopyDataSend::ok ? value : 0)}});
    // The program answers an exit it will not carry out (its operator may not close it) with 0.
    if (msg.msgClass == 0 && r == kyl::CopyDataSend::ok && value == 0)
        PrintCallerError("exit refused: the program stays open (its operator may not close it)");
}

// CopyData thread.
int64_t CCallerLaunch::OnRecord(const kyl::COPYDATARECORD& r) {
    // The return value is the answer to the sender: 0 for an ignored record, 1 for one that was
    // decoded.
    if (r.dwData != kylma::kCallerTag) {
        PrintCallerError("ignored a record with tag " + CallerHex32(r.dwData));
        return 0;
    }
    kylma::KYLMA_HIMSG msg;
    if (!kylma::DecodeHiMsg(r.data.data(), r.data.size(), msg)) {
        PrintCallerError("ignored a caller record of " + std::to_string(r.data.size()) + " bytes");
        return 0;
    }
    CallerEventFields fields = {{"event", "record"},
                                {"type", CallerHex32(msg.Type())},
                                {"name", kylma::HiMsgTypeName(msg.Type())},
                                {"instance", msg.instanceName},
                                {"sender", CallerHex32(msg.senderWnd)},
                                {"version", msg.version},
                                {"size", msg.size},
                                {"payload", HexBytes(r.data.data() + kylma::kHiMsgPayloadOffset,
                                                     r.data.size() - kylma::kHiMsgPayloadOffset)}};
    if (msg.Type() == kylma::KYLMA_HIMSG_DEVICE_GUID)
        fields.emplace_back("device", kyl::GuidToString(kylma::HiMsgDeviceGuid(msg)));
    const kylma::HiMsgCheck check = kylma::CheckHiMsg(msg, r.data.size(), 0);
    // A failed check does not reject the record; it adds a field that tells the reader what is
    // wrong.
    if (check != kylma::HiMsgCheck::ok) fields.emplace_back("check", kylma::HiMsgCheckText(check));
    // Follows the latest non-zero sender; a record without one keeps the window known so far. It
    // is stored before the event is printed, so a reader who answers the event with a command
    // finds the window set.
    if (msg.senderWnd != 0) m_window = msg.senderWnd;
    PrintCallerEvent(fields);
    return 1;
}
