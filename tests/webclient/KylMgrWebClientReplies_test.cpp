// Short replies (log-in, registration, log-out, operations), the reply and failure dispatch,
// and the log reply hand-over. Replies go through the real dispatch; only a nested request
// needs a connection, and without one it fails in the transport, which shows its URL.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/webclient/WebServiceTestClient.h"

namespace {

// Each test starts with an attached client that has never connected, and a host holding an old
// token and an old GUID. A test hands a reply text to Deliver, which runs it through the client's
// own dispatch, then compares the recorded hook calls and the session left in the host. The old
// values are there so that "left alone", "replaced" and "cleared" give three different results.
class RepliesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_client.Initial(&m_host));
        KYLHOSTCONNINFO info;
        info.Address = "127.0.0.1";
        info.Token = "OLDTOKEN";
        info.ClientGUID = "OLDGUID";
        m_host.SetConnInfo(info);
    }
    // Reads the host afresh on every call, so a check after Deliver sees what the reply changed.
    std::string Token() { return m_host.CopyConnInfo().Token; }
    std::string Guid() { return m_host.CopyConnInfo().ClientGUID; }

    // Declared before the client, so it is destroyed after it; the client was given this object's
    // address in Initial.
    KYLHOSTDATA m_host;
    WebServiceTestClient m_client;
};

// One reply text and the exact hook calls it must cause. An empty expected list is a check too:
// the reply must be dropped without a hook.
struct ReplyCase {
    const char* name;
    const char* body;
    std::vector<HookCall> expected;
};

}  // namespace

// Log-in accepts the integer 1 but not true, 1.0, "1" or 4294967296, which is 2^32 and would
// become 0 if cut to 32 bits. The server's errcode is translated, not passed on: -1 is reported as
// 3, while 5 or a missing code is reported as 1. Text that is no JSON object causes no hook at
// all, so a caller waiting for a hook gets none.
TEST_F(RepliesTest, RefusedOrEmptyLoginLeavesTokenAndReportsCode) {
    const std::vector<ReplyCase> cases = {
        {"success true is a refusal", R"({"success":true,"token":"T"})", {HookCall::Error(1, 1, "")}},
        {"success as real is a refusal", R"({"success":1.0,"token":"T"})", {HookCall::Error(1, 1, "")}},
        {"success as text is a refusal", R"({"success":"1","token":"T"})", {HookCall::Error(1, 1, "")}},
        {"success beyond 32 bits", R"({"success":4294967296,"token":"T"})", {HookCall::Error(1, 1, "")}},
        {"errcode -1 gives 3",
         R"({"success":0,"errcode":-1,"errmsg":"bad password"})",
         {HookCall::Error(3, 1, "bad password")}},
        {"errcode 5 gives 1",
         R"({"success":0,"errcode":5,"errmsg":"locked"})",
         {HookCall::Error(1, 1, "locked")}},
        {"errmsg of wrong type", R"({"success":0,"errcode":-1,"errmsg":17})", {HookCall::Error(3, 1, "")}},
        {"accepted without token", R"({"success":1})", {HookCall::Error(1, 1, nullptr)}},
        {"accepted with empty token", R"({"success":1,"token":""})", {HookCall::Error(1, 1, nullptr)}},
        {"token of wrong type", R"({"success":1,"token":123})", {HookCall::Error(1, 1, nullptr)}},
        {"not JSON", "<html>500</html>", {}},
        {"JSON but not an object", "[1,2]", {}},
        {"empty text", "", {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded calls pile up and the comparison covers the whole list, so the last case's
        // calls must go first.
        m_client.ClearCalls();
        m_client.Deliver(KYLWEBACT_ID_LOGIN, c.body);
        EXPECT_EQ(m_client.Calls(), c.expected);
        EXPECT_EQ(Token(), "OLDTOKEN");
    }
    // Counts over the whole table: refused and unreadable replies must give their records back as
    // well.
    EXPECT_EQ(m_client.GetBusyCount(), 0u);
}

// The token holds a space, an ampersand and an equals sign, so it survives the trip through the
// URL only if it is escaped there.
TEST_F(RepliesTest, AcceptedLoginStoresTokenAndRegistersAtOnce) {
    // Not connected: the registration that follows fails in the transport, and its failure
    // (with the URL as text) shows that it was sent with the new token before Deliver returned.
    m_client.Deliver(KYLWEBACT_ID_LOGIN, R"({"success":1,"token":"NEW TOKEN&x=1"})");
    // The new token stays in the host although the registration that followed it failed.
    EXPECT_EQ(Token(), "NEW TOKEN&x=1");
    const auto calls = m_client.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].error);
    EXPECT_EQ(calls[0].code, CWebClient::kResultFail);
    EXPECT_EQ(calls[0].action, KYLWEBACT_ID_WEBCLIENTLOGIN);
    // The hook's text is a bare URL, so it is wrapped as a request line to suit the decoder.
    const auto [path, query] = DecodeRequestLine("GET " + calls[0].text + " HTTP/1.1");
    EXPECT_EQ(path, "/KylWeb/WebService.srf");
    // No client_guid is sent although the host still holds OLDGUID: registration is the step that
    // obtains a new one.
    EXPECT_EQ(query, (QueryPairs{{"action", "WEBCLIENT_LOGIN"},
                                 {"token", "NEW TOKEN&x=1"},
                                 {"module", "monitor"},
                                 {"login", "1"}}));
}

