/*
 * Draws synthetic camera pictures, encodes them as JPEG and serves them over HTTP as an endless
 * multipart stream. A request's Basic credentials select a recorder and its channel parameter a
 * camera; the first request for a camera creates its source, whose own thread draws and publishes
 * frames. Viewers of one camera share that source and its bytes, each keeping just the number of
 * the last frame it saw. Recorders, sources and faults are guarded by the video server's mutex,
 * and each source guards its frame with its own. Recorders are added and the ports bound before
 * serving starts; recordings run on a second HTTP server.
 */
#include "tools/kylweb-sim/VideoStream.h"

#include <httplib.h>
#include <pthread.h>
#include <time.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "video/TimeBlocks.h"

namespace kylsim {

namespace {

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost pixel.
struct GLYPH {
    char c;
    uint8_t rows[7];
};
constexpr GLYPH kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
};

// Lower case is folded to upper case, as the table holds capitals only. A character without an
// entry, such as a space, gives nullptr.
const GLYPH* Glyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const GLYPH& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

// Clips the rectangle to the picture, so callers may pass one that hangs over an edge: in a 640
// wide picture, x0 620 with width 40 fills columns 620 to 639. The buffer must hold w * h * 3
// bytes with no padding between rows.
void FillRect(std::vector<uint8_t>& rgb, int w, int h, int x0, int y0, int rw, int rh, uint8_t r, uint8_t g,
              uint8_t b) {
    for (int y = std::max(0, y0); y < std::min(h, y0 + rh); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x0 + rw); ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
}

// Paints each set glyph bit as a white square of scale by scale pixels; the mask starts at bit 4
// for column 0. Text running off the picture is clipped by FillRect.
void DrawText(std::vector<uint8_t>& rgb, int w, int h, int x, int y, int scale, const std::string& text) {
    for (char c : text) {
        if (const GLYPH* g = Glyph(c))
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[row] & (0x10 >> col))
                        FillRect(rgb, w, h, x + col * scale, y + row * scale, scale, scale, 255, 255, 255);
        // Five columns plus one blank: at scale 2 the next character starts 12 pixels on.
        // Characters without a glyph advance too, which is how spaces appear.
        x += 6 * scale;
    }
}

// Collects 6 bits per character and emits a byte whenever 8 are there. For "YTpi" the bit count
// goes 6, 12 down to 4, 10 down to 2, 8 down to 0, giving the three bytes "a:b". Decoding ends at
// the first character outside the alphabet, and what was decoded so far is returned without an
// error.
std::string Base64Decode(const std::string& in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    int bits = 0, acc = 0;
    for (char c : in) {
        const int v = value(c);
        if (v < 0) break;  // padding or the end
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string ClockText() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    // The reentrant form is needed because every camera thread formats its own clock text.
    localtime_r(&ts.tv_sec, &t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec, int(ts.tv_nsec / 1000000));
    return buf;
}

}  // namespace

// Repaints every pixel, so nothing of the previous frame remains and any marks must be drawn after
// it. The frame number n alone moves the picture, which makes a frozen or skipped frame visible.
void DrawScene(std::vector<uint8_t>& rgb, int w, int h, uint64_t n, const std::string& label,
               const std::string& clockText) {
    // A moving scene: a slowly shifting gradient and a box crossing the picture.
    const int shift = static_cast<int>(n * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // Red runs from 40 to 119 across the width and wraps, with the pattern moving 4 pixels
            // per frame. At width 640, x + shift = 320 gives 40 + 40 = 80.
            p[0] = static_cast<uint8_t>(40 + ((x + shift) * 80 / w) % 80);
            p[1] = static_cast<uint8_t>(60 + (y * 60 / h));
            p[2] = static_cast<uint8_t>(110);
        }
    const int box = h / 5;
    // The box moves 8 pixels per frame and starts again at the left edge: at width 640, frame 79
    // puts it at 632, where its right part is clipped, and frame 80 at 0.
    FillRect(rgb, w, h, static_cast<int>((n * 8) % static_cast<uint64_t>(w)), h / 2 - box / 2, box, box, 230, 180, 40);
    const int scale = std::max(1, h / 120);
    DrawText(rgb, w, h, 8, h - 20 * scale, scale, label);
    DrawText(rgb, w, h, 8, h - 10 * scale, scale, clockText);
}

