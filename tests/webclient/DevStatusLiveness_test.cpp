// A server that stops answering: what each exchange may wait, and the device status client
// reporting "not answering" at the first held poll that outlives its time-out, before any
// new send, then logging in again once the server answers.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/webclient/FakeWebService.h"
#include "webclient/ExchangeTimeouts.h"
#include "webclient/KylMgrDevStatusClient.h"
#include "webclient/KylMgrWebClient.h"

namespace {

const std::string kLogin = "LOGIN";
const std::string kStatus = "GET_UPDATED_DEVICE_STATUS";

// Records every connection state, with the requests the service had seen at that moment.
class ConnRecorder : public RecordingHostCallback {
public:
    // The two counts are a snapshot from the moment of the report. They let a test prove order
    // afterwards: a notAnswering report with statusPolls at 1 was made before a second poll
    // reached the service.
    struct Report {
        KYLCONNSTATUS status;
        size_t statusPolls = 0;
        size_t logins = 0;
    };
    // Borrowed, and needed by OnConnState for its counts, so it must be set before the client can
    // report a state. LivenessRig::Start does this first.
    FakeWebService* service = nullptr;

    int32_t OnConnState(kyl::GUID, std::string, std::string, KYLCONNSTATUS status) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back({status, service->CountOf(kStatus), service->CountOf(kLogin)});
        m_cond.notify_all();
        return 0;
    }
    // The first report of this state from index `from` on; -1 after timeoutMs.
    int WaitState(KYLCONNSTATE state, int timeoutMs, size_t from = 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        int found = -1;
        // The predicate scans the stored reports on every wake-up, so a state reported before the
        // call is found at once. Reports are only appended, so the returned index stays valid for
        // a later Reports() call.
        m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < m_reports.size(); ++i)
                if (m_reports[i].status.state == state) return (found = static_cast<int>(i)) >= 0;
            return false;
        });
        return found;
    }
    // Returns a copy, so a test can index into it while the client goes on reporting.
    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<Report> m_reports;  // guarded by m_mutex
};

// Members are destroyed in reverse order, so the client goes first, before the owner, host and
// service it works with. Keep it declared last.
struct LivenessRig {
    FakeWebService service;
    KYLHOSTDATA host;
    ConnRecorder owner;
    CKylMgrDevStatusClient client;

    // Every receive time-out is capped at capMs, so a held poll's silence shows in a
    // fraction of a second instead of hold plus grace.
    bool Start(unsigned capMs) {
        // The service must be running before the connection info is filled in, because its port is
        // read below.
        if (!service.Start()) return false;
        owner.service = &service;
        KYLHOSTCONNINFO info;
        info.HostName = "Annex";
        info.HostGUID = kyl::NewGuid();
        info.Address = "127.0.0.1";
        info.wWebPort = service.Server().Port();
        info.LoginID = "admin";
        info.LoginPW = "pw";
        host.SetConnInfo(info);
        // The cap is set before Initial and Start so that the first log-in already runs under it.
        client.SetReceiveTimeoutMs(capMs);
        return client.Initial(&host, &owner) && client.Start();
    }
    ~LivenessRig() {
        // Pausing comes before the tear-down, the same order in which a session stops its clients.
        client.Pause();
        client.Uninitial();
    }
};

}  // namespace

TEST(ExchangeTimeouts, HeldPollsGetHoldPlusGraceWithoutARetryAndShortRequestsTheirOwn) {
    KYLEXCHANGETIMEOUTS t;
    EXPECT_EQ(t.HeldPollTimeoutMs(), 15000u);
    // The grace is added to a hold of 10000 ms: the default grace of 5000 gives the 15000 above,
    // and 2000 gives the 12000 expected for held polls below.
    t.HoldGraceMs = 2000;
    t.RequestTimeoutMs = 7000;
    struct Case {
        int32_t action;
        unsigned timeoutMs;
        bool retry;
    };
    // The status and log polls are the held ones: they take hold plus grace and are not repeated
    // after a time-out. The others take RequestTimeoutMs and allow a retry.
    for (const Case& c :
         {Case{KYLWEBACT_ID_GETUPDATEDDEVSTATUS, 12000, false}, Case{KYLWEBACT_ID_GETLOGS, 12000, false},
          Case{KYLWEBACT_ID_LOGIN, 7000, true}, Case{KYLWEBACT_ID_WEBCLIENTLOGIN, 7000, true},
          Case{KYLWEBACT_ID_GETALLDEVICES, 7000, true}, Case{KYLWEBACT_ID_DOOROPERATION, 7000, true},
          Case{KYLWEBACT_ID_GETUSRPHOTO, 7000, true}, Case{KYLWEBACT_ID_GETIMG, 7000, true}}) {
        const WEBREQUESTLIMITS l = CKylMgrWebClient::ExchangeLimits(c.action, t);
        EXPECT_EQ(l.receiveTimeoutMs, c.timeoutMs) << KylWebActionName(c.action);
        EXPECT_EQ(l.retryTimeout, c.retry) << KylWebActionName(c.action);
    }
}