// Unlike log-in, registration passes the server's errcode through unchanged, so 7 stays 7; a
// missing code or a missing or mistyped GUID gives 1. The stored GUID changes only on the accepted
// reply at the end.
TEST_F(RepliesTest, RegistrationReplies) {
    const std::vector<ReplyCase> cases = {
        {"refused with code", R"({"success":0,"errcode":7,"errmsg":"no"})", {HookCall::Error(7, 3, nullptr)}},
        {"refused without code", R"({"success":0})", {HookCall::Error(1, 3, nullptr)}},
        {"accepted without guid", R"({"success":1})", {HookCall::Error(1, 3, nullptr)}},
        {"guid of wrong type", R"({"success":1,"client_guid":["G"]})", {HookCall::Error(1, 3, nullptr)}},
        {"not JSON", "{\"success\":1,", {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_client.ClearCalls();
        m_client.Deliver(KYLWEBACT_ID_WEBCLIENTLOGIN, c.body);
        EXPECT_EQ(m_client.Calls(), c.expected);
        EXPECT_EQ(Guid(), "OLDGUID");
    }

    m_client.ClearCalls();
    m_client.Deliver(KYLWEBACT_ID_WEBCLIENTLOGIN, R"({"success":1,"client_guid":"C-1"})");
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Command(3, true)});
    EXPECT_EQ(Guid(), "C-1");
}

// The parser is called directly here. Storing the GUID needs a host but reporting does not, so the
// hook still runs; ParseLogs behaves differently when detached.
TEST(KylMgrWebClientReplies, RegistrationWhileDetachedStoresNothingButReports) {
    WebServiceTestClient client;  // never attached
    client.ParseWebClientLogin(R"({"success":1,"client_guid":"C-1"})");
    EXPECT_EQ(client.Calls(), std::vector<HookCall>{HookCall::Command(3, true)});
}

// The same kind of text in a log-in reply would be dropped and leave the session alone. Here the
// session is cleared and success reported whatever the text says.
TEST_F(RepliesTest, LogoutReplyIsNotReadAndClearsTheSession) {
    m_client.Deliver(KYLWEBACT_ID_LOGOUT, "not json at all");
    EXPECT_EQ(Token(), "");
    EXPECT_EQ(Guid(), "");
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Command(2, true)});
}

TEST_F(RepliesTest, OperationReplies) {
    for (int32_t action :
         {KYLWEBACT_ID_DOOROPERATION, KYLWEBACT_ID_LANEOPERATION, KYLWEBACT_ID_IOBOXIOOPERATION}) {
        // Built inside the outer loop because the expected calls contain the action. The three
        // operations share one rule: 0 is a refusal with the server's code, or 1 if that is
        // missing or not a number, and a success of 2 counts as accepted.
        const std::vector<ReplyCase> cases = {
            {"success 0 and nothing else", R"({"success":0})", {HookCall::Error(1, action, "")}},
            {"refused with code and text",
             R"({"success":0,"errcode":9,"errmsg":"busy"})",
             {HookCall::Error(9, action, "busy")}},
            {"errcode of wrong type", R"({"success":0,"errcode":"9"})", {HookCall::Error(1, action, "")}},
            {"accepted", R"({"success":2})", {HookCall::Command(action, true)}},
            {"not JSON", "}", {}},
        };
        for (const ReplyCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " / action " + std::to_string(action));
            m_client.ClearCalls();
            m_client.Deliver(action, c.body);
            EXPECT_EQ(m_client.Calls(), c.expected);
        }
    }
}

TEST_F(RepliesTest, DispatchFreesRecordsAndRoutesImagesAndFailures) {
    // An action without a parser frees its record and calls nothing.
    m_client.Deliver(KYLWEBACT_ID_GETDVRSNAPSHOT, R"({"success":1})");
    EXPECT_TRUE(m_client.Calls().empty());
    EXPECT_EQ(m_client.GetBusyCount(), 0u);

    // Image replies hand the raw bytes and the caller's pointer to the subclass.
    int slot = 0;
    // The length is given because the third byte is zero; without it the string would end after
    // two bytes and the test would miss a cut at the zero.
    const std::string jpeg("\xFF\xD8\x00\x01\xFF\xD9", 6);
    for (int32_t action : {KYLWEBACT_ID_GETUSRPHOTO, KYLWEBACT_ID_GETIMG}) {
        m_client.ClearCalls();
        m_client.Deliver(action, jpeg, &slot);
        // The second value is false where a reply hands over data, as here and for new logs, and
        // true where there is nothing to hand over.
        EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Command(action, false)});
        ASSERT_TRUE(m_client.m_lastImage.has_value());
        // The pointer is compared and never followed, which shows that it travels through the
        // record unchanged.
        EXPECT_EQ(m_client.m_lastImage->reqData, &slot);
        EXPECT_EQ(m_client.m_lastImageBytes, jpeg);
    }

    // A transport failure reaches OnError with the result and the URL, and frees the record.
    m_client.ClearCalls();
    m_client.DeliverError(KYLWEBACT_ID_GETLOGS, CWebClient::kResultTimeout);
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Error(2, KYLWEBACT_ID_GETLOGS, "/failed")});
    EXPECT_EQ(m_client.GetBusyCount(), 0u);
    // Four exchanges one after another have used a single record; a size of 2 would mean that one
    // was not given back in time for the next.
    EXPECT_EQ(m_client.GetPoolSize(), 1u);
}

