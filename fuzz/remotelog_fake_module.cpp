// A stand-in log-list module for the callback fuzzer: it takes the program's client handle and
// keeps the callback object, so the fuzzer can call back through it as a real module would.
// Loaded from its own folder by the program's module loader, as RemoteLogDll.so.
#include <atomic>
#include <cstdint>

#include "abi/remotelog/QnCmd.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<QN_CMD_CALLBACK*> g_callback{nullptr};
}

FAKE_EXPORT int RemoteLogDll_Init(QN_CMD_CALLBACK* callback) {
    g_callback = callback;
    return callback ? 1 : 0;
}
FAKE_EXPORT void RemoteLogDll_Uninit(int) { g_callback = nullptr; }
FAKE_EXPORT int RemoteLogDll_Execute(int, uint8_t*) { return 1; }
FAKE_EXPORT QN_CMD_CALLBACK* FakeRemoteLog_Callback() { return g_callback.load(); }
