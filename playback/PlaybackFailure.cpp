/*
 * Sorts the connection states the module reports as errors into reasons, and looks up the language
 * key and English text of each reason. Only recorderError carries a code, and its text alone has a
 * place for one.
 */
#include "playback/PlaybackFailure.h"

namespace {
// The transport's "timed out" code (libcurl's CURLE_OPERATION_TIMEDOUT), negated by the module.
constexpr int32_t kTransportTimedOut = -28;
}  // namespace

PLAYBACKFAILURE PlaybackFailureOfError(int32_t state) {
    if (state == 401 || state == 403) return {PLAYBACKREASON::refused, 0};
    // The recorder knows no recording of that camera for the range asked.
    if (state == 404 || state == 416) return {PLAYBACKREASON::noRecording, 0};
    // Tested before the negative check below, which would otherwise take -28 for unreachable.
    if (state == kTransportTimedOut) return {PLAYBACKREASON::timedOut, 0};
    if (state < 0) return {PLAYBACKREASON::unreachable, 0};
    // Zero and the remaining positive states end here with their number: 500 becomes recorderError
    // with code 500.
    return {PLAYBACKREASON::recorderError, state};
}

// The switch has no default, so a compiler that warns of unhandled enumerators points to a reason
// added without a key. The return after it serves none and values outside the enumeration.
const char* PlaybackFailureKey(PLAYBACKREASON reason) {
    switch (reason) {
        case PLAYBACKREASON::refused: return "IDS_PLAYBACK_REFUSED";
        case PLAYBACKREASON::timedOut: return "IDS_PLAYBACK_TIMED_OUT";
        case PLAYBACKREASON::noRecording: return "IDS_PLAYBACK_NO_RECORDING";
        case PLAYBACKREASON::disconnected: return "IDS_PLAYBACK_DISCONNECTED";
        case PLAYBACKREASON::recorderError: return "IDS_PLAYBACK_RECORDER_ERROR";
        case PLAYBACKREASON::unreachable: return "IDS_PLAYBACK_UNREACHABLE";
        case PLAYBACKREASON::notPlayable: return "IDS_PLAYBACK_NOT_PLAYABLE";
        case PLAYBACKREASON::none: break;
    }
    return "";
}

const char* PlaybackFailureEnglish(PLAYBACKREASON reason) {
    switch (reason) {
        case PLAYBACKREASON::refused: return "The recorder refused the playback.";
        case PLAYBACKREASON::timedOut: return "The recorder did not answer in time.";
        case PLAYBACKREASON::noRecording: return "There is no recording at that time.";
        case PLAYBACKREASON::disconnected: return "The recording broke off.";
        // The pane replaces this marker with the code as plain text, so it must stay exactly as
        // written.
        case PLAYBACKREASON::recorderError: return "The recorder reported error %d.";
        case PLAYBACKREASON::unreachable: return "The recorder could not be reached.";
        case PLAYBACKREASON::notPlayable: return "This recorder cannot play recordings.";
        case PLAYBACKREASON::none: break;
    }
    return "";
}
