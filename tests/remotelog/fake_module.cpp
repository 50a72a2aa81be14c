// A recording stand-in for the log-list module: it keeps a copy of every record it is given
// and lets the test call back through a client's callback object.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "abi/remotelog/QnCmd.h"

// C linkage keeps the names unmangled, so dlsym finds them as written, and the visibility holds
// even when a build hides symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct CALL {
    int handle;
    std::vector<uint8_t> bytes;
};

std::mutex g_lock;
std::vector<CALL> g_calls;
std::vector<int> g_uninits;
std::map<int, QN_CMD_CALLBACK*> g_clients;
int g_next = 100;
int g_initResult = -1;  // -1: a new handle
// Records with a higher command id are kept but refused (0), as a module that knows only the
// older records does.
int g_refuseAbove = 0xFFFF;

}  // namespace

FAKE_EXPORT int RemoteLogDll_Init(QN_CMD_CALLBACK* cb) {
    std::lock_guard<std::mutex> l(g_lock);
    const int h = g_initResult >= 0 ? g_initResult : g_next++;
    // 0 means failure to the caller, so no client is kept for it.
    if (h) g_clients[h] = cb;
    return h;
}

FAKE_EXPORT void RemoteLogDll_Uninit(int h) {
    std::lock_guard<std::mutex> l(g_lock);
    g_uninits.push_back(h);
    g_clients.erase(h);
}

#ifndef FAKE_NO_EXECUTE
FAKE_EXPORT int RemoteLogDll_Execute(int h, uint8_t* cmd) {
    uint32_t size;
    std::memcpy(&size, cmd + 8, 4);
    uint16_t id;
    std::memcpy(&id, cmd + 4, 2);
    std::lock_guard<std::mutex> l(g_lock);
    g_calls.push_back({h, std::vector<uint8_t>(cmd, cmd + size)});
    return id > g_refuseAbove ? 0 : 1;
}
#endif

FAKE_EXPORT void Fake_Reset(int initResult) {
    std::lock_guard<std::mutex> l(g_lock);
    g_calls.clear();
    g_uninits.clear();
    g_clients.clear();
    g_initResult = initResult;
    g_refuseAbove = 0xFFFF;
}

FAKE_EXPORT void Fake_RefuseAbove(int commandId) {
    std::lock_guard<std::mutex> l(g_lock);
    g_refuseAbove = commandId;
}

FAKE_EXPORT std::vector<CALL>* Fake_Calls() { return &g_calls; }
FAKE_EXPORT std::vector<int>* Fake_Uninits() { return &g_uninits; }

FAKE_EXPORT int Fake_Callback(int h, const uint8_t* rec) {
    QN_CMD_CALLBACK* cb;
    {
        // The lock covers only the lookup. The callback runs without it, so a client may call back
        // into the module without a deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> l(g_lock);
        auto it = g_clients.find(h);
        if (it == g_clients.end()) return -1;
        cb = it->second;
    }
    return cb->OnQnCmdCallback(rec);
}
