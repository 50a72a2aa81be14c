#include "platform/Profile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kyl {

namespace {

enum class LineKind { none, blank, comment, section, key };

struct ParsedLine {
    LineKind kind = LineKind::none;
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed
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

constexpr char kBom[] = "\xEF\xBB\xBF";

// Serialises read-modify-write cycles of this process; other processes see whole files
// thanks to the rename.
std::mutex g_writeMutex;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s, size_t b, size_t e) {
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// a is a name from the file (already trimmed); the caller's name b is trimmed the same way.
bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    while (n > 0 && IsBlank(b[n - 1])) --n;
    while (n > 0 && IsBlank(*b)) ++b, --n;
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

ParsedLine ParseLine(const std::string& s) {
    ParsedLine r;
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    if (b == e) { r.kind = LineKind::blank; return r; }
    if (s[b] == ';') { r.kind = LineKind::comment; return r; }
    if (s[b] == '[') {
        size_t close = s.rfind(']', e - 1);
        if (close == std::string::npos || close <= b) return r;  // no closing bracket: ignored
        r.kind = LineKind::section;
        r.name = Trim(s, b + 1, close);
        return r;
    }
    size_t eq = s.find('=', b);
    if (eq == std::string::npos || eq >= e) return r;  // a line without "=" is no key
    r.kind = LineKind::key;
    r.name = Trim(s, b, eq);
    r.value = Trim(s, eq + 1, e);
    return r;
}

void SplitLines(const std::string& data, IniText& ini) {
    size_t pos = 0;
    if (data.compare(0, 3, kBom) == 0) {
        ini.bom = true;
        pos = 3;
    }
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        RawLine line;
        if (nl == std::string::npos) {
            line.content = data.substr(pos);
            pos = data.size();
        } else {
            size_t end = nl;
            if (end > pos && data[end - 1] == '\r') --end;
            line.content = data.substr(pos, end - pos);
            line.eol = data.substr(end, nl + 1 - end);
            pos = nl + 1;
        }
        ini.lines.push_back(std::move(line));
    }
}

// ENOENT is an empty file; any other failure is false.
bool ReadWholeFile(const char* path, std::string& data, bool& exists) {
    data.clear();
    exists = false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return errno == ENOENT || errno == ENOTDIR;
    exists = true;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

IniText LoadIni(const char* path) {
    IniText ini;
    std::string data;
    bool exists = false;
    if (path && ReadWholeFile(path, data, exists)) SplitLines(data, ini);
    return ini;
}

// Parsed view of every line, in file order.
std::vector<ParsedLine> ParseAll(const IniText& ini) {
    std::vector<ParsedLine> out;
    out.reserve(ini.lines.size());
    for (const RawLine& l : ini.lines) out.push_back(ParseLine(l.content));
    return out;
}

// Index of the first key line named key inside any section named section, or -1.
long FindKey(const std::vector<ParsedLine>& parsed, const char* section, const char* key) {
    bool inSection = false;
    for (size_t i = 0; i < parsed.size(); ++i) {
        const ParsedLine& p = parsed[i];
        if (p.kind == LineKind::section) inSection = SameName(p.name, section);
        else if (inSection && p.kind == LineKind::key && SameName(p.name, key)) return static_cast<long>(i);
    }
    return -1;
}

bool FindValue(const char* section, const char* key, const char* path, std::string& value) {
    if (!section || !key || !path) return false;
    IniText ini = LoadIni(path);
    std::vector<ParsedLine> parsed = ParseAll(ini);
    long i = FindKey(parsed, section, key);
    if (i < 0) return false;
    value = parsed[static_cast<size_t>(i)].value;
    // A value enclosed in matching quotes is read without them.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return true;
}

void AddUniqueName(std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (SameName(n, name.c_str())) return;
    names.push_back(name);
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
    if (fd < 0) return false;
    struct stat st{};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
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
        std::string k = Trim(key, 0, std::strlen(key));
        if (!k.empty() && (k[0] == ';' || k[0] == '[')) return false;
    }
    return !value || !HasLineBreak(value);
}

}  // namespace

unsigned GetPrivateProfileString(const char* section, const char* key, const char* def,
                                 char* out, unsigned outSize, const char* path) {
    if (!out || outSize == 0) return 0;
    if (!section || !key) {
        std::vector<std::string> names = path ? (section ? GetProfileKeyNames(section, path)
                                                         : GetProfileSectionNames(path))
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

std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& def, const std::string& path) {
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
    for (const ParsedLine& p : ParseAll(LoadIni(path.c_str())))
        if (p.kind == LineKind::section) AddUniqueName(names, p.name);
    return names;
}

std::vector<std::string> GetProfileKeyNames(const std::string& section, const std::string& path) {
    std::vector<std::string> names;
    bool inSection = false;
    for (const ParsedLine& p : ParseAll(LoadIni(path.c_str()))) {
        if (p.kind == LineKind::section) inSection = SameName(p.name, section.c_str());
        else if (inSection && p.kind == LineKind::key) AddUniqueName(names, p.name);
    }
    return names;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* path) {
    if (!section || !path || !*path || !WritableArgs(section, key, value)) return false;
    std::lock_guard<std::mutex> lock(g_writeMutex);
    std::string data;
    bool exists = false;
    if (!ReadWholeFile(path, data, exists)) return false;
    IniText ini;
    SplitLines(data, ini);
    std::vector<ParsedLine> parsed = ParseAll(ini);
    const std::string eol = NewLineEnd(ini);

    if (!key || !value) {
        // Deleting removes every same-named section (or key), so no later duplicate
        // surfaces in place of the deleted one.
        std::vector<RawLine> kept;
        bool inSection = false, dropSection = false, changed = false;
        for (size_t i = 0; i < parsed.size(); ++i) {
            const ParsedLine& p = parsed[i];
            if (p.kind == LineKind::section) {
                inSection = SameName(p.name, section);
                dropSection = inSection && !key;
            }
            bool drop = dropSection || (inSection && key && p.kind == LineKind::key && SameName(p.name, key));
            if (drop) changed = true;
            else kept.push_back(std::move(ini.lines[i]));
        }
        if (!changed) return true;
        ini.lines = std::move(kept);
        return ReplaceFile(path, Serialise(ini));
    }

    long k = FindKey(parsed, section, key);
    if (k >= 0) {
        ParsedLine& p = parsed[static_cast<size_t>(k)];
        if (p.value == value) return true;  // unchanged: no rewrite
        ini.lines[static_cast<size_t>(k)].content = p.name + "=" + value;
        return ReplaceFile(path, Serialise(ini));
    }

    RawLine keyLine{std::string(key) + "=" + value, eol};
    // Append to the first section of that name, after its last non-blank line.
    long sectionAt = -1, insertAt = -1;
    for (size_t i = 0; i < parsed.size(); ++i) {
        if (parsed[i].kind == LineKind::section) {
            if (sectionAt >= 0) break;
            if (SameName(parsed[i].name, section)) sectionAt = insertAt = static_cast<long>(i);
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
            if (ParseLine(ini.lines.back().content).kind != LineKind::blank) ini.lines.push_back(RawLine{"", eol});
        }
        ini.lines.push_back(RawLine{"[" + std::string(section) + "]", eol});
        ini.lines.push_back(std::move(keyLine));
    }
    return ReplaceFile(path, Serialise(ini));
}

}  // namespace kyl
