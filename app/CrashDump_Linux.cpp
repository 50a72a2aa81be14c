/*
 * Writes the crash dump from the signal handler: a 72-byte header, then sections for registers,
 * stack bytes, frames and modules, closed by an end marker. WriteCrashDump takes the instruction
 * and stack pointers from the signal context, looks up the mapping around the stack pointer once
 * and hands its bounds to the stack and frame writers. Section lengths are patched in afterwards,
 * so fd must be seekable and not opened for appending. A failed write makes the dump return false,
 * except during the stack copy, where it only ends the copy.
 */
#include "app/CrashDump_Linux.h"

#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <cerrno>

#include "app/ProcessMaps_Linux.h"

namespace {

constexpr uint32_t kDumpVersion = 1;
constexpr uint32_t kHeaderSize = 72;
constexpr uint32_t kSectionEnd = 0;
constexpr uint32_t kSectionRegisters = 1;
constexpr uint32_t kSectionStack = 2;
constexpr uint32_t kSectionFrames = 3;
constexpr uint32_t kSectionModules = 4;
constexpr uintptr_t kStackBelowSp = 256;  // the x86_64 red zone and a little more
constexpr uintptr_t kStackAboveSp = 64 * 1024;
constexpr int kMaxFrames = 64;

#if defined(__x86_64__)
constexpr uint32_t kArch = 1;
#elif defined(__aarch64__)
constexpr uint32_t kArch = 2;
#else
// On other processors the dump is still written, with an empty register section and both pointers
// 0.
constexpr uint32_t kArch = 0;
#endif

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// write() through the raw system call: the sanitizers' write() wrapper would check the
// (partly poisoned) stack memory we copy and report it as a fault of its own.
ssize_t RawWrite(int fd, const void* p, size_t n) {
    // syscall() reports failure as -1 with errno set, so callers can test for EINTR just as with
    // write().
    return static_cast<ssize_t>(::syscall(SYS_write, fd, p, n));
}

bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = RawWrite(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too; retrying it could loop forever inside the handler.
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

struct Section {
    off_t headerPos = -1;
};

bool BeginSection(int fd, uint32_t type, Section& s) {
    s.headerPos = ::lseek(fd, 0, SEEK_CUR);
    if (s.headerPos < 0) return false;
    // The type is at offset 0 and the payload length at offset 8, which stays zero until
    // EndSection fills it in.
    unsigned char h[16] = {};
    Put32(h, type);
    return WriteAll(fd, h, sizeof h);
}

// Patches the payload length into the section header once the payload is written.
bool EndSection(int fd, const Section& s) {
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0) return false;
    unsigned char len[8];
    // The 16 header bytes are not counted. A section starting at 72 with 23 registers ends at 72 +
    // 16 + 184 = 272, and 272 - 72 - 16 gives 184.
    Put64(len, static_cast<uint64_t>(end - s.headerPos - 16));
    if (::lseek(fd, s.headerPos + 8, SEEK_SET) < 0 || !WriteAll(fd, len, sizeof len)) return false;
    // Returns to the end, or the next section would overwrite this payload.
    return ::lseek(fd, end, SEEK_SET) == end;
}

bool WriteRegisters(int fd, const void* ucv) {
    Section s;
    if (!BeginSection(fd, kSectionRegisters, s)) return false;
    unsigned char buf[8];
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucv);
    // Without a context the loop is skipped and the section has length 0.
    for (int i = 0; uc && i < NGREG; ++i) {
        Put64(buf, static_cast<uint64_t>(uc->uc_mcontext.gregs[i]));
        if (!WriteAll(fd, buf, 8)) return false;
    }
#elif defined(__aarch64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucv);
    // Registers x0 to x30 come first, then sp, pc and pstate: 34 values of 8 bytes.
    for (int i = 0; uc && i < 31; ++i) {
        Put64(buf, uc->uc_mcontext.regs[i]);
        if (!WriteAll(fd, buf, 8)) return false;
    }
    if (uc) {
        const uint64_t rest[3] = {uc->uc_mcontext.sp, uc->uc_mcontext.pc, uc->uc_mcontext.pstate};
        for (uint64_t v : rest) {
            Put64(buf, v);
            if (!WriteAll(fd, buf, 8)) return false;
        }
    }
#else
    (void)ucv;
    (void)buf;
#endif
    return EndSection(fd, s);
}

