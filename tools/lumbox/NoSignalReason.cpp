#include "tools/lumbox/NoSignalReason.h"

#include <algorithm>
#include <cctype>

namespace lumbox {

namespace {

constexpr NOSIGNALREASON kUnreachable{"IDS_LVIDEO_UNREACHABLE", "Cannot reach the recorder"};
constexpr NOSIGNALREASON kLoginRefused{"IDS_LVIDEO_LOGIN_REFUSED", "The recorder refused the log-in"};
constexpr NOSIGNALREASON kNoVideo{"IDS_LVIDEO_NO_VIDEO", "The camera sends no video"};
constexpr NOSIGNALREASON kCutOff{"IDS_LVIDEO_CUT_OFF", "The stream was cut off"};
constexpr NOSIGNALREASON kUndecodable{"IDS_LVIDEO_UNDECODABLE", "The stream cannot be decoded"};
constexpr NOSIGNALREASON kBadSettings{"IDS_LVIDEO_BAD_SETTINGS", "The camera's settings are not valid"};

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// What the recorder sent is not a picture stream the reader will show: the MJPEG part
// reader's refusals, the decoder's and the converter's.
bool IsUndecodable(const std::string& t) {
    for (const char* w : {"jpeg", "picture", "part", "boundary", "invalid data", "decoder", "buffer is full",
                          "megapixel", "convert"})
        if (Has(t, w)) return true;
    return false;
}

}  // namespace

NOSIGNALREASON NoSignalReason(StreamPhase phase, const std::string& readerError) {
    std::string t = readerError;
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (Has(t, "401") || Has(t, "403") || Has(t, "unauthorized") || Has(t, "forbidden") ||
        Has(t, "authorization"))
        return kLoginRefused;
    // The recorder answers but has no stream for this camera (unknown channel, camera off).
    if (Has(t, "server returned") || Has(t, "no video stream")) return kNoVideo;
    if (IsUndecodable(t)) return kUndecodable;
    if (phase == StreamPhase::read) {
        // Connected, then nothing for the read time-out: a stalled camera.
        if (Has(t, "no data within")) return kNoVideo;
        return kCutOff;
    }
    // Refused, timed out, no route, unknown name: the recorder is not there to ask.
    return kUnreachable;
}

NOSIGNALREASON BadSettingsReason() { return kBadSettings; }

}  // namespace lumbox
