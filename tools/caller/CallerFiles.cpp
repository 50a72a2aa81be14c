/*
 * Reads and checks the input of the caller's subcommands and writes the two files made from it:
 * the encrypted host list and the monitor state file. Functions report failure by returning false
 * with a text in error, while questionable but loadable hosts merely produce warnings.
 * WriteHostFilesFromJson shows the whole path: read, parse, warn, check the GUID texts, encrypt
 * and write the host list, then write the monitor state. Both writers fill a scratch file beside
 * the target and rename it into place, so a reader sees the old content or the new, not a mixture.
 */
#include "tools/caller/CallerFiles.h"

#include "platform/Guid.h"
#include "platform/Profile.h"
#include "session/HostListCipher.h"
#include "session/HostListFile.h"
#include "session/HostListKey.h"

#include <json/reader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>

namespace {

constexpr size_t kMaxIniText = 259;  // the program reads at most this much of a text

// Reads errno, so it has to run before a later close or unlink can overwrite the value.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool IsUpperCaseGuidText(const std::string& s) {
    for (char c : s)
        if (c >= 'a' && c <= 'f') return false;
    return true;
}

}  // namespace

// Reads up to end of input from a file, or from standard input when path is "-". On failure out
// may still hold the part read so far.
bool ReadWholeInput(const std::string& path, size_t maxBytes, std::string& out, std::string& error) {
    out.clear();
    const bool useStdin = path == "-";
    const int fd = useStdin ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Errno("cannot open " + path);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = Errno("cannot read " + (useStdin ? std::string("standard input") : path));
            ok = false;
            break;
        }
        if (n == 0) break;
        // Tested before appending, so out never grows past maxBytes; input of exactly maxBytes is
        // accepted.
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            error = "input is larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    // Standard input belongs to the process and stays open.
    if (!useStdin) ::close(fd);
    return ok;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string& error) {
    // The scratch file sits in the target's own directory because rename cannot cross file
    // systems. mkostemp creates it readable and writable by the owner alone, and the rename
    // carries that mode over to path.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = Errno("cannot create a file beside " + path);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    // write may accept fewer bytes than asked, so the pointer and the remainder advance by what
    // was taken. A size of 0 skips the loop and produces an empty file.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data is forced to disk before the rename; otherwise a crash could leave the new name
    // pointing at incomplete content.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) error = Errno("cannot write " + tmp);
    // A close error is reported only when nothing failed before it, so the first cause is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = Errno("cannot write " + tmp);
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = Errno("cannot replace " + path);
    }
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool CheckDataFolder(std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = "the data folder is missing (--data DIR)";
        return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "data folder " + folder + " is not an existing directory";
        return false;
    }
    // Callers append file names directly to the folder, so "/data" has to become "/data/".
    if (folder.back() != '/') folder.push_back('/');
    return true;
}

bool ParseHostListJson(const std::string& text, Json::Value& root, std::string& error) {
    Json::CharReaderBuilder builder;
    // Limits nesting depth. JsonCpp throws when the limit is exceeded instead of returning false,
    // which is why the parse below sits in a try block.
    builder["stackLimit"] = 64;
    // Rejects anything but white space and comments after the first value, so two objects in a row
    // are an error.
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errs;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errs);
    } catch (const std::exception& e) {
        errs = e.what();
    }
    if (!parsed) {
        error = "the input is not JSON: " + errs;
        while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
        return false;
    }
    if (!root.isObject()) {
        error = "the input must be a JSON object with a \"HostList\" array";
        return false;
    }
    // find returns null for an absent member and adds nothing to root. An absent or null HostList
    // passes here and is reported later as an empty list.
    const Json::Value* hosts = root.find("HostList", "HostList" + std::strlen("HostList"));
    if (hosts && !hosts->isNull() && !hosts->isArray()) {
        error = "\"HostList\" must be an array";
        return false;
    }
    return true;
}

