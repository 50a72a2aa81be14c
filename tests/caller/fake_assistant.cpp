// Plays the program's side of the caller link for the launch tests: reads /H /D /F, opens an
// endpoint under 0x50000000 | pid, sends READY to the caller and writes every accepted record
// to standard error. Exit (class 0) is answered, then APP_EXIT goes back and it ends with 0.
//   FAKE_ASSISTANT_DEVICE=GUID  also send a DEVICE_GUID record after READY
//   FAKE_ASSISTANT_NO_READY=1   send nothing, as a program still loading its hosts
//   FAKE_ASSISTANT_HANG=1       answer an exit request but never end, as a hung program
//   FAKE_ASSISTANT_VERSION=N    put version N into READY
#include "app/CallerMessage.h"
#include "platform/CopyDataChannel.h"
#include "platform/Guid.h"
#include "platform/Profile.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
std::condition_variable g_cond;
bool g_exitRequested = false;  // guarded by g_lock
bool g_exitRefused = false;    // CopyData thread

void Log(const char* format, ...) {
    std::lock_guard<std::mutex> lock(g_lock);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

const char* ResultText(kyl::CopyDataSend r) { return r == kyl::CopyDataSend::ok ? "ok" : "failed"; }

kyl::CopyDataSend SendToCaller(uint32_t caller, uint32_t self, const kylma::KYLMA_HIMSG& msg) {
    const std::vector<uint8_t> bytes = kylma::EncodeHiMsg(msg);
    return kyl::SendCopyData(caller, self, kylma::kCallerTag, bytes.data(),
                             static_cast<uint32_t>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    std::string h, d, f;
    std::string all;
    for (int i = 1; i < argc; ++i) {
        all += (i > 1 ? " " : "") + std::string(argv[i]);
        if (i + 1 >= argc) continue;
        if (!std::strcmp(argv[i], "/H") && h.empty()) h = argv[i + 1];
        if (!std::strcmp(argv[i], "/D") && d.empty()) d = argv[i + 1];
        if (!std::strcmp(argv[i], "/F") && f.empty()) f = argv[i + 1];
    }
    Log("args: %s", all.c_str());
    const char* rights = std::getenv("KYLMA_RIGHTS_FILE");
    Log("rights file: %s", rights ? rights : "(none)");
    const uint32_t caller = static_cast<uint32_t>(std::strtoul(h.c_str(), nullptr, 16));
    if (caller == 0) return 3;
    const uint32_t self = 0x50000000u | static_cast<uint32_t>(::getpid());
    const std::string monitorPath = f + "Monitor-" + d + ".ini";

    kyl::CCopyDataEndpoint endpoint;
    const bool opened = endpoint.Open(
        self,
        [&](const kyl::COPYDATARECORD& r) -> int64_t {
            kylma::KYLMA_HIMSG msg;
            kylma::DecodeHiMsg(r.data.data(), r.data.size(), msg);
            const kylma::HiMsgCheck check = kylma::CheckHiMsg(msg, r.data.size(), caller);
            if (r.dwData != kylma::kCallerTag || check != kylma::HiMsgCheck::ok || r.wParam != caller ||
                msg.instanceName != d) {
                Log("refused %s", kylma::HiMsgCheckText(check));
                return 0;
            }
            Log("recv %s %u", kylma::HiMsgTypeName(msg.Type()), msg.PayloadU32());
            switch (msg.Type() >> 16) {
                case 0: {
                    if (std::getenv("FAKE_ASSISTANT_HANG")) return 1;
                    // The program's answer when its operator may not close it: the first exit
                    // is refused, the next one carried out.
                    if (std::getenv("FAKE_ASSISTANT_REFUSE_EXIT") && !g_exitRefused) {
                        g_exitRefused = true;
                        return 0;
                    }
                    std::lock_guard<std::mutex> lock(g_lock);
                    g_exitRequested = true;
                    g_cond.notify_all();
                    return 1;
                }
                case 2: return 1;
                case 8:
                    if (msg.Type() == kylma::KYLMA_HIMSG_UPDATE_TITLE)
                        Log("title=%s", kyl::GetProfileString("Monitor", "Name", "", monitorPath).c_str());
                    return 1;
            }
            return 0;
        },
        [](uint32_t tag) -> int64_t { return tag == kylma::kCallerTag ? kylma::kHiMsgSize : -1; });
    if (!opened) return 4;

    if (!std::getenv("FAKE_ASSISTANT_NO_READY")) {
        kylma::KYLMA_HIMSG ready = kylma::MakeHiMsg(kylma::KYLMA_HIMSG_APP_READY, d, self);
        if (const char* version = std::getenv("FAKE_ASSISTANT_VERSION"))
            ready.version = static_cast<uint32_t>(std::atoi(version));
        Log("ready %s", ResultText(SendToCaller(caller, self, ready)));
        if (const char* device = std::getenv("FAKE_ASSISTANT_DEVICE")) {
            kyl::GUID guid;
            if (!kyl::GuidFromString(device, guid)) return 5;
            Log("device %s", ResultText(SendToCaller(caller, self, kylma::MakeDeviceGuidMsg(guid, d, self))));
        }
    }
    {
        // Bounded, so a test that loses its caller leaves no process behind for long.
        std::unique_lock<std::mutex> lock(g_lock);
        if (!g_cond.wait_for(lock, std::chrono::seconds(60), [] { return g_exitRequested; })) return 6;
    }
    // Sent after the exit request has been answered, as the program does when it closes.
    Log("exit %s",
        ResultText(SendToCaller(caller, self, kylma::MakeHiMsg(kylma::KYLMA_HIMSG_APP_EXIT, d, self))));
    endpoint.Close();
    return 0;
}
