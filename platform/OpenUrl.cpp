#include "platform/OpenUrl.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/DebugLog.h"

extern char** environ;

namespace kyl {

namespace {

constexpr const char* kDefaultOpener = "xdg-open";

size_t SchemeLength(const std::string& url) {
    if (url.size() > 7 && strncasecmp(url.c_str(), "http://", 7) == 0) return 7;
    if (url.size() > 8 && strncasecmp(url.c_str(), "https://", 8) == 0) return 8;
    return 0;
}

// A query parameter named token or password, with or without a value.
bool CarriesSecret(const std::string& url) {
    const size_t query = url.find('?');
    if (query == std::string::npos) return false;
    const size_t end = url.find('#', query);
    size_t pos = query + 1;
    const size_t stop = end == std::string::npos ? url.size() : end;
    while (pos < stop) {
        size_t amp = url.find('&', pos);
        if (amp == std::string::npos || amp > stop) amp = stop;
        size_t eq = url.find('=', pos);
        if (eq == std::string::npos || eq > amp) eq = amp;
        const size_t n = eq - pos;
        for (const char* name : {"token", "password"}) {
            if (n == std::strlen(name) && strncasecmp(url.c_str() + pos, name, n) == 0) return true;
        }
        pos = amp + 1;
    }
    return false;
}

}  // namespace

bool IsOpenableUrl(const std::string& url) {
    const size_t scheme = SchemeLength(url);
    if (scheme == 0) return false;
    // A host must follow the scheme: "http:///x" or "http://?a" opens nothing useful.
    const char first = url[scheme];
    if (first == '/' || first == '?' || first == '#') return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return !CarriesSecret(url);
}

bool OpenUrl(const std::string& url) {
    if (!IsOpenableUrl(url)) return false;
    // Tests point this at a recorder instead of starting a browser.
    const char* opener = std::getenv("KYLMA_OPEN_COMMAND");
    if (!opener || !*opener) opener = kDefaultOpener;

    std::string program(opener);
    std::string argument(url);
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        KYL_ERR("cannot start %s (%s)", program.c_str(), std::strerror(rc));
        return false;
    }
    // xdg-open ends once it has handed the address on; reap it without holding the caller.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper thread the child stays a zombie until the program ends.
        KYL_ERR("no reaper for pid %d", static_cast<int>(pid));
    }
    return true;
}

}  // namespace kyl
