/*
 * Turns the rights file into a RIGHTS value and back into text. ReadRightsFile opens the file,
 * checks it, reads it up to a size limit and passes the text to ParseRightsText, which splits it
 * into lines and leaves the values to NormaliseGuidText and ParseRightList. The first fault ends
 * the work with a reason in error, and the caller's RIGHTS is replaced only once the whole text
 * has been accepted.
 */
#include "modules/privilege/RightsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace kylprivilege {

namespace {

// Also removes the carriage return that std::getline leaves on lines ending in CR LF. The cast
// matters because isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// An empty list is valid and adds nothing. Blanks around a number are dropped and duplicates merge
// in the set, so "22, 23,22" gives {22, 23}, while the empty item in "22,,23" fails the list.
bool ParseRightList(const std::string& value, std::set<int>& out) {
    if (Trim(value).empty()) return true;
    std::stringstream items(value);
    for (std::string item; std::getline(items, item, ',');) {
        item = Trim(item);
        // Five digits at most keep n at or below 99999, so the sum below can't overflow an int.
        if (item.empty() || item.size() > 5) return false;
        int n = 0;
        for (char c : item) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n > 65535) return false;
        out.insert(n);
    }
    return true;
}

}  // namespace

// Expects 32 hex digits and 4 hyphens in groups of 8-4-4-4-12, which puts the hyphens at 8, 13, 18
// and 23. Text in braces has 38 characters and is refused. A failure leaves out unchanged.
bool NormaliseGuidText(const std::string& text, std::string& out) {
    if (text.size() != 36) return false;
    std::string g = text;
    for (size_t i = 0; i < g.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (g[i] != '-') return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(g[i]))) return false;
        g[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(g[i])));
    }
    out = g;
    return true;
}

bool ParseRightsText(const std::string& text, RIGHTS& out, std::string& error) {
    RIGHTS r;
    bool haveUser = false;
    bool haveRights = false;
    std::stringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Counts blank and comment lines as well, so the number in an error matches what an editor
        // shows.
        ++number;
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        const size_t eq = t.find('=');
        const std::string where = "line " + std::to_string(number) + ": ";
        if (eq == std::string::npos) {
            error = where + "not of the form key=value";
            return false;
        }
        const std::string key = Trim(t.substr(0, eq));
        const std::string value = Trim(t.substr(eq + 1));
        if (key == "user") {
            if (haveUser) {
                error = where + "a second user";
                return false;
            }
            if (!NormaliseGuidText(value, r.user)) {
                error = where + "the user is not a GUID";
                return false;
            }
            haveUser = true;
        } else if (key == "rights") {
            if (haveRights) {
                error = where + "a second rights line";
                return false;
            }
            if (!ParseRightList(value, r.rights)) {
                error = where + "rights must be numbers from 0 to 65535 separated by commas";
                return false;
            }
            haveRights = true;
        } else {
            error = where + "unknown key \"" + key + "\"";
            return false;
        }
    }
    if (!haveUser || !haveRights) {
        error = haveUser ? "no rights line" : "no user line";
        return false;
    }
    // Reached only with both keys read, so a caller never sees a user without the rights line that
    // belongs to it.
    out = std::move(r);
    return true;
}

// The set iterates in ascending order, so equal rights give equal text: {23, 22} becomes
// "rights=22,23". The user is written as it stands, without a check of its form.
std::string FormatRightsText(const RIGHTS& rights) {
    std::string text =
        "# Rights of the operator logged in to the calling application.\nuser=" + rights.user + "\nrights=";
    bool first = true;
    for (int r : rights.rights) {
        if (!first) text += ',';
        text += std::to_string(r);
        first = false;
    }
    return text + "\n";
}

// The checks use the open descriptor, not the path, so the file checked is the file read even if
// the path is replaced meanwhile. O_NONBLOCK keeps open from waiting for a writer when the path is
// a FIFO, which the file type check then refuses.
bool ReadRightsFile(const std::string& path, RIGHTS& out, std::string& error, std::string* identity) {
    error.clear();
    if (identity) identity->clear();
    // No link is followed: the file must be the one the caller wrote, not one it points to.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    // Filled before the checks, so a refused file has an identity too. It stays empty when the
    // file can't be opened.
    if (statted && identity)
        *identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                    std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + ":" +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (!statted)
        error = std::string("cannot stat: ") + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        error = "not a regular file";
    else if (st.st_uid != ::geteuid())
        error = "owned by another user";
    else if ((st.st_mode & 077) != 0)
        error = "open to group or others (its mode must be 0600)";
    else if (static_cast<size_t>(st.st_size) > kMaxRightsFileBytes)
        error = "larger than " + std::to_string(kMaxRightsFileBytes) + " bytes";
    bool ok = error.empty();
    std::string text;
    if (ok) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::string("cannot read: ") + std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            text.append(buf, static_cast<size_t>(n));
            // The size is tested again because the file can grow after fstat. Exactly 65536 bytes
            // still pass.
            if (text.size() > kMaxRightsFileBytes) {
                error = "larger than " + std::to_string(kMaxRightsFileBytes) + " bytes";
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    return ok && ParseRightsText(text, out, error);
}

}  // namespace kylprivilege
