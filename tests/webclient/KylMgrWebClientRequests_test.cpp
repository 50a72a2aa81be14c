// Request builders against a scripted server on loopback: the exact request each builder
// sends (decoded query keys and values, in order), what makes a builder send nothing, the
// record pool under two concurrent requests, and one log-in round trip.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScriptedHttpServer.h"
#include "tests/webclient/WebServiceTestClient.h"

namespace {

// The shortest accepted reply. It carries no token, GUID or data, so tests that need those script
// their own replies.
const char* const kOk = R"({"success":1})";

// Runs a real client against a loopback server that answers every request with the same accepted
// reply. Tests call a builder, then look at the request line the server received, the hook calls
// and the record count. The order in SetUp matters: the server must be listening before its port
// is known, and the host must hold that port before Connect, which takes no address of its own.
class RequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start({ScriptedReply::Status(200, kOk)}));
        ASSERT_TRUE(m_client.Initial(&m_host));
        ResetSession();
        ASSERT_TRUE(m_client.Connect());
    }
    // Also called by the tests between cases, because Logout empties the token and GUID and other
    // cases edit the session on purpose.
    void ResetSession() {
        KYLHOSTCONNINFO info;
        info.Address = "127.0.0.1";
        info.wWebPort = m_server.Port();
        // User name, password and token contain a space, &, =, + and /, which would split or alter
        // the query if they were sent unescaped.
        info.LoginID = "op erator";
        info.LoginPW = "p&ss=w0rd";
        info.Token = "TOK+1/2";
        info.ClientGUID = "0A1B2C3D-0000-1111-2222-333344445555";
        m_host.SetConnInfo(info);
        // All six values differ, so a builder that mixed up two slots would send a wrong number.
        // Slot 4, the 99, has no key in the GetLogs request.
        const int32_t ids[6] = {12, 0, 7, -1, 99, 3};
        for (int i = 0; i < 6; ++i) m_host.LastLogID[i] = ids[i];
    }

    // Members are destroyed in reverse order: the client first, then the host it points to, and
    // the server last.
    ScriptedHttpServer m_server;
    KYLHOSTDATA m_host;
    WebServiceTestClient m_client;
};

// One builder call with the path and decoded query it must produce. The query is an ordered list,
// so a changed key order fails the comparison.
struct BuilderCase {
    const char* name;
    std::function<bool(CKylMgrWebClient&)> send;
    const char* path;
    QueryPairs query;
};

const char* const kService = "/KylWeb/WebService.srf";
const char* const kImage = "/KylWeb/bin/GetImage.srf";
// Must equal the ClientGUID set in ResetSession, since the expected queries are built from this
// constant.
const char* const kGuid = "0A1B2C3D-0000-1111-2222-333344445555";

// A client of the server's port holding a session, so every builder may send.
void ConnectWithSession(ScriptedHttpServer& server, KYLHOSTDATA& host, WebServiceTestClient& client) {
    KYLHOSTCONNINFO info;
    info.Address = "127.0.0.1";
    info.wWebPort = server.Port();
    info.Token = "T";
    info.ClientGUID = "G";
    host.SetConnInfo(info);
    ASSERT_TRUE(client.Initial(&host));
    ASSERT_TRUE(client.Connect());
}

// Builds the expected query of a request that needs a registered client: four leading pairs in
// fixed order, then the request's own. Log-in, log-out, registration and image requests do not
// have this prefix and are written out in full.
QueryPairs Session(const char* action, QueryPairs tail) {
    QueryPairs q = {{"action", action}, {"token", "TOK+1/2"}, {"client_guid", kGuid}, {"module", "monitor"}};
    q.insert(q.end(), tail.begin(), tail.end());
    return q;
}

}  // namespace

