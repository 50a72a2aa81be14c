#pragma once
// The evidence export of a log's recording, worked out from what the player would ask (the
// recorder, its log-in, the camera and the log's range), the range the operator chose around
// it and the folder: the recorder's URLs, the range, a file name safe on any file system that
// replaces nothing already there, and the manifest's texts. Plain C++, tested without a window.
#include <cstdint>
#include <string>

#include "playback/PlaybackCore.h"
#include "playback/PlaybackFailure.h"
#include "video/Mp4Export.h"

// What the export is of: the log's playback request and the names the manifest gives.
struct EXPORTSUBJECT {
    PLAYBACK_REQUEST request;
    std::string serverName;
    std::string serverAddress;
    std::string recorderName;
    std::string cameraName;
    std::string logText;  // what names the log (its playback reference when nothing else)
};

// What the operator chose: seconds before the log's start and after its end, and the folder.
struct EXPORTCHOICE {
    static constexpr int kDefaultBeforeS = 10;
    static constexpr int kDefaultAfterS = 20;
    static constexpr int kMaxSideS = 3600;
    int beforeS = kDefaultBeforeS;
    int afterS = kDefaultAfterS;
    std::string folder;  // made (owner-only) when missing
};

// The default folder: "<data folder>Export/".
std::string DefaultExportFolder(const std::string& dataFolder);

// False with a reason the operator can read when the recorder cannot be exported from (its
// kind, its address or port) or the folder cannot be made. nowUnix: the export's time. True
// leaves the job's name taken by an empty `<path>.part`, which the export removes unless it
// completes (a caller that runs no export removes it).
bool BuildExportJob(const EXPORTSUBJECT& subject, const EXPORTCHOICE& choice, const std::string& operatorGuid,
                    int64_t nowUnix, kylvideo::MP4EXPORTJOB& out, std::string* error,
                    kylvideo::MP4EXPORTRESULT::Failure* failure = nullptr);

// The language key and the English text of what the operator reads for a failure; empty for
// none and for one that has no words of its own (its technical text is shown then). The
// recorder's answers read as the playback pane says them.
const char* ExportFailureKey(kylvideo::MP4EXPORTRESULT::Failure failure);
const char* ExportFailureEnglish(kylvideo::MP4EXPORTRESULT::Failure failure);

// A recorder address that can go into a URL as it stands: a host name or an IPv4 address
// (no log-in, port, path or query can ride in with it).
bool PlainRecorderAddress(const std::string& address);