std::vector<std::string> HostListWarnings(const Json::Value& root) {
    std::vector<std::string> warnings;
    // On a const value the lookup gives a null value for a missing member instead of inserting
    // one. The same holds for the host members below, so a host without HostGUID lands in the "not
    // a GUID text" warning.
    const Json::Value& hosts = root["HostList"];
    if (!hosts.isArray() || hosts.empty()) {
        warnings.push_back("the host list is empty");
        return warnings;
    }
    for (Json::ArrayIndex i = 0; i < hosts.size(); ++i) {
        const std::string at = "host " + std::to_string(i) + ": ";
        const Json::Value& h = hosts[i];
        if (!h.isObject()) {
            warnings.push_back(at + "not an object; it will be skipped");
            continue;
        }
        const Json::Value& g = h["HostGUID"];
        kyl::GUID guid;
        if (!g.isString() || !kyl::GuidFromString(g.asString(), guid)) {
            warnings.push_back(at + "\"HostGUID\" is not a GUID text without braces; it will be skipped");
        } else if (!IsUpperCaseGuidText(g.asString())) {
            warnings.push_back(at +
                               "\"HostGUID\" is lower case; it loads, but look-ups by GUID will not find it");
        }
        for (const char* text : {"HostName", "Address", "LoginID", "LoginPW"})
            if (h.isMember(text) && !h[text].isString())
                warnings.push_back(at + "\"" + text + "\" is not text; it will read as empty");
        for (const char* port : {"wVideoPort", "wDataPort", "wVLogPort", "wWebPort"}) {
            if (!h.isMember(port)) continue;
            const Json::Value& v = h[port];
            if (!v.isUInt())
                warnings.push_back(at + "\"" + port + "\" is not an unsigned integer; it will read as 0");
            else if (v.asUInt() > 0xFFFF)
                warnings.push_back(at + "\"" + port + "\" is above 65535; it will be cut to 16 bits");
        }
    }
    return warnings;
}

// Accepts an optional sign followed by decimal digits and nothing else, not even spaces. value is
// left untouched on failure.
bool ParseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        // Stops long before v could overflow. The extra 1 lets the digits of INT_MIN through:
        // "-2147483648" passes here and below, while "2147483648" passes here and is refused by
        // the range check after the sign is applied.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (text[0] == '-') v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseHostListText(const std::string& text, Json::Value& root, std::string& error) {
    if (text.find('\0') != std::string::npos) {
        error = "the input contains a zero byte, which would end the text early";
        return false;
    }
    return ParseHostListJson(text, root, error);
}

bool WriteHostListFile(const std::string& dataFolder, const std::string& text, size_t& bytes,
                       std::string& error) {
    // The same settings the program reads, so both sides agree on the key pair.
    KYLHOSTLISTKEY key;
    // The settings file lies in the same data folder, so the folder must already end in a slash,
    // as CheckDataFolder leaves it.
    if (!HostListKey_Load(dataFolder + kSettingsFileName, key, &error)) {
        error = dataFolder + kSettingsFileName + ": " + error;
        return false;
    }
    std::vector<uint8_t> cipher;
    // The text is encrypted as it was read, not written anew from the parsed JSON, so its layout
    // and any unknown members are preserved.
    if (!HostListFile_Encrypt(text, key, cipher, &error)) return false;
    if (!WriteFileAtomic(dataFolder + kHostListFileName, cipher.data(), cipher.size(), error)) return false;
    bytes = cipher.size();
    return true;
}

bool CheckIniText(const std::string& what, const std::string& text, std::string& error) {
    // In an INI file a line break would end the value and let the rest be read as a new key or
    // section.
    if (text.find_first_of("\r\n") != std::string::npos) {
        error = what + " must not contain a line break";
        return false;
    }
    if (text.size() > kMaxIniText) {
        error = what + " is longer than " + std::to_string(kMaxIniText) + " characters";
        return false;
    }
    // The emptiness test guards front() and back(). An empty text is allowed.
    if (!text.empty() &&
        (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t')) {
        error = what + " must not begin or end with white space (the reader trims it)";
        return false;
    }
    return true;
}

bool ParsePosition(const std::string& text, int pos[4], std::string& error) {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 3;
        // The first three numbers must be followed by a comma and the fourth must not. "1,2,3"
        // fails at the third for lack of one, "1,2,3,4,5" at the fourth for having one. Numbers
        // parsed before the failure are already stored in pos.
        if ((comma == std::string::npos) != last ||
            !ParseInt(text.substr(start, last ? std::string::npos : comma - start), pos[i])) {
            error = "--pos must be four integers L,T,R,B";
            return false;
        }
        start = comma + 1;
    }
    return true;
}

