// Arbitrary single-player command records into the playback module's entry point
// QnSinglePlayer_Command, several per input: [u16 length][record]... Each input starts from an
// initialised module and ends with the module uninitialised, so inputs do not depend on each
// other. A record gets at least its header, and zeros up to the size it states (the caller's
// part of the contract: the module has only the pointer). Bit 0 of a record's first byte (the
// table slot, which the module never reads) asks for the keys a real caller holds: the
// registered callback, the registered channel list and the last player made. A connect always
// goes to a loopback port this fuzzer holds bound but not listening, so every connect is
// refused at once and nothing outside the machine is reached.
//
// Checks: a record is taken only with its code's command word and at least its code's size; a
// player made gets a new handle and a connect a positive identifier; every event the module
// reports reads as an event record of a player it made, with the context given at its making;
// no event arrives for a player once its release (or the module's uninitialisation) returned.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "abi/singleplayer/QnSinglePlayerApi.h"
#include "abi/singleplayer/QnspRecords.h"
#include "platform/HandleTable.h"

namespace {

struct STATE {
    std::mutex lock;
    std::set<uint64_t> made;      // guarded by lock
    std::set<uint64_t> released;  // guarded by lock
    std::map<uint64_t, uint32_t> contextOf;
};

STATE& State() {
    static STATE s;
    return s;
}

void OnEvent(const void* record) {
    const auto* data = static_cast<const uint8_t*>(record);
    uint32_t size;
    std::memcpy(&size, data + 12, 4);
    QNSPEVENT e;
    if (!QnspReadEvent(data, size, e)) std::abort();
    STATE& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.made.count(e.player) || s.released.count(e.player)) std::abort();
    if (e.context != s.contextOf[e.player]) std::abort();
}

struct KEYS {
    uint32_t callback = 0;
    uint32_t channels = 0;
    uint16_t port = 0;
};

const KEYS& Keys() {
    static const KEYS keys = [] {
        KEYS k;
        k.callback = kyl::CHandleTable::Global().RegisterFunction(kyl::HandleKind::playerCallback, &OnEvent);
        static int32_t channels[2] = {3, 4};
        k.channels =
            kyl::CHandleTable::Global().Register(kyl::HandleKind::channelList, channels, sizeof channels);
        // Bound, never listening: a connect to it is refused at once, and no other program
        // can take the port while the fuzzer runs.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        k.port = ntohs(a.sin_port);
        return k;
    }();
    return keys;
}

uint32_t Get32(const std::vector<uint8_t>& r, size_t at) {
    uint32_t v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}
void Put32(std::vector<uint8_t>& r, size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); }

size_t SizeOf(int32_t code) {
    switch (code) {
        case QNSP_CMD_INITIAL: return kQnspInitialSize;
        case QNSP_CMD_UNINITIAL: return kQnspUninitialSize;
        case QNSP_CMD_CREATE: return kQnspCreateSize;
        case QNSP_CMD_RELEASE: return kQnspReleaseSize;
        case QNSP_CMD_WNDPOSITION: return kQnspWndPositionSize;
        case QNSP_CMD_CONNECT: return kQnspConnectSize;
        case QNSP_CMD_PLAY: return kQnspPlaySize;
        case QNSP_CMD_QUERYEVENTS: return kQnspQueryEventsSize;
        default: return 0;
    }
}

// A 127.x.x.x address stays (only this fuzzer's port is used); anything else, a host
// name above all, which would be looked up, becomes 127.0.0.1.
void KeepOnLoopback(std::vector<uint8_t>& r, uint16_t port) {
    const char* text = reinterpret_cast<const char*>(r.data() + 84);
    const std::string address(text, strnlen(text, kQnspTextField));
    // Only a whole IPv4 literal: "127.1.2.3.4" would go to the resolver as a host name.
    in_addr parsed{};
    const bool loopback =
        ::inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
    if (!loopback) {
        std::memset(r.data() + 84, 0, kQnspTextField);
        std::memcpy(r.data() + 84, "127.0.0.1", 9);
    }
    Put32(r, 32, port);
}

void Uninitialise() {
    QNSPRECORD u = QNSP_Uninitial();
    const int ok = QnSinglePlayer_Command(u.data());
    STATE& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    if (ok) s.released.insert(s.made.begin(), s.made.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const KEYS& keys = Keys();
    QNSPRECORD init = QNSP_Initial(true);
    if (!QnSinglePlayer_Command(init.data())) std::abort();
    uint64_t lastPlayer = 0;
    size_t at = 0;
    for (int n = 0; n < 16 && at + 2 <= size; ++n) {
        const size_t len = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
        at += 2;
        std::vector<uint8_t> r(data + at, data + at + len);
        at += len;
        if (r.size() < 24) r.resize(24, 0);
        const uint32_t stated = Get32(r, 12);
        if (stated > r.size() && stated <= 4096) r.resize(stated, 0);
        const int32_t code = static_cast<int32_t>(Get32(r, 8));
        const size_t need = SizeOf(code);
        const bool wellFormed = need != 0 && Get32(r, 4) == (kQnspCommandWord | uint32_t(code)) &&
                                stated >= need && r.size() >= need;
        if (!wellFormed && need != 0 && r.size() < need) continue;  // a record shorter than it says
        if ((r[0] & 1) && wellFormed) {
            if (code == QNSP_CMD_CREATE) Put32(r, 48, keys.callback);
            if (code == QNSP_CMD_CONNECT) Put32(r, 40, keys.channels);
            if (code != QNSP_CMD_CREATE && code != QNSP_CMD_INITIAL && code != QNSP_CMD_UNINITIAL) {
                Put32(r, 16, uint32_t(lastPlayer));
                Put32(r, 20, uint32_t(lastPlayer >> 32));
            }
        }
        if (code == QNSP_CMD_CONNECT && r.size() >= kQnspConnectSize) KeepOnLoopback(r, keys.port);
        const uint64_t handle = uint64_t(Get32(r, 16)) | uint64_t(Get32(r, 20)) << 32;
        const std::vector<uint8_t> sent = r;
        const int ok = QnSinglePlayer_Command(r.data());
        if (ok && !wellFormed) std::abort();
        if (!ok) continue;
        STATE& s = State();
        if (code == QNSP_CMD_CREATE) {
            const uint64_t h = uint64_t(Get32(r, 16)) | uint64_t(Get32(r, 20)) << 32;
            std::lock_guard<std::mutex> lock(s.lock);
            if (h == 0 || s.made.count(h)) std::abort();
            s.made.insert(h);
            s.contextOf[h] = Get32(sent, 44);
            lastPlayer = h;
        } else if (code == QNSP_CMD_CONNECT) {
            if (static_cast<int32_t>(Get32(r, 28)) <= 0) std::abort();
        } else if (code == QNSP_CMD_RELEASE) {
            std::lock_guard<std::mutex> lock(s.lock);
            s.released.insert(handle);
        } else if (code == QNSP_CMD_UNINITIAL) {
            std::lock_guard<std::mutex> lock(s.lock);
            s.released.insert(s.made.begin(), s.made.end());
        }
    }
    Uninitialise();
    return 0;
}
