#pragma once
// Recorders that speak RTSP with H.264, as most real ones do. Each such recorder listens on a
// loopback port of its own (its `rtsp_port` in the device list) with its log-in as RTSP digest
// authentication, and serves
//   rtsp://<address>:<port>/live/<camera, 0-based>                       live, shared by viewers
//   rtsp://<address>:<port>/recording/<camera>?start=<time>&end=<time>   a recording, per viewer
// the same pictures as the MJPEG streams (the scene, the camera's mark and the time blocks of
// VideoStream.h), encoded with x264 for low delay. Times are as the MJPEG recording route takes
// them (YYYYMMDDhhmmss[mmm]); a recording plays in real time and ends at its end time.
// Built with GStreamer's RTSP server library; without it (RtspServer_None.cpp) no RTSP recorder
// can be added and a scenario that asks for one fails to start.
#include <memory>
#include <string>
#include <vector>

#include "tools/kylweb-sim/VideoStream.h"

namespace kylsim {

class CRtspServer {
public:
    explicit CRtspServer(VIDEOSETTINGS settings);
    ~CRtspServer();
    CRtspServer(const CRtspServer&) = delete;
    CRtspServer& operator=(const CRtspServer&) = delete;

    // False when this build has no RTSP server library.
    static bool Available();
    // A new recorder listening on address and a free port: its index (0, 1, ...) and port, or -1.
    int AddListener(const std::string& address, int* port);
    // What the recorder of that index serves: its log-in, its name and its cameras by channel.
    void SetRecorder(int index, const std::string& user, const std::string& password, const std::string& name,
                     const std::vector<std::string>& cameras, int id);
    bool Start();
    void Stop();
    // stop: open live streams of that channel (-1: every channel) end, new ones get 503;
    // none serves again.
    void SetFault(int channel, VideoFault fault);
    // Live and recorded streams being fed now, for tests.
    int Feeds() const;

    struct IMPL;

private:
    std::unique_ptr<IMPL> m_impl;
};

// The command the device list gives for an RTSP recorder's live cameras: "%d" stands for the
// camera's 0-based number.
constexpr const char* kRtspLiveCommand = "live/%d";

}  // namespace kylsim