// Writes the recorder and camera numbers twice, as readable text and as blocks through
// WriteCameraBlocks. Must follow DrawScene, which would paint over both.
void DrawCameraMark(std::vector<uint8_t>& rgb, int w, int h, kylvideo::CAMERAMARK mark) {
    // Large enough to read in a quarter-size tile, clear of the label and clock at the bottom.
    const int band = kylvideo::TimeBandHeight(h);
    const int scale = std::max(1, h / 90);
    const std::string text = "DVR " + std::to_string(mark.recorder) + " CAM " + std::to_string(mark.camera);
    // The black plate grows with the text: "DVR 12 CAM 3" has 12 characters, so at height 480,
    // where the scale is 5, it is 366 pixels wide and 45 high. It starts below two time-band
    // heights.
    FillRect(rgb, w, h, 4, 2 * band + 2, static_cast<int>(text.size()) * 6 * scale + 6, 9 * scale, 0, 0, 0);
    DrawText(rgb, w, h, 7, 2 * band + 2 + scale, scale, text);
    kylvideo::WriteCameraBlocks({rgb.data(), w, h, w * 3, 3}, mark);
}

// Wraps one JPEG as a complete part of the multipart stream. The boundary must match the one named
// in the reply's content type. Content-Length counts the JPEG alone, not the line end after it.
std::string MjpegPart(const unsigned char* jpeg, size_t size) {
    std::string part;
    part.reserve(size + 128);
    part += "--kylframe\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    part.append(reinterpret_cast<const char*>(jpeg), size);
    part += "\r\n";
    return part;
}

// Returns "user:password", the form AddRecorder uses as its key. The scheme name is matched
// exactly as "Basic "; with any other header the result is empty.
std::string CredentialsOf(const std::string& authorization) {
    return authorization.rfind("Basic ", 0) == 0 ? Base64Decode(authorization.substr(6)) : std::string();
}

// One camera: a thread that draws and encodes a frame per period while anyone watches, and
// hands each frame to every viewer as the same shared bytes.
class CVideoSource {
public:
    CVideoSource(std::string label, kylvideo::CAMERAMARK mark, const VIDEOSETTINGS& s)
        : m_label(std::move(label)), m_mark(mark), m_settings(s) {}
    ~CVideoSource() { Stop(); }

    // Does nothing when the thread already exists, so a source never has two drawing threads.
    void Start() {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_thread.joinable()) return;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_cond.notify_all();
        // Joined after the lock is released, because Run must take the same lock to leave its
        // wait.
        if (m_thread.joinable()) m_thread.join();
    }
    // The frame after `seen`, waiting at most timeoutMs; nullptr when none came or on stop.
    std::shared_ptr<const std::string> Next(uint64_t& seen, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_stop || m_seq > seen; });
        // A viewer gets the newest frame, not the next in line: one that saw frame 5 while the
        // source reached 9 receives 9 and never sees 6 to 8. A slow viewer thus skips frames
        // instead of building up a queue.
        if (m_stop || m_seq <= seen) return nullptr;
        seen = m_seq;
        return m_frame;
    }
    uint64_t Encoded() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seq;
    }

