/*
 * Fetch opens the transport and sends one image request, the command override stores the reply's
 * bytes, and Fetch hands them over only if a reply was stored and no cancel came.
 */
#include "session/SnapshotDownload.h"

#include "webclient/KylWebAction.h"

CSnapshotDownload::~CSnapshotDownload() {
    Disconnect();
    Uninitial();
}

CSnapshotDownload::Result CSnapshotDownload::Fetch(KYLHOSTDATA* host, const std::string& fileName,
                                                   std::string& bytes) {
    bytes.clear();
    if (!host || fileName.empty() || !Initial(host)) return Result::failed;
    KYLHOSTCONNINFO info;
    if (!CopyHostConnInfo(info) || info.Token.empty()) return Result::noToken;
    if (m_cancelled || !Connect()) return Result::failed;
    m_received = false;
    // A Cancel that came between the check and the send ends the exchange at once.
    const bool sent = !m_cancelled && DownloadImage(KYLWEBACT_ID_GETIMG, fileName.c_str(), nullptr);
    Disconnect();
    if (!sent || !m_received || m_cancelled) return Result::failed;
    bytes.swap(m_bytes);
    return Result::ok;
}

void CSnapshotDownload::Cancel() {
    // The flag goes up before the requests are cancelled, so a Fetch that has not sent yet meets
    // it at its next check. Nothing clears it.
    m_cancelled = true;
    CancelRequests();
}

int CSnapshotDownload::OnKylMgrWebClient_Command(int32_t action, void* data) {
    if (action != KYLWEBACT_ID_GETIMG || !data) return 1;
    const auto* reply = static_cast<const KYLIMGREPLY*>(data);
    // An empty reply leaves m_received false, which Fetch turns into failed.
    if (!reply->data || reply->length == 0) return 1;
    m_bytes.assign(reply->data, reply->length);
    m_received = true;
    return 1;
}
