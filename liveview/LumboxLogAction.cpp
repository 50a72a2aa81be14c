/*
 * Maps an event code to a log text key and a camera state in one switch; codes 10 to 13 change the
 * state without a log entry, and unlisted codes, 9 among them, give the defaults: no entry, state
 * unchanged.
 */
#include "liveview/LumboxLogAction.h"

namespace lumbox {

LOGACTION LogActionOfCode(int code) {
    switch (code) {
        case 1: return {"IDS_LOG_LIVEVIEW_PLAY", 0, true};
        case 2: return {"IDS_LOG_LIVEVIEW_CLOSE", 0, true};
        case 3: return {"IDS_LOG_LIVE_MONITOR_START", -1, true};
        case 4: return {"IDS_LOG_LIVE_MONITOR_STOP", -1, true};
        case 5: return {"IDS_LOG_LIVE_LINK_CONNECTED", -1, true};
        case 6: return {"IDS_LOG_LIVE_LINK_DISCONNECTED", 2, true};
        case 7: return {"IDS_LOG_LIVE_LINK_CONNECT_FAIL", 2, true};
        case 8: return {"IDS_LVIDEO_VIDEOLOST", 2, false};
        case 10: return {nullptr, 0, false};
        case 11:
        case 13: return {nullptr, 1, false};
        case 12: return {nullptr, 2, false};
        default: return {};
    }
}

}  // namespace lumbox
