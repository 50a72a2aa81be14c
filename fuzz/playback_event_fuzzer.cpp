// The playback window's logic driven by arbitrary module events, interleaved with what else
// reaches it: new requests, connect time-outs, resizes, the operator's controls (pause,
// resume, seek, step, Retry), and a module that takes or refuses each command. The input is a
// list of steps; an event step carries an event record of up to 511 bytes, read with
// QnspReadEvent as the window's callback reads it (bit 3 of the step fills in the current
// player and a context, as the module does). A stand-in for the module makes players and
// connections and checks every record it is given.
//
// Checks: once the window's queued messages have run, the state is one the logic defines, the
// loading indicator shows only while a connect is pending, the position stays in the range
// and only a recording playing is paused, and the message queue always drains; every command
// record carries its command word and size, names the player the logic holds, and a query
// answer carries the connection and the block the event brought.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/HandleTable.h"
#include "playback/PlaybackCore.h"

namespace {

uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class CFakeHost final : public CPlaybackHost {
public:
    int Command(QNSPRECORD& r) override {
        if (r.size() < 24 || Get32(&r[12]) != r.size()) std::abort();
        const int32_t code = static_cast<int32_t>(Get32(&r[8]));
        if (Get32(&r[4]) != (kQnspCommandWord | uint32_t(code))) std::abort();
        const uint64_t player = uint64_t(Get32(&r[16])) | uint64_t(Get32(&r[20])) << 32;
        const bool take = (refuse & 1) == 0;
        refuse = (refuse >> 1) | (refuse << 31);
        switch (code) {
            case QNSP_CMD_INITIAL:
            case QNSP_CMD_UNINITIAL: return 1;
            case QNSP_CMD_CREATE:
                if (!take) return 0;
                QnspSetPlayer(r, ++lastPlayer);
                return 1;
            case QNSP_CMD_CONNECT: {
                if (core && player != core->Player()) std::abort();
                // The channel list is readable for the length of the call.
                const kyl::HANDLEOBJECT list =
                    kyl::CHandleTable::Global().LookupRecord(kyl::HandleKind::channelList, Get32(&r[40]), 4);
                if (!list.object) std::abort();
                if (!take) return 0;
                QnspSetConnection(r, ++lastConnection);
                return 1;
            }
            case QNSP_CMD_QUERYEVENTS:
                if (core && player != expectedQueryPlayer) std::abort();
                if (static_cast<int32_t>(Get32(&r[24])) != core->Connection()) std::abort();
                if (std::memcmp(&r[32], expectedBlock.data(), expectedBlock.size()) != 0) std::abort();
                return take;
            case QNSP_CMD_RELEASE:
            case QNSP_CMD_WNDPOSITION:
            case QNSP_CMD_PLAY:
                if (player == 0) std::abort();
                return take;
            case QNSP_CMD_PAUSE:
                // Only a connection the logic holds is paused.
                if (player == 0 || !core || static_cast<int32_t>(Get32(&r[24])) != core->Connection()) std::abort();
                return take;
            default: std::abort();
        }
    }
    void Post(uint32_t message) override { queue.push_back(message); }
    void ShowLoading(bool show) override { loading = show; }
    void StartConnectTimer(int) override { timer = true; }
    void StopConnectTimer() override { timer = false; }
    void Invalidate() override {}
    uint32_t WindowHandle() const override { return 0x1234; }
    QNSPRECT VideoArea() const override { return PlaybackVideoArea(640, 480); }

    void Drain() {
        for (int n = 0; !queue.empty(); ++n) {
            if (n > 1000) std::abort();  // messages that keep posting each other
            const uint32_t m = queue.front();
            queue.pop_front();
            core->OnMessage(m);
        }
    }

    CPlaybackCore* core = nullptr;
    std::deque<uint32_t> queue;
    bool loading = false;
    bool timer = false;
    uint32_t refuse = 0;
    uint64_t lastPlayer = 0;
    int32_t lastConnection = 0;
    uint64_t expectedQueryPlayer = 0;
    std::array<uint8_t, 16> expectedBlock{};
};

PLAYBACK_REQUEST Request(uint8_t kind) {
    PLAYBACK_REQUEST r;
    r.address = "127.0.0.1";
    r.port = 5611;
    r.loginId = "admin";
    r.password = "pw";
    r.hostKind = kind;
    r.camera = 2;
    r.start = QNSPSYSTEMTIME{2026, 12, 0, 16, 9, 57, 10, 0};
    return r;
}

void CheckSettled(const CFakeHost& host, const CPlaybackCore& core) {
    const int32_t s = core.State();
    if (s != PLAYBACK_NONE && s != PLAYBACK_IDLE && s != PLAYBACK_CONNECTING &&
        s != PLAYBACK_CONNECT_REFUSED && s != PLAYBACK_TIMED_OUT && s != PLAYBACK_PLAYING &&
        s != PLAYBACK_DISCONNECTED)
        std::abort();
    // A request refused at once may hide it while another connect runs; it never stays up
    // without one.
    if (host.loading && s != PLAYBACK_CONNECTING) std::abort();
    // The position bar's value stays within the range; only a recording playing is paused.
    if (core.PositionMs() < 0 || core.PositionMs() > core.RangeMs()) std::abort();
    if (core.Paused() && s != PLAYBACK_PLAYING) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFakeHost host;
    CPlaybackCore core(host, 0x51, 0x52);
    host.core = &core;
    CPlaybackCore::Load(1, [&](QNSPRECORD& r) { return host.Command(r); });
    size_t at = 0;
    for (int steps = 0; steps < 64 && at < size; ++steps) {
        const uint8_t op = data[at++];
        switch (op & 7) {
            case 0:
            case 1:
            case 2:
            case 3: {
                if (at + 2 > size) break;
                const size_t len =
                    std::min<size_t>((size_t(data[at]) | size_t(data[at + 1]) << 8) & 511, size - at - 2);
                at += 2;
                std::vector<uint8_t> rec(data + at, data + at + len);
                at += len;
                if ((op & 8) && rec.size() >= 28) {
                    const uint64_t p = core.Player();
                    std::memcpy(&rec[16], &p, 8);
                    const uint32_t context = 0x51;
                    std::memcpy(&rec[24], &context, 4);
                }
                PLAYBACKEVENT pe;
                if (!QnspReadEvent(rec.data(), rec.size(), pe.event) || pe.event.context == 0) break;
                for (size_t i = 0; i < pe.block.size() && i < rec.size(); ++i)
                    pe.block[i] = rec[rec.size() - 1 - i];
                host.expectedQueryPlayer = pe.event.player;
                host.expectedBlock = pe.block;
                core.OnEvent(pe);
                break;
            }
            case 4: core.OnConnectTimer(); break;
            case 5: core.Play(Request(at < size ? data[at++] : 254)); break;
            case 6:
                if (!(op & 8) || at >= size) {
                    core.OnSize();
                    break;
                }
                // The operator's controls: pause, resume, a seek anywhere (outside the range
                // too), a step either way, Retry.
                switch (data[at] % 5) {
                    case 0: core.Pause(); break;
                    case 1: core.Resume(); break;
                    case 2: core.Seek((int64_t(data[at]) - 128) * 4000); break;
                    case 3: core.Step(data[at] & 0x80 ? kPlaybackStepMs : -kPlaybackStepMs); break;
                    default: core.Retry(); break;
                }
                ++at;
                break;
            case 7:
                if (at + 4 <= size) {
                    host.refuse = Get32(data + at);
                    at += 4;
                }
                break;
        }
        host.Drain();
        CheckSettled(host, core);
    }
    CPlaybackCore::Unload([&](QNSPRECORD& r) { return host.Command(r); });
    return 0;
}
