#include "modules/singleplayer/SinglePlayer.h"

#include <curl/curl.h>
#include <pthread.h>
#include <time.h>

#include <QApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/HandleTable.h"

namespace qnsp {

namespace {

using CALLBACKFN = void(const void* record);

// How long the connection check may take; the program gives up sooner on its own.
constexpr long kConnectTimeoutMs = 15000;
// A recording that ends more than this before its end time was cut off.
constexpr int64_t kCutSlackMs = 1500;

// Claims the whole body as consumed; a smaller count would make libcurl fail the transfer.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// A nonzero result makes libcurl end the transfer with an error, which is how EndRun reaches a
// connection check in progress.
int AbortCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The options both checks share: the log-in, the time-out and the abort switch.
void CommonOptions(CURL* curl, const CONNECTPARAMS& p, std::atomic<bool>& abort) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, p.loginId.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, p.password.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortCheck);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abort);
}

// GET /recording/info?channel=N with the log-in as HTTP Basic.
CURLcode HttpCheck(const CONNECTPARAMS& p, std::atomic<bool>& abort, long* status) {
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;
    const std::string url = "http://" + p.address + ":" + std::to_string(p.port) +
                            "/recording/info?channel=" + std::to_string(p.channel);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    CommonOptions(curl, p, abort);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(curl);
    return rc;
}

// DESCRIBE of the camera's recording (an empty range) with the log-in as RTSP digest only, so
// the password never crosses in the clear. CURLE_OK when the recorder answered in RTSP, its
// status in *status.
CURLcode RtspCheck(const CONNECTPARAMS& p, std::atomic<bool>& abort, long* status) {
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;
    const std::string url =
        RtspRecordingUrl(p.address, p.port, p.channel, "start=19700101000000&end=19700101000000");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "rtsp");
    curl_easy_setopt(curl, CURLOPT_RTSP_STREAM_URI, url.c_str());
    curl_easy_setopt(curl, CURLOPT_RTSP_REQUEST, long(CURL_RTSPREQ_DESCRIBE));
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
    CommonOptions(curl, p, abort);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(curl);
    return rc;
}

// Player threads run detached (their resources go back when they end) and are counted, so the
// module can wait for them when it is uninitialised.
std::mutex g_threadLock;
std::condition_variable g_threadEnded;
int g_threads = 0;  // guarded by g_threadLock

void StartThread(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(g_threadLock);
        // Counted before the thread exists, so a waiter cannot see zero while one is about to
        // start.
        ++g_threads;
    }
    std::thread([fn = std::move(fn)] {
        fn();
        std::lock_guard<std::mutex> lock(g_threadLock);
        --g_threads;
        g_threadEnded.notify_all();
    }).detach();
}

// Runs fn at once on the window thread; from another thread it only queues fn and returns, so fn
// must not refer to the caller's locals.
void RunOnWindowThread(QObject* context, std::function<void()> fn) {
    if (QThread::currentThread() == context->thread())
        fn();
    else
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

// Returns false if threads are still running when the time is up.
bool WaitForPlayerThreads(int timeoutMs) {
    std::unique_lock<std::mutex> lock(g_threadLock);
    return g_threadEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_threads == 0; });
}

std::string RtspRecordingUrl(const std::string& address, int32_t port, int32_t camera,
                             const std::string& range) {
    return "rtsp://" + address + ":" + std::to_string(port) + "/recording/" + std::to_string(camera) + "?" +
           range;
}

bool KnownHostType(int32_t hostType) {
    return hostType == 0 || hostType == 1 || hostType == 3 || hostType == 6;
}

std::string RecordingTimeText(const QNSPSYSTEMTIME& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04u%02u%02u%02u%02u%02u%03u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.milliseconds);
    return buf;
}

int64_t SpanMs(const QNSPSYSTEMTIME& start, const QNSPSYSTEMTIME& end) {
    return PlaybackCalendarMs(end) - PlaybackCalendarMs(start);
}

struct CSinglePlayer::STREAM {
    std::atomic<bool> abort{false};
    kylvideo::CVideoStreamReader reader;
    void End() {
        abort = true;
        reader.Abort();
    }
};

