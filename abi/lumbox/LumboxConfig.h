#pragma once
// The configuration files of the live-view children: "LumboxUser.ini" (who started them) and
// "Lumbox-%d.ini" (one per instance: skin, host list, layout file, functions to offer). Written
// key by key through the profile writer, so keys not written keep what an earlier write left.
#include <cstdint>
#include <optional>
#include <string>

namespace lumbox {

// One instance's configuration; a missing text is std::nullopt (its key is not written).
struct LUMBOX_CONFIG {
    int32_t index = -1;
    std::optional<std::string> apName;
    std::optional<std::string> apTitle;
    int32_t wndLeft = 0, wndTop = 0, wndRight = 0, wndBottom = 0;
    std::optional<std::string> skinPath;
    std::optional<std::string> hostFile;
    std::optional<std::string> layoutFile;
    int32_t layoutMode = 0;
    bool childOfCallerWnd = false;
    bool useQView = false;
    int32_t qvLeft = 0, qvTop = 0, qvRight = 0, qvBottom = 0;
    bool audio = true;
    bool waveOutOnZoom = false;
    std::optional<std::string> snapshotDir;
    std::optional<std::string> storylineDir;
    bool keepRatio = false;
    uint8_t recordRes = 0;
    bool directDraw = true;
    bool useGpu = true;
    int32_t videoQuality = 0;
    bool useBookmark = true;
    std::optional<std::string> bookmarkSkinDir;
    std::optional<std::string> bookmarkDataBaseDir;
    bool instantPlay = true;
    bool storyLine = false;
    bool faceEnroll = false;
    bool reportLog = true;
    bool reportCamInfoOfChannel = false;
    bool saveCamInfoToLayout = true;
    bool dragChannelToOtherLumbox = false;
    uint8_t channelButtons1 = 0xFF;
    uint8_t channelButtons2 = 0x7F;  // bit 7 is never written
    std::optional<std::string> configFolder;
};

constexpr const char* kUserFileName = "LumboxUser.ini";
constexpr const char* kHostFileName = "LumboxHost.rec";

// "Lumbox-%d.ini" in folder.
std::string ConfigFilePath(const std::string& folder, int index);
// Writes "LumboxUser.ini" in dataFolder: [usr] id=0, dir=<dir>. False (file removed) on failure.
bool WriteUserFile(const std::string& dataFolder, const std::string& dir);
// Writes "Lumbox-%d.ini" in the configuration folder. False without touching the disk when the
// index is negative or the name, skin path or folder is missing; false with the file removed
// when any key could not be written.
bool WriteConfig(const LUMBOX_CONFIG& config);
// Removes "Lumbox-%d.ini" from folder if it is there.
void DeleteConfig(const std::string& folder, int index);
// The configuration the main window launches instance `index` with: skin "<style>/Lumbox/" (the
// style folder already ends with a separator), host list and layout files in the data folder.
LUMBOX_CONFIG BuildInstanceConfig(int index, const std::string& styleFolder, const std::string& dataFolder);

}  // namespace lumbox
