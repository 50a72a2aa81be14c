/*
 * Hands program starts from any caller to one dedicated thread and gives back the child's pid.
 * Launch queues a pointer to a request and blocks on its future; Run takes requests in order, and
 * Spawn forks and answers through the promise. Start must come before the first Launch, and Stop
 * answers whatever is still queued with -1.
 */
#include "liveview/LumboxLauncher.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/DebugLog.h"

CLumboxLauncher::~CLumboxLauncher() { Stop(); }

bool CLumboxLauncher::Start(GroupFn group, JoinFn join) {
    // A second Start reports success and keeps the hooks of the first.
    if (m_thread.joinable()) return true;
    m_group = std::move(group);
    m_join = std::move(join);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = false;
    }
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        return false;
    }
    return true;
}

void CLumboxLauncher::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_cond.notify_all();
    // Joined with the lock released, since Run needs it to see m_stop. Requests left in the queue
    // are then answered, or their callers would wait forever.
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_lock);
    for (REQUEST* r : m_queue) r->result.set_value(-1);
    m_queue.clear();
}

pid_t CLumboxLauncher::Launch(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    // Lives on the caller's stack with only its address queued; waiting on the future keeps it in
    // place until Spawn is done with its argv.
    REQUEST request;
    request.argv = argv;
    std::future<pid_t> result = request.result.get_future();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stop || !m_thread.joinable()) return -1;
        m_queue.push_back(&request);
    }
    m_cond.notify_all();
    return result.get();
}

void CLumboxLauncher::Run() {
    pthread_setname_np(pthread_self(), "LumboxLauncher");
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_cond.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        REQUEST* r = m_queue.front();
        m_queue.pop_front();
        // Released during the fork so that other threads can queue requests meanwhile.
        lock.unlock();
        r->result.set_value(Spawn(r->argv));
        lock.lock();
    }
}

std::string CLumboxLauncher::ResolveProgram(const std::string& programFolder, const std::string& name) {
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    if (!programFolder.empty()) {
        std::string p = programFolder;
        if (p.back() != '/') p += '/';
        p += name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // Empty PATH entries are skipped: "/a::/b" tries /a and then /b.
        if (!dir.empty()) {
            const std::string p = dir + "/" + name;
            if (::access(p.c_str(), X_OK) == 0) return p;
        }
        start = end + 1;
    }
    return {};
}

pid_t CLumboxLauncher::Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // execv wants non-const pointers; these point into argv, which outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t group = m_group ? m_group() : 0;
    const pid_t parent = ::getpid();
    // Everything the child needs is prepared above: between fork and exec only
    // async-signal-safe calls.
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the program ended before the line above
        ::setpgid(0, group);
        // A signal mask survives fork and exec, so the child would otherwise start with this
        // thread's blocked signals.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::close_range(3, ~0u, 0);  // no inherited handles but the standard three
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // A failed join is only logged; the child runs on and its pid is returned.
    if (m_join && !m_join(pid)) KYL_LOG("ChildProcessTermination AssignProcessToObject Fail!");
    return pid;
}
