// The module's one entry point. Records are read within the size they state; a record that is
// too short, lacks the command word or names an unknown player is refused (0).
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "abi/singleplayer/QnSinglePlayerApi.h"
#include "modules/singleplayer/SinglePlayer.h"
#include "platform/HandleTable.h"

namespace {

struct MODULE {
    std::mutex lock;
    bool initialised = false;
    uint64_t lastHandle = 0;
    std::map<uint64_t, std::shared_ptr<qnsp::CSinglePlayer>> players;
};

MODULE& Module() {
    static MODULE m;
    return m;
}

uint32_t Get32(const uint8_t* r, size_t at) {
    uint32_t v;
    std::memcpy(&v, r + at, 4);
    return v;
}
int32_t GetInt(const uint8_t* r, size_t at) { return static_cast<int32_t>(Get32(r, at)); }
void Put32(uint8_t* r, size_t at, uint32_t v) { std::memcpy(r + at, &v, 4); }
QNSPRECT GetRect(const uint8_t* r, size_t at) {
    return {GetInt(r, at), GetInt(r, at + 4), GetInt(r, at + 8), GetInt(r, at + 12)};
}
QNSPSYSTEMTIME GetTime(const uint8_t* r, size_t at) {
    QNSPSYSTEMTIME t;
    std::memcpy(&t, r + at, sizeof t);
    return t;
}
std::string GetText(const uint8_t* r, size_t at) {
    const char* p = reinterpret_cast<const char*>(r + at);
    return std::string(p, strnlen(p, kQnspTextField));
}

// The recorder's address goes into URLs: a host name or IP address only, so that no text from
// a device list can add a log-in, a path or another host to them.
bool PlainHost(const std::string& address) {
    if (address.empty() || address.size() > 127) return false;
    for (char c : address)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']')
            return false;
    return true;
}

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
        case QNSP_CMD_PAUSE: return kQnspPauseSize;
        default: return 0;
    }
}

int Command(uint8_t* r) {
    const int32_t code = GetInt(r, 8);
    const size_t size = SizeOf(code);
    if (size == 0 || Get32(r, 4) != (kQnspCommandWord | static_cast<uint32_t>(code)) || Get32(r, 12) < size) return 0;
    const uint64_t handle = uint64_t(Get32(r, 16)) | uint64_t(Get32(r, 20)) << 32;
    MODULE& m = Module();
    std::unique_lock<std::mutex> lock(m.lock);
    if (code == QNSP_CMD_INITIAL) {
        m.initialised = true;
        return 1;
    }
    if (!m.initialised) return 0;
    if (code == QNSP_CMD_UNINITIAL) {
        auto players = std::move(m.players);
        m.players.clear();
        m.initialised = false;
        lock.unlock();
        for (auto& [h, p] : players) p->Release();
        // Aborted threads end within a second (a held connection notices its abort at the
        // transport's next progress call).
        qnsp::WaitForPlayerThreads(3000);
        return 1;
    }
    if (code == QNSP_CMD_CREATE) {
        qnsp::CREATEPARAMS p;
        p.parentWnd = Get32(r, 36);
        p.contextKey = Get32(r, 44);
        p.callbackKey = Get32(r, 48);
        p.camera = GetInt(r, 52);
        p.video = GetRect(r, 72);
        // A callback key that names no registered callback makes no player, rather than one
        // whose every event is refused.
        if (!kyl::CHandleTable::Global().Lookup(kyl::HandleKind::playerCallback, p.callbackKey)) return 0;
        const uint64_t h = ++m.lastHandle;
        auto player = std::make_shared<qnsp::CSinglePlayer>(h, p);
        m.players[h] = player;
        lock.unlock();
        player->Attach();
        Put32(r, 16, static_cast<uint32_t>(h));
        Put32(r, 20, static_cast<uint32_t>(h >> 32));
        return 1;
    }
    auto it = m.players.find(handle);
    if (it == m.players.end()) return 0;
    std::shared_ptr<qnsp::CSinglePlayer> player = it->second;
    switch (code) {
        case QNSP_CMD_RELEASE: {
            m.players.erase(it);
            // Outside the module lock: Release waits for a callback in flight, which may be
            // calling in here.
            lock.unlock();
            player->Release();
            return 1;
        }
        case QNSP_CMD_WNDPOSITION:
            player->Move(GetRect(r, 24));
            return 1;
        case QNSP_CMD_CONNECT: {
            qnsp::CONNECTPARAMS c;
            c.hostType = GetInt(r, 24);
            c.port = GetInt(r, 32);
            const int32_t channels = GetInt(r, 36);
            // The list must hold the channels the record counts; nothing past it is read.
            const auto* list = channels < 1 ? nullptr
                                            : static_cast<const int32_t*>(
                                                  kyl::CHandleTable::Global()
                                                      .LookupRecord(kyl::HandleKind::channelList, Get32(r, 40),
                                                                    sizeof(int32_t) * size_t(channels))
                                                      .object);
            c.address = GetText(r, 84);
            c.loginId = GetText(r, 212);
            c.password = GetText(r, 340);
            if (!qnsp::KnownHostType(c.hostType) || c.port <= 0 || c.port > 65535 || channels < 1 || !list ||
                !PlainHost(c.address))
                return 0;
            c.channel = list[0];
            const int32_t id = player->Connect(c);
            Put32(r, 28, static_cast<uint32_t>(id));
            return 1;
        }
        case QNSP_CMD_PLAY:
            return player->Play(GetInt(r, 24), GetInt(r, 28), GetTime(r, 32), GetTime(r, 64)) ? 1 : 0;
        case QNSP_CMD_QUERYEVENTS:
            return player->QueryEvents(GetInt(r, 24), r + 32) ? 1 : 0;
        case QNSP_CMD_PAUSE:
            return player->Pause(GetInt(r, 24)) ? 1 : 0;
        default: return 0;
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int QnSinglePlayer_Command(void* record) {
    return record ? Command(static_cast<uint8_t*>(record)) : 0;
}

// How many event queries the player has had answered; -1 for an unknown player. For tests and
// the operator's diagnostics.
extern "C" __attribute__((visibility("default"))) long long QnSinglePlayer_QueriesAnswered(unsigned long long player) {
    MODULE& m = Module();
    std::lock_guard<std::mutex> lock(m.lock);
    auto it = m.players.find(player);
    return it == m.players.end() ? -1 : static_cast<long long>(it->second->QueriesAnswered());
}
