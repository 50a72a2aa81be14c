/*
 * Serves simulated cameras over RTSP with GStreamer's RTSP server library, live under /live/ and
 * recorded under /recording/, each followed by the camera's 0-based number. Listeners are added
 * and given their recorder first; Start then runs one main loop thread for all of them, and both
 * set-up calls are refused while it runs. When a viewer asks for a mount, the library builds a
 * media from its factory, and the media-configure handler ties a CRtspFeed to it, whose thread
 * draws the pictures until the media is freed. Faults set from outside are shared with the request
 * handlers under one lock.
 */
#include "tools/kylweb-sim/RtspServer.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "video/TimeBlocks.h"

namespace kylsim {

namespace {

// Milliseconds since 1970 of YYYYMMDDhhmmss[mmm] taken as written; false when malformed.
bool ParseTime(const std::string& text, int64_t& ms) {
    // The length is settled first so that the fixed offsets below stay inside the text. With
    // digits alone let through, no field can be negative, which is why hours, minutes and seconds
    // get an upper bound only; month and day need a lower one because 00 is possible there.
    if (text.size() != 14 && text.size() != 17) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto num = [&](size_t at, size_t n) { return std::atoi(text.substr(at, n).c_str()); };
    tm t{};
    t.tm_year = num(0, 4) - 1900;
    t.tm_mon = num(4, 2) - 1;
    t.tm_mday = num(6, 2);
    t.tm_hour = num(8, 2);
    t.tm_min = num(10, 2);
    t.tm_sec = num(12, 2);
    if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 59)
        return false;
    // timegm reads the fields as UTC, so the host's time zone never shifts a recording. Without
    // the last three digits the milliseconds are 0; with 250 there, 250 is added to the whole
    // seconds. On failure ms keeps the caller's value.
    ms = static_cast<int64_t>(timegm(&t)) * 1000 + (text.size() == 17 ? num(14, 3) : 0);
    return true;
}

// A query value; the query may carry a stream's control appended after a slash.
std::string QueryValue(const char* query, const std::string& name) {
    if (!query) return {};
    std::string q(query);
    // For "start=1&end=2/stream=0" this leaves "start=1&end=2"; otherwise the control would become
    // part of the end time and make it malformed.
    if (const size_t slash = q.find('/'); slash != std::string::npos) q.resize(slash);
    size_t at = 0;
    while (at <= q.size()) {
        const size_t amp = std::min(q.find('&', at), q.size());
        const std::string item = q.substr(at, amp - at);
        // The name must start the item and be followed by "=", so asking for "end" does not match
        // "send=5". The first match wins, the value is not percent-decoded, and a missing name
        // gives an empty text, which ParseTime rejects.
        if (item.rfind(name + "=", 0) == 0) return item.substr(name.size() + 1);
        // After the last item amp equals q.size(), so this steps past the end and stops the loop.
        at = amp + 1;
    }
    return {};
}

// Local wall-clock time to the millisecond, for live pictures; nanoseconds are cut, not rounded,
// so 123999999 shows as .123.
std::string LiveClockText() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec,
                  int(ts.tv_nsec / 1000000));
    return buf;
}

