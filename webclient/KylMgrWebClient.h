#pragma once
// The web-service layer under every client of one host session: the request builders, the
// pool of pending-request records that tells a reply which action it answers, and the
// dispatch of each reply to its parser and from there to the subclass.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webclient/KylHostData.h"
#include "webclient/KylWebAction.h"
#include "webclient/WebClient.h"

// One pending request; owned by the client's pool, busy from GetReqCmdData until its reply
// or failure has been dispatched.
struct REQCMDDATA {
    int32_t busy = 0;
    int32_t action = 0;
    void* reqData = nullptr;  // the builder caller's pointer, handed back with the reply
};
using PREQCMDDATA = REQCMDDATA*;

// Passed to OnKylMgrWebClient_Command for the two image actions; data is valid only
// during the call.
struct KYLIMGREPLY {
    const char* data = nullptr;
    size_t length = 0;
    void* reqData = nullptr;
};

// Passed to OnKylMgrWebClient_Command for a status reply.
struct STATUSUPDATE {
    int32_t dirty = 0;
    bool changed = false;              // the reply held at least one status entry
    KYLDEVICELIST* devList = nullptr;  // the host's list; valid only during the call
    // The devices whose status words or work mode the reply changed; valid only during the call.
    const std::vector<KYLDEVICECHANGE>* changes = nullptr;
};

class CKylMgrWebClient : public CWebClient {
public:
    static constexpr const char* kServiceScript = "/KylWeb/WebService.srf";
    static constexpr const char* kImageScript = "/KylWeb/bin/GetImage.srf?From=";
    static constexpr size_t kMaxUrlBytes = 1024;  // a URL that does not fit is not sent
    // A photo or snapshot larger than this is refused while it arrives (a 40-megapixel
    // snapshot is well under it).
    static constexpr size_t kMaxImageBytes = 16u * 1024 * 1024;
    // A JSON reply larger than this is refused while it arrives: a server that never ends its
    // body must not grow the program without bound. The device list of a large site (a few
    // thousand devices) and a full page of logs are a few MiB at most.
    static constexpr size_t kMaxReplyBytes = 64u * 1024 * 1024;
    // The log-out is a courtesy to the server at stop: a server that does not answer within
    // this time must not hold the stop (and with it a window's close) any longer.
    static constexpr unsigned kLogoutTimeoutMs = 2000;

    CKylMgrWebClient();
    ~CKylMgrWebClient() override;

    bool Initial(KYLHOSTDATA* host);
    // Detaches and deletes every pool record; only once no request of this client is running.
    void Uninitial();
    bool IsInitialised() const { return m_initialised; }
    bool IsAttached();

    PREQCMDDATA GetReqCmdData(int32_t action, void* reqData);

    using CWebClient::Connect;
    // Connects the transport to the host's address and web port.
    bool Connect();

    // Request builders: true when the exchange succeeded; false when nothing was sent or the
    // exchange failed. Each blocks until the reply has been parsed and dispatched.
    bool Login();
    // Empties token and client GUID even when nothing is sent; sent once, with the short
    // log-out time-out (or less, for a close whose log-outs share one deadline), never retried.
    bool Logout(unsigned timeoutMs = kLogoutTimeoutMs);
    bool WebClientLogin();
    bool GetAllDevices();
    bool GetUpdatedDeviceStatus();
    bool DoorOperation(int32_t ctrlId, int32_t drId, int32_t operation);
    bool LaneOperation(int32_t lprId, int32_t laneId, int32_t operation);
    bool IOBoxIOOperation(int32_t ioboxId, int32_t ioId, int32_t ioKind, int32_t operation);
    bool GetLogs();
    // source is KYLWEBACT_ID_GETUSRPHOTO or KYLWEBACT_ID_GETIMG.
    bool DownloadImage(int32_t source, const char* fileName, void* reqData);

    // Absolute address of one "IMG" file for the web browser; empty when detached, without a
    // token, or for a null file name. Nothing is sent.
    std::string MakeImageUrl(const char* fileName);

    // Receive time-out and retries of one action: a held poll gets its hold plus the grace
    // and no second send after a time-out; every other request the request time-out.
    static WEBREQUESTLIMITS ExchangeLimits(int32_t action, const KYLEXCHANGETIMEOUTS& timeouts);

    // The figures' class of an action: held polls, image downloads, other requests.
    static EXCHANGECLASS ExchangeClassOf(int32_t action);

    // Number of records in the pool and how many are busy (for tests and diagnostics).
    size_t GetPoolSize();
    size_t GetBusyCount();

    // Reply parsers, called by the dispatch on the sending thread; public so that they can be
    // driven with reply texts directly. text is NUL-terminated.
    void ParseLogin(const char* text);
    void ParseLogout(const char* text);
    void ParseWebClientLogin(const char* text);
    void ParseOperationReply(const char* text, int32_t action);
    void ParseAllDevices(const char* text);
    void ParseUpdatedDeviceStatus(const char* text);
    void ParseLogs(const char* text);

protected:
    void OnRecvData(const char* data, size_t length, const std::string& url, void* tag) override;
    void OnRecvError(int result, const std::string& url, void* tag) override;

    // A reply of the given action was parsed; data depends on the action. Base returns 1.
    virtual int OnKylMgrWebClient_Command(int32_t action, void* data);
    // A request failed: in the transport (code 0/2/6, text the URL) or in the reply (the
    // server's code and text, which may be null).
    virtual void OnError(int32_t code, const char* text, int32_t action);

    // Host-pointer lock: taken before the host's csData, never after it. Re-entrant, since
    // hooks called under it may read the host again.
    std::recursive_mutex& HostLock() { return m_hostLock; }
    // The host data; the caller holds HostLock(). Null when detached.
    KYLHOSTDATA* HostLocked() { return m_host; }
    // A copy of the host's connection data; false when detached.
    bool CopyHostConnInfo(KYLHOSTCONNINFO& out);
    // Detaches from the host (the subclass's tear-down); the pool stays until Uninitial.
    void Unbind();
    // The host's figures; null when detached.
    std::shared_ptr<CHostMetrics> HostMetrics();

private:
    bool SendAction(int32_t action, const std::string& url, void* reqData,
                    const WEBREQUESTLIMITS& limits = {});
    PREQCMDDATA TakeRecord(void* tag, int32_t& action, void*& reqData);
    void ReleaseRecord(PREQCMDDATA rec);

    // The record of the innermost exchange on this thread whose reply has not been dispatched.
    // A function's own thread_local rather than a class member one: the sanitizer build
    // misread the member's address as null in SendAction.
    static PREQCMDDATA& Undispatched();

    // What the parsers found wrong with the innermost exchange's reply on this thread, and
    // the time nested exchanges (the registration inside a log-in's reply) took out of it.
    struct EXCHANGEMARK {
        EXCHANGEFAILURE failure = EXCHANGEFAILURE::none;
        int64_t nestedUs = 0;
    };
    static EXCHANGEMARK*& CurrentMark();
    // A reply that arrived but cannot be used; the first mark of an exchange stays.
    static void NoteUnusableReply(EXCHANGEFAILURE kind);

    std::atomic<bool> m_initialised{false};
    std::recursive_mutex m_hostLock;
    KYLHOSTDATA* m_host = nullptr;  // guarded by m_hostLock

    std::recursive_mutex m_poolLock;  // taken alone
    std::vector<PREQCMDDATA> m_pool;  // guarded by m_poolLock; records owned, only grows
};
