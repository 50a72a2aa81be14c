#pragma once
// Why a playback did not play, as the operator reads it in the pane: each failure the player
// or the recorder can give is one reason, with its text's language key and its English text.
// Plain C++.
#include <cstdint>

enum class PLAYBACKREASON {
    none,
    refused,        // the recorder (or the player) said no: log-in, rights, a refused command
    timedOut,       // no answer within the connect time
    noRecording,    // the recorder has nothing for that camera at that time
    disconnected,   // the recording broke off while it played
    recorderError,  // any other error the recorder reported; its code goes with it
    unreachable,    // no connection to the recorder at all
    notPlayable,    // a recorder kind the player cannot play
};

struct PLAYBACKFAILURE {
    PLAYBACKREASON reason = PLAYBACKREASON::none;
    int32_t code = 0;  // recorderError: the recorder's code
    bool operator==(const PLAYBACKFAILURE&) const = default;
};

// The failure of a connection state the module reported that is none of its known states
// (an HTTP or RTSP status, or a transport error negated).
PLAYBACKFAILURE PlaybackFailureOfError(int32_t state);
// The language key of a reason's text, and its English text (printf-formatted with the code
// for recorderError). Empty for none.
const char* PlaybackFailureKey(PLAYBACKREASON reason);
const char* PlaybackFailureEnglish(PLAYBACKREASON reason);