struct CSinglePlayer::RUN {
    int32_t connection = 0;
    CONNECTPARAMS params;
    std::atomic<bool> abort{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> rtsp{false};   // the recorder answered in RTSP: its recordings come that way
    std::shared_ptr<STREAM> stream;  // guarded by the player's m_lock; the stream playing, if any
};

CSinglePlayer::CSinglePlayer(uint64_t handle, const CREATEPARAMS& params)
    : m_handle(handle), m_params(params) {
    // The block the program passes back when it answers an event query: who asks.
    std::memcpy(m_block.data(), &m_handle, sizeof m_handle);
    m_blockKey =
        kyl::CHandleTable::Global().Register(kyl::HandleKind::playerBlock, m_block.data(), m_block.size());
}

CSinglePlayer::~CSinglePlayer() { kyl::CHandleTable::Global().Unregister(m_blockKey); }

void CSinglePlayer::Attach() {
    if (!qApp || m_params.parentWnd == 0) return;
    // Needs a shared_ptr to own the player already, so this cannot be done in the constructor. The
    // weak reference keeps a queued call from prolonging the player's life.
    std::weak_ptr<CSinglePlayer> weak = weak_from_this();
    const uint32_t parentWnd = m_params.parentWnd;
    const QNSPRECT r = m_params.video;
    RunOnWindowThread(qApp, [weak, parentWnd, r] {
        std::shared_ptr<CSinglePlayer> self = weak.lock();
        QWidget* parent = QWidget::find(static_cast<WId>(parentWnd));
        if (!self || !parent) return;
        std::lock_guard<std::mutex> lock(self->m_outLock);
        // Release may have run while this call was queued; a surface made now would miss its
        // clean-up.
        if (self->m_released) return;
        auto* surface = new CVideoSurface(parent);
        surface->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        surface->show();
        self->m_surface = surface;
    });
}

void CSinglePlayer::Release() {
    QPointer<CVideoSurface> surface;
    {
        // Report holds this lock during the callback, so taking it waits for a callback in flight;
        // later ones see m_released and stop.
        std::lock_guard<std::mutex> lock(m_outLock);
        m_released = true;
        surface = m_surface;
        m_surface = nullptr;
    }
    EndRun();
    if (surface && qApp)
        RunOnWindowThread(qApp, [surface] {
            // Checked again on the window thread, since the parent may have destroyed the surface
            // in the meantime.
            if (surface) surface->deleteLater();
        });
}

void CSinglePlayer::Move(const QNSPRECT& r) {
    QPointer<CVideoSurface> surface;
    {
        std::lock_guard<std::mutex> lock(m_outLock);
        surface = m_surface;
    }
    if (surface && qApp)
        RunOnWindowThread(qApp, [surface, r] {
            if (surface) surface->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        });
}

void CSinglePlayer::EndRun() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_run) return;
    m_run->abort = true;
    if (m_run->stream) m_run->stream->End();
    m_run.reset();
}

// Returns the connection's id before the recorder has been contacted; the outcome arrives through
// Report.
int32_t CSinglePlayer::Connect(const CONNECTPARAMS& params) {
    EndRun();
    auto run = std::make_shared<RUN>();
    run->params = params;
    std::lock_guard<std::mutex> lock(m_lock);
    run->connection = ++m_lastConnection;
    if (run->connection <= 0) run->connection = m_lastConnection = 1;
    m_run = run;
    // The thread is given its own run, because m_run may belong to a newer connection by the time
    // it looks.
    StartThread([self = shared_from_this(), run, params] { self->RunConnect(run, params); });
    return run->connection;
}

bool CSinglePlayer::Play(int32_t connection, int32_t camera, const QNSPSYSTEMTIME& start,
                         const QNSPSYSTEMTIME& end) {
    const int64_t span = SpanMs(start, end);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_run || m_run->connection != connection || !m_run->connected || span < 0) return false;
    // The stream playing goes first: its thread ends on its own and reports nothing.
    if (m_run->stream) m_run->stream->End();
    m_run->stream = std::make_shared<STREAM>();
    const CONNECTPARAMS& p = m_run->params;
    kylvideo::STREAMOPTIONS o;
    const std::string range = "start=" + RecordingTimeText(start) + "&end=" + RecordingTimeText(end);
    if (m_run->rtsp)
        o.url = RtspRecordingUrl(p.address, p.port, camera, range);
    else
        o.url = "http://" + p.address + ":" + std::to_string(p.port) +
                "/recording?channel=" + std::to_string(camera) + "&" + range;
    o.user = p.loginId;
    o.password = p.password;
    o.timeoutMs = 5000;
    // A recording is watched, not steered: FFmpeg's usual buffering, and every packet over TCP.
    o.lowDelay = false;
    StartThread([self = shared_from_this(), run = m_run, stream = m_run->stream, o, span] {
        self->RunPlay(run, stream, o, span);
    });
    return true;
}

