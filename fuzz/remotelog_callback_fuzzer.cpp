// Arbitrary callback records from the log-list module into the program's adapter (its
// OnQnCmdCallback, reached through a stand-in module loaded by the program's own loader), up
// to eight per input: [u32 length][record], and when bit 0 of the record's first byte is set
// (the sender slot, which the adapter never reads) a second [u32 length][row] that is
// registered as a log row for the length of the call, its key put at 36 as the module does.
// A record gets zeros up to the size it states, at most 4096 bytes (the module's part of the
// contract: the adapter has only the pointer).
//
// Checks: the owner hears a link click only for a record with the magic, a click command and
// at least the click size, with the GUID at 36 and the reference text cut at its field; it
// hears cameras only for a camera command whose key names a row at least that command's row
// size, with that row's values and the command's category; nothing else reaches it.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/HandleTable.h"
#include "remotelog/RemoteLog.h"
#include "remotelog/RemoteLogModule.h"

using namespace remotelog;

namespace {

struct HEARD {
    int kind = 0;  // 1 playback, 2 snapshot, 3 cameras
    kyl::GUID host;
    std::string ref;
    int index = -1;
    KYLLOGLIST logs;
};

class COwner final : public RemoteLogCallback {
public:
    void OnRemoteLog_ClickPlayback(kyl::GUID host, std::string ref) override {
        heard.push_back({1, host, ref});
    }
    void OnRemoteLog_ClickSnapshot(kyl::GUID host, std::string ref) override {
        heard.push_back({2, host, ref});
    }
    void OnRemoteLog_LogCameras(kyl::GUID host, int index, KYLLOGLIST logs) override {
        heard.push_back({3, host, {}, index, std::move(logs)});
    }
    std::vector<HEARD> heard;  // written on the adapter's thread, read after a flush
};

COwner g_owner;
QN_CMD_CALLBACK* g_adapter = nullptr;

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The chunk at `at` ([u32 length][bytes]), cut to what the input holds.
std::vector<uint8_t> Chunk(const uint8_t* data, size_t size, size_t& at) {
    if (at + 4 > size) {
        at = size;
        return {};
    }
    const size_t len = std::min<size_t>(Get32(data + at), size - at - 4);
    std::vector<uint8_t> out(data + at + 4, data + at + 4 + len);
    at += 4 + len;
    return out;
}

// What the owner must hear for a record, given the row registered for it (if any).
bool Expected(const std::vector<uint8_t>& rec, const std::vector<uint8_t>* row, HEARD& out) {
    if (GetU16(rec.data(), kOffMagic) != kMagic) return false;
    const uint32_t size = RecordSizeOf(rec.data());
    if (size < kHeaderSize) return false;
    const uint16_t id = GetU16(rec.data(), kOffCommandId);
    if (id == REMOTELOGDLL_CB_CLICK_PLAYBACK || id == REMOTELOGDLL_CB_CLICK_SNAPSHOT) {
        if (size < kClickSize) return false;
        out.kind = id == REMOTELOGDLL_CB_CLICK_PLAYBACK ? 1 : 2;
        out.host = GetGuid(rec.data(), 36);
        const char* ref = reinterpret_cast<const char*>(rec.data() + kClickRefOffset);
        out.ref.assign(ref, strnlen(ref, kClickRefBytes));
        return true;
    }
    if (id < REMOTELOGDLL_CB_ACCESS_CAMERAS || id > REMOTELOGDLL_CB_IOBOX_CAMERAS || size < kCamerasSize)
        return false;
    if (!row || row->size() < CameraRowSize(id)) return false;
    out.kind = 3;
    CAMERAROW r;
    if (!ReadCameraRow(id, row->data(), row->size(), r)) std::abort();
    out.host = r.hostGuid;
    switch (id) {
        case REMOTELOGDLL_CB_ACCESS_CAMERAS: out.index = KYLLOG_CAT_ACCESS; break;
        case REMOTELOGDLL_CB_ALARM_CAMERAS: out.index = KYLLOG_CAT_ALARM; break;
        case REMOTELOGDLL_CB_EVENT_CAMERAS: out.index = KYLLOG_CAT_EVENT; break;
        case REMOTELOGDLL_CB_LPR_CAMERAS: out.index = KYLLOG_CAT_LPR; break;
        default: out.index = KYLLOG_CAT_IOBOX; break;
    }
    out.ref = std::to_string(r.logId) + "/" + std::to_string(r.deviceId) + "/" + std::to_string(r.pointId);
    return true;
}

std::string CameraIds(const HEARD& h) {
    const KYLLOGLIST& l = h.logs;
    const size_t n = l.access.size() + l.alarm.size() + l.event.size() + l.lpr.size() + l.iobox.size();
    if (n != 1) std::abort();  // one log, in its category's list
    auto ids = [](int32_t a, int32_t b, int32_t c) {
        return std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(c);
    };
    if (!l.access.empty())
        return ids(l.access[0].log_id, l.access[0].log_controller_id, l.access[0].log_door_id);
    if (!l.alarm.empty()) return ids(l.alarm[0].log_id, l.alarm[0].log_controller_id, l.alarm[0].log_door_id);
    if (!l.event.empty()) return ids(l.event[0].log_id, l.event[0].log_controller_id, l.event[0].log_door_id);
    if (!l.lpr.empty()) return ids(l.lpr[0].log_id, l.lpr[0].log_lpr_id, l.lpr[0].log_lane_id);
    return ids(l.iobox[0].log_id, l.iobox[0].log_iobox_id, l.iobox[0].log_io_id);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!RemoteLogDll_Load(KYL_FAKE_MODULE_DIR, &error) || !RemoteLog_Create()) std::abort();
    RemoteLog_SetCallback(&g_owner);
    void* module = ::dlopen(KYL_FAKE_MODULE_DIR "RemoteLogDll.so", RTLD_NOW | RTLD_NOLOAD);
    auto* get = module ? reinterpret_cast<QN_CMD_CALLBACK* (*)()>(::dlsym(module, "FakeRemoteLog_Callback"))
                       : nullptr;
    g_adapter = get ? get() : nullptr;
    if (!g_adapter) std::abort();
    std::atexit([] { RemoteLog_Destroy(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    for (int n = 0; n < 8 && at < size; ++n) {
        std::vector<uint8_t> rec = Chunk(data, size, at);
        if (rec.size() < kHeaderSize) rec.resize(kHeaderSize, 0);
        const uint32_t stated = uint32_t(GetI32(rec.data(), kOffSize));
        if (GetU16(rec.data(), kOffMagic) == kMagic && stated > rec.size()) {
            if (stated > 4096) continue;
            rec.resize(stated, 0);
        }
        std::vector<uint8_t> row;
        const bool withRow = rec[0] & 1;
        if (withRow) row = Chunk(data, size, at);
        {
            kyl::CScopedHandle key(kyl::HandleKind::logRow, withRow && !row.empty() ? row.data() : nullptr,
                                   row.size());
            if (key.Key()) {
                if (rec.size() < kCamerasSize) rec.resize(kCamerasSize, 0);
                PutI32(rec.data(), 36, int32_t(key.Key()));
            }
            HEARD want;
            const bool expected = Expected(rec, key.Key() ? &row : nullptr, want);
            g_owner.heard.clear();
            g_adapter->OnQnCmdCallback(rec.data());
            RemoteLog_Flush();
            if (g_owner.heard.size() != (expected ? 1u : 0u)) std::abort();
            if (!expected) continue;
            const HEARD& got = g_owner.heard[0];
            if (got.kind != want.kind || !(got.host == want.host)) std::abort();
            if (want.kind != 3 && got.ref != want.ref) std::abort();
            if (want.kind == 3 && (got.index != want.index || CameraIds(got) != want.ref)) std::abort();
        }
    }
    return 0;
}