// Counterpart of ParseTime: gmtime_r undoes timegm, so the picture shows the same digits the
// viewer asked for, whatever the host's time zone.
std::string RecordedClockText(int64_t ms) {
    const time_t s = static_cast<time_t>(ms / 1000);
    tm t{};
    gmtime_r(&s, &t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

// FFmpeg and others append a stream's control to the aggregate URL, after its query
// ("/recording/0?start=...&end=.../stream=0"); the library looks the stream up in the path
// only, so the control is moved there.
struct KylMounts {
    // GObject treats a pointer to the object as a pointer to its parent, so the parent must stay
    // the first member, here and in the class structure.
    GstRTSPMountPoints parent;
};
struct KylMountsClass {
    GstRTSPMountPointsClass parent_class;
};
// The macro generates kyl_mounts_get_type and expects functions named exactly
// kyl_mounts_class_init and kyl_mounts_init, so the names below are not free to change.
G_DEFINE_TYPE(KylMounts, kyl_mounts, GST_TYPE_RTSP_MOUNT_POINTS)

gchar* KylMakePath(GstRTSPMountPoints*, const GstRTSPUrl* url) {
    // With path "/recording/0" and query "start=1&end=2/stream=0" the result is
    // "/recording/0/stream=0". The query itself is left as it is, which is why QueryValue cuts the
    // control off again. The caller frees the returned text, hence g_strdup.
    std::string path = url->abspath ? url->abspath : "/";
    if (url->query)
        if (const char* slash = std::strrchr(url->query, '/')) path += slash;
    return g_strdup(path.c_str());
}

void kyl_mounts_class_init(KylMountsClass* k) { GST_RTSP_MOUNT_POINTS_CLASS(k)->make_path = KylMakePath; }
void kyl_mounts_init(KylMounts*) {}

}  // namespace

// One media's pictures: a thread draws each frame with the simulator's frame maker and pushes
// it into the media's appsrc at the camera's rate, until the media goes or a recording ends.
class CRtspFeed {
public:
    // Takes its own reference on src, so the element outlives the feed's thread. The count is held
    // by reference and belongs to the server's IMPL, so a feed must be deleted before that goes.
    CRtspFeed(GstElement* src, const VIDEOSETTINGS& s, std::string label, kylvideo::CAMERAMARK mark,
              bool recording, int64_t startMs, int64_t endMs, std::atomic<int>& count)
        : m_src(GST_ELEMENT(gst_object_ref(src))),
          m_settings(s),
          m_label(std::move(label)),
          m_mark(mark),
          m_recording(recording),
          m_startMs(startMs),
          m_endMs(endMs),
          m_count(count) {
        ++m_count;
        // Pictures go in only while the source asks for them: one pushed before the media plays
        // gets a time stamp from before its clock started and stalls the stream behind it.
        g_signal_connect(m_src, "need-data", G_CALLBACK(+[](GstElement*, guint, gpointer p) {
                             static_cast<CRtspFeed*>(p)->m_wanted = true;
                         }),
                         this);
        g_signal_connect(
            m_src, "enough-data",
            G_CALLBACK(+[](GstElement*, gpointer p) { static_cast<CRtspFeed*>(p)->m_wanted = false; }), this);
        // Started last, when the members Run reads are set and the handlers that raise m_wanted
        // are connected.
        m_thread = std::thread([this] { Run(); });
    }
    ~CRtspFeed() {
        {
            // Setting the flag under the lock keeps it from slipping in between the thread's check
            // of m_stop and its going to sleep, where the notification would be lost and the stop
            // noticed only at the next picture.
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_cond.notify_all();
        // The thread uses m_src and m_count's owner is still alive here, so it is joined before
        // the handlers are disconnected, the element released and the count lowered.
        if (m_thread.joinable()) m_thread.join();
        g_signal_handlers_disconnect_by_data(m_src, this);
        gst_object_unref(m_src);
        --m_count;
    }

private:
    void Run() {
        pthread_setname_np(pthread_self(), "kylweb-sim-rtsp");
        const int w = m_settings.width, h = m_settings.height;
        const int fps = std::max(1, m_settings.fps);
        const size_t bytes = static_cast<size_t>(w) * h * 3;
        std::vector<uint8_t> rgb(bytes);
        const auto period = std::chrono::microseconds(1000000 / fps);
        auto next = std::chrono::steady_clock::now();
        // Each turn waits for the picture's due time, then ends the recording, skips the turn or
        // draws and pushes. Due times advance by a fixed period instead of being taken from the
        // clock, so a slow drawing does not slow the stream: the next waits are simply shorter.
        for (uint64_t n = 0;; ++n) {
            {
                std::unique_lock<std::mutex> lock(m_lock);
                // Returns true only for a stop, which ends the thread at once instead of after the
                // rest of the period.
                if (m_cond.wait_until(lock, next, [this] { return m_stop; })) return;
            }
            next += period;
            // Computed from the picture number, not summed up, so rounding does not pile up: at 30
            // pictures a second, pictures 1, 2 and 3 lie 33, 66 and 100 ms after the start.
            const int64_t at = m_startMs + static_cast<int64_t>(n) * 1000 / fps;
            // A picture exactly at the end time is still sent: one second at 25 pictures a second
            // gives 26, numbers 0 to 25. This comes before the check of m_wanted, so the end is
            // signalled even when the source asks for nothing.
            if (m_recording && at > m_endMs) {
                gst_app_src_end_of_stream(GST_APP_SRC(m_src));
                return;
            }
            // Stepping n back makes the next turn try the same recorded moment again. At n = 0 the
            // unsigned value wraps round and the loop's increment brings it back to 0. The wait at
            // the top still paces these turns, so this does not spin.
            if (!m_wanted) {
                // Live: the picture of this moment is skipped. A recording waits for its viewer.
                if (m_recording) --n;
                continue;
            }
            DrawScene(rgb, w, h, n, m_label, m_recording ? RecordedClockText(at) : LiveClockText());
            DrawCameraMark(rgb, w, h, m_mark);
            // Taken last, as the MJPEG streams do: the blocks say when the picture left the drawing.
            kylvideo::WriteTimeBlocks({rgb.data(), w, h, w * 3, 3},
                                      m_recording ? static_cast<uint32_t>(at) : kylvideo::WallClockMs32());
            // The pixels are copied into a fresh buffer, so rgb can be drawn over in the next turn
            // while this one waits in the source. The push takes ownership of the buffer, even
            // when it fails, so it is not released here.
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
            gst_buffer_fill(buffer, 0, rgb.data(), bytes);
            GST_BUFFER_DURATION(buffer) = GST_SECOND / fps;
            // Flushing once the media is torn down; the destructor ends the loop then.
            if (gst_app_src_push_buffer(GST_APP_SRC(m_src), buffer) != GST_FLOW_OK) return;
        }
    }

    GstElement* const m_src;
    const VIDEOSETTINGS m_settings;
    const std::string m_label;
    const kylvideo::CAMERAMARK m_mark;
    const bool m_recording;
    const int64_t m_startMs;
    const int64_t m_endMs;
    // Refers to IMPL::feeds.
    std::atomic<int>& m_count;
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_stop = false;                // guarded by m_lock
    std::atomic<bool> m_wanted{false};  // set by the source's streaming thread
    std::thread m_thread;
};

struct CRtspServer::IMPL {
    struct RECORDER {
        std::string user, password, name;
        std::vector<std::string> cameras;
        int id = 0;
    };
    // One mount: what media-configure needs to know of it.
    struct ROUTE {
        // What the media-configure handler gets as its data. It names the listener by index
        // because the vector of listeners may move its elements while more are added.
        IMPL* impl = nullptr;
        int listener = 0;
        int channel = 0;
        bool recording = false;
    };
    // Has no destructor that releases server and source, so it can be moved into the vector;
    // IMPL's destructor releases them. The routes are held by pointer because their addresses are
    // handed to signal handlers and must not change as the vector grows.
    struct LISTENER {
        GstRTSPServer* server = nullptr;
        GSource* source = nullptr;
        RECORDER recorder;  // guarded by IMPL::lock once started
        std::vector<std::unique_ptr<ROUTE>> routes;
    };

    explicit IMPL(VIDEOSETTINGS s) : settings(s) {
        static std::once_flag once;
        // GStreamer is initialised once per process, however many servers are created.
        std::call_once(once, [] { gst_init(nullptr, nullptr); });
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
    }
    ~IMPL() {
        // The loop thread must have ended before the sources, servers and context it works with
        // are released.
        Stop();
        for (LISTENER& l : listeners) {
            if (l.source) {
                g_source_destroy(l.source);
                g_source_unref(l.source);
            }
            if (l.server) g_object_unref(l.server);
        }
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void Stop() {
        // Makes a second call, or one without a Start, do nothing; the destructor relies on that
        // after an explicit Stop.
        if (!thread.joinable()) return;
        for (LISTENER& l : listeners)
            gst_rtsp_server_client_filter(
                l.server, [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
                nullptr);
        g_main_loop_quit(loop);
        thread.join();
    }

    // A channel's own fault comes first; without one, or when it is none, the entry under -1
    // applies. So setting none for channel 2 does not exempt it from a fault set for -1. Channels
    // are not told apart by listener: a fault on channel 1 concerns camera 1 of every recorder.
    VideoFault FaultOf(int channel) {
        std::lock_guard<std::mutex> guard(lock);
        auto it = faults.find(channel);
        if (it != faults.end() && it->second != VideoFault::none) return it->second;
        it = faults.find(-1);
        return it != faults.end() ? it->second : VideoFault::none;
    }

    // Runs before the library handles a DESCRIBE, and any result but OK refuses it. Here a stopped
    // live camera is answered with 503 and a recording with malformed or reversed times with 400.
    static GstRTSPStatusCode OnPreDescribe(GstRTSPClient* client, GstRTSPContext* ctx, gpointer data) {
        auto* l = static_cast<LISTENER*>(data);
        const std::string path = ctx->uri && ctx->uri->abspath ? ctx->uri->abspath : "";
        // The routes serve only to find the IMPL; a listener without cameras has none and answers
        // not found.
        IMPL* impl = l->routes.empty() ? nullptr : l->routes.front()->impl;
        if (!impl) return GST_RTSP_STS_NOT_FOUND;
        if (path.rfind("/live/", 0) == 0) {
            const int channel = std::atoi(path.c_str() + 6);
            if (impl->FaultOf(channel) == VideoFault::stop) return GST_RTSP_STS_SERVICE_UNAVAILABLE;
            // Remembered for SetFault, which disconnects viewers by camera. Missing data reads as
            // 0, so the channel is stored plus one: camera 0 becomes 1 and stays distinct from a
            // client that never asked for live video.
            g_object_set_data(G_OBJECT(client), "kyl-live-channel", GINT_TO_POINTER(channel + 1));
        } else if (path.rfind("/recording/", 0) == 0) {
            int64_t start = 0, end = 0;
            if (!ParseTime(QueryValue(ctx->uri->query, "start"), start) ||
                !ParseTime(QueryValue(ctx->uri->query, "end"), end) || end < start)
                return GST_RTSP_STS_BAD_REQUEST;
        }
        return GST_RTSP_STS_OK;
    }

    static void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
        g_signal_connect(client, "pre-describe-request", G_CALLBACK(OnPreDescribe), data);
    }

    // Called once for each media built: once for the viewers sharing a live camera, once per
    // viewer for a recording.
    static void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
        auto* route = static_cast<ROUTE*>(data);
        IMPL* impl = route->impl;
        RECORDER recorder;
        {
            std::lock_guard<std::mutex> guard(impl->lock);
            recorder = impl->listeners[size_t(route->listener)].recorder;
        }
        int64_t start = 0, end = 0;
        if (route->recording) {
            // The times are in the request's URL, reachable only through the context of the
            // request being handled. Results are not checked, as OnPreDescribe does that; a time
            // that does not parse stays 0.
            GstRTSPContext* ctx = gst_rtsp_context_get_current();
            const char* query = ctx && ctx->uri ? ctx->uri->query : nullptr;
            ParseTime(QueryValue(query, "start"), start);
            ParseTime(QueryValue(query, "end"), end);
        }
        GstElement* bin = gst_rtsp_media_get_element(media);
        // Finds the appsrc by the name given in Launch. Both calls return a reference, released at
        // the end; the feed holds its own.
        GstElement* src = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
        const VIDEOSETTINGS& s = impl->settings;
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width",
                                            G_TYPE_INT, s.width, "height", G_TYPE_INT, s.height, "framerate",
                                            GST_TYPE_FRACTION, std::max(1, s.fps), 1, nullptr);
        // A slow viewer must not queue pictures up: at most two frames wait in the source.
        g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE,
                     "max-bytes", guint64(s.width) * s.height * 3 * 2, nullptr);
        gst_caps_unref(caps);
        const std::string name = recorder.name.empty() ? std::string("Recorder") : recorder.name;
        const std::string camera =
            size_t(route->channel) < recorder.cameras.size() ? recorder.cameras[size_t(route->channel)] : "";
        auto* feed = new CRtspFeed(src, s, name + " " + camera + (route->recording ? " REC" : ""),
                                   {recorder.id, route->channel}, route->recording, start, end, impl->feeds);
        // Hands the feed to the media: when the media is finalised, the feed is deleted, which
        // stops and joins its thread.
        g_object_set_data_full(G_OBJECT(media), "kyl-feed", feed,
                               [](gpointer p) { delete static_cast<CRtspFeed*>(p); });
        gst_object_unref(src);
        gst_object_unref(bin);
    }

    std::string Launch(bool recording) const {
        const int fps = std::max(1, settings.fps);
        // Whole-number arithmetic from left to right, with a floor of 500: 1280x720 at 25 gives
        // 921 * 25 / 9 = 2558 kbit/s, while 320x240 at 10 gives 84 and is raised to 500.
        const int kbps = std::max(500, settings.width * settings.height / 1000 * fps / 9);
        // zerolatency: no B-frames and no look-ahead, so a picture leaves as soon as it is
        // encoded; a key frame every second lets a new viewer start within one; one thread.
        // Live pictures come in slices of at most 1200 bytes, as cameras send them for low
        // delay: each NAL unit fits one RTP packet, so a viewer can decode a picture as its
        // last packet arrives. A recording is one slice per picture, in fragments (FU-A) as
        // many cameras send it, so viewers meet both kinds.
        return "( appsrc name=src ! videoconvert ! video/x-raw,format=I420 ! x264enc tune=zerolatency "
               "speed-preset=ultrafast " +
               std::string(recording ? "" : "option-string=slice-max-size=1200 ") +
               "key-int-max=" + std::to_string(fps) + " bitrate=" + std::to_string(kbps) +
               " threads=1 ! video/x-h264,profile=constrained-baseline ! rtph264pay name=pay0 pt=96 "
               "config-interval=-1 )";
    }

    // Two cameras give four mounts: /live/0, /recording/0, /live/1 and /recording/1. They can be
    // reached only with the recorder's log-in, which maps to the role the factories admit.
    void Mount(LISTENER& l, int index) {
        GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(l.server);
        for (size_t c = 0; c < l.recorder.cameras.size(); ++c)
            for (bool recording : {false, true}) {
                GstRTSPMediaFactory* f = gst_rtsp_media_factory_new();
                gst_rtsp_media_factory_set_launch(f, Launch(recording).c_str());
                // Live viewers of a camera share one encoder; each recording is a viewer's own.
                gst_rtsp_media_factory_set_shared(f, recording ? FALSE : TRUE);
                // The role name must match the one in the token below, or a correct log-in is
                // still turned away. Access lets a client see the mount, construct lets it have
                // the media built.
                gst_rtsp_media_factory_add_role(f, "recorder", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                                G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                                G_TYPE_BOOLEAN, TRUE, nullptr);
                auto route = std::make_unique<ROUTE>(ROUTE{this, index, int(c), recording});
                g_signal_connect(f, "media-configure", G_CALLBACK(OnMediaConfigure), route.get());
                l.routes.push_back(std::move(route));
                const std::string path = (recording ? "/recording/" : "/live/") + std::to_string(c);
                // The mount points take over the factory's reference, so f is not released here.
                gst_rtsp_mount_points_add_factory(mounts, path.c_str(), f);
            }
        g_object_unref(mounts);

        GstRTSPAuth* auth = gst_rtsp_auth_new();
        gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "recorder", nullptr);
        gst_rtsp_auth_add_digest(auth, l.recorder.user.c_str(), l.recorder.password.c_str(), token);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(l.server, auth);
        g_object_unref(auth);
    }

    const VIDEOSETTINGS settings;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    std::mutex lock;
    std::vector<LISTENER> listeners;   // fixed once started
    std::map<int, VideoFault> faults;  // guarded by lock
    std::atomic<int> feeds{0};
};

