#pragma once
// A child process whose standard output is read line by line on a thread of its own; its
// standard input can be a pipe the test writes to.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class CChildProcess {
public:
    ~CChildProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait(5000);
        }
        CloseStdin();
        if (m_reader.joinable()) m_reader.join();
    }

    // stderrPath: a file that receives the child's standard error; empty to share ours.
    // pipeStdin: WriteStdin feeds the child's standard input; else it shares ours.
    bool Start(const std::vector<std::string>& args, const std::string& stderrPath = "",
               bool pipeStdin = false) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        int in[2] = {-1, -1};
        if (pipeStdin && ::pipe2(in, O_CLOEXEC) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipeStdin) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (!stderrPath.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (pipeStdin) ::close(in[0]);
        m_stdin = in[1];
        if (rc != 0) {
            ::close(fds[0]);
            CloseStdin();
            m_pid = -1;
            return false;
        }
        m_reader = std::thread([this, fd = fds[0]] { ReadLines(fd); });
        return true;
    }

    // False when the child no longer reads its input.
    bool WriteStdin(const std::string& text) {
        size_t done = 0;
        while (m_stdin >= 0 && done < text.size()) {
            const ssize_t n = ::write(m_stdin, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return m_stdin >= 0;
    }
    void CloseStdin() {
        if (m_stdin >= 0) ::close(m_stdin);
        m_stdin = -1;
    }
    pid_t Pid() const { return m_pid; }

    void Signal(int sig) {
        if (m_pid > 0) ::kill(m_pid, sig);
    }

    // Exit status, or -1 when the child has not ended within timeoutMs.
    int Wait(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return m_status;
    }

    // Waits until a line from index `from` on satisfies pred; its index, or -1.
    int WaitLine(const std::function<bool(const std::string&)>& pred, size_t from = 0,
                 int timeoutMs = 20000) {
        std::unique_lock<std::mutex> lock(m_lock);
        int found = -1;
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < m_lines.size(); ++i)
                if (pred(m_lines[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            return m_eof;
        });
        return found;
    }

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    size_t LineCount() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines.size();
    }

private:
    void ReadLines(int fd) {
        std::string pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buf, static_cast<size_t>(n));
            size_t pos;
            while ((pos = pending.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_lines.push_back(pending.substr(0, pos));
                pending.erase(0, pos + 1);
                m_cond.notify_all();
            }
        }
        ::close(fd);
        std::lock_guard<std::mutex> lock(m_lock);
        if (!pending.empty()) m_lines.push_back(pending);  // a torn last line shows up in the checks
        m_eof = true;
        m_cond.notify_all();
    }

    pid_t m_pid = -1;
    int m_stdin = -1;  // write end of the child's standard input, -1 when shared or closed
    int m_status = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::vector<std::string> m_lines;  // guarded by m_lock
    bool m_eof = false;                // guarded by m_lock
};
