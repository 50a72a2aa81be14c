/*
 * Walks the process's own memory map in /proc/self/maps without using the heap. ForEachMapping
 * splits the text into lines and passes each parsed mapping to a callback; ForEachModule puts a
 * grouping callback on top of it, and the two find functions stop the walk at the first match.
 * Line text and module paths live in static buffers shared by all calls, so walks must not overlap
 * or nest.
 */
#include "app/ProcessMaps_Linux.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {

constexpr size_t kLineMax = 8192;
char g_readBuf[kLineMax];    // handler-only (see header)
char g_groupPath[kLineMax];  // path of the module being grouped

// Accumulates lower-case hex digits, so "1f" gives 1 * 16 + 15 = 31, and leaves p on the first
// other character. False when there was no digit at all.
bool ParseHex(const char*& p, const char* end, uintptr_t& value) {
    const char* begin = p;
    value = 0;
    for (; p < end; ++p) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) break;
        value = value * 16 + static_cast<uintptr_t>(d);
    }
    return p > begin;
}

void SkipField(const char*& p, const char* end) {
    while (p < end && *p != ' ') ++p;
    while (p < end && *p == ' ') ++p;
}

// "start-end perms offset dev inode   path"; the line is zero-terminated at end.
bool ParseLine(char* line, char* end, KYLMAPPING& m) {
    const char* p = line;
    if (!ParseHex(p, end, m.start) || p >= end || *p++ != '-') return false;
    if (!ParseHex(p, end, m.end) || p >= end || *p++ != ' ') return false;
    for (int i = 0; i < 4; ++i) m.perms[i] = p < end ? *p++ : '-';
    m.perms[4] = '\0';
    while (p < end && *p == ' ') ++p;
    SkipField(p, end);  // offset
    SkipField(p, end);  // device
    SkipField(p, end);  // inode, and the padding before the path
    // Points into g_readBuf, so it is valid only until the callback returns; a mapping without a
    // path gives an empty string.
    m.path = p;
    return true;
}

bool SamePath(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

size_t CopyPath(char* dst, size_t size, const char* src) {
    size_t n = 0;
    for (; src[n] && n + 1 < size; ++n) dst[n] = src[n];
    dst[n] = '\0';
    return n;
}

}  // namespace

bool ForEachMapping(MappingProc proc, void* context) {
    int fd;
    do fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;

    size_t have = 0;
    bool skipping = false;  // inside a line longer than the buffer
    bool going = true;
    bool eof = false;
    while (going && !eof) {
        // The request is never zero bytes, because each pass empties a full buffer or shifts its
        // rest down; a result of 0 therefore means end of file.
        ssize_t n = ::read(fd, g_readBuf + have, sizeof g_readBuf - 1 - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof = true;
            if (have == 0 || skipping) break;
            g_readBuf[have++] = '\n';  // a last line without its line break
        } else {
            have += static_cast<size_t>(n);
        }
        size_t pos = 0;
        for (size_t i = 0; i < have && going; ++i) {
            if (g_readBuf[i] != '\n') continue;
            g_readBuf[i] = '\0';
            KYLMAPPING m;
            if (!skipping && ParseLine(g_readBuf + pos, g_readBuf + i, m)) going = proc(m, context);
            // The line break just reached also ends an over-long line, whose tail was not parsed;
            // the next line is read normally.
            skipping = false;
            pos = i + 1;
        }
        if (pos == 0 && have == sizeof g_readBuf - 1) {
            skipping = true;  // drop the over-long line's start
            have = 0;
            continue;
        }
        // Moves the unfinished last line to the front so that the next read continues it.
        for (size_t i = pos; i < have; ++i) g_readBuf[i - pos] = g_readBuf[i];
        have -= pos;
    }
    ::close(fd);
    return true;
}

namespace {

struct GroupState {
    ModuleProc proc;
    void* context;
    bool active;
    bool going;
    uintptr_t start;
    uintptr_t end;
};

bool Flush(GroupState& s) {
    if (!s.active) return true;
    // Cleared before the callback so that one module is not reported twice.
    s.active = false;
    KYLMODULERANGE module;
    module.start = s.start;
    module.end = s.end;
    module.path = g_groupPath;
    s.going = s.proc(module, s.context);
    return s.going;
}

bool GroupMapping(const KYLMAPPING& m, void* context) {
    GroupState& s = *static_cast<GroupState*>(context);
    const bool isFile = m.path[0] == '/';
    // Adjoining mappings of one file merge: 1000-2000 and 2000-3000 become 1000-3000. A gap or a
    // mapping without a file path in between starts a new module.
    if (s.active && isFile && m.start == s.end && SamePath(m.path, g_groupPath)) {
        s.end = m.end;
        return true;
    }
    // The finished module has to be reported before g_groupPath is overwritten with the next path.
    if (!Flush(s)) return false;
    if (isFile) {
        CopyPath(g_groupPath, sizeof g_groupPath, m.path);
        s.active = true;
        s.start = m.start;
        s.end = m.end;
    }
    return true;
}

struct FindState {
    uintptr_t address;
    bool found;
    KYLMODULERANGE* module;
    char* pathBuf;
    size_t pathBufSize;
};

bool MatchModule(const KYLMODULERANGE& module, void* context) {
    FindState& f = *static_cast<FindState*>(context);
    if (f.address < module.start || f.address >= module.end) return true;
    f.found = true;
    f.module->start = module.start;
    f.module->end = module.end;
    // Copied because module.path points to g_groupPath, which the next walk overwrites; a path too
    // long for the buffer is cut.
    CopyPath(f.pathBuf, f.pathBufSize, module.path);
    f.module->path = f.pathBuf;
    return false;
}

struct ReadableState {
    uintptr_t address;
    bool found;
    uintptr_t start;
    uintptr_t end;
};

bool MatchReadable(const KYLMAPPING& m, void* context) {
    ReadableState& r = *static_cast<ReadableState*>(context);
    if (r.address < m.start || r.address >= m.end) return true;
    // The bounds are stored even when the mapping is not readable; they stay 0 when no mapping
    // holds the address.
    r.found = m.perms[0] == 'r';
    r.start = m.start;
    r.end = m.end;
    return false;
}

}  // namespace

bool ForEachModule(ModuleProc proc, void* context) {
    GroupState s{proc, context, false, true, 0, 0};
    if (!ForEachMapping(GroupMapping, &s)) return false;
    // No further mapping follows the last module to push it out, so it is reported here unless the
    // callback has stopped the walk.
    if (s.going) Flush(s);
    return true;
}

bool FindModule(uintptr_t address, KYLMODULERANGE& module, char* pathBuf, size_t pathBufSize) {
    if (!pathBuf || pathBufSize == 0) return false;
    FindState f{address, false, &module, pathBuf, pathBufSize};
    ForEachModule(MatchModule, &f);
    return f.found;
}

bool FindReadableMapping(uintptr_t address, uintptr_t& start, uintptr_t& end) {
    ReadableState r{address, false, 0, 0};
    ForEachMapping(MatchReadable, &r);
    start = r.start;
    end = r.end;
    return r.found;
}
