/*
 * Shows one camera's stream, read on a thread of the tile's own and painted on the window thread.
 * Run opens the stream, copies each frame into m_latest under m_lock and queues ShowFrame, which
 * takes the newest frame into m_image and repaints. When an open fails or a stream ends, Run
 * queues the reason for the operator and the report codes, then waits and tries again. Status,
 * signal flag and m_image change only on the window thread, through Post; m_latest, m_framePosted
 * and m_stop are shared and guarded by m_lock. The destructor stops the thread before any member
 * goes away.
 */
#include "tools/lumbox/VideoTile.h"

#include <pthread.h>

#include <QPainter>

#include "platform/DebugLog.h"
#include "platform/SysInfo.h"
#include "tools/lumbox/LumboxText.h"
#include "tools/lumbox/NoSignalReason.h"

namespace {

constexpr int kFirstBackoffMs = 1000;
constexpr int kMaxBackoffMs = 8000;

// The reader's own words stay in the debug output; the operator reads one of a few reasons.
QString ReasonText(const lumbox::NOSIGNALREASON& r) { return LumboxText(r.key, r.english); }

}  // namespace

CVideoTile::CVideoTile(QWidget* parent, TILECAMERA camera, Report report)
    : QWidget(parent), m_camera(std::move(camera)), m_report(std::move(report)) {
    setObjectName("VideoTile");
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_status = LumboxText("IDS_HOST_CONNECTING", "Connecting...");
    // Started last, because Run uses the camera and the report callback at once.
    m_thread = std::thread([this] { Run(); });
}

CVideoTile::~CVideoTile() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock, so the thread cannot check the flag, find it false and then miss the
        // notify before it starts to wait.
        m_stop = true;
    }
    // The thread may be inside Open or ReadFrame, where the condition variable does not reach it,
    // so the reader is aborted before the join.
    m_reader.Abort();
    m_cond.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CVideoTile::Post(std::function<void()> fn) {
    // Qt discards queued calls to an object that is destroyed, so the functions posted here may
    // use this without checking that the tile still exists.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void CVideoTile::Run() {
    pthread_setname_np(pthread_self(), "LumboxStream");
    // Bad settings will not mend by retrying, so the thread reports once and ends; a new tile is
    // needed to try again.
    if (!m_camera.invalid.empty()) {
        Post([this] {
            m_status = ReasonText(lumbox::BadSettingsReason());
            update();
            if (m_report) m_report(7, m_camera.host, m_camera.number);
        });
        return;
    }
    const std::string where = kylvideo::UrlForLog(m_camera.stream.url);
    int backoffMs = kFirstBackoffMs;
    bool outageReported = false;  // one failure record per outage
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stop) return;
        }
        std::string error;
        if (m_reader.Open(m_camera.stream, &error)) {
            KYL_LOG("Stream %s open", where.c_str());
            // A successful open ends the outage, so the next failure is reported again.
            outageReported = false;
            Post([this] {
                m_status.clear();
                if (m_report) {
                    m_report(5, m_camera.host, m_camera.number);
                    m_report(11, m_camera.host, m_camera.number);
                }
            });
            kylvideo::VIDEOFRAME frame;
            bool first = true;
            for (;;) {
                const auto r = m_reader.ReadFrame(frame, &error);
                if (r != kylvideo::CVideoStreamReader::Read::frame) break;
                // This image only borrows the frame's buffer, which the next ReadFrame may
                // overwrite; the copy below gives m_latest pixels of its own.
                QImage image(frame.bgra.data(), frame.width, frame.height, frame.stride, QImage::Format_RGB32);
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_stop) return;
                m_latest = image.copy();
                // At most one ShowFrame is queued at a time. If three frames arrive while the
                // window thread is busy, it shows the third and the first two are skipped, so no
                // backlog builds up.
                if (!m_framePosted) {
                    m_framePosted = true;
                    Post([this] { ShowFrame(); });
                }
                if (first) {
                    first = false;
                    // The wait goes back to one second only after a frame has arrived, not after
                    // the open. A recorder that accepts connections but sends no picture is
                    // therefore still asked less and less often.
                    backoffMs = kFirstBackoffMs;
                }
            }
            m_reader.Close();
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // A read that ended because the tile is closing is not reported as a lost stream.
                if (m_stop) return;
            }
            const QString shown = ReasonText(lumbox::NoSignalReason(lumbox::StreamPhase::read, error));
            KYL_LOG("Stream %s lost: %s (shown: %s)", where.c_str(), error.c_str(), shown.toUtf8().constData());
            // The loss is reported just below, so failed reopens after it send no codes. A cut
            // followed by two failed tries gives 6 and 12 once, then 5 and 11 when the stream
            // opens again.
            outageReported = true;
            Post([this, why = shown] {
                m_signal = false;
                m_status = why;
                update();
                if (m_report) {
                    m_report(6, m_camera.host, m_camera.number);
                    m_report(12, m_camera.host, m_camera.number);
                }
            });
        } else {
            const QString shown = ReasonText(lumbox::NoSignalReason(lumbox::StreamPhase::open, error));
            KYL_LOG("Stream %s failed: %s (shown: %s)", where.c_str(), error.c_str(), shown.toUtf8().constData());
            // The flag is copied now, because it changes below, before the window thread runs
            // this.
            Post([this, why = shown, report = !outageReported] {
                m_signal = false;
                m_status = why;
                update();
                if (m_report && report) {
                    m_report(7, m_camera.host, m_camera.number);
                    m_report(12, m_camera.host, m_camera.number);
                }
            });
            outageReported = true;
        }
        std::unique_lock<std::mutex> lock(m_lock);
        // True means the tile is closing; a time-out gives false and leads to the next try. Waits
        // of 1, 2, 4 and 8 seconds follow one another, then 8 each time.
        if (m_cond.wait_for(lock, std::chrono::milliseconds(backoffMs), [this] { return m_stop; })) return;
        backoffMs = std::min(kMaxBackoffMs, backoffMs * 2);
    }
}

