#pragma once
// Why a live-view tile has no picture, in the operator's words: the stream reader's failure
// texts (FFmpeg's and its own, meant for the debug output) folded into a few reasons, each
// with its language key and English text.
#include <string>

namespace lumbox {

enum class StreamPhase { none, open, read };

struct NOSIGNALREASON {
    const char* key = nullptr;      // "IDS_LVIDEO_..."
    const char* english = nullptr;  // shown when the language file has no text for the key
};

// The reason for a failed open or a read that ended the stream.
NOSIGNALREASON NoSignalReason(StreamPhase phase, const std::string& readerError);
// A camera no stream address can be built for (its recorder's address, port or command).
NOSIGNALREASON BadSettingsReason();

}  // namespace lumbox
