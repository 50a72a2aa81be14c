// Any bytes as a record a live-view child sends. Checks: a record is accepted only with index
// 0 or 1 and the exact size of a known type; every reader takes what an accepted record of
// its type holds, and the builders write those values back so that they read the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "abi/lumbox/LumboxMsg.h"

using namespace lumbox;

namespace {

void SameHeader(const Record& r, const LUMBOX_MSG_HEADER& h) {
    const auto again = ReadHeader(r.data(), r.size());
    if (!again || again->index != h.index || again->window != h.window || again->type != h.type ||
        again->size != h.size || again->version != kVersion)
        std::abort();
    if (CheckIncoming(r.data(), r.size()) != Check::ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Check check = CheckIncoming(data, size);
    const auto header = ReadHeader(data, size);
    if (!header) {
        if (check != Check::tooShort) std::abort();
        return 0;
    }
    if (check != Check::ok) return 0;
    const LUMBOX_MSG_HEADER& h = *header;
    if ((h.index != 0 && h.index != 1) || RecordSizeForType(h.type) != size || h.size != size) std::abort();

    switch (h.type) {
        case LUMBOX_MSG_APP_EXIT:
        case LUMBOX_MSG_APP_READY: {
            const auto ready = ReadReady(data, size);
            if (!ready) std::abort();
            const Record r = h.type == LUMBOX_MSG_APP_EXIT ? BuildExit(h.index, h.window, *ready)
                                                           : BuildReady(h.index, h.window, *ready);
            SameHeader(r, h);
            if (!(ReadReady(r.data(), r.size()) == ready)) std::abort();
            break;
        }
        case LUMBOX_MSG_APP_DROPOBJ: {
            const auto drop = ReadDropObj(data, size);
            if (!drop) std::abort();
            const Record r = BuildDropObj(h.index, h.window, *drop);
            SameHeader(r, h);
            // Every byte of the drop body is a field: the record comes back byte for byte.
            if (std::memcmp(r.data() + kHeaderSize, data + kHeaderSize, size - kHeaderSize) != 0)
                std::abort();
            break;
        }
        case LUMBOX_MSG_LOG: {
            const auto log = ReadLog(data, size);
            if (!log) std::abort();
            const Record r = BuildLog(h.index, h.window, *log);
            SameHeader(r, h);
            const auto again = ReadLog(r.data(), r.size());
            if (!again || again->code != log->code || !(again->host == log->host) ||
                again->camera != log->camera)
                std::abort();
            break;
        }
        case LUMBOX_MSG_CMD_UPDATE_OPTION: {
            const auto options = ReadUpdateOption(data, size);
            if (!options) std::abort();
            const Record r = BuildUpdateOption(h.index, h.window, *options);
            SameHeader(r, h);
            if (ReadUpdateOption(r.data(), r.size()) != options) std::abort();
            break;
        }
        default: break;
    }
    // The readers never reach past a short buffer, whatever the header says.
    for (size_t cut = 0; cut < size; cut += 13) {
        (void)ReadReady(data, cut);
        (void)ReadDropObj(data, cut);
        (void)ReadLog(data, cut);
        (void)ReadUpdateOption(data, cut);
    }
    return 0;
}
