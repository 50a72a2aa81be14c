#include "webclient/KylHostData.h"

#include <gtest/gtest.h>

#include "webclient/KylMgrHostCallback.h"

TEST(KylHostData, ResetGivesEmptySessionAndNoLogsSeen) {
    KYLHOSTDATA host;
    KYLHOSTCONNINFO info;
    info.HostName = "site";
    kyl::GuidFromString("01234567-89AB-CDEF-0123-456789ABCDEF", info.HostGUID);
    info.Address = "127.0.0.1";
    info.wWebPort = 8080;
    info.wDataPort = 9443;
    info.LoginID = "op";
    info.LoginPW = "pw";
    info.Token = "T";
    info.ClientGUID = "G";
    host.SetConnInfo(info);
    host.DevList.fullList = false;
    host.DevList.ctrls.emplace_back();
    host.DevList.dvrs.emplace_back();
    for (int32_t& id : host.LastLogID) id = 42;

    for (int pass = 0; pass < 2; ++pass) {  // a fresh object and one that was used
        KYLHOSTDATA fresh;
        KYLHOSTDATA& h = pass == 0 ? fresh : host;
        if (pass == 1) h.Reset();
        const KYLHOSTCONNINFO c = h.CopyConnInfo();
        EXPECT_TRUE(c.HostName.empty());
        EXPECT_TRUE(kyl::IsNullGuid(c.HostGUID));
        EXPECT_TRUE(c.Address.empty());
        EXPECT_EQ(c.wWebPort, 80);
        EXPECT_EQ(c.wDataPort, 443);
        EXPECT_TRUE(c.LoginID.empty());
        EXPECT_TRUE(c.LoginPW.empty());
        EXPECT_TRUE(c.Token.empty());
        EXPECT_TRUE(c.ClientGUID.empty());
        EXPECT_TRUE(h.DevList.fullList);
        EXPECT_TRUE(h.DevList.ctrls.empty() && h.DevList.lprs.empty() && h.DevList.ioboxes.empty() &&
                    h.DevList.dvrs.empty());
        for (int32_t id : h.LastLogID) EXPECT_EQ(id, -1);
    }
}

TEST(KylHostData, CopyOfConnectionDataIsIndependent) {
    KYLHOSTDATA host;
    KYLHOSTCONNINFO info;
    info.Token = "abc";
    host.SetConnInfo(info);
    KYLHOSTCONNINFO copy = host.CopyConnInfo();
    copy.Token = "changed";
    EXPECT_EQ(host.CopyConnInfo().Token, "abc");
}

namespace {

// Overrides only OnLogs: every other slot must fall back to the do-nothing defaults.
class LogsOnlyReceiver : public CKylMgrHostCallback {
public:
    int32_t OnLogs(kyl::GUID, std::string hostName, std::string, KYLLOGLIST logs) override {
        ++logCalls;
        lastHost = hostName;
        lastAccessCount = logs.access.size();
        // Differs from the default's 0, which proves that the override's own result comes back
        // through the base.
        return 7;
    }
    int logCalls = 0;
    std::string lastHost;
    size_t lastAccessCount = 0;
};

}  // namespace

TEST(KylMgrHostCallback, ReceiverOverridingOnlyOnLogsGetsNothingElse) {
    LogsOnlyReceiver r;
    const kyl::GUID g{};
    KYLLOGLIST logs;
    logs.access.emplace_back();

    // Reached through the base each client holds, as the clients call it.
    CKylMgrDevStatusClientCallback& status = r;
    CKylMgrLogClientCallback& log = r;
    CKylMgrCarPlateClientCallback& plate = r;
    CKylMgrUsrPhotoClientCallback& photo = r;
    CKylMgrDevOpClientCallback& op = r;

    EXPECT_EQ(status.OnDeviceList(g, "h", "a", KYLDEVICELIST{}), 0);
    const uint8_t jpeg[2] = {0xFF, 0xD8};
    EXPECT_EQ(plate.OnCarPlate(g, "h", "a", nullptr, jpeg, sizeof jpeg), 0);
    EXPECT_EQ(photo.OnUsrPhoto(g, "h", "a", nullptr), 0);
    EXPECT_EQ(log.OnPlaybackInfo(g, "h", "a", KYLPLAYBACKINFO{}), 0);
    EXPECT_EQ(op.OnDevOpFail(g, "h", "a", 5), 0);
    // OnPlaybackInfo sits on the same interface as OnLogs, yet must not end up there.
    EXPECT_EQ(r.logCalls, 0);

    EXPECT_EQ(log.OnLogs(g, "host1", "a", logs), 7);
    EXPECT_EQ(r.logCalls, 1);
    EXPECT_EQ(r.lastHost, "host1");
    EXPECT_EQ(r.lastAccessCount, 1u);
}
