#include "platform/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace kyl {

namespace {
constexpr const char* kModuleName = "KylMgrAssistant";
constexpr size_t kMaxMessage = 4097;

bool ReadEnabled() {
    const char* v = std::getenv("KYLMA_DEBUG");
    return !(v && std::strcmp(v, "0") == 0);
}
}  // namespace

bool DebugLinesEnabled() {
    static const bool enabled = ReadEnabled();
    return enabled;
}

const char* QualifiedFunctionName(const char* pretty, char* buf, unsigned bufSize) {
    if (!pretty || bufSize == 0) return "";
    // The name ends at the parameter list's "(" that is not inside template brackets.
    const char* end = nullptr;
    int depth = 0;
    for (const char* p = pretty; *p; ++p) {
        if (*p == '<') ++depth;
        else if (*p == '>') --depth;
        else if (*p == '(' && depth <= 0) {
            // "operator()" keeps its own brackets.
            if (p - pretty >= 8 && std::strncmp(p - 8, "operator", 8) == 0 && p[1] == ')') { ++p; continue; }
            end = p;
            break;
        }
    }
    if (!end) end = pretty + std::strlen(pretty);
    // The name starts after the last space outside template brackets (return type ends there).
    const char* begin = pretty;
    depth = 0;
    for (const char* p = end; p > pretty; --p) {
        char c = p[-1];
        if (c == '>') ++depth;
        else if (c == '<') --depth;
        else if (c == ' ' && depth == 0) { begin = p; break; }
    }
    size_t n = static_cast<size_t>(end - begin);
    if (n >= bufSize) n = bufSize - 1;
    std::memcpy(buf, begin, n);
    buf[n] = '\0';
    return buf;
}

void DebugLine(LogKind kind, const char* prettyFunction, int line, const char* fmt, ...) {
    if (!DebugLinesEnabled()) return;
    char func[256];
    QualifiedFunctionName(prettyFunction, func, sizeof func);
    const long tid = syscall(SYS_gettid);

    char out[512 + kMaxMessage + 2];
    int n = kind == LogKind::error
                ? std::snprintf(out, 512, "[tid%ld][%s][ERR][%s:%d]", tid, kModuleName, func, line)
                : std::snprintf(out, 512, "[%s][tid%ld][%s:%d]", kModuleName, tid, func, line);
    if (n < 0) return;
    if (n > 511) n = 511;

    char msg[kMaxMessage + 1];
    va_list ap;
    va_start(ap, fmt);
    int m = std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (m < 0) m = 0;
    size_t len = std::strlen(msg);
    std::memcpy(out + n, msg, len);
    size_t total = static_cast<size_t>(n) + len;
    if (len == 0 || msg[len - 1] != '\n') out[total++] = '\n';
    // One write per line, so lines of concurrent threads never interleave.
    ssize_t w = ::write(STDERR_FILENO, out, total);
    (void)w;
}

}  // namespace kyl