TEST_F(RepliesTest, RepliesToADetachedOrTornDownClientAreIgnored) {
    // Taken by hand so that the pointer is still at hand after the teardown. From then on it may
    // be passed along but not read.
    PREQCMDDATA rec = m_client.GetReqCmdData(KYLWEBACT_ID_DOOROPERATION, nullptr);
    m_client.Uninitial();  // the record is gone; a late reply must not touch it
    const std::string body = R"({"success":1})";
    m_client.RawRecvData(body, rec);
    m_client.RawRecvError(6, rec);
    m_client.RawRecvData(body, nullptr);
    EXPECT_TRUE(m_client.Calls().empty());
    // After the teardown new records are refused too, so no request can start.
    EXPECT_EQ(m_client.GetReqCmdData(KYLWEBACT_ID_LOGIN, nullptr), nullptr);
}

TEST_F(RepliesTest, LogRepliesUpdateLastIdentifiersOnlyWithNewLogs) {
    // Slot 0 belongs to the access log and slot 1 to the alarm log, as the last reply of this test
    // shows.
    const int32_t start[6] = {4, 10, -1, 3, 8, 2};
    for (int i = 0; i < 6; ++i) m_host.LastLogID[i] = start[i];

    m_client.Deliver(KYLWEBACT_ID_GETLOGS, R"({"success":1,"has_data":0})");
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Command(10, true)});

    m_client.ClearCalls();
    m_client.Deliver(KYLWEBACT_ID_GETLOGS, R"({"success":0,"errcode":4,"errmsg":"x"})");
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Error(4, 10, nullptr)});
    // Covers both replies so far: neither "no data" nor a refusal may move an identifier, or later
    // logs would be skipped.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m_host.LastLogID[i], start[i]);

    m_client.ClearCalls();
    m_client.Deliver(KYLWEBACT_ID_GETLOGS,
                     R"({"success":1,"has_data":1,"access_log":[{"log_id":4},{"log_id":5},{"log_id":7}],
                         "alarm_log":[{"log_id":10}]})");
    // Access starts at 4, so entry 4 is dropped, 5 and 7 are handed over and slot 0 becomes 7.
    // Alarm entry 10 equals its stored identifier and is still handed over, leaving slot 1 at 10.
    // Slots whose lists are absent keep their values.
    EXPECT_EQ(m_client.Calls(), std::vector<HookCall>{HookCall::Command(10, false)});
    ASSERT_TRUE(m_client.m_lastLogs.has_value());
    EXPECT_EQ(m_client.m_lastLogs->access.size(), 2u);  // 4 was the last one seen
    EXPECT_EQ(m_client.m_lastLogs->alarm.size(), 1u);
    const int32_t after[6] = {7, 10, -1, 3, 8, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m_host.LastLogID[i], after[i]) << i;

    m_client.ClearCalls();
    m_client.Deliver(KYLWEBACT_ID_GETLOGS, "<not json>");
    EXPECT_TRUE(m_client.Calls().empty());
}

// Without a host even a refusal is not reported, in contrast to registration, which reports while
// detached.
TEST(KylMgrWebClientReplies, LogReplyWhileDetachedCallsNothing) {
    WebServiceTestClient client;
    client.ParseLogs(R"({"success":0,"errcode":4})");
    client.ParseLogs(R"({"success":1,"has_data":1,"access_log":[{"log_id":1}]})");
    EXPECT_TRUE(client.Calls().empty());
}

// The brackets balance, so the text is well-formed and depth alone must get it rejected; a parser
// that recursed 200000 levels could exhaust the stack. Since success 1 comes first, a door
// operation that acted on a partly read reply would report success and fail the check for no
// calls.
TEST_F(RepliesTest, HostileNestingIsDroppedWithoutCrash) {
    const std::string deep =
        "{\"success\":1,\"ctrl\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    for (int32_t action : {KYLWEBACT_ID_LOGIN, KYLWEBACT_ID_GETALLDEVICES, KYLWEBACT_ID_GETUPDATEDDEVSTATUS,
                           KYLWEBACT_ID_GETLOGS, KYLWEBACT_ID_DOOROPERATION}) {
        m_client.Deliver(action, deep);
    }
    EXPECT_TRUE(m_client.Calls().empty());
    EXPECT_EQ(Token(), "OLDTOKEN");
}