void CVideoTile::ShowFrame() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_image = m_latest;
        // Cleared under the same lock that takes the picture, so a frame stored afterwards queues
        // a new call and is not left unshown.
        m_framePosted = false;
    }
    m_signal = true;
    ++m_framesShown;
    // The rate the operator actually gets, once every ten seconds.
    const uint32_t now = kyl::GetTickCount();
    // The first frame only starts the clock, so n frames span n - 1 intervals: 251 frames in 10000
    // ms are 25.0 per second. The unsigned difference stays right when the tick count wraps.
    if (m_rateFrames++ == 0) m_rateStartMs = now;
    if (now - m_rateStartMs >= 10000) {
        KYL_LOG("Stream %s: %.1f frames/s shown", kylvideo::UrlForLog(m_camera.stream.url).c_str(),
                double(m_rateFrames - 1) * 1000.0 / double(now - m_rateStartMs));
        m_rateFrames = 0;
    }
    // Painted at once: the picture's age on screen is what the operator sees.
    repaint();
}

void CVideoTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    // After a loss m_image still holds the last picture; the signal flag keeps it from being shown
    // as if it were live.
    if (m_signal && !m_image.isNull()) {
        p.drawImage(r, m_image);
    } else {
        p.fillRect(r, QColor(32, 32, 32));
        p.setPen(QColor(230, 230, 230));
        QFont big = font();
        big.setPointSize(14);
        big.setBold(true);
        p.setFont(big);
        // The heading sits on the middle line and the reason hangs below it. At height 240 the
        // first box ends 122 pixels above the bottom and the second begins at 126.
        p.drawText(r.adjusted(4, 0, -4, -(r.height() - r.height() / 2) - 2), Qt::AlignHCenter | Qt::AlignBottom,
                   LumboxText("IDS_LVIDEO_NOSIGNAL", "No signal"));
        QFont small = font();
        small.setPointSize(9);
        p.setFont(small);
        p.drawText(r.adjusted(4, r.height() / 2 + 6, -4, -4), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   m_status);
    }
    // The camera's name in the bottom corner, clear of the picture's time row at the top.
    QFont small = font();
    small.setPointSize(8);
    p.setFont(small);
    const QString label = QString::fromStdString(m_camera.label);
    const QRect box = p.fontMetrics().boundingRect(label).adjusted(-3, -1, 3, 1);
    const QRect at(r.left() + 2, r.bottom() - box.height() - 1, box.width(), box.height());
    p.fillRect(at, QColor(0, 0, 0, 140));
    p.setPen(Qt::white);
    p.drawText(at, Qt::AlignCenter, label);
}

void CVideoTile::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(this); }