CRtspServer::CRtspServer(VIDEOSETTINGS settings) : m_impl(std::make_unique<IMPL>(settings)) {}

CRtspServer::~CRtspServer() = default;

bool CRtspServer::Available() { return true; }

int CRtspServer::AddListener(const std::string& address, int* port) {
    if (m_impl->thread.joinable()) return -1;
    IMPL::LISTENER l;
    l.server = gst_rtsp_server_new();
    // Mount later fetches this object back from the server and adds its paths to it, so it has to
    // be in place before SetRecorder is called.
    GstRTSPMountPoints* mounts = GST_RTSP_MOUNT_POINTS(g_object_new(kyl_mounts_get_type(), nullptr));
    gst_rtsp_server_set_mount_points(l.server, mounts);
    g_object_unref(mounts);
    gst_rtsp_server_set_address(l.server, address.c_str());
    // Port 0 lets the system pick a free one. Creating the source binds the socket, so the real
    // port can be read right away, though nobody is served until Start attaches the source.
    gst_rtsp_server_set_service(l.server, "0");
    GError* error = nullptr;
    l.source = gst_rtsp_server_create_source(l.server, nullptr, &error);
    if (!l.source) {
        if (error) g_error_free(error);
        g_object_unref(l.server);
        return -1;
    }
    if (port) *port = gst_rtsp_server_get_bound_port(l.server);
    m_impl->listeners.push_back(std::move(l));
    return int(m_impl->listeners.size()) - 1;
}

