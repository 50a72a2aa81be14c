#pragma once
// The playback window's logic without the window: the player's states, what each message and
// module event does, and the records it sends. Plain C++; everything runs on the window
// thread. The window (Playback.h) posts the messages to itself, runs the connect timer, shows
// the loading indicator and hands module events over as copies.
//
// Unlike a wait on the connection, the connect runs against a timer: the window thread never
// blocks, input stays live, and a new request replaces one still connecting.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "abi/singleplayer/QnspRecords.h"
#include "platform/Guid.h"
#include "playback/PlaybackFailure.h"
#include "playback/PlaybackTimeline.h"

struct PLAYBACK_REQUEST {
    std::string address;
    int32_t port = 0;
    std::string loginId;
    std::string password;
    kyl::GUID hostGuid;
    int32_t hostKind = 254;
    int32_t camera = -1;
    QNSPSYSTEMTIME start;
    QNSPSYSTEMTIME end;
    PLAYBACKCAPTION caption;  // shown over the video; the module never sees it
};

// A module event as the window thread receives it: the record's fields, and for a query the
// 16-byte block copied on the module's thread while it was valid.
struct PLAYBACKEVENT {
    QNSPEVENT event;
    std::array<uint8_t, 16> block{};
};

enum PLAYBACKSTATE : int32_t {
    PLAYBACK_NONE = 0,
    PLAYBACK_IDLE = 1,
    PLAYBACK_CONNECTING = 2,
    PLAYBACK_CONNECT_REFUSED = 3,
    PLAYBACK_TIMED_OUT = 4,
    PLAYBACK_PLAYING = 6,
    PLAYBACK_DISCONNECTED = 8,
};

// The window's messages to itself.
inline constexpr uint32_t kPlaybackMsgOpen = 0x2B11;
inline constexpr uint32_t kPlaybackMsgClose = 0x2B12;
inline constexpr uint32_t kPlaybackMsgPush = 0x2B13;
inline constexpr int kPlaybackConnectTimeoutMs = 10000;
inline constexpr int kPlaybackTitleHeight = 20;
// The row of controls below the video: play/pause, the steps, the position bar.
inline constexpr int kPlaybackControlsHeight = 28;
inline constexpr int64_t kPlaybackStepMs = 10000;

// The module's host type for a host kind; -1 for a kind it cannot play.
int32_t PlaybackHostType(int32_t hostKind);
// The video area of a client area: below the title bar, above the controls and 4 pixels off
// the bottom.
QNSPRECT PlaybackVideoArea(int clientWidth, int clientHeight);
// "%04d%02d%02d%02d%02d%02d%03d".
std::string PlaybackTimeText(const QNSPSYSTEMTIME& t);
// t plus minutes, through the calendar.
QNSPSYSTEMTIME PlaybackAddMinutes(const QNSPSYSTEMTIME& t, int minutes);

// What the logic needs of the window around it.
class CPlaybackHost {
public:
    virtual ~CPlaybackHost() = default;
    virtual int Command(QNSPRECORD& record) = 0;  // the module's entry point
    virtual void Post(uint32_t message) = 0;      // queued to the window thread, in order
    virtual void ShowLoading(bool show) = 0;
    virtual void StartConnectTimer(int ms) = 0;  // replaces a running one
    virtual void StopConnectTimer() = 0;
    virtual void Invalidate() = 0;
    virtual uint32_t WindowHandle() const = 0;
    virtual QNSPRECT VideoArea() const = 0;
    // The failure shown changed (set, or cleared by a new request).
    virtual void FailureChanged() {}
    // A monotonic clock, for the position of what plays.
    virtual int64_t NowMs() const;
};

class CPlaybackCore {
public:
    // contextKey, callbackKey: handle-table keys of the window's event sink and the callback.
    CPlaybackCore(CPlaybackHost& host, uint32_t contextKey, uint32_t callbackKey)
        : m_host(host), m_contextKey(contextKey), m_callbackKey(callbackKey) {}

    // Once per process: QNSP_Initial (user interface off for style 2). Unload: QNSP_Uninitial.
    static bool Load(int style, const std::function<int(QNSPRECORD&)>& command);
    static void Unload(const std::function<int(QNSPRECORD&)>& command);
    static bool Loaded();

    bool Play(const PLAYBACK_REQUEST& request);
    int OnMessage(uint32_t message);
    void OnConnectTimer();
    void OnEvent(const PLAYBACKEVENT& event);
    void OnSize();

    // Asks again for the last request, as it was asked; false when there is none.
    bool Retry();
    // While playing: the stream stops on its last picture, plays on from where it stopped, or
    // plays from offsetMs into the range (held to the range). False when not playing or the
    // module refused (a refused seek is a failure like a refused play).
    bool Pause();
    bool Resume();
    bool Seek(int64_t offsetMs);
    bool Step(int64_t deltaMs) { return Seek(PositionMs() + deltaMs); }
    bool Paused() const { return m_paused; }
    // The range being played and the position in it, in ms from its start (0 before it plays).
    int64_t RangeMs() const { return m_rangeMs; }
    int64_t PositionMs() const;
    const PLAYBACKFAILURE& Failure() const { return m_failure; }
    int32_t State() const { return m_state; }
    uint64_t Player() const { return m_player; }
    int32_t Connection() const { return m_connection; }
    const PLAYBACK_REQUEST& Request() const { return m_request; }
    // The last request asked for, taken or not (what Retry asks for again).
    const PLAYBACK_REQUEST& Asked() const { return m_asked; }
    // True while the module may still call back for a player of this window: the current one,
    // or one whose release it refused.
    bool HoldsPlayer() const { return m_player != 0 || !m_kept.empty(); }

private:
    int OnOpen();
    void OnClose();
    void ReleaseKept();
    int OnPush();
    void Recover(const char* why);
    void Fail(PLAYBACKFAILURE failure);
    void SetFailure(PLAYBACKFAILURE failure);
    void StartPlay();
    std::string Where() const;

    CPlaybackHost& m_host;
    const uint32_t m_contextKey;
    const uint32_t m_callbackKey;
    uint64_t m_player = 0;
    PLAYBACK_REQUEST m_request;
    int32_t m_state = PLAYBACK_NONE;
    int32_t m_connection = -1;
    int32_t m_hostType = -1;
    std::vector<uint64_t> m_kept;  // players whose release the module refused, oldest first
    PLAYBACKFAILURE m_failure;
    PLAYBACK_REQUEST m_asked;  // the last request as asked, for Retry
    bool m_hasAsked = false;
    bool m_paused = false;
    int64_t m_rangeMs = 0;
    int64_t m_playFromMs = 0;  // the offset the stream started at
    int64_t m_playClock = 0;   // NowMs when it started
    int64_t m_pausedAtMs = 0;
};
