#pragma once
// What the playback window may ask of the main window: a camera's texts by host and index.
// Stored at creation; this window never calls it.
#include <string>

#include "platform/Guid.h"

class CPlaybackCallback {
public:
    virtual ~CPlaybackCallback() = default;
    virtual bool GetPlaybackCameraTexts(const kyl::GUID& host, int cameraIndex, std::string& text1,
                                        std::string& text2, std::string& text3) {
        return false;
    }
};