private:
    // The drawing loop. Drawing and encoding happen without the lock, which is held just to wait
    // and to publish, so viewers are not held up by a frame in the making.
    void Run() {
        pthread_setname_np(pthread_self(), "kylweb-sim-video");
        tjhandle tj = tjInitCompress();
        const int w = m_settings.width, h = m_settings.height;
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        // 25 frames per second give 40000 microseconds. The lower bound of 1 prevents a division
        // by zero.
        const auto period = std::chrono::microseconds(1000000 / std::max(1, m_settings.fps));
        auto next = std::chrono::steady_clock::now();
        for (uint64_t n = 0;; ++n) {
            {
                std::unique_lock<std::mutex> lock(m_lock);
                // The first deadline is already due, so the first frame comes at once. The wait
                // returns true on a stop, false when the frame's time has come.
                if (m_cond.wait_until(lock, next, [this] { return m_stop; })) break;
            }
            // Counted from the previous deadline, not from now, so drawing time does not lengthen
            // the period. After a frame that took too long the next wait returns at once until the
            // loop has caught up.
            next += period;
            DrawScene(rgb, w, h, n, m_label, ClockText());
            DrawCameraMark(rgb, w, h, m_mark);
            // The time is taken last, just before encoding: what the blocks say is when the
            // picture left the drawing.
            kylvideo::WriteTimeBlocks({rgb.data(), w, h, w * 3, 3}, kylvideo::WallClockMs32());
            unsigned char* jpeg = nullptr;
            unsigned long size = 0;
            // A frame that fails to encode is passed over: the sequence number stays, and viewers
            // go on waiting for the next good one.
            if (tj && tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                                  m_settings.quality, TJFLAG_FASTDCT) == 0) {
                auto part = std::make_shared<std::string>(MjpegPart(jpeg, size));
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    // Replaces the pointer, not the bytes. A viewer still sending the old frame
                    // holds its own reference, so that frame lives until the sending ends.
                    m_frame = std::move(part);
                    ++m_seq;
                }
                m_cond.notify_all();
            }
            // The library allocates the buffer because jpeg starts as null, so it has to be freed
            // on every pass, whether or not the encoding worked.
            if (jpeg) tjFree(jpeg);
        }
        if (tj) tjDestroy(tj);
    }

    const std::string m_label;
    const kylvideo::CAMERAMARK m_mark;
    const VIDEOSETTINGS m_settings;
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    std::shared_ptr<const std::string> m_frame;  // guarded by m_lock
    uint64_t m_seq = 0;                          // guarded by m_lock
    bool m_stop = false;                         // guarded by m_lock
    std::thread m_thread;
};

// Sets up the routes and touches no port; Bind and Start do that.
CVideoServer::CVideoServer(VIDEOSETTINGS settings)
    : m_settings(settings),
      m_server(std::make_unique<httplib::Server>()),
      m_recordingServer(std::make_unique<httplib::Server>()) {
    // A stream occupies a worker for as long as its viewer stays, so at most 16 requests are
    // served here at once. Recordings have their own server and workers, which live viewers cannot
    // use up.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    m_recordingServer->new_task_queue = [] { return new httplib::ThreadPool(8); };
    m_server->Get("/video", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string credentials = CredentialsOf(req.get_header_value("Authorization"));
        RECORDER recorder;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_recorders.find(credentials);
            if (it == m_recorders.end()) {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"recorder\"");
                return;
            }
            // Copied so that the lock ends here. FaultOf and Source below take the same
            // non-recursive mutex and would deadlock if it were still held.
            recorder = it->second;
        }
        // A hostile mode chosen by the credentials takes over the whole reply, ahead of the
        // channel and fault checks. The credentials must still belong to a registered recorder.
        if (const HostileMode hostile = HostileModeOf(credentials); hostile != HostileMode::none)
            return ServeHostile(hostile, res, m_stopping);
        // Channels count from 0 in the recorder's camera list. A request without the parameter
        // becomes -1 and is answered with 404.
        const int channel = req.has_param("channel") ? std::atoi(req.get_param_value("channel").c_str()) : -1;
        if (channel < 0 || channel >= static_cast<int>(recorder.cameras.size())) {
            res.status = 404;
            return;
        }
        if (FaultOf(channel) == VideoFault::stop) {
            res.status = 503;
            return;
        }
        // The credentials are part of the key, so channel 0 of two recorders with different logins
        // stays two sources, while viewers of the same camera share one.
        const std::string key = credentials + "#" + std::to_string(channel);
        std::shared_ptr<CVideoSource> source =
            Source(key, recorder.name + " " + recorder.cameras[size_t(channel)], {recorder.id, channel});
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "multipart/x-mixed-replace; boundary=kylframe",
            [this, source, channel, seen = uint64_t(0)](size_t, httplib::DataSink& sink) mutable {
                if (m_stopping) return false;
                switch (FaultOf(channel)) {
                    case VideoFault::stop: return false;
                    case VideoFault::stall:
                        // Keeps the connection open without sending any picture. The sleep stops
                        // the worker from spinning, and a viewer who leaves is noticed within
                        // about 50 ms.
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        return sink.is_writable();
                    case VideoFault::none: break;
                }
                std::shared_ptr<const std::string> frame = source->Next(seen, 500);
                // No frame within 500 ms is not an error: the stream stays open while the client
                // is there, and the next call checks the stop flag and the faults again.
                if (!frame) return !m_stopping && sink.is_writable();
                return sink.write(frame->data(), frame->size());
            },
            [this](bool) { --m_viewers; });
        // Counted before the handler returns, thus before the library can run the release callback
        // that takes it off again. Replies of 401, 404 or 503 are not counted.
        ++m_viewers;
    });
    AddRecordingRoutes();
}