TEST_F(RequestsTest, EveryBuilderSendsItsForm) {
    // Numeric codes go out as words, such as door code 14 as CLEAR_FORCE_LOCKUNLOCK, while
    // identifiers are sent as given, even -2. For an I/O box, kind 1 is sent as io_type 1 and kind
    // 2 as 0. RECONNECT concerns the whole box, so the 3 and 1 passed in are replaced by 0 and 0.
    // A photo request may have an empty file name.
    const std::vector<BuilderCase> cases = {
        {"Login",
         [](auto& c) { return c.Login(); },
         kService,
         {{"action", "LOGIN"}, {"username", "op erator"}, {"password", "p&ss=w0rd"}}},
        {"Logout",
         [](auto& c) { return c.Logout(); },
         kService,
         {{"action", "LOGOUT"}, {"token", "TOK+1/2"}}},
        {"WebClientLogin",
         [](auto& c) { return c.WebClientLogin(); },
         kService,
         {{"action", "WEBCLIENT_LOGIN"}, {"token", "TOK+1/2"}, {"module", "monitor"}, {"login", "1"}}},
        {"GetAllDevices", [](auto& c) { return c.GetAllDevices(); }, kService,
         Session("GET_ALL_DEVICES", {})},
        {"GetUpdatedDeviceStatus", [](auto& c) { return c.GetUpdatedDeviceStatus(); }, kService,
         Session("GET_UPDATED_DEVICE_STATUS", {{"wait_time", "10"}})},
        {"DoorOperation 14", [](auto& c) { return c.DoorOperation(3, 1, 14); }, kService,
         Session("DOOR_OPERATION",
                 {{"ctrl_id", "3"}, {"dr_id", "1"}, {"operation", "CLEAR_FORCE_LOCKUNLOCK"}})},
        {"DoorOperation 1", [](auto& c) { return c.DoorOperation(-2, 0, 1); }, kService,
         Session("DOOR_OPERATION", {{"ctrl_id", "-2"}, {"dr_id", "0"}, {"operation", "STOP_ALARM"}})},
        {"DoorOperation 16", [](auto& c) { return c.DoorOperation(1, 2, 16); }, kService,
         Session("DOOR_OPERATION", {{"ctrl_id", "1"}, {"dr_id", "2"}, {"operation", "SYNC"}})},
        {"LaneOperation", [](auto& c) { return c.LaneOperation(5, 2, 2); }, kService,
         Session("LANE_OPERATION", {{"lpr_id", "5"}, {"lane_id", "2"}, {"operation", "LANE_RECOG"}})},
        {"IOBoxIOOperation output", [](auto& c) { return c.IOBoxIOOperation(7, 3, 1, 2); }, kService,
         Session("IOBOX_IO_OPERATION",
                 {{"iobox_id", "7"}, {"io_id", "3"}, {"io_type", "1"}, {"operation", "TRIGGER_OUTPUT_ON"}})},
        {"IOBoxIOOperation kind 2", [](auto& c) { return c.IOBoxIOOperation(7, 3, 2, 1); }, kService,
         Session("IOBOX_IO_OPERATION",
                 {{"iobox_id", "7"}, {"io_id", "3"}, {"io_type", "0"}, {"operation", "TRIGGER_OUTPUT"}})},
        {"IOBoxIOOperation reconnect", [](auto& c) { return c.IOBoxIOOperation(7, 3, 1, 4); }, kService,
         Session("IOBOX_IO_OPERATION",
                 {{"iobox_id", "7"}, {"io_id", "0"}, {"io_type", "0"}, {"operation", "RECONNECT"}})},
        {"GetLogs", [](auto& c) { return c.GetLogs(); }, kService,
         Session("GET_LOGS", {{"max_log", "10"},
                              {"wait_time", "10"},
                              {"a_logid", "12"},
                              {"am_logid", "0"},
                              {"e_logid", "7"},
                              {"l_logid", "-1"},
                              {"i_logid", "3"}})},
        {"DownloadImage Photo",
         [](auto& c) { return c.DownloadImage(KYLWEBACT_ID_GETUSRPHOTO, "u 1&x=2.jpg", nullptr); },
         kImage,
         {{"From", "Photo"}, {"token", "TOK+1/2"}, {"Filename", "u 1&x=2.jpg"}}},
        {"DownloadImage Photo without name",
         [](auto& c) { return c.DownloadImage(KYLWEBACT_ID_GETUSRPHOTO, nullptr, nullptr); },
         kImage,
         {{"From", "Photo"}, {"token", "TOK+1/2"}, {"Filename", ""}}},
        {"DownloadImage IMG",
         [](auto& c) { return c.DownloadImage(KYLWEBACT_ID_GETIMG, "2024/01/p.jpg", nullptr); },
         kImage,
         {{"From", "IMG"}, {"token", "TOK+1/2"}, {"Filename", "2024/01/p.jpg"}}},
    };
    // Running total of requests, as the server's list grows across the cases.
    size_t sent = 0;
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSession();
        // True means that the exchange worked, not that the server's answer was usable: Login
        // returns true here although the reply has no token, which the reply parser reports as an
        // error.
        EXPECT_TRUE(c.send(m_client));
        // Fatal on failure, because the next line takes the last element of a list that could be
        // empty.
        ASSERT_TRUE(m_server.WaitForRequests(++sent, 5000));
        const std::string line = m_server.RequestLines().back();
        const auto [path, query] = DecodeRequestLine(line);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(query, c.query) << line;
        // Picks the cases whose name begins with IOBox. Their request has a doubled ampersand
        // before io_type, which the decoded pairs do not show, so the raw line is searched.
        if (std::string(c.name).rfind("IOBox", 0) == 0) {
            EXPECT_NE(line.find("&&io_type="), std::string::npos) << line;
        }
    }
    EXPECT_EQ(m_client.GetBusyCount(), 0u);
}