std::vector<std::pair<std::string, int>> HostGuidsOf(const Json::Value& root) {
    std::vector<std::pair<std::string, int>> hosts;
    for (const Json::Value& h : root["HostList"]) {
        // Takes any non-empty text, even one that HostListWarnings reports as no GUID, and keeps
        // duplicates and order. The 1 becomes the host's Enable value.
        if (h.isObject() && h["HostGUID"].isString() && !h["HostGUID"].asString().empty())
            hosts.emplace_back(h["HostGUID"].asString(), 1);
    }
    return hosts;
}

// Fills in the name and position alone; hosts stays as default-constructed, and the caller
// supplies it. A missing key gives an empty name or a 0.
MONITORSTATE ReadMonitorState(const std::string& path) {
    MONITORSTATE state;
    state.name = kyl::GetProfileString("Monitor", "Name", "", path);
    const char* posKeys[4] = {"PosL", "PosT", "PosR", "PosB"};
    for (int i = 0; i < 4; ++i)
        state.pos[i] = kyl::GetPrivateProfileInt("Monitor", posKeys[i], 0, path.c_str());
    return state;
}

bool WriteMonitorState(const std::string& path, const MONITORSTATE& state, std::string& error) {
    // Starting from an empty scratch file, rather than editing the old one, drops host sections
    // that are no longer used. Going from three hosts to two would otherwise leave section "2"
    // behind. The process id keeps two running processes from sharing a scratch file.
    const std::string scratch = path + ".new-" + std::to_string(::getpid());
    ::unlink(scratch.c_str());
    bool ok = true;
    const auto put = [&](const std::string& section, const char* key, const std::string& value) {
        // Once a write has failed the remaining ones are skipped, so a single check at the end is
        // enough.
        ok = ok && kyl::WritePrivateProfileString(section.c_str(), key, value.c_str(), scratch.c_str());
    };
    put("Monitor", "Num", std::to_string(state.hosts.size()));
    put("Monitor", "Name", state.name);
    const char* posKeys[4] = {"PosL", "PosT", "PosR", "PosB"};
    for (int i = 0; i < 4; ++i) put("Monitor", posKeys[i], std::to_string(state.pos[i]));
    // Sections are numbered from 0 in list order: two hosts give Num=2 with sections "0" and "1".
    for (size_t i = 0; i < state.hosts.size(); ++i) {
        put(std::to_string(i), "GUID", state.hosts[i].first);
        put(std::to_string(i), "Enable", std::to_string(state.hosts[i].second));
    }
    if (!ok || ::rename(scratch.c_str(), path.c_str()) != 0) {
        ::unlink(scratch.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Writes the host list file from a host list JSON file and the monitor state file's host
// sections from its HostGUIDs; Name and position come from state.
bool WriteHostFilesFromJson(const std::string& hostsPath, const std::string& dataFolder,
                            const std::string& monitorPath, MONITORSTATE state, std::string& error) {
    if (hostsPath == "-") {
        error = "the host list must come from a file: standard input carries the commands";
        return false;
    }
    std::string text;
    Json::Value root;
    // The limit stays one cipher block below the largest file size, leaving room for the growth
    // that encryption brings.
    if (!ReadWholeInput(hostsPath, kHostListMaxFileSize - kHostListBlockSize, text, error)) return false;
    if (!ParseHostListText(text, root, error)) {
        error = hostsPath + ": " + error;
        return false;
    }
    for (const std::string& w : HostListWarnings(root))
        std::cerr << "warning: " << hostsPath << ": " << w << "\n";
    // Checked before anything is written, so the two files never disagree.
    state.hosts = HostGuidsOf(root);
    // These texts may be arbitrary strings, as warnings do not stop the run, so each is checked
    // for what an INI value cannot hold.
    for (const auto& h : state.hosts)
        if (!CheckIniText("HostGUID " + h.first, h.first, error)) return false;
    size_t bytes = 0;
    if (!WriteHostListFile(dataFolder, text, bytes, error)) return false;
    // state was passed by value, so the host list put into it above does not reach the caller's
    // own copy.
    return WriteMonitorState(monitorPath, state, error);
}
