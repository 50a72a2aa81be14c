#include "app/ChildProcessJob.h"

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

namespace {

// Jobs that must be closed when the process exits; at most one in practice.
std::mutex g_exitJobsLock;
std::vector<CChildProcessJob*> g_exitJobs;  // guarded by g_exitJobsLock
bool g_exitHookRegistered = false;          // guarded by g_exitJobsLock

void CloseJobsAtExit() {
    std::vector<CChildProcessJob*> jobs;
    {
        std::lock_guard<std::mutex> lock(g_exitJobsLock);
        jobs.swap(g_exitJobs);
    }
    for (CChildProcessJob* job : jobs) job->Close();
}

void ForgetJob(CChildProcessJob* job) {
    std::lock_guard<std::mutex> lock(g_exitJobsLock);
    for (auto it = g_exitJobs.begin(); it != g_exitJobs.end(); ++it) {
        if (*it == job) {
            g_exitJobs.erase(it);
            break;
        }
    }
}

}  // namespace

CChildProcessJob::~CChildProcessJob() {
    Close();
    ForgetJob(this);
}

bool CChildProcessJob::Create() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_open) return false;
    m_open = true;
    m_groupId = 0;
    m_members.clear();
    return true;
}

bool CChildProcessJob::SetKillOnClose() {
    std::lock_guard<std::mutex> lock(g_exitJobsLock);
    if (!g_exitHookRegistered) {
        if (std::atexit(CloseJobsAtExit) != 0) return false;
        g_exitHookRegistered = true;
    }
    for (CChildProcessJob* job : g_exitJobs) {
        if (job == this) return true;
    }
    g_exitJobs.push_back(this);
    return true;
}

bool CChildProcessJob::AddProcess(pid_t pid) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open || pid <= 0) return false;
    if (m_groupId != 0 && ::setpgid(pid, m_groupId) == 0) {
        m_members.push_back(pid);
        return true;
    }
    // First child, or the old group has emptied: the child leads a new group.
    if (::setpgid(pid, pid) != 0) return false;
    m_groupId = pid;
    m_members.clear();
    m_members.push_back(pid);
    return true;
}

pid_t CChildProcessJob::GetGroupId() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_groupId;
}

bool CChildProcessJob::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_open;
}

void CChildProcessJob::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open) return;
    m_open = false;
    if (m_groupId == 0) return;
    // A group id is only safe to signal while a child we have not reaped still sits in it:
    // an unreaped child's id cannot be reused, so the group cannot be somebody else's.
    // waitid with WNOWAIT fails for anything that is not our unreaped child and reaps nothing.
    for (pid_t pid : m_members) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ::getpgid(pid) == m_groupId) {
            ::kill(-m_groupId, SIGKILL);
            break;
        }
    }
    m_groupId = 0;
    m_members.clear();
}