void CRtspServer::SetRecorder(int index, const std::string& user, const std::string& password,
                              const std::string& name, const std::vector<std::string>& cameras, int id) {
    if (index < 0 || size_t(index) >= m_impl->listeners.size() || m_impl->thread.joinable()) return;
    IMPL::LISTENER& l = m_impl->listeners[size_t(index)];
    // Mounting again would add a second set of routes and factories for the same paths. A recorder
    // without cameras leaves the routes empty and can still be replaced.
    if (!l.routes.empty()) return;  // served as first given
    l.recorder = {user, password, name, cameras, id};
    m_impl->Mount(l, index);
}

bool CRtspServer::Start() {
    if (m_impl->thread.joinable()) return true;
    for (IMPL::LISTENER& l : m_impl->listeners) {
        // The handler keeps the listener's address, so the vector must not grow from here on;
        // AddListener refuses while the thread runs.
        g_signal_connect(l.server, "client-connected", G_CALLBACK(IMPL::OnClientConnected), &l);
        g_source_attach(l.source, m_impl->context);
    }
    m_impl->thread = std::thread([impl = m_impl.get()] {
        pthread_setname_np(pthread_self(), "kylweb-sim-rtsp");
        // Makes this context the default for asynchronous work begun on this thread, in place of
        // the process-wide one, which nothing here runs.
        g_main_context_push_thread_default(impl->context);
        g_main_loop_run(impl->loop);
        g_main_context_pop_thread_default(impl->context);
    });
    return true;
}

