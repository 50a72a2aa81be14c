#include "playback/PlaybackCore.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/DebugLog.h"
#include "platform/HandleTable.h"

namespace {
std::atomic<bool> g_loaded{false};
}

// Kinds without a case give -1, among them 254, the default of PLAYBACK_REQUEST, so Play refuses a
// request whose kind was never set.
int32_t PlaybackHostType(int32_t hostKind) {
    switch (hostKind) {
        case 0: return 0;
        case 2: return 1;
        case 6: return 3;
        case 8: return 6;
        default: return -1;
    }
}

QNSPRECT PlaybackVideoArea(int clientWidth, int clientHeight) {
    return {0, kPlaybackTitleHeight, clientWidth, std::max(kPlaybackTitleHeight, clientHeight - 4 - kPlaybackControlsHeight)};
}

int64_t CPlaybackHost::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 5 March 2024, 07:08:09.010 becomes 20240305070809010. The widths are minimums, but seven 16-bit
// numbers of at most five digits still fit the buffer.
std::string PlaybackTimeText(const QNSPSYSTEMTIME& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                  t.milliseconds);
    return buf;
}

QNSPSYSTEMTIME PlaybackAddMinutes(const QNSPSYSTEMTIME& t, int minutes) {
    return PlaybackAddMs(t, int64_t(minutes) * 60000);
}

// Only the first call sends the command, so a later call's style has no effect until Unload clears
// the flag.
bool CPlaybackCore::Load(int style, const std::function<int(QNSPRECORD&)>& command) {
    if (!g_loaded) {
        QNSPRECORD r = QNSP_Initial(style != 2);
        command(r);  // its result is not checked: a module that fails shows in every later command
        g_loaded = true;
    }
    KYL_LOG("[Playback] QNSinglePlayer.dll Load.....%s\n", "OK");
    return true;
}

void CPlaybackCore::Unload(const std::function<int(QNSPRECORD&)>& command) {
    if (!g_loaded) return;
    QNSPRECORD r = QNSP_Uninitial();
    command(r);
    KYL_LOG("[Playback] QNSinglePlayer.dll Unload.....OK\n");
    g_loaded = false;
}

bool CPlaybackCore::Loaded() { return g_loaded; }

std::string CPlaybackCore::Where() const {
    return m_request.address + ":" + std::to_string(m_request.port) + ", Cam" + std::to_string(m_request.camera);
}

bool CPlaybackCore::Play(const PLAYBACK_REQUEST& request) {
    // The host kind first: a refused request leaves nothing behind, loading hidden.
    const int32_t type = PlaybackHostType(request.hostKind);
    m_asked = request;
    m_hasAsked = true;
    if (type < 0) {
        KYL_LOG("[Playback] Wrong HostType%d!\n", request.hostKind);
        m_host.ShowLoading(false);
        SetFailure({PLAYBACKREASON::notPlayable, 0});
        return false;
    }
    SetFailure({});
    m_host.ShowLoading(true);
    m_hostType = type;
    m_request = request;
    m_paused = false;
    m_rangeMs = 0;
    if (m_state != PLAYBACK_IDLE) {
        // Playing, still connecting (the new request replaces the old), failed, or no player
        // yet: a fresh player before the request runs.
        m_host.StopConnectTimer();
        m_host.Post(kPlaybackMsgClose);
        m_host.Post(kPlaybackMsgOpen);
    }
    m_host.Post(kPlaybackMsgPush);
    return true;
}

int CPlaybackCore::OnMessage(uint32_t message) {
    switch (message) {
        case kPlaybackMsgOpen: return OnOpen();
        case kPlaybackMsgClose: OnClose(); return 0;
        case kPlaybackMsgPush: return OnPush();
        default: return 0;
    }
}

int CPlaybackCore::OnOpen() {
    if (m_player != 0) return 1;  // the player is there (or could not be released)
    QNSPRECORD r = QNSP_Create(m_host.WindowHandle(), m_contextKey, m_callbackKey, m_request.camera, m_host.VideoArea());
    // Success needs both an accepted command and a non-zero handle written into the record.
    if (!m_host.Command(r) || QnspPlayerOf(r) == 0) {
        KYL_ERR("[Playback] Open...Fail\n");
        // m_player is still 0, so this close only stops the timer. A push already queued finds no
        // idle player, and OnPush hides the indicator.
        m_host.Post(kPlaybackMsgClose);
        return 0;
    }
    m_player = QnspPlayerOf(r);
    m_state = PLAYBACK_IDLE;
    KYL_LOG("[Playback] Open...\n");
    return 1;
}

