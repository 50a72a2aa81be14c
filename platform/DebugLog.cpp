#include "platform/DebugLog.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {

bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// p points at the word "operator" of a name; returns the end of the operator's own
// symbol ("<<", "()", " bool", " new[]", " std::vector<int>"), where its parameter list starts.
const char* SkipOperatorName(const char* p) {
    static constexpr char kSymbols[] = "+-*/%^&|~!=<>,";
    const char* q = p + 8;
    if ((q[0] == '(' && q[1] == ')') || (q[0] == '[' && q[1] == ']')) return q + 2;
    if (*q && std::strchr(kSymbols, *q)) {
        while (*q && std::strchr(kSymbols, *q)) ++q;
        return q;
    }
    // Conversion, new, delete and literal operators run up to their parameter list.
    int angle = 0;
    for (; *q && !(*q == '(' && angle == 0); ++q) {
        if (*q == '<')
            ++angle;
        else if (*q == '>' && angle > 0)
            --angle;
    }
    return q;
}

}  // namespace

const char* QualifiedFunctionName(const char* pretty, char* buf, unsigned bufSize) {
    if (!buf || bufSize == 0) return "";
    buf[0] = '\0';
    if (!pretty) return buf;
    // The name is the last word before the function's parameter list: the first "(" outside
    // template brackets that is not itself part of a name ("(anonymous namespace)", clang's
    // lambda classes) or of a function-pointer return type ("void (*Cls::Get())(int)").
    const char* nameStart = pretty;
    const char* end = nullptr;
    int angle = 0;
    for (const char* p = pretty; *p && !end; ++p) {
        if (std::strncmp(p, "operator", 8) == 0 && (p == pretty || !IsIdentChar(p[-1])) &&
            !IsIdentChar(p[8])) {
            const char* q = SkipOperatorName(p);
            if (*q == '(' || !*q)
                end = q;
            else
                p = q - 1;
            continue;
        }
        const char c = *p;
        if (c == '<')
            ++angle;
        else if (c == '>') {
            if (angle > 0) --angle;
        } else if (angle > 0)
            continue;
        else if (c == ' ' || c == '*' || c == '&')
            nameStart = p + 1;
        else if (c == '(') {
            if (p[1] == '*' || p[1] == '&') {
                nameStart = p + 2;
            } else if (p == nameStart || (p > pretty && p[-1] == ':')) {
                int depth = 0;
                for (; *p; ++p) {
                    if (*p == '(')
                        ++depth;
                    else if (*p == ')' && --depth == 0)
                        break;
                }
                if (!*p) break;
            } else {
                end = p;
            }
        }
    }
    if (!end) end = pretty + std::strlen(pretty);
    while (nameStart < end && *nameStart == ' ') ++nameStart;
    size_t n = nameStart < end ? static_cast<size_t>(end - nameStart) : 0;
    if (n >= bufSize) n = bufSize - 1;
    std::memcpy(buf, nameStart, n);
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
    msg[0] = '\0';
    if (fmt) {
        va_start(ap, fmt);
        int m = std::vsnprintf(msg, sizeof msg, fmt, ap);
        va_end(ap);
        if (m < 0) msg[0] = '\0';
    }
    size_t len = std::strlen(msg);
    std::memcpy(out + n, msg, len);
    size_t total = static_cast<size_t>(n) + len;
    if (len == 0 || msg[len - 1] != '\n') out[total++] = '\n';
    // One write per line, so lines of concurrent threads never interleave.
    ssize_t w = ::write(STDERR_FILENO, out, total);
    (void)w;
}

}  // namespace kyl
