#pragma once
// One log snapshot fetched with the session's token for the program's own viewer: the
// address, which carries the token, never leaves the process and is never logged. It has
// a transport of its own, so the fetch never waits behind the log client's held poll; made
// for one fetch on the log client's Service thread.

#include <atomic>
#include <string>

#include "webclient/KylHostData.h"
#include "webclient/KylMgrWebClient.h"

class CSnapshotDownload : public CKylMgrWebClient {
public:
    enum class Result { ok, noToken, failed };

    CSnapshotDownload() = default;
    ~CSnapshotDownload() override;

    // Connects to the host, sends the one image request and disconnects. ok with the bytes as
    // the server sent them; noToken before the session's log-in (nothing is sent); failed when
    // the server gave no image or the fetch was cancelled.
    Result Fetch(KYLHOSTDATA* host, const std::string& fileName, std::string& bytes);
    // Any thread: ends the fetch at once (a session stop); a fetch not begun yet sends nothing.
    void Cancel();

protected:
    int OnKylMgrWebClient_Command(int32_t action, void* data) override;

private:
    std::atomic<bool> m_cancelled{false};
    std::string m_bytes;      // Service thread, inside Fetch
    bool m_received = false;  // Service thread, inside Fetch
};
