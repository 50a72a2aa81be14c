#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace kyl {

namespace {

enum class LineKind { none, blank, comment, section, key };

// Views into the line it was parsed from.
struct ParsedLine {
    LineKind kind = LineKind::none;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

// One physical line: its content without the terminator, and the terminator itself
// ("\n", "\r\n" or "" for a last line without one), so a rewrite keeps both.
struct RawLine {
    std::string content;
    std::string eol;
};

struct IniText {
    bool bom = false;
    std::vector<RawLine> lines;
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Serialises read-modify-write cycles of this process; other processes see whole files
// thanks to the rename.
std::mutex g_writeMutex;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Both names trimmed; ASCII letters compare without case.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

ParsedLine ParseLine(std::string_view line) {
    ParsedLine r;
    const std::string_view s = Trim(line);
    if (s.empty()) {
        r.kind = LineKind::blank;
        return r;
    }
    if (s[0] == ';') {
        r.kind = LineKind::comment;
        return r;
    }
    if (s[0] == '[') {
        size_t close = s.rfind(']');
        if (close == std::string_view::npos || close == 0) return r;  // no closing bracket: ignored
        r.kind = LineKind::section;
        r.name = Trim(s.substr(1, close - 1));
        return r;
    }
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return r;  // a line without "=" is no key
    r.kind = LineKind::key;
    r.name = Trim(s.substr(0, eq));
    r.value = Trim(s.substr(eq + 1));
    return r;
}

// Calls fn(content, eol) for every line of data after a leading byte-order mark.
template <typename Fn>
bool ForEachLine(std::string_view data, Fn fn) {
    const bool bom = data.substr(0, 3) == kBom;
    size_t pos = bom ? 3 : 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        if (nl == std::string_view::npos) {
            fn(data.substr(pos), std::string_view());
            break;
        }
        size_t end = nl > pos && data[nl - 1] == '\r' ? nl - 1 : nl;
        fn(data.substr(pos, end - pos), data.substr(end, nl + 1 - end));
        pos = nl + 1;
    }
    return bom;
}

void SplitLines(const std::string& data, IniText& ini) {
    ini.bom = ForEachLine(data, [&](std::string_view content, std::string_view eol) {
        ini.lines.push_back(RawLine{std::string(content), std::string(eol)});
    });
}

// A missing file reads as empty; any other failure is false.
bool ReadWholeFile(const char* path, std::string& data, bool& exists) {
    data.clear();
    exists = false;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
    exists = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        data.append(buf, static_cast<size_t>(n));
    }
}

std::string ReadForLookup(const std::string& path) {
    std::string data;
    bool exists = false;
    if (!ReadWholeFile(path.c_str(), data, exists)) data.clear();
    return data;
}

// Parsed view of every line, in file order; the views point into ini.
std::vector<ParsedLine> ParseAll(const IniText& ini) {
    std::vector<ParsedLine> out;
    out.reserve(ini.lines.size());
    for (const RawLine& l : ini.lines) out.push_back(ParseLine(l.content));
    return out;
}

// Index of the first key line named key inside any section named section, or -1.
long FindKey(const std::vector<ParsedLine>& parsed, std::string_view section, std::string_view key) {
    bool inSection = false;
    for (size_t i = 0; i < parsed.size(); ++i) {
        const ParsedLine& p = parsed[i];
        if (p.kind == LineKind::section)
            inSection = SameName(p.name, section);
        else if (inSection && p.kind == LineKind::key && SameName(p.name, key))
            return static_cast<long>(i);
    }
    return -1;
}

// The first value of key in any section named section; sections of the same name are
// searched in file order.
bool FindValue(const char* section, const char* key, const char* path, std::string& value) {
    if (!section || !key || !path) return false;
    const std::string data = ReadForLookup(path);
    const std::string_view sec = Trim(section), k = Trim(key);
    bool inSection = false, found = false;
    std::string_view v;
    ForEachLine(data, [&](std::string_view content, std::string_view) {
        if (found) return;
        ParsedLine p = ParseLine(content);
        if (p.kind == LineKind::section)
            inSection = SameName(p.name, sec);
        else if (inSection && p.kind == LineKind::key && SameName(p.name, k)) {
            v = p.value;
            found = true;
        }
    });
    if (!found) return false;
    // A value enclosed in matching quotes is read without them.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    value.assign(v);
    return true;
}

void AddUniqueName(std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (SameName(n, name)) return;
    names.emplace_back(name);
}

// Copies a '\0'-separated name list, '\0\0'-terminated; when it does not fit, the list is
// cut and the result is outSize - 2, as the Windows call reports it.
unsigned CopyNameList(const std::vector<std::string>& names, char* out, unsigned outSize) {
    if (outSize < 2) {
        if (outSize == 1) out[0] = '\0';
        return 0;
    }
    size_t pos = 0;
    for (const std::string& n : names) {
        if (pos + n.size() + 2 > outSize) {
            size_t room = pos + 2 <= outSize ? outSize - 2u - pos : 0;
            std::memcpy(out + pos, n.data(), room);
            out[outSize - 2] = '\0';
            out[outSize - 1] = '\0';
            return outSize - 2;
        }
        std::memcpy(out + pos, n.c_str(), n.size() + 1);
        pos += n.size() + 1;
    }
    out[pos] = '\0';
    return static_cast<unsigned>(pos);
}

unsigned CopyValue(const std::string& v, char* out, unsigned outSize) {
    size_t n = v.size() < outSize - 1u ? v.size() : outSize - 1u;
    std::memcpy(out, v.data(), n);
    out[n] = '\0';
    // An embedded NUL ends the text for a C caller.
    return static_cast<unsigned>(std::strlen(out));
}

mode_t CurrentUmask() {
    // umask() cannot be read without setting it, which would race with other threads.
    FILE* f = std::fopen("/proc/self/status", "r");
    mode_t mask = 022;
    if (!f) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
            break;
        }
    }
    std::fclose(f);
    return mask;
}

