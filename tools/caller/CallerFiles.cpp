#include "tools/caller/CallerFiles.h"

#include "platform/Guid.h"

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

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool IsUpperCaseGuidText(const std::string& s) {
    for (char c : s)
        if (c >= 'a' && c <= 'f') return false;
    return true;
}

}  // namespace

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
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            error = "input is larger than " + std::to_string(maxBytes) + " bytes";
            ok = false;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    if (!useStdin) ::close(fd);
    return ok;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string& error) {
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = Errno("cannot create a file beside " + path);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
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
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) error = Errno("cannot write " + tmp);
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
    if (folder.back() != '/') folder.push_back('/');
    return true;
}

bool ParseHostListJson(const std::string& text, Json::Value& root, std::string& error) {
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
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
    const Json::Value* hosts = root.find("HostList", "HostList" + std::strlen("HostList"));
    if (hosts && !hosts->isNull() && !hosts->isArray()) {
        error = "\"HostList\" must be an array";
        return false;
    }
    return true;
}

std::vector<std::string> HostListWarnings(const Json::Value& root) {
    std::vector<std::string> warnings;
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

bool ParseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (text[0] == '-') v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    value = static_cast<int>(v);
    return true;
}
