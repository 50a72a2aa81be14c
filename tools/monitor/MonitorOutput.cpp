/*
 * Writes a line and its break under one lock, resuming after interrupted or partial writes;
 * another error sets m_broken, and from then on lines are dropped without touching the descriptor.
 */
#include "tools/monitor/MonitorOutput.h"

#include <unistd.h>
#include <cerrno>

void CMonitorOutput::WriteLine(const std::string& line) {
    std::string text = line;
    text += '\n';
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_broken) return;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_broken = true;  // EPIPE and friends: SIGPIPE is ignored by the program
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}
