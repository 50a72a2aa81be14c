#pragma once
// What a live-view child's log record means for this program: the system-log text of its
// event code and the live state it gives the camera's node in the device tree.
namespace lumbox {

struct LOGACTION {
    const char* languageKey = nullptr;  // nullptr: no system-log entry
    int cameraState = -1;               // 0 idle, 1 live, 2 lost; -1 unchanged
    bool fixedText = false;             // the entry carries "avlh896" as its fourth text
};

LOGACTION LogActionOfCode(int code);

}  // namespace lumbox