TEST(ExchangeTimeouts, SettingsFileOverridesOnlyWholeNumbersInRange) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kyl-timeouts-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/KylMgrAssistant.ini";
    struct Case {
        const char* text;  // nullptr: no file
        uint32_t grace;
        uint32_t request;
    };
    // Section and key names match in any case, and 0 is a valid grace. Text with a unit, negative
    // numbers and values just past a limit, such as 999 or 120001 for the request, leave that
    // setting at its default of 5000 or 10000.
    for (const Case& c : {Case{nullptr, 5000, 10000},
                          Case{"[Connection]\nHoldGraceMs=3000\nRequestTimeoutMs=20000\n", 3000, 20000},
                          Case{"[connection]\nholdgracems=0\n", 0, 10000},
                          Case{"[Connection]\nHoldGraceMs=5s\nRequestTimeoutMs=abc\n", 5000, 10000},
                          Case{"[Connection]\nHoldGraceMs=-1\nRequestTimeoutMs=999\n", 5000, 10000},
                          Case{"[Connection]\nHoldGraceMs=60001\nRequestTimeoutMs=120001\n", 5000, 10000},
                          Case{"[HostList]\nKey=00\n", 5000, 10000}}) {
        std::remove(path.c_str());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the file is loaded.
        if (c.text) std::ofstream(path) << c.text;
        const KYLEXCHANGETIMEOUTS t = ExchangeTimeouts_Load(path);
        EXPECT_EQ(t.HoldGraceMs, c.grace) << (c.text ? c.text : "(no file)");
        EXPECT_EQ(t.RequestTimeoutMs, c.request) << (c.text ? c.text : "(no file)");
    }
    std::filesystem::remove_all(tmpl);
}

TEST(DevStatusLiveness, HeldPollTimeOutReportsNotAnsweringBeforeAnyRetryThenLogsInAgain) {
    LivenessRig rig;
    // Scripted before the start, so the first status poll is the one that gets no answer.
    rig.service.Script(kStatus, {ScriptedReply::Hold()});
    ASSERT_TRUE(rig.Start(400));
    const int up = rig.owner.WaitState(KYLCONNSTATE::loggedIn, 5000);
    ASSERT_GE(up, 0);
    const int silent = rig.owner.WaitState(KYLCONNSTATE::notAnswering, 5000);
    ASSERT_GE(silent, 0);
    const auto reports = rig.owner.Reports();
    const ConnRecorder::Report& r = reports[static_cast<size_t>(silent)];
    EXPECT_EQ(r.statusPolls, 1u) << "the held poll is not sent a second time before the report";
    EXPECT_EQ(r.logins, 1u) << "reported before the new log-in";
    EXPECT_EQ(r.status.code, CWebClient::kResultTimeout);
    // The log-in and the device list were answered before the poll went silent, so a time of last
    // contact must exist.
    EXPECT_GT(r.status.lastGoodMs, 0) << "the time of the last answer";
    EXPECT_LE(r.status.lastGoodMs, r.status.sinceMs);
    // Silence must not be reported as a failed connection on the way, so every state between the
    // two reports is checked.
    for (int i = up + 1; i < silent; ++i)
        EXPECT_NE(reports[static_cast<size_t>(i)].status.state, KYLCONNSTATE::connectionFailed);

    // The server answers again: the next log-in brings the host back.
    rig.service.Script(kStatus, {JsonReply(R"({"success":1,"dirty":0})")});
    // The search starts at the notAnswering report. From index 0 it would find the first log-in
    // again and prove nothing.
    EXPECT_GE(rig.owner.WaitState(KYLCONNSTATE::loggedIn, 5000, static_cast<size_t>(silent)), 0);
}

TEST(DevStatusLiveness, ShortRequestTimeOutReportsNotAnsweringAndKeepsItsOneRetry) {
    struct Case {
        const char* name;
        std::string action;
        std::vector<ScriptedReply> replies;  // the last one repeats
        bool answeredByRetry;
    };
    // The held log-in repeats for as long as the case runs, so its retry fails too. The device
    // list is held once and then answered, so its retry succeeds.
    const std::vector<Case> cases = {
        {"silent log-in", kLogin, {ScriptedReply::Hold()}, false},
        {"device list answered by the retry",
         "GET_ALL_DEVICES",
         {ScriptedReply::Hold(), JsonReply(kSmallDeviceList)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LivenessRig rig;
        rig.service.Script(c.action, c.replies);
        ASSERT_TRUE(rig.Start(300));
        const int silent = rig.owner.WaitState(KYLCONNSTATE::notAnswering, 5000);
        ASSERT_GE(silent, 0);
        EXPECT_EQ(rig.owner.Reports()[static_cast<size_t>(silent)].status.code, CWebClient::kResultTimeout);
        ASSERT_TRUE(rig.service.WaitForCount(c.action, 2, 5000)) << "the request is sent once more";
        if (c.answeredByRetry) {
            // Back without a new log-in: the session never broke.
            const int back = rig.owner.WaitState(KYLCONNSTATE::loggedIn, 5000, static_cast<size_t>(silent));
            ASSERT_GE(back, 0);
            // Still one log-in at the moment of the second loggedIn report, so the state came back
            // within the same session.
            EXPECT_EQ(rig.owner.Reports()[static_cast<size_t>(back)].logins, 1u);
            EXPECT_TRUE(rig.owner.WaitForListCount(1, 5000));
        } else {
            EXPECT_EQ(rig.owner.Reports()[static_cast<size_t>(silent)].status.lastGoodMs, 0)
                << "never answered";
            // WaitState gives -1 when the time runs out, which is the wanted result here: no
            // log-in can succeed while the service holds them all.
            EXPECT_LT(rig.owner.WaitState(KYLCONNSTATE::loggedIn, 300), 0);
        }
    }
}