// Each case spoils one precondition and expects false. The failure is known to the caller through
// the return value alone, because no hook runs.
TEST_F(RequestsTest, BuildersThatCannotSendReturnFalseSilently) {
    struct Case {
        const char* name;
        std::function<void(KYLHOSTCONNINFO&)> session;
        std::function<bool(CKylMgrWebClient&)> send;
    };
    // Used where the arguments are at fault and the session must stay valid, so that a missing
    // token or GUID cannot be the cause.
    auto keep = [](KYLHOSTCONNINFO&) {};
    auto noGuid = [](KYLHOSTCONNINFO& i) { i.ClientGUID.clear(); };
    auto noToken = [](KYLHOSTCONNINFO& i) { i.Token.clear(); };
    // Door codes 0 and 17 lie just outside the accepted 1 and 16. An IMG request needs a file
    // name, unlike a photo request. The 1000-letter password would fit into 1024 bytes by itself;
    // the path, action and escaped user name add 66 more and take the URL to 1066.
    const std::vector<Case> cases = {
        {"devices without client GUID", noGuid, [](auto& c) { return c.GetAllDevices(); }},
        {"status without client GUID", noGuid, [](auto& c) { return c.GetUpdatedDeviceStatus(); }},
        {"logs without token", noToken, [](auto& c) { return c.GetLogs(); }},
        {"registration without token", noToken, [](auto& c) { return c.WebClientLogin(); }},
        {"door code 0", keep, [](auto& c) { return c.DoorOperation(1, 1, 0); }},
        {"door code 17", keep, [](auto& c) { return c.DoorOperation(1, 1, 17); }},
        {"lane code 5", keep, [](auto& c) { return c.LaneOperation(1, 1, 5); }},
        {"io box code 0", keep, [](auto& c) { return c.IOBoxIOOperation(1, 1, 1, 0); }},
        {"door without GUID", noGuid, [](auto& c) { return c.DoorOperation(1, 1, 10); }},
        {"image without token", noToken,
         [](auto& c) { return c.DownloadImage(KYLWEBACT_ID_GETIMG, "a.jpg", nullptr); }},
        {"IMG without file name", keep,
         [](auto& c) { return c.DownloadImage(KYLWEBACT_ID_GETIMG, "", nullptr); }},
        {"IMG with null file name", keep,
         [](auto& c) { return c.DownloadImage(KYLWEBACT_ID_GETIMG, nullptr, nullptr); }},
        {"image source that is not an image", keep,
         [](auto& c) { return c.DownloadImage(KYLWEBACT_ID_GETLOGS, "a", nullptr); }},
        {"URL past 1024 bytes", [](KYLHOSTCONNINFO& i) { i.LoginPW.assign(1000, 'x'); },
         [](auto& c) { return c.Login(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSession();
        // CopyConnInfo returns a copy, so the edit has no effect until it is written back with
        // SetConnInfo.
        KYLHOSTCONNINFO info = m_host.CopyConnInfo();
        c.session(info);
        m_host.SetConnInfo(info);
        EXPECT_FALSE(c.send(m_client));
    }
    // Nothing went out, no hook ran and every record is free.
    EXPECT_EQ(m_server.RequestCount(), 0u);
    EXPECT_TRUE(m_client.Calls().empty());
    EXPECT_EQ(m_client.GetBusyCount(), 0u);

    // Attaching to a null host succeeds, but nothing that needs the session works afterwards: the
    // calls return false and the image address is empty.
    WebServiceTestClient detached;
    ASSERT_TRUE(detached.Initial(nullptr));
    EXPECT_FALSE(detached.Connect());
    EXPECT_FALSE(detached.Login());
    EXPECT_FALSE(detached.Logout());
    EXPECT_EQ(detached.MakeImageUrl("a.jpg"), "");
}

TEST_F(RequestsTest, LogoutEmptiesTheSessionEvenWhenNothingIsSent) {
    KYLHOSTCONNINFO info = m_host.CopyConnInfo();
    info.Token.clear();
    m_host.SetConnInfo(info);
    // Without a token there is nothing to send, yet the GUID must still go, or a logged-out client
    // would keep half a session.
    EXPECT_FALSE(m_client.Logout());
    EXPECT_TRUE(m_host.CopyConnInfo().ClientGUID.empty());
    EXPECT_EQ(m_server.RequestCount(), 0u);

    ResetSession();
    EXPECT_TRUE(m_client.Logout());  // sent with the token it had
    EXPECT_TRUE(m_host.CopyConnInfo().Token.empty());
    EXPECT_TRUE(m_host.CopyConnInfo().ClientGUID.empty());
    // Exactly one call for two log-outs: the first sent nothing and ran no hook. The second ran it
    // because its reply had text; an empty log-out reply runs none.
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Command(2, true)});
}

// Builds a full address for use outside this client, so it sends nothing itself. In the token +
// becomes %2B and / becomes %2F, and the space in the name becomes %20.
TEST_F(RequestsTest, ImageAddressForTheBrowser) {
    const std::string port = std::to_string(m_server.Port());
    EXPECT_EQ(m_client.MakeImageUrl("s 1.jpg"),
              "http://127.0.0.1:" + port +
                  "/KylWeb/bin/GetImage.srf?From=IMG&token=TOK%2B1%2F2&Filename=s%201.jpg");
    EXPECT_EQ(m_client.MakeImageUrl(nullptr), "");

    KYLHOSTCONNINFO info = m_host.CopyConnInfo();
    // An IPv6 address contains colons, so it needs brackets to keep the port apart from it.
    info.Address = "::1";
    m_host.SetConnInfo(info);
    EXPECT_EQ(m_client.MakeImageUrl("a").rfind("http://[::1]:" + port + "/", 0), 0u);
    info.Token.clear();
    m_host.SetConnInfo(info);
    // An empty text is the sign of failure, for a missing token as for a null name.
    EXPECT_EQ(m_client.MakeImageUrl("a"), "");
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST(KylMgrWebClientRequests, TwoConcurrentBuildersUseTwoRecords) {
    // The server answers only once both requests are in, so both records are busy at once.
    std::mutex mutex;
    std::condition_variable cond;
    int arrived = 0;
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start([&](const std::string&, int) {
        std::unique_lock<std::mutex> lock(mutex);
        ++arrived;
        cond.notify_all();
        cond.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= 2; });
        return ScriptedReply::Status(200, R"({"success":1})");
    }));
    KYLHOSTDATA host;
    WebServiceTestClient client;
    ConnectWithSession(server, host, client);
    if (HasFatalFailure()) return;
    EXPECT_EQ(client.GetPoolSize(), 1u);

    std::atomic<int> ok{0};
    std::thread a([&] { ok += client.DoorOperation(1, 1, 10); });
    std::thread b([&] { ok += client.LaneOperation(2, 1, 1); });
    a.join();
    b.join();
    EXPECT_EQ(ok.load(), 2);
    EXPECT_EQ(arrived, 2);
    EXPECT_EQ(client.GetPoolSize(), 2u);
    EXPECT_EQ(client.GetBusyCount(), 0u);
    auto calls = client.Calls();
    std::sort(calls.begin(), calls.end(), [](auto& x, auto& y) { return x.action < y.action; });
    EXPECT_EQ(calls, (std::vector<HookCall>{HookCall::Command(6, true), HookCall::Command(7, true)}));
    server.Stop();
}

