#pragma once
// Starts the live-view children from one thread that lives as long as the manager: each child
// asks for SIGKILL when its parent *thread* ends (PR_SET_PDEATHSIG), so it must be forked by a
// thread that outlives it, and it joins the program's process group before its exec.
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CLumboxLauncher {
public:
    // The group a child joins before its exec (0: a group of its own), and the hook that puts
    // a started child into the program's job.
    using GroupFn = std::function<pid_t()>;
    using JoinFn = std::function<bool(pid_t)>;

    CLumboxLauncher() = default;
    ~CLumboxLauncher();
    CLumboxLauncher(const CLumboxLauncher&) = delete;
    CLumboxLauncher& operator=(const CLumboxLauncher&) = delete;

    bool Start(GroupFn group, JoinFn join);
    // Ends the thread; children it started get SIGKILL from the kernel.
    void Stop();

    // Runs argv[0] (found as ResolveProgram says) on the launcher thread; the child's pid, or
    // -1 when it could not be started. Any thread but the launcher's.
    pid_t Launch(const std::vector<std::string>& argv);

    // programFolder + name when that is executable, else the first match on PATH; empty when
    // none. A name with a "/" is taken as it is.
    static std::string ResolveProgram(const std::string& programFolder, const std::string& name);

private:
    struct REQUEST {
        std::vector<std::string> argv;
        std::promise<pid_t> result;
    };
    void Run();
    pid_t Spawn(const std::vector<std::string>& argv);

    GroupFn m_group;  // written before the thread starts
    JoinFn m_join;    // same
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<REQUEST*> m_queue;  // guarded by m_lock
    bool m_stop = false;           // guarded by m_lock
    std::thread m_thread;          // owner thread only
};
