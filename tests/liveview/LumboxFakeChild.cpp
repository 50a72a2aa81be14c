// A stand-in live-view child for the manager's tests: reads the command line, opens its
// endpoint, reports READY to the owner, notes every record it receives in
// "<folder>fake-<index>.log" ("<pid> <type>", a drop with " <x> <guid> <camera>"), reports
// each dropped camera open (log code 1) as the real child does, and leaves after EXIT with
// APP_EXIT and status 0.
// Its mode comes from "<folder>fake-<index>.mode" (read at each start, so it holds across
// relaunches) or else $LUMBOX_FAKE: "noready" never reports READY; "die" ends with status 3
// before READY; "quitonredraw" ends with status 0, without APP_EXIT, on REDRAW.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "abi/lumbox/LumboxCommandLine.h"
#include "abi/lumbox/LumboxMsg.h"
#include "platform/CopyDataChannel.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const auto parsed = lumbox::ParseChildArguments(args);
    if (!parsed) return 2;
    const std::string base = parsed->dataFolder + "fake-" + std::to_string(parsed->index);
    std::string mode;
    if (std::ifstream in(base + ".mode"); in) std::getline(in, mode);
    if (mode.empty() && std::getenv("LUMBOX_FAKE")) mode = std::getenv("LUMBOX_FAKE");
    if (mode == "die") {
        // Late enough that the launch itself succeeds.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 3;
    }
    const uint32_t self = 0x70000000u | (uint32_t(::getpid()) & 0x0FFFFFFFu);
    const std::string log = base + ".log";
    std::atomic<bool> exit{false};
    std::atomic<bool> quit{false};
    std::mutex lock;
    std::deque<lumbox::Record> outbox;  // guarded by lock: sent from the main thread
    kyl::CCopyDataEndpoint endpoint;
    const bool open = endpoint.Open(
        self,
        [&](const kyl::COPYDATARECORD& r) -> int64_t {
            const auto h = lumbox::ReadHeader(r.data.data(), r.data.size());
            if (!h) return 0;
            const auto drop = h->type == lumbox::LUMBOX_MSG_APP_DROPOBJ
                                  ? lumbox::ReadDropObj(r.data.data(), r.data.size())
                                  : std::nullopt;
            if (FILE* f = std::fopen(log.c_str(), "a")) {
                std::fprintf(f, "%d %08x", int(::getpid()), h->type);
                if (drop)
                    std::fprintf(f, " %d %s %d", drop->x, kyl::GuidToString(drop->owner).c_str(),
                                 drop->camera);
                std::fprintf(f, "\n");
                std::fclose(f);
            }
            if (h->type == lumbox::LUMBOX_MSG_APP_EXIT) exit = true;
            if (h->type == lumbox::LUMBOX_MSG_CMD_REDRAW && mode == "quitonredraw") quit = true;
            if (drop) {
                std::lock_guard<std::mutex> g(lock);
                outbox.push_back(lumbox::BuildLog(parsed->index, self, {1, drop->owner, drop->camera}));
            }
            return 1;
        },
        [](uint32_t) -> int64_t { return -1; });
    if (!open) return 3;
    if (mode != "noready") {
        const lumbox::LUMBOXREADY ready{{0, 0, 320, 240}, {1, 2, 3, 4}};
        const auto rec = lumbox::BuildReady(parsed->index, self, ready);
        kyl::SendCopyData(parsed->ownerWnd, parsed->ownerWnd, lumbox::kTag, rec.data(), uint32_t(rec.size()));
    }
    while (!exit) {
        if (quit) {
            endpoint.Close();
            return 0;
        }
        std::deque<lumbox::Record> send;
        {
            std::lock_guard<std::mutex> g(lock);
            send.swap(outbox);
        }
        for (const auto& rec : send)
            kyl::SendCopyData(parsed->ownerWnd, parsed->ownerWnd, lumbox::kTag, rec.data(),
                              uint32_t(rec.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Sent after the handler has answered: the owner is no longer waiting for us.
    const auto bye = lumbox::BuildExit(parsed->index, self, {});
    kyl::SendCopyData(parsed->ownerWnd, parsed->ownerWnd, lumbox::kTag, bye.data(), uint32_t(bye.size()));
    endpoint.Close();
    return 0;
}