// The register value is returned unchecked, since code may use it for other data; WriteFrames
// tests it before reading through it.
uintptr_t FramePointer(const void* ucv) {
    if (!ucv) return 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucv);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
#else
    (void)uc;
    return 0;
#endif
}

// Stack memory around the stack pointer, only what is readable: a page the kernel cannot
// read makes write() fail with EFAULT instead of faulting here.
bool WriteStack(int fd, uintptr_t sp, uintptr_t lo, uintptr_t hi) {
    Section s;
    if (!BeginSection(fd, kSectionStack, s)) return false;
    // With lo 0x10000, hi 0x40000 and sp 0x20000, the range runs from 0x1FF00 to 0x30000.
    // Comparing before subtracting keeps it inside the mapping.
    uintptr_t from = sp > lo + kStackBelowSp ? sp - kStackBelowSp : lo;
    uintptr_t to = hi - sp > kStackAboveSp ? sp + kStackAboveSp : hi;
    // Also discards the wrapped differences that arise when lo and hi are both 0. The section then
    // holds just the 8-byte address.
    if (hi <= lo || sp < lo || sp >= hi) from = to = sp;  // no readable stack mapping
    unsigned char addr[8];
    // The start address goes first so that a reader can assign an address to each stack byte.
    Put64(addr, from);
    if (!WriteAll(fd, addr, sizeof addr)) return false;
    // 4 KB steps (sysconf is not signal-safe); on larger pages an unreadable chunk just
    // ends the copy a little earlier.
    constexpr uintptr_t kChunk = 4096;
    for (uintptr_t p = from; p < to;) {
        // Chunks end on 4096-byte boundaries: from 0x1FF00 the first write covers 256 bytes up to
        // 0x20000. A write therefore never spans a readable and an unreadable page.
        uintptr_t chunkEnd = (p / kChunk + 1) * kChunk;
        if (chunkEnd > to) chunkEnd = to;
        ssize_t w = RawWrite(fd, reinterpret_cast<const void*>(p), chunkEnd - p);
        if (w < 0 && errno == EINTR) continue;
        // The section stays consistent after a short copy because EndSection measures what was
        // written.
        if (w <= 0) break;  // EFAULT: the rest is not readable
        p += static_cast<uintptr_t>(w);
    }
    return EndSection(fd, s);
}

// Follows the frame-pointer chain inside the stack mapping [lo, hi). Code built without
// frame pointers gives a short or empty chain; the bounds check keeps every read inside
// readable stack memory whatever the register holds.
__attribute__((no_sanitize_address)) bool WriteFrames(int fd, uintptr_t ip, uintptr_t sp, uintptr_t fp,
                                                      uintptr_t lo, uintptr_t hi) {
    Section s;
    if (!BeginSection(fd, kSectionFrames, s)) return false;
    unsigned char rec[16];
    // The first record pairs the stack pointer with the instruction pointer; later ones pair a
    // frame address with its return address.
    Put64(rec, sp);
    Put64(rec + 8, ip);
    if (!WriteAll(fd, rec, sizeof rec)) return false;
    for (int i = 0; i < kMaxFrames; ++i) {
        // hi - fp is evaluated only once fp is known to be below hi, so it cannot wrap. With no
        // mapping, hi is 0 and the walk ends before any read.
        if (fp < lo || fp >= hi || hi - fp < 2 * sizeof(uintptr_t) || fp % sizeof(uintptr_t) != 0) break;
        const volatile uintptr_t* frame = reinterpret_cast<const volatile uintptr_t*>(fp);
        uintptr_t next = frame[0];
        uintptr_t ret = frame[1];
        Put64(rec, fp);
        Put64(rec + 8, ret);
        if (!WriteAll(fd, rec, sizeof rec)) return false;
        // The stack grows downwards, so a caller's frame lies higher. Insisting on that rules out
        // cycles in a damaged chain.
        if (next <= fp) break;
        fp = next;
    }
    return EndSection(fd, s);
}

