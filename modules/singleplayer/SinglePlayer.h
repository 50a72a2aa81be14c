#pragma once
// One player: the window area it draws into, its connection to a recorder and the recording it
// plays. Its work runs on threads of its own, which report through the program's callback.
// After Release no callback is made and no frame reaches the window.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>

#include "abi/singleplayer/QnspRecords.h"
#include "modules/singleplayer/VideoSurface.h"
#include "video/VideoStreamReader.h"

namespace qnsp {

struct CREATEPARAMS {
    uint32_t parentWnd = 0;
    uint32_t contextKey = 0;
    uint32_t callbackKey = 0;
    int32_t camera = -1;
    QNSPRECT video;
};

struct CONNECTPARAMS {
    int32_t hostType = 0;
    int32_t port = 0;
    int32_t channel = -1;
    std::string address;
    std::string loginId;
    std::string password;
};

// Recorder host types this player speaks to.
bool KnownHostType(int32_t hostType);
// "YYYYMMDDhhmmssmmm" of a time record.
std::string RecordingTimeText(const QNSPSYSTEMTIME& t);
// rtsp://<address>:<port>/recording/<camera>?<range>: a recording of a recorder that speaks RTSP.
std::string RtspRecordingUrl(const std::string& address, int32_t port, int32_t camera,
                             const std::string& range);
// Milliseconds between two time records (end - start), taken as calendar times.
int64_t SpanMs(const QNSPSYSTEMTIME& start, const QNSPSYSTEMTIME& end);

// Waits up to timeoutMs for every player thread of the process to end; false if some still run.
bool WaitForPlayerThreads(int timeoutMs);

class CSinglePlayer : public std::enable_shared_from_this<CSinglePlayer> {
public:
    CSinglePlayer(uint64_t handle, const CREATEPARAMS& params);
    ~CSinglePlayer();
    CSinglePlayer(const CSinglePlayer&) = delete;
    CSinglePlayer& operator=(const CSinglePlayer&) = delete;

    void Attach();  // the window area (on the window thread, or queued there)
    // Ends every callback and frame; the player's threads end on their own soon after.
    void Release();
    void Move(const QNSPRECT& video);
    // A new connection identifier (> 0); an earlier connection of this player is ended.
    int32_t Connect(const CONNECTPARAMS& params);
    // False when the connection is not this player's current one or not yet made. A stream
    // already playing on the connection ends first: a seek or a resume is a new Play.
    bool Play(int32_t connection, int32_t camera, const QNSPSYSTEMTIME& start, const QNSPSYSTEMTIME& end);
    // Ends the connection's stream and keeps its last picture; false for another connection.
    bool Pause(int32_t connection);
    bool QueryEvents(int32_t connection, const uint8_t* block);
    uint64_t QueriesAnswered() const { return m_queries.load(); }

private:
    struct RUN;     // one connection's threads and abort switches
    struct STREAM;  // one Play of a connection: its reader and its own abort switch
    void Report(const QNSPEVENT& event);
    void Frame(const QImage& image);
    void RunConnect(std::shared_ptr<RUN> run, CONNECTPARAMS params);
    void RunPlay(std::shared_ptr<RUN> run, std::shared_ptr<STREAM> stream, kylvideo::STREAMOPTIONS options,
                 int64_t spanMs);
    void EndRun();

    const uint64_t m_handle;
    const CREATEPARAMS m_params;
    std::array<uint8_t, 16> m_block{};
    uint32_t m_blockKey = 0;

    // Held while a callback or a frame goes out, so Release waits for one in flight.
    std::mutex m_outLock;
    bool m_released = false;            // guarded by m_outLock
    QPointer<CVideoSurface> m_surface;  // guarded by m_outLock; lives on the window thread

    std::mutex m_lock;
    std::shared_ptr<RUN> m_run;  // guarded by m_lock
    int32_t m_lastConnection = 0;
    std::atomic<uint64_t> m_queries{0};
};

}  // namespace qnsp