bool WriteAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

// A settings file that cannot be written is named with the reason on standard error, so a
// read-only data folder or a full disk is never a silent loss; errno keeps the reason for the
// caller.
bool WriteFailed(const std::string& path, int err) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program_invocation_short_name, path.c_str(),
                 std::strerror(err));
    errno = err;
    return false;
}

// Writes data to a temporary file beside path and renames it over path, so readers and a
// crash only ever see the old or the new file.
bool ReplaceFile(const char* path, const std::string& data) {
    std::string target = path;
    // Keep a symbolic link in place by replacing what it points to.
    if (char* real = ::realpath(path, nullptr)) {
        target = real;
        std::free(real);
    }
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmp = dir + "." + base + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return WriteFailed(target, errno);
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    // No fsync: the rename alone keeps a crashing program from leaving a half-written file,
    // and configuration files are written key by key, where a flush per key costs
    // milliseconds each (about 12 ms per write on the test machine).
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data);
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok) return true;
    ::unlink(tmp.c_str());
    return WriteFailed(target, err);
}

std::string Serialise(const IniText& ini) {
    std::string out;
    if (ini.bom) out += kBom;
    for (const RawLine& l : ini.lines) {
        out += l.content;
        out += l.eol;
    }
    return out;
}

// The line end a new line gets: the file's first one, else "\n".
std::string NewLineEnd(const IniText& ini) {
    for (const RawLine& l : ini.lines)
        if (!l.eol.empty()) return l.eol;
    return "\n";
}

bool HasLineBreak(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }

// Names and values that would change the file's structure when written cannot be stored.
bool WritableArgs(const char* section, const char* key, const char* value) {
    if (HasLineBreak(section) || std::strchr(section, ']')) return false;
    if (key) {
        if (HasLineBreak(key) || std::strchr(key, '=')) return false;
        std::string_view k = Trim(key);
        if (!k.empty() && (k[0] == ';' || k[0] == '[')) return false;
    }
    return !value || !HasLineBreak(value);
}

}  // namespace

unsigned GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                                 unsigned outSize, const char* path) {
    if (!out || outSize == 0) return 0;
    if (!section || !key) {
        std::vector<std::string> names =
            path ? (section ? GetProfileKeyNames(section, path) : GetProfileSectionNames(path))
                 : std::vector<std::string>();
        return CopyNameList(names, out, outSize);
    }
    std::string value;
    if (!FindValue(section, key, path, value)) {
        // Windows drops trailing blanks of the default as well.
        std::string d = def ? def : "";
        value = d.substr(0, d.find_last_not_of(" \t") + 1);
    }
    return CopyValue(value, out, outSize);
}

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def,
                             const std::string& path) {
    std::string value;
    if (FindValue(section.c_str(), key.c_str(), path.c_str(), value)) return value;
    return def.substr(0, def.find_last_not_of(" \t") + 1);
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* path) {
    std::string value;
    if (!FindValue(section, key, path, value) || value.empty()) return def;
    size_t i = 0;
    bool negative = false;
    if (value[i] == '+' || value[i] == '-') negative = value[i++] == '-';
    uint32_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = n * 10u + static_cast<uint32_t>(value[i] - '0');
    if (negative) n = 0u - n;
    return static_cast<int>(n);
}

