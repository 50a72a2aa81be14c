#include "alarms/AlarmInstructions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

#include "platform/DebugLog.h"

namespace kylalarm {

namespace {

// Only names this system builds reach a path: letters, digits, ".", "_", "-", no leading dot
// and no "..", so no piece of an alarm's message can name a file outside the folder.
bool SafeName(const std::string& s) {
    if (s.empty() || s.size() > 128 || s[0] == '.' || s.find("..") != std::string::npos) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool SafeLanguage(const std::string& s) {
    if (s.empty() || s.size() > 16) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

enum class ReadResult { missing, refused, read };

// A regular file of at most kInstructionsMaxBytes. O_NONBLOCK keeps a FIFO from hanging the
// open; the size is checked on what was read as well, for a file that grows meanwhile.
ReadResult ReadSmallFile(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::refused;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kInstructionsMaxBytes) {
        ::close(fd);
        return ReadResult::refused;
    }
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return ReadResult::refused;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > static_cast<size_t>(kInstructionsMaxBytes)) {
            ::close(fd);
            return ReadResult::refused;
        }
    }
    ::close(fd);
    if (out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
    return ReadResult::read;
}

}  // namespace

std::string InstructionsFor(const std::string& folder, const ALARMKIND& kind,
                            const std::string& languageCode) {
    std::string name = AlarmKindName(kind);
    if (folder.empty() || !SafeName(name)) return {};
    std::string dir = folder;
    if (dir.back() != '/') dir += '/';
    const bool withLanguage = SafeLanguage(languageCode);

    std::vector<std::string> candidates;
    for (;;) {
        if (withLanguage) candidates.push_back(name + "." + languageCode + ".md");
        candidates.push_back(name + ".md");
        size_t dot = name.rfind('.');
        if (dot == std::string::npos) break;
        name.resize(dot);
    }
    std::string text;
    for (const std::string& file : candidates) {
        switch (ReadSmallFile(dir + file, text)) {
            case ReadResult::read: return text;
            case ReadResult::missing: break;
            // A file too big, or a folder or device in its place, is a mistake of the site's: it is
            // named once per lookup and the next, more general file is tried.
            case ReadResult::refused:
                KYL_LOG("%s%s: not a regular file of at most 64 kB, skipped", dir.c_str(), file.c_str());
                break;
        }
    }
    return {};
}

}  // namespace kylalarm
