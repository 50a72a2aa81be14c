/*
 * Writes and removes the ini files that configure the live-view children. BuildInstanceConfig
 * fills a LUMBOX_CONFIG for one instance, WriteConfig turns it into keys through a CIniWriter, and
 * DeleteConfig removes the file again; WriteUserFile writes its own file the same way. The writer
 * remembers whether a key failed, and that one result decides at the end whether the file stays.
 * The data and configuration folders are joined to file names as they are, so they must end with a
 * separator.
 */
#include "abi/lumbox/LumboxConfig.h"

#include <unistd.h>

#include <cstdio>

#include "platform/DebugLog.h"
#include "platform/Profile.h"

namespace lumbox {

namespace {

// A key's position is the bit of channelButtons1 it is written from, so reordering the list
// changes which key a bit controls.
constexpr const char* kChannel1Keys[8] = {"bInstantPlay", "bSnapshot",  "bAudioIn",    "bAudioOut",
                                          "bMonitor",     "bWideAngle", "bFaceEnroll", "bStoryLine"};
// Bits 0 to 6 of channelButtons2, matched by position in the same way.
constexpr const char* kChannel2Keys[7] = {"bBookmark", "bPTZCtrl",        "bCamPosition", "bLayoutAttr",
                                          "bClose",    "bDynamicMarking", "bAdvVideoAtrr"};

void RemoveIfThere(const std::string& path) { ::unlink(path.c_str()); }

// Every write is tried even after one failed; the caller sees whether all went through.
class CIniWriter {
public:
    explicit CIniWriter(std::string path) : m_path(std::move(path)) {}
    void Text(const char* section, const char* key, const std::optional<std::string>& value) {
        // An optional without a value skips the key, while one holding an empty string still goes
        // to Put.
        if (value) Put(section, key, *value);
    }
    void Number(const char* section, const char* key, int32_t value) { Put(section, key, std::to_string(value)); }
    void Flag(const char* section, const char* key, bool value) { Put(section, key, value ? "1" : "0"); }
    bool Ok() const { return m_ok; }

private:
    void Put(const char* section, const char* key, const std::string& value) {
        // m_ok only ever goes from true to false, so a later success cannot hide an earlier
        // failure.
        if (!kyl::WritePrivateProfileString(section, key, value.c_str(), m_path.c_str())) m_ok = false;
    }
    std::string m_path;
    bool m_ok = true;
};

// Removes the file so that no partly written one is left behind, and returns false so that callers
// can put it after ||.
bool Failed(const std::string& path) {
    RemoveIfThere(path);
    KYL_ERR("Lumbox MakeConfigFile Fail!");
    return false;
}

}  // namespace

std::string ConfigFilePath(const std::string& folder, int index) {
    char name[32];
    // An int takes at most 11 characters, which makes the name 22 at most, so 32 bytes are enough.
    std::snprintf(name, sizeof name, "Lumbox-%d.ini", index);
    return folder + name;
}

bool WriteUserFile(const std::string& dataFolder, const std::string& dir) {
    const std::string path = dataFolder + kUserFileName;
    CIniWriter w(path);
    w.Text("usr", "id", std::string("0"));
    w.Text("usr", "dir", dir);
    return w.Ok() || Failed(path);
}

bool WriteConfig(const LUMBOX_CONFIG& c) {
    // Leaves before Failed can run, so a refused configuration does not remove the file of an
    // earlier call.
    if (c.index < 0 || !c.apName || !c.skinPath || !c.configFolder) return false;
    const std::string path = ConfigFilePath(*c.configFolder, c.index);
    CIniWriter w(path);
    w.Text("name", "APName", c.apName);
    w.Text("name", "APTitle", c.apTitle);
    w.Number("WndPos", "left", c.wndLeft);
    w.Number("WndPos", "top", c.wndTop);
    w.Number("WndPos", "right", c.wndRight);
    w.Number("WndPos", "bottom", c.wndBottom);
    w.Flag("WndProp", "bChildOfCallerWnd", c.childOfCallerWnd);
    w.Text("Skin", "path", c.skinPath);
    w.Text("Host", "file", c.hostFile);
    w.Text("Layout", "file", c.layoutFile);
    w.Number("Layout", "mode", c.layoutMode);
    w.Flag("QView", "bUseQView", c.useQView);
    w.Number("QView", "left", c.qvLeft);
    w.Number("QView", "top", c.qvTop);
    w.Number("QView", "right", c.qvRight);
    w.Number("QView", "bottom", c.qvBottom);
    w.Flag("Live", "bAudio", c.audio);
    w.Flag("Live", "bWaveOutOnZoom", c.waveOutOnZoom);
    w.Flag("Live", "bDirectDraw", c.directDraw);
    w.Flag("Live", "bUseGPU", c.useGpu);
    w.Number("Live", "VideoQualityVMS", c.videoQuality);
    w.Text("Live", "SanpshotDir", c.snapshotDir);
    w.Text("Live", "StorylineDir", c.storylineDir);
    w.Flag("Bookmark", "bUseBookmark", c.useBookmark);
    w.Text("Bookmark", "SkinDir", c.bookmarkSkinDir);
    w.Text("Bookmark", "DataBaseDir", c.bookmarkDataBaseDir);
    w.Flag("InstantPlay", "bInstantPlay", c.instantPlay);
    w.Flag("StoryLine", "bStoryLine", c.storyLine);
    w.Flag("RecKeepRatio", "bKeepRatio", c.keepRatio);
    w.Number("RecordRes", "nRecRes", c.recordRes);
    w.Flag("FaceEnroll", "FaceEnroll", c.faceEnroll);
    w.Flag("Log", "bReportLog", c.reportLog);
    w.Flag("Misc", "bReportCamInfoOfChannel", c.reportCamInfoOfChannel);
    w.Flag("Misc", "bSaveCamInfoToLayout", c.saveCamInfoToLayout);
    w.Flag("Misc", "bDragChannelToOtherLumbox", c.dragChannelToOtherLumbox);
    for (int bit = 0; bit < 8; ++bit) w.Flag("UI_Channel", kChannel1Keys[bit], (c.channelButtons1 >> bit) & 1);
    // With 0x5B, bit 2 gives 0x16 & 1 = 0, so bCamPosition is written as "0"; bit 3 gives 0x0B & 1
    // = 1, so bLayoutAttr is written as "1".
    for (int bit = 0; bit < 7; ++bit) w.Flag("UI_Channel", kChannel2Keys[bit], (c.channelButtons2 >> bit) & 1);
    return w.Ok() || Failed(path);
}

void DeleteConfig(const std::string& folder, int index) {
    // With an empty folder the path would be relative, and a file of that name in the working
    // directory would be removed.
    if (folder.empty()) return;
    RemoveIfThere(ConfigFilePath(folder, index));
}

LUMBOX_CONFIG BuildInstanceConfig(int index, const std::string& styleFolder, const std::string& dataFolder) {
    // Fields not set below keep their defaults. apTitle, storylineDir and the two bookmark folders
    // stay without a value, so WriteConfig skips their keys.
    LUMBOX_CONFIG c;
    c.index = index;
    c.skinPath = styleFolder + "/Lumbox/";
    c.hostFile = dataFolder + kHostFileName;
    c.layoutFile = dataFolder + std::to_string(index) + "-Layout.dat";
    c.apName = "KylMgrAssistant";
    c.wndLeft = 0;
    c.wndTop = 0;
    c.wndRight = 100;
    c.wndBottom = 100;
    c.childOfCallerWnd = true;
    c.useQView = false;
    c.audio = true;
    c.waveOutOnZoom = false;
    c.snapshotDir = dataFolder;
    c.directDraw = true;
    c.useGpu = true;
    c.videoQuality = 0;
    c.useBookmark = false;
    c.instantPlay = false;
    c.storyLine = true;
    c.faceEnroll = false;
    c.reportLog = true;
    c.reportCamInfoOfChannel = false;
    c.saveCamInfoToLayout = false;
    c.dragChannelToOtherLumbox = true;
    // Clears bits 2 and 5: 0x7F & ~0x24 = 0x5B, which turns off bCamPosition and bDynamicMarking
    // and leaves the other five on.
    c.channelButtons2 = static_cast<uint8_t>(c.channelButtons2 & ~((1u << 2) | (1u << 5)));
    c.configFolder = dataFolder;
    return c;
}

}  // namespace lumbox
