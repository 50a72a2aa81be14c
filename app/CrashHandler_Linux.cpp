#include "app/CrashHandler.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "app/CrashDump_Linux.h"
#include "app/ProcessMaps_Linux.h"
#include "platform/ThreadSignalStack.h"

// Everything the handler runs is async-signal-safe: raw system calls, no heap, no stdio,
// no locale. Numbers are formatted by hand into static buffers, which only the first
// crashing thread ever touches.

namespace {

constexpr size_t kPathMax = 4096;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Written by InstallCrashHandler before the handler can run; read-only afterwards.
char g_programFile[kPathMax];
char g_programFolder[kPathMax];
long g_utcOffsetSeconds = 0;

// The thread id of the thread writing the report; 0 until a crash.
std::atomic<long> g_reportingThread{0};
bool g_written = false;  // touched only by the reporting thread

// Handler-only buffers.
char g_report[16384];
char g_path[kPathMax];
char g_modulePath[kPathMax];

// Appends text and numbers to a fixed buffer; output beyond it is dropped.
struct TextOut {
    char* buf;
    size_t cap;
    size_t len;

    void Char(char c) {
        if (len + 1 < cap) buf[len++] = c;
        buf[len] = '\0';
    }
    void Str(const char* s) {
        while (s && *s) Char(*s++);
    }
    void Dec(uint64_t v, int width) { Digits(v, 10, width); }
    void Hex(uint64_t v, int width) { Digits(v, 16, width); }
    // Digits filled from the end of a scratch buffer; width pads with zeros.
    void Digits(uint64_t v, unsigned base, int width) {
        char tmp[24];
        size_t pos = sizeof tmp;
        do {
            tmp[--pos] = "0123456789ABCDEF"[v % base];
            v /= base;
        } while (v && pos > 0);
        while (pos > 0 && static_cast<int>(sizeof tmp - pos) < width) tmp[--pos] = '0';
        for (; pos < sizeof tmp; ++pos) Char(tmp[pos]);
    }
    // A pointer as the report prints it: all 16 digits, upper case.
    void Pointer(uintptr_t v) { Hex(v, 16); }
    void Line(const char* s) {
        Str(s);
        Str("\r\n");
    }
};

void AppendDateTime(TextOut& o, const KYLLOCALTIME& t, char dateSep) {
    o.Dec(static_cast<uint64_t>(t.year), 4);
    if (dateSep) o.Char(dateSep);
    o.Dec(static_cast<uint64_t>(t.month), 2);
    if (dateSep) o.Char(dateSep);
    o.Dec(static_cast<uint64_t>(t.day), 2);
    o.Char('-');
    o.Dec(static_cast<uint64_t>(t.hour), 2);
    if (dateSep) o.Char(':');
    o.Dec(static_cast<uint64_t>(t.minute), 2);
    if (dateSep) o.Char(':');
    o.Dec(static_cast<uint64_t>(t.second), 2);
}

KYLLOCALTIME LocalFromUnix(int64_t unixSeconds) {
    KYLLOCALTIME t;
    SplitLocalSeconds(unixSeconds + g_utcOffsetSeconds, t);
    return t;
}

bool WriteAllFd(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

size_t CopyStr(char* dst, size_t size, const char* src) {
    size_t n = 0;
    for (; src[n] && n + 1 < size; ++n) dst[n] = src[n];
    dst[n] = '\0';
    return n;
}

// The program file and its folder from /proc/self/exe; readlink is signal-safe, so the
// handler may also call this when install found nothing.
void ReadProgramFile() {
    ssize_t n = ::readlink("/proc/self/exe", g_programFile, sizeof g_programFile - 1);
    if (n <= 0) {
        g_programFile[0] = '\0';
        return;
    }
    g_programFile[n] = '\0';
    if (g_programFolder[0]) return;
    ssize_t slash = n - 1;
    while (slash >= 0 && g_programFile[slash] != '/') --slash;
    if (slash < 0) return;
    for (ssize_t i = 0; i <= slash; ++i) g_programFolder[i] = g_programFile[i];
    g_programFolder[slash + 1] = '\0';
}

void AppendExceptionRecord(TextOut& o, int sig, const siginfo_t* info, uintptr_t address) {
    o.Str("ExceptionCode:0x");
    o.Hex(static_cast<uint32_t>(sig), 0);
    o.Str("\r\nExceptionFlags:0x");
    o.Hex(static_cast<uint32_t>(info ? info->si_code : 0), 0);
    o.Str("\r\nExceptionAddress:0x");
    o.Pointer(address);
    // A signal carries no parameter array and no nested record.
    o.Str("\r\nNumberParameters:0x0\r\n");
}

void BuildReport(TextOut& o, int sig, const siginfo_t* info, uintptr_t address, const KYLLOCALTIME& now) {
    o.Str("DUMP(1.0.0.1)-");
    AppendDateTime(o, now, '/');
    o.Char('.');
    o.Dec(static_cast<uint64_t>(now.millisecond), 3);
    o.Str("\r\nModuleName:");
    if (g_programFile[0]) {
        o.Str(g_programFile);
    } else {
        // No path from the system: the folder and the name the program was started as.
        o.Str(g_programFolder);
        o.Str(program_invocation_short_name);
    }
    o.Str("\r\nStartTime-");
    AppendDateTime(o, GetProcessStartTime(), '/');
    o.Str("\r\n");

    KYLMODULERANGE module;
    if (FindModule(address, module, g_modulePath, sizeof g_modulePath)) {
        o.Str("ModuleLibrary:");
        o.Line(g_modulePath);
        struct stat st {};
        if (::stat(g_modulePath, &st) == 0) {
            o.Str("MapBuilt:");
            AppendDateTime(o, LocalFromUnix(st.st_mtime), '/');
            o.Str("\r\n");
        }
        o.Str("Adress:0x");
        o.Pointer(module.start);
        o.Str("-0x");
        o.Pointer(module.end);
        o.Str("\r\n");
    } else {
        o.Line("ModuleLibrary:Unknown File");
        o.Str("Adress:0x");
        o.Pointer(0);
        o.Str("-0x");
        o.Pointer(0);
        o.Str("\r\n");
    }
    AppendExceptionRecord(o, sig, info, address);
    o.Str("\r\n");
}

void WriteCrashOutput(int sig, siginfo_t* info, void* ucv) {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    KYLLOCALTIME now = LocalFromUnix(ts.tv_sec);
    now.millisecond = static_cast<int>(ts.tv_nsec / 1000000);

    if (!g_programFolder[0] || !g_programFile[0]) ReadProgramFile();
    if (!g_programFolder[0]) return;

    // The instruction that failed, as the report's address; the data address of a
    // memory fault (si_addr) goes into the dump.
    uintptr_t address = CrashInstructionPointer(ucv);
    if (!address && info) address = reinterpret_cast<uintptr_t>(info->si_addr);

    TextOut path{g_path, sizeof g_path, 0};
    path.Str(g_programFolder);
    path.Str("ErrorLog/");
    ::mkdir(g_path, 0755);  // an existing folder is fine; other failures show below
    const size_t folderLen = path.len;

    path.Dec(static_cast<uint64_t>(now.year), 4);
    path.Dec(static_cast<uint64_t>(now.month), 2);
    path.Str(".log");
    int fd = ::open(g_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        TextOut report{g_report, sizeof g_report, 0};
        BuildReport(report, sig, info, address, now);
        WriteAllFd(fd, report.buf, report.len);
        ::close(fd);
    }

    path.len = folderLen;
    AppendDateTime(path, now, '\0');
    path.Str(".dmp");
    // Owner-only: the dump holds raw stack memory, which may include credentials.
    fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
        bool ok = WriteCrashDump(fd, sig, info, ucv, ms);
        ::close(fd);
        if (!ok) ::unlink(g_path);
    }
}

void CrashSignalHandler(int sig, siginfo_t* info, void* ucv) {
    const int savedErrno = errno;
    const long self = static_cast<long>(::syscall(SYS_gettid));
    long expected = 0;
    if (!g_reportingThread.compare_exchange_strong(expected, self)) {
        // Another thread is writing its report: wait here (the crash signals stay blocked
        // in this handler) until that thread's signal ends the process.
        for (;;) ::pause();
    }
    if (!g_written) {
        g_written = true;
        WriteCrashOutput(sig, info, ucv);
    }
    // Back to the default action; the re-raised signal stays pending while the handler
    // runs and ends the process as soon as it returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    errno = savedErrno;
    ::raise(sig);
}

}  // namespace