void CPlaybackCore::OnClose() {
    m_host.StopConnectTimer();
    ReleaseKept();
    if (m_player == 0) return;
    QNSPRECORD r = QNSP_Release(m_player);
    if (m_host.Command(r)) {
        KYL_LOG("[Playback] Close...\n");
    } else {
        // A player the module would not let go must not cost the operator playback for the
        // rest of the run: it is set aside (its late events no longer match the current
        // player) and released again at the next close, and a fresh player takes over.
        KYL_ERR("[Playback] Close...Fail: player %llu set aside\n", static_cast<unsigned long long>(m_player));
        m_kept.push_back(m_player);
    }
    m_player = 0;
    m_connection = -1;
    m_state = PLAYBACK_NONE;
}

void CPlaybackCore::ReleaseKept() {
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        QNSPRECORD r = QNSP_Release(*it);
        if (m_host.Command(r)) {
            KYL_LOG("[Playback] Close...(player %llu set aside before)\n", static_cast<unsigned long long>(*it));
            it = m_kept.erase(it);
        } else {
            ++it;
        }
    }
}

void CPlaybackCore::OnSize() {
    // Without a player nothing is lost: OnOpen passes the video area of that moment in the create
    // record.
    if (m_player == 0) return;
    QNSPRECORD r = QNSP_WndPosition(m_player, m_host.VideoArea());
    m_host.Command(r);
}

int CPlaybackCore::OnPush() {
    if (m_state != PLAYBACK_IDLE) {
        m_host.ShowLoading(false);
        return -1;
    }
    m_state = PLAYBACK_CONNECTING;
    m_connection = -1;
    KYL_LOG("[Playback] Connect(%s)...\n", Where().c_str());
    if (m_request.end.year == 0 && m_request.end.month == 0 && m_request.end.day == 0)
        m_request.end = PlaybackAddMinutes(m_request.start, 5);
    int32_t channels[1] = {m_request.camera};
    kyl::CScopedHandle list(kyl::HandleKind::channelList, channels, sizeof channels);
    QNSPCONNECT c;
    c.hostType = m_hostType;
    c.port = m_request.port;
    c.channelsKey = list.Key();
    c.hostGuid = m_request.hostGuid;
    c.address = m_request.address;
    c.loginId = m_request.loginId;
    c.password = m_request.password;
    QNSPRECORD r = QNSP_Connect(m_player, c);
    if (!m_host.Command(r)) {
        m_state = PLAYBACK_CONNECT_REFUSED;
        m_host.ShowLoading(false);
        Fail({PLAYBACKREASON::refused, 0});
        Recover("connect refused");
        return 0;
    }
    m_connection = QnspConnectionOf(r);
    m_host.StartConnectTimer(kPlaybackConnectTimeoutMs);
    return 0;
}

// Posts rather than calls, so the caller finishes its step first and the state it set lasts until
// the close runs. No push follows: the failed request is not tried again.
void CPlaybackCore::Recover(const char* why) {
    // A fresh player, as after a time-out, so the next request is taken.
    KYL_LOG("[Playback] %s: reopening the player\n", why);
    m_host.Post(kPlaybackMsgClose);
    m_host.Post(kPlaybackMsgOpen);
}

void CPlaybackCore::SetFailure(PLAYBACKFAILURE failure) {
    if (failure == m_failure) return;
    m_failure = failure;
    m_host.FailureChanged();
}

void CPlaybackCore::Fail(PLAYBACKFAILURE failure) {
    m_paused = false;
    SetFailure(failure);
}

bool CPlaybackCore::Retry() {
    if (!m_hasAsked) return false;
    const PLAYBACK_REQUEST again = m_asked;
    return Play(again);
}

int64_t CPlaybackCore::PositionMs() const {
    if (m_state != PLAYBACK_PLAYING) return 0;
    if (m_paused) return m_pausedAtMs;
    return std::clamp<int64_t>(m_playFromMs + (m_host.NowMs() - m_playClock), 0, m_rangeMs);
}

bool CPlaybackCore::Pause() {
    if (m_state != PLAYBACK_PLAYING || m_paused) return false;
    const int64_t at = PositionMs();
    QNSPRECORD r = QNSP_Pause(m_player, m_connection);
    if (!m_host.Command(r)) return false;
    m_pausedAtMs = at;
    m_paused = true;
    return true;
}

bool CPlaybackCore::Resume() {
    if (m_state != PLAYBACK_PLAYING || !m_paused) return false;
    // Paused at the end: the range plays again from its start.
    return Seek(m_pausedAtMs >= m_rangeMs ? 0 : m_pausedAtMs);
}

