#pragma once
// The monitor's event stream: whole lines to one file descriptor, never interleaved, each
// written out as soon as it is complete so a reader sees it at once.
#include <mutex>
#include <string>

class CMonitorOutput {
public:
    explicit CMonitorOutput(int fd) : m_fd(fd) {}
    // Appends the line break. A reader that went away makes later lines vanish quietly.
    void WriteLine(const std::string& line);

private:
    std::mutex m_lock;  // taken alone; serialises whole lines
    const int m_fd;
    bool m_broken = false;  // guarded by m_lock
};
