#pragma once
// One run of kylma-caller launch: the caller's copy-data endpoint, the program's process and
// the loop that reads commands and waits for the program and for signals.
#include "platform/CopyDataChannel.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kylma {
struct KYLMA_HIMSG;
}

class CCallerLaunch {
public:
    CCallerLaunch(std::string instance, uint32_t handle, std::string dataFolder, std::string monitorPath);

    // Under the caller's handle; every received record is printed as a "record" event.
    bool OpenEndpoint();
    // Starts args[0] with args, without a shell, its standard input /dev/null and its
    // standard output and error on logFd (-1: ours). Not tied to this process's life.
    bool Spawn(const std::vector<std::string>& args, int logFd, std::string& error);
    // Until the program has ended: commands from standard input, signals from signalFd
    // (SIGINT, SIGTERM and SIGCHLD, blocked). Returns the program's exit status, 128 +
    // signal when it was killed.
    int Run(int signalFd);
    pid_t Pid() const { return m_pid; }

private:
    void Reap(int flags);
    void Command(const std::string& line);
    void Send(const std::string& command, const kylma::KYLMA_HIMSG& msg);
    int64_t OnRecord(const kyl::COPYDATARECORD& r);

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
