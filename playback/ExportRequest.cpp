/*
 * Turns a log's playback request and the operator's choices into a job for the MP4 export, and
 * maps export failures to messages. The request is checked before the disk is touched; then the
 * range and both addresses are composed, the folder is made, a file name is reserved and the
 * manifest is filled in. The job is moved to the caller only at the end, so a refused build leaves
 * the caller's job unchanged. A successful build leaves an empty ".part" file on disk that holds
 * the name for the export.
 */
#include "playback/ExportRequest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "playback/PlaybackTimeline.h"

namespace {

std::string ReadableTime(const QNSPSYSTEMTIME& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.milliseconds);
    return buf;
}

// Leaves out the milliseconds, so logs within the same second can share a name and are told apart
// by the number added later.
std::string NameTime(const QNSPSYSTEMTIME& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u%02u%02u-%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link also counts as a taken name.
    return ::lstat(path.c_str(), &st) == 0;
}

// Makes the folder and the folders above it that are missing.
bool MakeFolders(const std::string& folder, std::string* error) {
    std::string path;
    // Running up to and including size() handles the last folder, which has no slash after it:
    // "/a/b" makes "/a" and then "/a/b", and the empty part before the first slash is skipped.
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        path = folder.substr(0, i);
        if (path.empty()) continue;
        // Recordings show people: a folder this program makes is its operator's alone.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    // mkdir reports EEXIST for a plain file too, so the final path is tested for being a folder.
    // stat follows links, so a link to a folder is accepted.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = folder + ": " + std::strerror(errno ? errno : ENOTDIR);
        return false;
    }
    return true;
}

}  // namespace

std::string DefaultExportFolder(const std::string& dataFolder) {
    std::string folder = dataFolder;
    // An empty data folder stays empty and gives the relative "Export/"; adding a slash would move
    // it to the root of the file system.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "Export/";
}

// The address is pasted into URLs, where characters such as "/", "@", "?" or ":" would change the
// meaning of what follows. The colon rule also refuses IPv6 literals.
bool PlainRecorderAddress(const std::string& address) {
    if (address.empty() || address.size() > 253 || address.front() == '-' || address.front() == '.')
        return false;
    for (char c : address)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.'))
            return false;
    return true;
}

