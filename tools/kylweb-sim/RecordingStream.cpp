// The recorders' recordings, served on their log-view port (a loopback listener of its own)
// with the same log-ins as their live video:
//   GET /recording/info?channel=<camera, 0-based>           200 when the recorder would play it
//   GET /recording?channel=<c>&start=<time>&end=<time>      MJPEG, in real time, start to end
// Times are 17 digits, YYYYMMDDhhmmssmmm (14 without the milliseconds). Each frame shows and
// block-encodes its recorded time (TimeBlocks.h, CalendarMs32) and its recorder and camera
// (CameraBlocks.h), so a viewer can read back which moment of which camera it shows. A recording ends in order at its end time; the drop fault cuts the
// connection after a few frames.
#include <httplib.h>
#include <time.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/kylweb-sim/VideoStream.h"
#include "video/TimeBlocks.h"

namespace kylsim {

namespace {

constexpr int kDropAfterFrames = 5;
// How long the time-out fault holds a request: longer than any client waits.
constexpr auto kHoldFor = std::chrono::seconds(30);

// Milliseconds since 1970 of a calendar time taken as written; false when malformed.
bool ParseRecordingTime(const std::string& text, int64_t& ms) {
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
    ms = static_cast<int64_t>(timegm(&t)) * 1000 + (text.size() == 17 ? num(14, 3) : 0);
    return true;
}

std::string ClockText(int64_t ms) {
    const time_t s = static_cast<time_t>(ms / 1000);
    tm t{};
    gmtime_r(&s, &t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

// One viewer's recording: frames drawn on demand at the stream's pace.
struct RECORDINGSTATE {
    RECORDINGSTATE() : tj(tjInitCompress()) {}
    ~RECORDINGSTATE() {
        if (tj) tjDestroy(tj);
    }
    tjhandle tj;
    std::string label;
    kylvideo::CAMERAMARK mark;
    int64_t startMs = 0;
    int64_t endMs = 0;
    uint64_t frame = 0;
    std::chrono::steady_clock::time_point next;
    std::vector<uint8_t> rgb;
};

}  // namespace

void CVideoServer::SetRecordingFault(const std::string& user, const std::string& password, RecordingFault fault) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string key = user.empty() ? std::string() : user + ":" + password;
    if (key.empty()) m_recordingFaults.clear();
    m_recordingFaults[key] = fault;
}

RecordingFault CVideoServer::RecordingFaultOf(const std::string& credentials) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_recordingFaults.find(credentials);
    if (it != m_recordingFaults.end() && it->second != RecordingFault::none) return it->second;
    it = m_recordingFaults.find(std::string());
    return it != m_recordingFaults.end() ? it->second : RecordingFault::none;
}

void CVideoServer::AddRecordingRoutes() {
    // Log-in, camera and fault checks shared by both routes; false when the reply is made.
    auto admit = [this](const httplib::Request& req, httplib::Response& res, RECORDER& recorder, int& channel,
                        RecordingFault& fault) {
        const std::string credentials = CredentialsOf(req.get_header_value("Authorization"));
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_recorders.find(credentials);
            if (it == m_recorders.end()) {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"recorder\"");
                return false;
            }
            recorder = it->second;
        }
        fault = RecordingFaultOf(credentials);
        if (fault == RecordingFault::refuse) {
            res.status = 403;
            return false;
        }
        if (fault == RecordingFault::timeout) {
            const auto until = std::chrono::steady_clock::now() + kHoldFor;
            while (!m_stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            res.status = 504;
            return false;
        }
        channel = req.has_param("channel") ? std::atoi(req.get_param_value("channel").c_str()) : -1;
        if (channel < 0 || channel >= static_cast<int>(recorder.cameras.size())) {
            res.status = 404;
            return false;
        }
        return true;
    };

    m_recordingServer->Get("/recording/info", [admit](const httplib::Request& req, httplib::Response& res) {
        RECORDER recorder;
        int channel = -1;
        RecordingFault fault = RecordingFault::none;
        if (!admit(req, res, recorder, channel, fault)) return;
        res.set_content("{\"camera\":\"" + recorder.cameras[size_t(channel)] + "\"}", "application/json");
    });

    m_recordingServer->Get("/recording", [this, admit](const httplib::Request& req, httplib::Response& res) {
        RECORDER recorder;
        int channel = -1;
        RecordingFault fault = RecordingFault::none;
        if (!admit(req, res, recorder, channel, fault)) return;
        auto state = std::make_shared<RECORDINGSTATE>();
        if (!ParseRecordingTime(req.get_param_value("start"), state->startMs) ||
            !ParseRecordingTime(req.get_param_value("end"), state->endMs) || state->endMs < state->startMs) {
            res.status = 400;
            res.set_content("start and end must be YYYYMMDDhhmmss[mmm], end not before start", "text/plain");
            return;
        }
        ++m_recordings;
        if (const HostileMode hostile = HostileModeOf(CredentialsOf(req.get_header_value("Authorization")));
            hostile != HostileMode::none)
            return ServeHostile(hostile, res, m_stopping);
        state->label = recorder.name + " " + recorder.cameras[size_t(channel)] + " REC";
        state->mark = {recorder.id, channel};
        state->rgb.resize(static_cast<size_t>(m_settings.width) * m_settings.height * 3);
        state->next = std::chrono::steady_clock::now();
        const bool drop = fault == RecordingFault::drop;
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "multipart/x-mixed-replace; boundary=kylframe",
            [this, state, drop](size_t, httplib::DataSink& sink) {
                if (m_stopping || !state->tj) return false;
                if (drop && state->frame >= kDropAfterFrames) return false;  // cut, no closing boundary
                const int fps = std::max(1, m_settings.fps);
                const int64_t at = state->startMs + static_cast<int64_t>(state->frame) * 1000 / fps;
                if (at > state->endMs) {
                    // The response ends in order; a client tells it from a cut by the time.
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_until(state->next);
                state->next += std::chrono::microseconds(1000000 / fps);
                const int w = m_settings.width, h = m_settings.height;
                DrawScene(state->rgb, w, h, state->frame, state->label, ClockText(at));
                DrawCameraMark(state->rgb, w, h, state->mark);
                kylvideo::WriteTimeBlocks({state->rgb.data(), w, h, w * 3, 3}, static_cast<uint32_t>(at));
                ++state->frame;
                unsigned char* jpeg = nullptr;
                unsigned long size = 0;
                bool ok = tjCompress2(state->tj, state->rgb.data(), w, w * 3, h, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                                      m_settings.quality, TJFLAG_FASTDCT) == 0;
                if (ok) {
                    const std::string part = MjpegPart(jpeg, size);
                    ok = sink.write(part.data(), part.size());
                }
                if (jpeg) tjFree(jpeg);
                return ok;
            });
    });
}

}  // namespace kylsim
