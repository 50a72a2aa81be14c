// A stand-in live-view child for the manager's tests: reads the command line, opens its
// endpoint, reports READY to the owner, notes every record it receives in
// "<folder>fake-<index>.log" ("<pid> <type>") and leaves after EXIT with APP_EXIT and status 0.
// LUMBOX_FAKE=noready skips the READY report.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "liveview/LumboxCommandLine.h"
#include "liveview/LumboxMsg.h"
#include "platform/CopyDataChannel.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const auto parsed = lumbox::ParseChildArguments(args);
    if (!parsed) return 2;
    const uint32_t self = 0x70000000u | (uint32_t(::getpid()) & 0x0FFFFFFFu);
    const std::string log = parsed->dataFolder + "fake-" + std::to_string(parsed->index) + ".log";
    std::atomic<bool> exit{false};
    kyl::CCopyDataEndpoint endpoint;
    const bool open = endpoint.Open(
        self,
        [&](const kyl::COPYDATARECORD& r) -> int64_t {
            const auto h = lumbox::ReadHeader(r.data.data(), r.data.size());
            if (!h) return 0;
            if (FILE* f = std::fopen(log.c_str(), "a")) {
                std::fprintf(f, "%d %08x\n", int(::getpid()), h->type);
                std::fclose(f);
            }
            if (h->type == lumbox::LUMBOX_MSG_APP_EXIT) exit = true;
            return 1;
        },
        [](uint32_t) -> int64_t { return -1; });
    if (!open) return 3;
    const char* mode = std::getenv("LUMBOX_FAKE");
    if (!mode || std::strcmp(mode, "noready") != 0) {
        const lumbox::LUMBOXREADY ready{{0, 0, 320, 240}, {1, 2, 3, 4}};
        const auto rec = lumbox::BuildReady(parsed->index, self, ready);
        kyl::SendCopyData(parsed->ownerWnd, parsed->ownerWnd, lumbox::kTag, rec.data(), uint32_t(rec.size()));
    }
    while (!exit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Sent after the handler has answered: the owner is no longer waiting for us.
    const auto bye = lumbox::BuildExit(parsed->index, self, {});
    kyl::SendCopyData(parsed->ownerWnd, parsed->ownerWnd, lumbox::kTag, bye.data(), uint32_t(bye.size()));
    endpoint.Close();
    return 0;
}