bool BuildExportJob(const EXPORTSUBJECT& subject, const EXPORTCHOICE& choice, const std::string& operatorGuid,
                    int64_t nowUnix, kylvideo::MP4EXPORTJOB& out, std::string* error,
                    kylvideo::MP4EXPORTRESULT::Failure* failure) {
    using Failure = kylvideo::MP4EXPORTRESULT::Failure;
    // Covers the early refusals that set no narrower reason; it changes to write before the disk
    // work and to none only on success.
    if (failure) *failure = Failure::other;
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const PLAYBACK_REQUEST& r = subject.request;
    if (PlaybackHostType(r.hostKind) < 0) {
        if (failure) *failure = Failure::notPlayable;
        return fail("this recorder's recordings cannot be played or exported");
    }
    if (!PlainRecorderAddress(r.address)) return fail("the recorder's address is not a plain host name");
    if (r.port <= 0 || r.port > 65535) return fail("the recorder has no recording port");
    if (r.camera < 0) return fail("the log names no camera");
    if (choice.folder.empty()) return fail("no folder chosen");

    // Negative sides count as 0, so the exported range can extend the log but never cut into it.
    const int before = std::clamp(choice.beforeS, 0, EXPORTCHOICE::kMaxSideS);
    const int after = std::clamp(choice.afterS, 0, EXPORTCHOICE::kMaxSideS);
    // The recorder's calendar times (its own clock, no zone), moved in UTC arithmetic so no
    // daylight-saving step of this machine shifts them.
    const int64_t logStart = PlaybackCalendarMs(r.start);
    // An open-ended log (no end time) is taken as a moment.
    const int64_t logEnd = std::max(logStart, r.end.year ? PlaybackCalendarMs(r.end) : logStart);
    const QNSPSYSTEMTIME from = PlaybackTimeOfMs(logStart - int64_t(before) * 1000);
    const QNSPSYSTEMTIME to = PlaybackTimeOfMs(logEnd + int64_t(after) * 1000);
    // A 10 s log with 5 s before and 15 s after gives 30000 ms. An end earlier than the start was
    // raised to the start above, so the log part is never negative; a moment with both sides 0 is
    // refused as empty.
    const int64_t spanMs = logEnd - logStart + int64_t(before + after) * 1000;
    if (spanMs <= 0) return fail("the range is empty");

    kylvideo::MP4EXPORTJOB job;
    // Both URLs use this one text, so the fallback asks for the same stretch of recording.
    const std::string range = "start=" + PlaybackTimeText(from) + "&end=" + PlaybackTimeText(to);
    const std::string host = r.address + ":" + std::to_string(r.port);
    // Asked as the player asks: in RTSP first, over HTTP when the recorder does not speak it.
    job.stream.url = "rtsp://" + host + "/recording/" + std::to_string(r.camera) + "?" + range;
    job.fallbackUrl = "http://" + host + "/recording?channel=" + std::to_string(r.camera) + "&" + range;
    // The login travels in separate fields and is not part of either URL.
    job.stream.user = r.loginId;
    job.stream.password = r.password;
    job.stream.timeoutMs = 10000;
    job.spanMs = spanMs;

    std::string folder = choice.folder;
    if (folder.back() != '/') folder += '/';
    if (failure) *failure = Failure::write;
    if (!MakeFolders(folder.substr(0, folder.size() - 1), error)) return false;
    // The name uses the log's start, not the widened range, so exports of one log with different
    // sides share a base name and differ by number.
    const std::string base = kylvideo::ExportFileName(
        subject.serverName, subject.recorderName + " " + subject.cameraName, NameTime(r.start));
    // A second export of the same log gets a number; nothing the operator has is replaced. The
    // name is taken at once by its ".part" file (made here, exclusively, owner-only), so two
    // exports started together never write one file; the export removes it unless it completes.
    std::string path = folder + base + ".mp4";
    // Tries base.mp4, then base-2.mp4 up to base-999.mp4; n is the number of the next candidate,
    // not of the one being tested.
    for (int n = 2;; ++n) {
        // The video and the text file beside it must both be absent. The ".part" file is left to
        // the exclusive open, because a separate check would let another export take the name in
        // between.
        if (!Exists(path) && !Exists(path + ".txt")) {
            const int fd = ::open((path + ".part").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            // Only a name already taken justifies trying the next number; other errors, such as a
            // missing permission or a full disk, end the search and are reported as a write
            // failure.
            if (errno != EEXIST) return fail(path + ".part: " + std::strerror(errno));
        }
        if (n > 999) {
            if (failure) *failure = Failure::other;
            return fail("too many exports of this log in " + folder);
        }
        path = folder + base + "-" + std::to_string(n) + ".mp4";
    }
    // No later step returns false, so a refused build does not leave its reserved ".part" file
    // behind.
    job.path = path;

    // The manifest names the recorder and its address but receives neither the login nor the
    // password.
    kylvideo::MP4MANIFEST& m = job.manifest;
    m.server = subject.serverAddress.empty() ? subject.serverName
                                             : subject.serverName + " (" + subject.serverAddress + ")";
    m.camera = subject.recorderName + " (" + r.address + "), camera " + std::to_string(r.camera) +
               (subject.cameraName.empty() ? std::string() : " " + subject.cameraName);
    m.log = subject.logText.empty() ? ReadableTime(r.start) : subject.logText + ", " + ReadableTime(r.start);
    m.range = ReadableTime(from) + " - " + ReadableTime(to) + " (recorder time)";
    m.operatorGuid = operatorGuid;
    // This stamp is UTC, while the range above follows the recorder's clock, so the two cannot be
    // compared directly.
    m.exportTime = kylvideo::UtcTimeText(nowUnix);
    out = std::move(job);
    if (failure) *failure = Failure::none;
    return true;
}

namespace {

// Translates the failures that playback also knows, so that exports reuse the player's messages.
// Those without a counterpart, write among them, become none, which is why callers must test for
// write first.
PLAYBACKREASON ReasonOf(kylvideo::MP4EXPORTRESULT::Failure failure) {
    using Failure = kylvideo::MP4EXPORTRESULT::Failure;
    switch (failure) {
        case Failure::refused: return PLAYBACKREASON::refused;
        case Failure::notFound: return PLAYBACKREASON::noRecording;
        case Failure::timedOut: return PLAYBACKREASON::timedOut;
        case Failure::unreachable: return PLAYBACKREASON::unreachable;
        case Failure::cutOff: return PLAYBACKREASON::disconnected;
        case Failure::notPlayable: return PLAYBACKREASON::notPlayable;
        default: return PLAYBACKREASON::none;
    }
}

}  // namespace

const char* ExportFailureKey(kylvideo::MP4EXPORTRESULT::Failure failure) {
    if (failure == kylvideo::MP4EXPORTRESULT::Failure::write) return "IDS_EXPORT_WRITE_FAILED";
    const PLAYBACKREASON reason = ReasonOf(failure);
    return reason == PLAYBACKREASON::none ? "" : PlaybackFailureKey(reason);
}

// Must make the same distinctions in the same order as ExportFailureKey, so that the key and the
// English text describe the same failure.
const char* ExportFailureEnglish(kylvideo::MP4EXPORTRESULT::Failure failure) {
    if (failure == kylvideo::MP4EXPORTRESULT::Failure::write) return "The file could not be written.";
    const PLAYBACKREASON reason = ReasonOf(failure);
    return reason == PLAYBACKREASON::none ? "" : PlaybackFailureEnglish(reason);
}