struct ModuleWriter {
    int fd;
    bool ok;
};

bool WriteModule(const KYLMODULERANGE& module, void* context) {
    ModuleWriter& w = *static_cast<ModuleWriter*>(context);
    size_t len = 0;
    while (module.path[len]) ++len;
    // Start, end and path length take 8 + 8 + 4 bytes; the path follows without a terminator, so
    // the length is needed to find the next record.
    unsigned char rec[20];
    Put64(rec, module.start);
    Put64(rec + 8, module.end);
    Put32(rec + 16, static_cast<uint32_t>(len));
    w.ok = WriteAll(w.fd, rec, sizeof rec) && WriteAll(w.fd, module.path, len);
    return w.ok;
}

bool WriteModules(int fd) {
    Section s;
    if (!BeginSection(fd, kSectionModules, s)) return false;
    // The result comes back through this struct, as ForEachModule's own return value is not used.
    // Starting with true makes an empty module list a valid, empty section.
    ModuleWriter w{fd, true};
    ForEachModule(WriteModule, &w);
    return w.ok && EndSection(fd, s);
}

}  // namespace

uintptr_t CrashInstructionPointer(const void* ucv) {
    if (!ucv) return 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucv);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

uintptr_t CrashStackPointer(const void* ucv) {
    if (!ucv) return 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucv);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)uc;
    return 0;
#endif
}

bool WriteCrashDump(int fd, int sig, const siginfo_t* info, const void* ucv, int64_t crashTimeMs) {
    const uintptr_t ip = CrashInstructionPointer(ucv);
    const uintptr_t sp = CrashStackPointer(ucv);

    unsigned char h[kHeaderSize] = {};
    const char magic[8] = {'K', 'Y', 'L', 'D', 'U', 'M', 'P', '\0'};
    for (int i = 0; i < 8; ++i) h[i] = static_cast<unsigned char>(magic[i]);
    Put32(h + 8, kDumpVersion);
    Put32(h + 12, kHeaderSize);
    Put32(h + 16, kArch);
    Put32(h + 20, static_cast<uint32_t>(sig));
    Put32(h + 24, static_cast<uint32_t>(info ? info->si_code : 0));
    Put32(h + 28, static_cast<uint32_t>(::getpid()));
    Put64(h + 32, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    Put64(h + 40, ip);
    Put64(h + 48, sp);
    Put32(h + 56, static_cast<uint32_t>(::syscall(SYS_gettid)));
    // Zero filler that puts the 64-bit time at offset 64, a multiple of 8.
    Put32(h + 60, 0);
    Put64(h + 64, static_cast<uint64_t>(crashTimeMs));
    if (!WriteAll(fd, h, sizeof h)) return false;

    uintptr_t lo = 0;
    uintptr_t hi = 0;
    // Empty bounds make the later writers skip stack memory but still emit their sections.
    if (!FindReadableMapping(sp, lo, hi)) lo = hi = 0;
    if (!WriteRegisters(fd, ucv)) return false;
    if (!WriteStack(fd, sp, lo, hi)) return false;
    if (!WriteFrames(fd, ip, sp, FramePointer(ucv), lo, hi)) return false;
    if (!WriteModules(fd)) return false;
    // Type 0 with length 0 closes the file; it is written only after the other sections succeeded.
    unsigned char end[16] = {};
    Put32(end, kSectionEnd);
    return WriteAll(fd, end, sizeof end);
}