// Follows the session values from reply to request. The host starts with no token or GUID, so the
// later requests can match the script only if the client stored what the earlier replies gave it.
TEST(KylMgrWebClientRequests, LoginRoundTripRegistersFetchesDevicesAndLogsOut) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start([](const std::string& line, int) {
        auto has = [&](const char* s) { return line.find(s) != std::string::npos; };
        // Does not match a registration, where WEBCLIENT_ stands between the equals sign and
        // LOGIN. The closing ampersand in these patterns makes them match a whole value, not just
        // its beginning.
        if (has("action=LOGIN&")) return ScriptedReply::Status(200, R"({"success":1,"token":"T-9"})");
        if (has("action=WEBCLIENT_LOGIN&token=T-9&"))
            return ScriptedReply::Status(200, R"({"success":1,"client_guid":"G-9"})");
        if (has("action=GET_ALL_DEVICES&token=T-9&client_guid=G-9&"))
            return ScriptedReply::Status(200, R"({"success":1,"ctrl":[{"ctrl_id":1,"door":[{"dr_id":2}]}]})");
        if (has("action=LOGOUT&token=T-9")) return ScriptedReply::Status(200, "");
        // A request with a wrong or missing token or GUID ends up here and is refused, which would
        // show as an error in the final list of calls.
        return ScriptedReply::Status(200, R"({"success":0,"errcode":99})");
    }));
    KYLHOSTDATA host;
    KYLHOSTCONNINFO info;
    info.Address = "127.0.0.1";
    info.wWebPort = server.Port();
    info.LoginID = "admin";
    info.LoginPW = "pw";
    host.SetConnInfo(info);
    WebServiceTestClient client;
    ASSERT_TRUE(client.Initial(&host));
    ASSERT_TRUE(client.Connect());

    EXPECT_TRUE(client.Login());
    EXPECT_EQ(host.CopyConnInfo().Token, "T-9");
    EXPECT_EQ(host.CopyConnInfo().ClientGUID, "G-9");
    EXPECT_EQ(server.RequestCount(), 2u);  // the registration went out inside Login
    EXPECT_TRUE(client.GetAllDevices());
    // The device reply is stored in the host before GetAllDevices returns: door 2 under controller
    // 1. Fatal if absent.
    ASSERT_NE(FindDoor(host.DevList, 1, 2), nullptr);
    // An empty logout reply is a success with no hook: the builder cleared the session, and
    // the record must still come back to the pool.
    EXPECT_TRUE(client.Logout());
    EXPECT_TRUE(host.CopyConnInfo().Token.empty());
    // The accepted log-in has no hook call of its own; the registration it starts is what gets
    // reported.
    EXPECT_EQ(client.Calls(),
              (std::vector<HookCall>{HookCall::Command(3, true), HookCall::Command(4, false)}));
    EXPECT_EQ(client.GetBusyCount(), 0u);
    server.Stop();
}

