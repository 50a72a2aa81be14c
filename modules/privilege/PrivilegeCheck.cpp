/*
 * Answers a right check and a query for the operator's GUID from the rights file, which is read
 * again on each call, so a rewritten file counts from the next call. Both go through ReadCurrent
 * and return 0 when the path is not set or the file is refused. The last reported error is shared
 * by both under a mutex.
 */
#include "abi/privilege/PrivilegeCheck.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "modules/privilege/RightsFile.h"

namespace {

// The program's error line form, under this module's name; KYLMA_DEBUG=0 silences it.
void ErrorLine(const char* function, int line, const std::string& message) {
    const char* debug = std::getenv("KYLMA_DEBUG");
    if (debug && std::strcmp(debug, "0") == 0) return;
    std::fprintf(stderr, "[tid%d][PrivilegeCheck][ERR][%s:%d]%s\n", static_cast<int>(::syscall(SYS_gettid)),
                 function, line, message.c_str());
}

// One line per reason and file version: a menu asks on every opening, and a refused file
// would otherwise repeat its line each time.
std::mutex g_lastErrorLock;
std::string g_lastError;  // guarded by g_lastErrorLock

bool ReadCurrent(kylprivilege::RIGHTS& out, const char* function, int line) {
    const char* path = std::getenv(kylprivilege::kRightsFileEnv);
    std::string error;
    std::string identity;
    bool ok = false;
    if (!path || !*path)
        error = std::string(kylprivilege::kRightsFileEnv) + " is not set: no operator, no rights";
    else if (kylprivilege::ReadRightsFile(path, out, error, &identity))
        ok = true;
    else
        error = std::string("Rights file ") + path + " refused (" + error + "): no operator, no rights";
    // The identity is part of the key, so the same reason is reported again once the file has
    // changed. A good read clears the key, and a later failure prints even if it was seen before.
    const std::string key = error + "|" + identity;
    std::lock_guard<std::mutex> lock(g_lastErrorLock);
    if (ok) {
        g_lastError.clear();
    } else if (key != g_lastError) {
        g_lastError = key;
        ErrorLine(function, line, error);
    }
    return ok;
}

}  // namespace

int CheckPrivilegeEx(int right, int) {
    kylprivilege::RIGHTS rights;
    if (!ReadCurrent(rights, "CheckPrivilegeEx", __LINE__)) return 0;
    return rights.rights.count(right) ? 1 : 0;
}

int GetCurrentUserGUID(char* buffer, int size) {
    // Cleared first, so each failure below leaves an empty string and not the buffer's old
    // content.
    if (buffer && size > 0) buffer[0] = '\0';
    kylprivilege::RIGHTS rights;
    if (!ReadCurrent(rights, "GetCurrentUserGUID", __LINE__)) return 0;
    const int length = static_cast<int>(rights.user.size());
    // The terminating zero needs a place too: a GUID of 36 characters takes a size of 37 or more.
    if (!buffer || size <= length) return 0;
    std::memcpy(buffer, rights.user.c_str(), rights.user.size() + 1);
    return length;
}