void SplitLocalSeconds(int64_t localSeconds, KYLLOCALTIME& out) {
    int64_t days = localSeconds / 86400;
    int64_t rem = localSeconds % 86400;
    if (rem < 0) rem += 86400, --days;
    // Civil date from a day count (proleptic Gregorian), after H. Hinnant's algorithm.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    out.year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    out.month = static_cast<int>(month);
    out.day = static_cast<int>(day);
    out.hour = static_cast<int>(rem / 3600);
    out.minute = static_cast<int>(rem / 60 % 60);
    out.second = static_cast<int>(rem % 60);
    out.millisecond = 0;
}

bool InstallCrashStackForThread() { return kyl::InstallThreadSignalStack(); }

bool InstallCrashHandler(const std::string& programFolder) {
    if (!programFolder.empty()) {
        size_t n = CopyStr(g_programFolder, sizeof g_programFolder - 1, programFolder.c_str());
        if (g_programFolder[n - 1] != '/') g_programFolder[n] = '/', g_programFolder[n + 1] = '\0';
    }
    ReadProgramFile();

    const time_t now = ::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local)) g_utcOffsetSeconds = local.tm_gmtoff;

    InstallCrashStackForThread();  // without it the handler still runs, just not on overflow

    struct sigaction sa {};
    sa.sa_sigaction = CrashSignalHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A fault inside the handler then takes the default action instead of re-entering it
    // and waiting for itself.
    sigemptyset(&sa.sa_mask);
    for (int sig : kCrashSignals) sigaddset(&sa.sa_mask, sig);
    bool ok = true;
    for (int sig : kCrashSignals) {
        if (::sigaction(sig, &sa, nullptr) != 0) ok = false;
    }
    return ok;
}
