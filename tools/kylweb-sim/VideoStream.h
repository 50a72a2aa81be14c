#pragma once
// The recorders' live video: one HTTP listener on a loopback port serves every simulated
// recorder's cameras as MJPEG streams (multipart/x-mixed-replace), at
//   GET /video?channel=<camera number, 0-based>
// with the recorder's log-in as HTTP Basic authorisation. Each camera shows a moving scene
// with the recorder and camera name and the wall-clock time drawn in, the time as a row of
// black and white blocks (video/TimeBlocks.h), and the recorder's id and camera
// number drawn ("DVR 3 CAM 0") and as a second row of blocks (CameraBlocks.h). A camera's frames are made and
// encoded once and shared by every viewer. A fault switch stops or stalls a camera's stream.
// The recordings (RecordingStream.cpp) have a listener of their own, the recorders' log-view
// port, with the same log-ins.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/kylweb-sim/HostileVideo.h"
#include "video/CameraBlocks.h"

namespace httplib {
class Server;
}

namespace kylsim {

enum class VideoFault { none, stop, stall };
// Faults of a recorder's recordings (RecordingStream.cpp): refuse every request, hold the
// connection without answering, or cut the stream after a few frames.
enum class RecordingFault { none, refuse, timeout, drop };

struct VIDEOSETTINGS {
    int width = 640;
    int height = 360;
    int fps = 10;
    int quality = 80;
};

class CVideoSource;

// The camera scene of frame n with the label and the clock text drawn in (RGB, w x h).
void DrawScene(std::vector<uint8_t>& rgb, int w, int h, uint64_t n, const std::string& label,
               const std::string& clockText);
// The camera's mark, visible below the top bands and block-encoded in the second one.
void DrawCameraMark(std::vector<uint8_t>& rgb, int w, int h, kylvideo::CAMERAMARK mark);
// One JPEG as a part of the multipart stream.
std::string MjpegPart(const unsigned char* jpeg, size_t size);
// "user:password" of an HTTP Basic authorisation header; empty when there is none.
std::string CredentialsOf(const std::string& authorization);

class CVideoServer {
public:
    explicit CVideoServer(VIDEOSETTINGS settings = {});
    ~CVideoServer();
    CVideoServer(const CVideoServer&) = delete;
    CVideoServer& operator=(const CVideoServer&) = delete;

    // Binds the live video to address:port and the recordings to address:recordingPort (0: any
    // free port); both ports are known from here on.
    bool Bind(const std::string& address, int port, int recordingPort = 0);
    int Port() const { return m_port; }
    int RecordingPort() const { return m_recordingPort; }
    // Serves until Stop.
    bool Start();
    void Stop();

    // A recorder whose log-in opens its cameras (names by channel); its id goes into the frames.
    void AddRecorder(const std::string& user, const std::string& password, const std::string& name,
                     const std::vector<std::string>& cameras, int id = 0);
    // A fault for one channel of every recorder (-1: every channel).
    void SetFault(int channel, VideoFault fault);
    // Frames encoded so far, and viewers now connected, for tests and benchmarks.
    uint64_t FramesEncoded() const;
    int Viewers() const { return m_viewers.load(); }

    // Recordings (RecordingStream.cpp): a fault for the recorder with this log-in (empty user:
    // every recorder), and the recording streams served so far.
    void SetRecordingFault(const std::string& user, const std::string& password, RecordingFault fault);
    uint64_t RecordingsServed() const { return m_recordings.load(); }

    // Hostile recorders (HostileVideo.cpp): the mode for the recorder with this log-in (empty
    // user: every recorder), for its live video and its recordings alike.
    void SetHostileMode(const std::string& user, const std::string& password, HostileMode mode);
    HostileMode HostileModeOf(const std::string& credentials) const;

private:
    struct RECORDER {
        std::string name;
        std::vector<std::string> cameras;
        int id = 0;
    };
    VideoFault FaultOf(int channel) const;
    RecordingFault RecordingFaultOf(const std::string& credentials) const;
    void AddRecordingRoutes();
    std::shared_ptr<CVideoSource> Source(const std::string& key, const std::string& label,
                                         kylvideo::CAMERAMARK mark);

    const VIDEOSETTINGS m_settings;
    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<httplib::Server> m_recordingServer;
    std::thread m_thread;
    std::thread m_recordingThread;
    int m_port = 0;
    int m_recordingPort = 0;
    mutable std::mutex m_lock;
    std::map<std::string, RECORDER> m_recorders;                   // guarded by m_lock: "user:password"
    std::map<std::string, std::shared_ptr<CVideoSource>> m_sources;  // guarded by m_lock
    std::map<int, VideoFault> m_faults;                            // guarded by m_lock
    std::map<std::string, RecordingFault> m_recordingFaults;        // guarded by m_lock: "user:password", "" all
    std::map<std::string, HostileMode> m_hostile;                  // guarded by m_lock: "user:password", "" all
    std::atomic<int> m_viewers{0};
    std::atomic<uint64_t> m_recordings{0};
    std::atomic<bool> m_stopping{false};
};

}  // namespace kylsim
