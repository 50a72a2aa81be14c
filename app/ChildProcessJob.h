#pragma once
// The process-wide group of child processes that must not outlive the program.
//
// Children join one process group; Close() (and, once SetKillOnClose has run, normal
// process exit) kills that group. A child should also set PR_SET_PDEATHSIG itself, and
// must then be forked from a thread that lives as long as the program: the signal fires
// when the forking thread ends, not the process.
#include <sys/types.h>
#include <mutex>
#include <vector>

class CChildProcessJob {
public:
    CChildProcessJob() = default;
    ~CChildProcessJob();
    CChildProcessJob(const CChildProcessJob&) = delete;
    CChildProcessJob& operator=(const CChildProcessJob&) = delete;

    // Opens the job; false if it is already open.
    bool Create();
    // Makes the group die with the program also when it ends through exit() without
    // reaching Close(). False when the exit hook cannot be registered.
    bool SetKillOnClose();
    // Puts a child (forked by this process, not yet reaped) into the group. setpgid fails
    // once the child has exec'd, so a launcher also has the child join before its exec:
    // setpgid(0, GetGroupId()), or setpgid(0, 0) when that is still 0.
    bool AddProcess(pid_t pid);
    // The group id children join; 0 before the first child.
    pid_t GetGroupId() const;
    // Kills every process still in the group and closes the job.
    void Close();
    bool IsOpen() const;

private:
    mutable std::mutex m_lock;
    bool m_open = false;           // guarded by m_lock
    pid_t m_groupId = 0;           // guarded by m_lock
    std::vector<pid_t> m_members;  // guarded by m_lock; children added, for the reuse check
};
