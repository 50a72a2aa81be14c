// Log-in, registration, log-out and operation replies from a broken or hostile server, through
// the client's real dispatch: no crash, no throw, every record back in the pool, and the
// session only changes the way the replies allow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webclient/KylMgrWebClient.h"

namespace {

volatile size_t g_sink = 0;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class FuzzClient : public CKylMgrWebClient {
public:
    void Feed(int32_t action, const std::string& body) {
        PREQCMDDATA rec = GetReqCmdData(action, nullptr);
        Check(rec != nullptr);
        OnRecvData(body.c_str(), body.size(), "/fuzz", rec);
    }

protected:
    int OnKylMgrWebClient_Command(int32_t action, void* data) override {
        Check(data == nullptr);
        return 1;
    }
    void OnError(int32_t code, const char* text, int32_t action) override {
        if (text) g_sink = g_sink + std::string(text).size();  // the text must be readable
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const int32_t kActions[] = {KYLWEBACT_ID_LOGIN,          KYLWEBACT_ID_LOGOUT,
                                       KYLWEBACT_ID_WEBCLIENTLOGIN, KYLWEBACT_ID_DOOROPERATION,
                                       KYLWEBACT_ID_LANEOPERATION,  KYLWEBACT_ID_IOBOXIOOPERATION};
    const int32_t action = kActions[data[0] % 6];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    KYLHOSTDATA host;
    KYLHOSTCONNINFO info;
    info.Address = "127.0.0.1";
    info.Token = "OLD";
    info.ClientGUID = "OLDGUID";
    host.SetConnInfo(info);
    FuzzClient client;  // never connected: the registration after a log-in fails at once
    client.Initial(&host);
    client.Feed(action, body);
    Check(client.GetBusyCount() == 0);

    const KYLHOSTCONNINFO after = host.CopyConnInfo();
    if (action == KYLWEBACT_ID_DOOROPERATION || action == KYLWEBACT_ID_LANEOPERATION ||
        action == KYLWEBACT_ID_IOBOXIOOPERATION) {
        Check(after.Token == "OLD" && after.ClientGUID == "OLDGUID");
    }
    if (action == KYLWEBACT_ID_LOGOUT) Check(after.Token.empty() && after.ClientGUID.empty());
    if (action == KYLWEBACT_ID_LOGIN) Check(!after.Token.empty() && after.ClientGUID == "OLDGUID");
    if (action == KYLWEBACT_ID_WEBCLIENTLOGIN) Check(after.Token == "OLD" && !after.ClientGUID.empty());
    return 0;
}