std::vector<std::string> GetProfileSectionNames(const std::string& path) {
    std::vector<std::string> names;
    ForEachLine(ReadForLookup(path), [&](std::string_view content, std::string_view) {
        ParsedLine p = ParseLine(content);
        if (p.kind == LineKind::section) AddUniqueName(names, p.name);
    });
    return names;
}

std::vector<std::string> GetProfileKeyNames(const std::string& section, const std::string& path) {
    std::vector<std::string> names;
    const std::string_view sec = Trim(section);
    bool inSection = false;
    ForEachLine(ReadForLookup(path), [&](std::string_view content, std::string_view) {
        ParsedLine p = ParseLine(content);
        if (p.kind == LineKind::section)
            inSection = SameName(p.name, sec);
        else if (inSection && p.kind == LineKind::key)
            AddUniqueName(names, p.name);
    });
    return names;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path) {
    if (!section || !path || !*path || !WritableArgs(section, key, value)) return false;
    std::lock_guard<std::mutex> lock(g_writeMutex);
    std::string data;
    bool exists = false;
    if (!ReadWholeFile(path, data, exists)) return WriteFailed(path, errno);
    IniText ini;
    SplitLines(data, ini);
    std::vector<ParsedLine> parsed = ParseAll(ini);
    const std::string eol = NewLineEnd(ini);
    const std::string_view sec = Trim(section), k = key ? Trim(key) : std::string_view();

    if (!key || !value) {
        // Deleting removes every same-named section (or key), so no later duplicate
        // surfaces in place of the deleted one.
        std::vector<RawLine> kept;
        bool inSection = false, dropSection = false, changed = false;
        for (size_t i = 0; i < parsed.size(); ++i) {
            const ParsedLine& p = parsed[i];
            if (p.kind == LineKind::section) {
                inSection = SameName(p.name, sec);
                dropSection = inSection && !key;
            }
            bool drop = dropSection || (inSection && key && p.kind == LineKind::key && SameName(p.name, k));
            if (drop)
                changed = true;
            else
                kept.push_back(std::move(ini.lines[i]));
        }
        if (!changed) return true;
        ini.lines = std::move(kept);
        return ReplaceFile(path, Serialise(ini));
    }

    long at = FindKey(parsed, sec, k);
    if (at >= 0) {
        const ParsedLine& p = parsed[static_cast<size_t>(at)];
        if (p.value == value) return true;  // unchanged: no rewrite
        ini.lines[static_cast<size_t>(at)].content = std::string(p.name) + "=" + value;
        return ReplaceFile(path, Serialise(ini));
    }

    RawLine keyLine{std::string(key) + "=" + value, eol};
    // Append to the first section of that name, after its last non-blank line.
    long sectionAt = -1, insertAt = -1;
    for (size_t i = 0; i < parsed.size(); ++i) {
        if (parsed[i].kind == LineKind::section) {
            if (sectionAt >= 0) break;
            if (SameName(parsed[i].name, sec)) sectionAt = insertAt = static_cast<long>(i);
        } else if (sectionAt >= 0 && parsed[i].kind != LineKind::blank) {
            insertAt = static_cast<long>(i);
        }
    }
    if (sectionAt >= 0) {
        RawLine& before = ini.lines[static_cast<size_t>(insertAt)];
        if (before.eol.empty()) before.eol = eol;
        ini.lines.insert(ini.lines.begin() + insertAt + 1, std::move(keyLine));
    } else {
        if (!ini.lines.empty()) {
            if (ini.lines.back().eol.empty()) ini.lines.back().eol = eol;
            if (ParseLine(ini.lines.back().content).kind != LineKind::blank)
                ini.lines.push_back(RawLine{"", eol});
        }
        ini.lines.push_back(RawLine{"[" + std::string(section) + "]", eol});
        ini.lines.push_back(std::move(keyLine));
    }
    return ReplaceFile(path, Serialise(ini));
}

}  // namespace kyl