bool CPlaybackCore::Seek(int64_t offsetMs) {
    if (m_state != PLAYBACK_PLAYING) return false;
    const int64_t at = std::clamp<int64_t>(offsetMs, 0, m_rangeMs);
    const QNSPSYSTEMTIME from = PlaybackAddMs(m_request.start, at);
    QNSPRECORD r = QNSP_Play(m_player, m_connection, m_request.camera, from, m_request.end);
    if (!m_host.Command(r)) {
        KYL_LOG("[Playback] Seek(%s, %s)...Fail\n", Where().c_str(), PlaybackTimeText(from).c_str());
        m_state = PLAYBACK_TIMED_OUT;
        Fail({PLAYBACKREASON::refused, 0});
        Recover("seek refused");
        return false;
    }
    m_playFromMs = at;
    m_playClock = m_host.NowMs();
    m_paused = false;
    m_host.Invalidate();
    return true;
}

void CPlaybackCore::OnConnectTimer() {
    if (m_state != PLAYBACK_CONNECTING) return;
    if (m_failure.reason == PLAYBACKREASON::none) SetFailure({PLAYBACKREASON::timedOut, 0});
    m_state = PLAYBACK_TIMED_OUT;
    KYL_LOG("[Playback] Play(%s, %s--->%s)...Fail\n", Where().c_str(), PlaybackTimeText(m_request.start).c_str(),
            PlaybackTimeText(m_request.end).c_str());
    Recover("no connection");
    m_host.ShowLoading(false);
}

void CPlaybackCore::StartPlay() {
    m_host.StopConnectTimer();
    QNSPRECORD r = QNSP_Play(m_player, m_connection, m_request.camera, m_request.start, m_request.end);
    const std::string range = PlaybackTimeText(m_request.start) + "--->" + PlaybackTimeText(m_request.end);
    if (m_host.Command(r)) {
        m_state = PLAYBACK_PLAYING;
        m_rangeMs = PlaybackRangeMs(m_request.start, m_request.end);
        m_playFromMs = 0;
        m_playClock = m_host.NowMs();
        m_paused = false;
        KYL_LOG("[Playback] Play(%s, %s)...OK\n", Where().c_str(), range.c_str());
        m_host.Invalidate();
    } else {
        m_state = PLAYBACK_TIMED_OUT;
        KYL_LOG("[Playback] Play(%s, %s)...Fail\n", Where().c_str(), range.c_str());
        Fail({PLAYBACKREASON::refused, 0});
        Recover("play refused");
    }
    m_host.ShowLoading(false);
}

void CPlaybackCore::OnEvent(const PLAYBACKEVENT& pe) {
    const QNSPEVENT& e = pe.event;
    // A late event of a player already released cannot touch the current one.
    if (e.context == 0 || m_player == 0 || e.player != m_player) return;
    switch (e.code) {
        case kQnspEventConnection:
            switch (e.state) {
                case QNSP_CONNECT_OK:
                case QNSP_CONNECT_CODEC_TOO_OLD:
                    KYL_LOG("[Playback] CallBack([%p], %s)\n", static_cast<const void*>(this),
                            e.state == QNSP_CONNECT_OK ? "CONNECT_OK" : "CONNECT_CODEC_TOO_OLD");
                    if (m_state == PLAYBACK_CONNECTING) StartPlay();
                    break;
                case QNSP_CONNECT_CONNECTING:
                    KYL_LOG("[Playback] CallBack([%p], CONNECT_CONNECTING)\n", static_cast<const void*>(this));
                    break;
                case QNSP_CONNECT_DISCONNECT:
                    KYL_LOG("[Playback] CallBack([%p], CONNECT_DISCONNECT)\n", static_cast<const void*>(this));
                    if (m_state == PLAYBACK_CONNECTING || m_state == PLAYBACK_PLAYING) {
                        m_host.StopConnectTimer();
                        m_state = PLAYBACK_DISCONNECTED;
                        Fail({PLAYBACKREASON::disconnected, 0});
                        m_host.ShowLoading(false);
                        Recover("disconnected");
                    }
                    break;
                default:
                    KYL_LOG("[Playback] CallBack([%p], Error %d)\n", static_cast<const void*>(this), e.state);
                    // The recorder said no: no use waiting out the timer.
                    if (m_state == PLAYBACK_CONNECTING) {
                        m_host.StopConnectTimer();
                        Fail(PlaybackFailureOfError(e.state));
                        OnConnectTimer();
                    }
                    break;
            }
            break;
        case kQnspEventQuery:
            if (e.answer != 0) {
                QNSPRECORD r = QNSP_QueryEvents(e.player, m_connection, pe.block);
                m_host.Command(r);
            }
            break;
        case kQnspEventLog: KYL_LOG("log type %d, ip %s\n", e.state, e.address.c_str()); break;
        default: break;
    }
}