void CRtspServer::Stop() { m_impl->Stop(); }

// A negative channel replaces the faults set so far with this one, so -1 with none clears them
// all. The fault is stored before viewers are disconnected, so one that reconnects at once is
// already refused in OnPreDescribe.
void CRtspServer::SetFault(int channel, VideoFault fault) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        if (channel < 0) m_impl->faults.clear();
        m_impl->faults[channel] = fault;
    }
    if (fault != VideoFault::stop) return;
    for (IMPL::LISTENER& l : m_impl->listeners)
        gst_rtsp_server_client_filter(
            l.server,
            [](GstRTSPServer*, GstRTSPClient* client, gpointer data) {
                const int want = GPOINTER_TO_INT(data);
                // Undoes the plus one: a stored 3 is camera 2, and a client without the data gives
                // -1 and is kept, so recording viewers stay connected.
                const int live = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(client), "kyl-live-channel")) - 1;
                return live >= 0 && (want < 0 || live == want) ? GST_RTSP_FILTER_REMOVE
                                                               : GST_RTSP_FILTER_KEEP;
            },
            GINT_TO_POINTER(channel));
}

// Counts feeds, not viewers: several viewers of one live camera share one, and a recording that
// reached its end counts until its media is freed.
int CRtspServer::Feeds() const { return m_impl->feeds.load(); }

}  // namespace kylsim
