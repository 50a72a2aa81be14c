#pragma once
// Writes the recording of a range to an MP4 file, with its manifest beside it: H.264 from the
// recorder (RTSP) is copied as it comes, MJPEG (HTTP) is decoded and encoded to H.264 with
// libx264. A copied picture is gathered from the recorder's NAL units within kMaxBufferedBytes
// (FFmpeg's parser would hold one that never ends without a bound). The file is written as
// `<path>.part` and renamed when complete, so a cancelled or failed export leaves nothing
// behind (the `.part` a caller made to reserve the name included), and an existing file is
// never replaced.
// One export per object, run on the caller's thread (never the window thread); Cancel may be
// called from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "video/ExportManifest.h"
#include "video/VideoStreamReader.h"

struct AVFormatContext;

namespace kylvideo {

struct MP4EXPORTJOB {
    STREAMOPTIONS stream;  // the recording of the range, fetched as the player fetches it
    // Tried when an rtsp:// stream is refused at once: a recorder that serves its recordings
    // over HTTP answers the RTSP request with an error (one that does not answer is not asked
    // again).
    std::string fallbackUrl;
    int64_t spanMs = 0;    // the range's length: progress, and where a stream that runs on is cut
    std::string path;      // the MP4; its manifest is path + ".txt"
    MP4MANIFEST manifest;  // file, duration, frames and digest are filled in here
};

struct MP4EXPORTRESULT {
    enum class Status { none, done, cancelled, failed };
    // What a failure was, so the operator can be told in their language.
    enum class Failure {
        none,
        refused,      // the recorder refused the log-in or the recording (401, 403)
        notFound,     // no such camera or recording, or a recording without pictures
        timedOut,     // no answer, or no picture, within the time-out
        unreachable,  // no connection to the recorder
        cutOff,       // the recording ended well before the range's end
        write,        // the file or its manifest could not be written
        notPlayable,  // a recorder kind whose recordings cannot be fetched
        other,
    };
    Status status = Status::none;
    Failure failure = Failure::none;
    std::string error;  // failed: the technical reason (FFmpeg's or the system's words)
    int64_t durationMs = 0;
    int64_t frames = 0;
    bool copied = false;  // the recorder's H.264 went in as it came
    std::string sha256;
};

// What kind of failure an error text is (FFmpeg's and the system's texts).
MP4EXPORTRESULT::Failure ExportFailureOfError(const std::string& error);

class CMp4Export {
public:
    // Recorded time done so far and the range's length, both in ms; on the exporting thread.
    using PROGRESS = std::function<void(int64_t doneMs, int64_t totalMs)>;
    // The pictures of a recording in order, each with its time from the first in microseconds.
    using PICTURES =
        std::function<CVideoStreamReader::Read(VIDEOFRAME& picture, int64_t& timeUs, std::string* error)>;

    CMp4Export() = default;
    CMp4Export(const CMp4Export&) = delete;
    CMp4Export& operator=(const CMp4Export&) = delete;

    MP4EXPORTRESULT Run(MP4EXPORTJOB job, const PROGRESS& progress);
    // The same from pictures that come from elsewhere (tests, benchmarks): encoded to H.264.
    MP4EXPORTRESULT RunPictures(MP4EXPORTJOB job, const PICTURES& pictures, const PROGRESS& progress);
    // Any thread: the export stops soon after and removes what it wrote.
    void Cancel();
    bool Cancelled() const { return m_cancel.load(); }

private:
    static int Interrupt(void* self);
    MP4EXPORTRESULT RunStream(MP4EXPORTJOB job, const PROGRESS& progress);
    MP4EXPORTRESULT CopyH264(const MP4EXPORTJOB& job, AVFormatContext* input, int stream,
                             const PROGRESS& progress);
    MP4EXPORTRESULT Encode(const MP4EXPORTJOB& job, const PICTURES& pictures, const PROGRESS& progress);
    MP4EXPORTRESULT Finish(MP4EXPORTJOB job, MP4EXPORTRESULT result);

    std::atomic<bool> m_cancel{false};
    std::atomic<int64_t> m_deadlineUs{0};  // monotonic; 0 none: the input's read time-out
    std::mutex m_readerLock;
    CVideoStreamReader* m_reader = nullptr;  // guarded by m_readerLock: the reader to abort
};

}  // namespace kylvideo