CVideoServer::~CVideoServer() { Stop(); }

namespace {
// The port bound, or 0.
int BindServer(httplib::Server& server, const std::string& address, int port) {
    // Port 0 asks for any free port. A failure there is reported as a negative number, which is
    // turned into 0 to match the other branch.
    if (port == 0) return std::max(0, server.bind_to_any_port(address));
    return server.bind_to_port(address, port) ? port : 0;
}
}  // namespace

// Succeeds only when both ports are bound. Binding apart from Start lets the caller learn the port
// numbers before anything is served.
bool CVideoServer::Bind(const std::string& address, int port, int recordingPort) {
    m_port = BindServer(*m_server, address, port);
    if (m_port <= 0) return false;
    m_recordingPort = BindServer(*m_recordingServer, address, recordingPort);
    return m_recordingPort > 0;
}

// Needs a successful Bind. Each HTTP server listens on a thread of its own, and a call while they
// run changes nothing.
bool CVideoServer::Start() {
    if (m_port <= 0 || m_recordingPort <= 0) return false;
    if (m_thread.joinable()) return true;
    m_stopping = false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    m_recordingThread = std::thread([this] { m_recordingServer->listen_after_bind(); });
    return true;
}

void CVideoServer::Stop() {
    // Raised first, so that streams end at their next provider call. Stopping the sources then
    // wakes the viewers waiting in Next, which frees the HTTP workers.
    m_stopping = true;
    std::map<std::string, std::shared_ptr<CVideoSource>> sources;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Taken out under the lock but stopped outside it: stopping joins a drawing thread, and
        // meanwhile requests may need this lock in FaultOf.
        sources.swap(m_sources);
    }
    for (auto& [key, s] : sources) s->Stop();
    if (m_server) m_server->stop();
    if (m_recordingServer) m_recordingServer->stop();
    if (m_thread.joinable()) m_thread.join();
    if (m_recordingThread.joinable()) m_recordingThread.join();
}

void CVideoServer::AddRecorder(const std::string& user, const std::string& password, const std::string& name,
                               const std::vector<std::string>& cameras, int id) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A later recorder with the same user and password replaces the earlier one, as the pair is
    // the only key.
    m_recorders[user + ":" + password] = RECORDER{name.empty() ? std::string("Recorder") : name, cameras, id};
}

// Faults go by channel number and hold for all recorders. Channel -1 sets the fault for every
// channel and first clears the individual ones, so an earlier fault on channel 2 does not outlive
// it.
void CVideoServer::SetFault(int channel, VideoFault fault) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (channel < 0) m_faults.clear();
    m_faults[channel] = fault;
}

// A channel's own fault wins over the general one under -1. An own entry of none does not exempt
// the channel: with -1 set to stall and 2 set to none, channel 2 still stalls.
VideoFault CVideoServer::FaultOf(int channel) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_faults.find(channel);
    if (it != m_faults.end() && it->second != VideoFault::none) return it->second;
    it = m_faults.find(-1);
    return it != m_faults.end() ? it->second : VideoFault::none;
}

std::shared_ptr<CVideoSource> CVideoServer::Source(const std::string& key, const std::string& label,
                                                   kylvideo::CAMERAMARK mark) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Looked up and created under one lock, so two viewers arriving together cannot start two
    // threads for one camera. The map keeps a reference, so the source remains when its viewers
    // leave.
    auto& s = m_sources[key];
    if (!s) {
        s = std::make_shared<CVideoSource>(label, mark, m_settings);
        s->Start();
    }
    return s;
}

// Sums the sources present now. Stop empties the map, so the total falls back to 0 after it. The
// server's lock is taken before each source's lock; keep that order.
uint64_t CVideoServer::FramesEncoded() const {
    std::lock_guard<std::mutex> lock(m_lock);
    uint64_t n = 0;
    for (const auto& [key, s] : m_sources) n += s->Encoded();
    return n;
}

}  // namespace kylsim
