#pragma once
// What an evidence export writes beside its MP4 (`<name>.mp4.txt`), and the names it gives its
// files. Plain text, one "Key: value" line each, so a reader needs no tool to check a file
// against its digest (`sha256sum`).
#include <cstdint>
#include <string>

namespace kylvideo {

struct MP4MANIFEST {
    std::string server;  // name and address of the management server
    std::string camera;  // recorder and camera
    std::string log;     // the log the recording belongs to
    std::string range;   // the recorded range, as asked of the recorder
    std::string operatorGuid;
    std::string exportTime;  // UTC, ISO 8601
    std::string file;        // the MP4's own name, without folder
    int64_t durationMs = 0;
    int64_t frames = 0;
    std::string sha256;  // lower-case hex of the MP4's bytes
};

std::string ManifestText(const MP4MANIFEST& manifest);

// A file name made of server, camera and time that is safe on any file system an operator may
// copy it to: ASCII letters, digits, '-', '_' and '.', other ASCII turned into '_', UTF-8
// letters kept whole, no leading dot, at most maxBytes bytes (cut at a character boundary).
// Never empty. The extension (".mp4") is added by the caller.
std::string SafeFileNamePart(const std::string& text, size_t maxBytes = 60);
std::string ExportFileName(const std::string& server, const std::string& camera, const std::string& timeText);

// "now" as "2027-01-03T07:55:00Z".
std::string UtcTimeText(int64_t unixSeconds);

}  // namespace kylvideo