bool CSinglePlayer::Pause(int32_t connection) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_run || m_run->connection != connection || !m_run->connected) return false;
    if (m_run->stream) m_run->stream->End();
    m_run->stream.reset();
    return true;
}

bool CSinglePlayer::QueryEvents(int32_t connection, const uint8_t* block) {
    // The caller must supply at least m_block.size() readable bytes; a block made for another
    // player is refused.
    if (std::memcmp(block, m_block.data(), m_block.size()) != 0) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_run || m_run->connection != connection) return false;
    ++m_queries;
    return true;
}

void CSinglePlayer::Report(const QNSPEVENT& event) {
    std::lock_guard<std::mutex> lock(m_outLock);
    if (m_released) return;
    // The program's key must name a function it registered as the player's callback: any other
    // object behind the key would be called as code.
    CALLBACKFN* fn = kyl::CHandleTable::Global().LookupFunction<CALLBACKFN>(kyl::HandleKind::playerCallback,
                                                                            m_params.callbackKey);
    if (!fn) return;
    QNSPEVENT e = event;
    e.player = m_handle;
    e.context = m_params.contextKey;
    const QNSPRECORD record = QnspMakeEvent(e);
    fn(record.data());
}

void CSinglePlayer::Frame(const QImage& image) {
    std::lock_guard<std::mutex> lock(m_outLock);
    if (m_released || !m_surface) return;
    QPointer<CVideoSurface> surface = m_surface;
    QMetaObject::invokeMethod(
        surface.data(),
        [surface, image] {
            if (surface) surface->ShowFrame(image);
        },
        Qt::QueuedConnection);
}

void CSinglePlayer::RunConnect(std::shared_ptr<RUN> run, CONNECTPARAMS params) {
    pthread_setname_np(pthread_self(), "qnsp-connect");
    QNSPEVENT state;
    state.code = kQnspEventConnection;
    state.state = QNSP_CONNECT_CONNECTING;
    Report(state);
    // The recorder answers for the camera when the log-in opens it. RTSP is asked first: an
    // RTSP recorder takes an HTTP GET for the start of a tunnel and holds it, while an HTTP
    // recorder refuses the RTSP request line at once.
    long status = 0;
    CURLcode rc = RtspCheck(params, run->abort, &status);
    if (rc == CURLE_OK) {
        run->rtsp = true;
    } else if (rc != CURLE_OPERATION_TIMEDOUT && !run->abort) {
        status = 0;
        rc = HttpCheck(params, run->abort, &status);
    }
    if (run->abort) return;
    if (rc == CURLE_OPERATION_TIMEDOUT) return;  // the recorder never answered: no word at all
    if (rc != CURLE_OK || status != 200) {
        // An error code: the HTTP status, or the transport's code negated.
        state.state = rc != CURLE_OK ? -static_cast<int32_t>(rc) : static_cast<int32_t>(status);
        Report(state);
        return;
    }
    run->connected = true;
    state.state = QNSP_CONNECT_OK;
    Report(state);
    QNSPEVENT log;
    log.code = kQnspEventLog;
    log.state = 1;
    log.address = params.address;
    Report(log);
    QNSPEVENT query;
    query.code = kQnspEventQuery;
    query.answer = 1;
    query.blockKey = m_blockKey;
    Report(query);
}

void CSinglePlayer::RunPlay(std::shared_ptr<RUN> run, std::shared_ptr<STREAM> stream,
                            kylvideo::STREAMOPTIONS options, int64_t spanMs) {
    pthread_setname_np(pthread_self(), "qnsp-play");
    std::string error;
    QNSPEVENT cut;
    cut.code = kQnspEventConnection;
    cut.state = QNSP_CONNECT_DISCONNECT;
    auto ended = [&] { return run->abort || stream->abort; };
    if (!stream->reader.Open(options, &error)) {
        if (!ended()) Report(cut);
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    kylvideo::VIDEOFRAME f;
    kylvideo::CVideoStreamReader::Read got;
    while (!ended() &&
           (got = stream->reader.ReadFrame(f, &error)) == kylvideo::CVideoStreamReader::Read::frame) {
        QImage image(f.bgra.data(), f.width, f.height, f.stride, QImage::Format_ARGB32);
        // A frame read as the stream was ended (a seek, a pause) must not follow the new one.
        if (ended()) break;
        Frame(image.copy());
    }
    stream->reader.Close();
    if (ended()) return;
    const int64_t played =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
            .count();
    // A recording that ends well before its end time (or breaks) was cut off by the recorder.
    if (got == kylvideo::CVideoStreamReader::Read::error || played + kCutSlackMs < spanMs) Report(cut);
}

}  // namespace qnsp