TEST(KylMgrWebClientRequests, TransportFailureReachesOnErrorWithTheUrl) {
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start({ScriptedReply::Status(500, "")}));
    KYLHOSTDATA host;
    WebServiceTestClient client;
    ConnectWithSession(server, host, client);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(client.GetUpdatedDeviceStatus());
    const auto calls = client.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, CWebClient::kResultFail);
    EXPECT_EQ(calls[0].action, KYLWEBACT_ID_GETUPDATEDDEVSTATUS);
    EXPECT_EQ(calls[0].text.rfind("/KylWeb/WebService.srf?action=GET_UPDATED_DEVICE_STATUS&", 0), 0u);
    EXPECT_EQ(client.GetBusyCount(), 0u);
    server.Stop();
}

TEST(KylMgrWebClientRequests, AReplyPastTheCapIsRefusedWhileItArrives) {
    // A server that announces a body past the cap, and one that sends one without a length
    // that does not end before the cap: neither may grow the program by what it sends.
    const size_t cap = CKylMgrWebClient::kMaxReplyBytes;
    const struct {
        const char* name;
        ScriptedReply reply;
    } cases[] = {
        {"announced",
         [] {
             ScriptedReply r =
                 ScriptedReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\n{\"success\":1");
             r.hold = true;
             return r;
         }()},
        {"unannounced",
         [cap] {
             ScriptedReply r = ScriptedReply::Raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                                                  std::string(cap + 1, ' '));
             r.close = true;
             return r;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server;
        ASSERT_TRUE(server.Start({c.reply}));
        KYLHOSTDATA host;
        WebServiceTestClient client;
        ConnectWithSession(server, host, client);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(client.GetAllDevices());
        const auto calls = client.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].error);
        EXPECT_EQ(calls[0].code, CWebClient::kResultTooLarge);
        EXPECT_EQ(client.GetBusyCount(), 0u);
        server.Stop();
    }
}
