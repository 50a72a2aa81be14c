// Each fault switch, and the control port that switches them from another process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "tests/kylweb-sim/SimFixture.h"
#include "tools/kylweb-sim/Scenario.h"

namespace kylsim::test {
namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so setting the system time during a test does not distort the measured
// span.
double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A plain TCP client, so the test sees exactly the bytes the server wrote and when the
// connection ends, with no HTTP library in between to retry or time out on its own.
class RawConnection {
public:
    // Connects to the loopback address only. A failed connect is kept for Connected() instead of
    // being reported here, so the test decides what it means.
    explicit RawConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawConnection() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return m_connected; }
    bool Get(const std::string& target) {
        // HTTP/1.1 without a Connection header asks for a persistent connection, so an end of the
        // connection is the server's doing. MSG_NOSIGNAL turns a send to a closed peer into an
        // error return; otherwise SIGPIPE could end the whole test process.
        std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        return ::send(m_fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
    }
    // Appends what arrives until nothing has come for quietMs, the peer ends the
    // connection, or limitMs pass; true when the connection ended (closed or reset).
    bool Read(int quietMs, int limitMs = 20000) {
        // The quiet period starts again after each chunk, and the overall limit is checked only
        // between chunks, so a call can overrun it by up to quietMs. False covers both silence and
        // the limit: in either case the connection was still open.
        auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Clock::now() < deadline)
            if (int got = ReadOnce(quietMs); got <= 0) return got < 0;
        return false;
    }
    // Reads until the headers and at least bodyBytes of the body are in, however slowly the
    // server sends them (up to 20 s); true when they are.
    bool ReadBody(size_t bodyBytes) {
        // Waits in steps of 100 ms and carries on through pauses. The result is judged after the
        // loop, so a body that arrived in full counts even if the connection then ended. More than
        // bodyBytes may be read, because a chunk is taken whole.
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && (ContentLength() < 0 || Body().size() < bodyBytes))
            if (ReadOnce(100) < 0) break;
        return ContentLength() >= 0 && Body().size() >= bodyBytes;
    }
    const std::string& Bytes() const { return m_bytes; }
    // The announced Content-Length and the body bytes seen so far; -1 before the headers.
    long ContentLength() const {
        // The value is trusted only once the blank line has arrived; before that the digits could
        // be cut, with 1234 read as 12. The offset 16 is the length of "Content-Length: ", and
        // atol stops at the carriage return.
        size_t at = m_bytes.find("Content-Length: ");
        return at == std::string::npos || HeaderEnd() == std::string::npos
                   ? -1
                   : std::atol(m_bytes.c_str() + at + 16);
    }
    std::string Body() const {
        // Skips the four bytes of the blank line. All later bytes count as body, so the class
        // suits one request per connection.
        size_t end = HeaderEnd();
        return end == std::string::npos ? std::string() : m_bytes.substr(end + 4);
    }

private:
    // 1: bytes came; 0: none within waitMs; -1: the connection ended.
    int ReadOnce(int waitMs) {
        // poll also wakes when the peer closes or resets, even though only POLLIN is requested;
        // recv then returns 0 or an error, and both are reported as -1.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) == 0) return 0;
        char buf[65536];
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) return -1;
        m_bytes.append(buf, static_cast<size_t>(n));
        return 1;
    }
    size_t HeaderEnd() const { return m_bytes.find("\r\n\r\n"); }
    int m_fd;
    bool m_connected = false;
    // Grows over all reads and is never cleared, so the checks on it cover the connection from its
    // first byte.
    std::string m_bytes;
};

// Two servers let a test put a fault on one and use the other for comparison. The base scenario is
// built first and then adjusted. A control port setting of 0 still yields a real port, which tests
// read back with ControlPort().
class FaultTest : public SimFixture {
protected:
    Scenario MakeScenario() override {
        Scenario sc = SimFixture::MakeScenario();
        sc.servers = 2;
        sc.controlPort = 0;
        return sc;
    }
    // Returns the unparsed result from a fresh client to server 0. A false result means that the
    // transfer itself failed, which differs from a reply with an error status such as 500.
    httplib::Result Raw(const std::string& query) {
        auto c = NewClient(0);
        return c->Get(("/KylWeb/WebService.srf?" + query).c_str());
    }
};

TEST_F(FaultTest, RefuseLoginAndHttpStatus) {
    FaultSettings f;
    f.refuseLogin = true;
    m_sim->SetFaults(0, f);
    Json::Value v = Call("action=LOGIN&username=admin&password=secret");
    // A refused login is still an ordinary JSON reply; the refusal is in its fields, not in the
    // HTTP status.
    EXPECT_EQ(v["success"].asInt(), 0);
    EXPECT_EQ(v["errcode"].asInt(), -1);

    for (int status : {404, 500}) {
        // SetFaults replaces the whole set of switches, so starting from a fresh value turns
        // refuseLogin off before the status is tested.
        f = FaultSettings{};
        f.httpStatus = status;
        m_sim->SetFaults(0, f);
        auto res = Raw("action=LOGIN&username=admin&password=secret");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status);
    }
    // The other server is unaffected, and clearing the switch restores this one.
    auto other = NewClient(1);
    EXPECT_EQ(Call("action=LOGIN&username=admin&password=secret", other.get())["success"].asInt(), 1);
    m_sim->SetFaults(0, FaultSettings{});
    EXPECT_EQ(Call("action=LOGIN&username=admin&password=secret")["success"].asInt(), 1);
}

TEST_F(FaultTest, SlowReplies) {
    FaultSettings f;
    f.delayMs = 700;
    m_sim->SetFaults(0, f);
    auto t0 = Clock::now();
    auto res = Raw("action=LOGIN&username=admin&password=secret");
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The lower bound leaves 50 ms of tolerance under the 700 ms delay; the upper one allows for a
    // busy machine.
    EXPECT_GE(s, 0.65);
    EXPECT_LT(s, 5.0);
}

TEST_F(FaultTest, CutBodyResetAndDownFailTheTransfer) {
    // The session has to exist before any fault is on, because these switches would make the login
    // fail as well.
    Register();
    struct Case {
        const char* name;
        FaultSettings f;
    };
    FaultSettings cut, reset, down;
    cut.cutBody = true;
    reset.resetConnection = true;
    down.down = true;
    const Case cases[] = {{"cut", cut}, {"reset", reset}, {"down", down}};
    for (const auto& c : cases) {
        m_sim->SetFaults(0, c.f);
        // The web service and the image download are both tried, so a fault that covered only one
        // of them would be noticed.
        auto res = Raw("action=GET_ALL_DEVICES&" + Session());
        EXPECT_FALSE(res) << c.name << ": the client must see a failed transfer";
        auto img = NewClient(0)->Get(
            ("/KylWeb/bin/GetImage.srf?From=Photo&token=" + m_token + "&Filename=ch_100.jpg").c_str());
        EXPECT_FALSE(img) << c.name;
        // Clearing here starts the next case from a healthy server and leaves it healthy for the
        // checks after the loop.
        m_sim->SetFaults(0, FaultSettings{});
    }
    // Back up on the same port with the same state: the old session still works.
    int port = m_sim->Port(0);
    Json::Value v = Call("action=GET_ALL_DEVICES&" + Session(), NewClient(0).get());
    EXPECT_EQ(v["success"].asInt(), 1);
    EXPECT_EQ(m_sim->Port(0), port);
}

TEST_F(FaultTest, DownEndsHeldPollsAndRefusesConnections) {
    Register();
    auto held = std::async(std::launch::async, [&] {
        auto c = NewClient(0);
        return c->Get(
            ("/KylWeb/WebService.srf?action=GET_UPDATED_DEVICE_STATUS&wait_time=10&" + Session()).c_str());
    });
    // Gives the poll time to reach the server and be held there. It asks for 10 s, so a result
    // within 3 s of the switch shows that the server ended it and the wait did not simply run out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = Clock::now();
    FaultSettings down;
    down.down = true;
    m_sim->SetFaults(0, down);
    EXPECT_FALSE(held.get());
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 3.0);
    httplib::Client c("127.0.0.1", m_sim->Port(0));
    c.set_connection_timeout(1, 0);
    auto res = c.Get("/KylWeb/WebService.srf?action=LOGIN&username=admin&password=secret");
    ASSERT_FALSE(res);
    // The error kind matters: Connection means that no connection was made at all, whereas a
    // server that accepted and then dropped the request would give another error.
    EXPECT_EQ(res.error(), httplib::Error::Connection);
    m_sim->SetFaults(0, FaultSettings{});
    EXPECT_EQ(Call("action=LOGIN&username=admin&password=secret", NewClient(0).get())["success"].asInt(), 1);
}

TEST_F(FaultTest, MalformedJsonAndWrongTypes) {
    Register();
    FaultSettings f;
    f.malformedJson = true;
    m_sim->SetFaults(0, f);
    auto res = Raw("action=GET_ALL_DEVICES&" + Session());
    ASSERT_TRUE(res);
    // The fault sits in the body alone, so a client that looks only at the status would take this
    // for a good reply.
    EXPECT_EQ(res->status, 200);
    bool ok = true;
    ParseJson(res->body, &ok);
    EXPECT_FALSE(ok);

    // Gives the next reply one record with a known text field, log_door. With wrongTypes on, the
    // numeric log_id turns into a string and the text "Gate" into a number.
    m_sim->InjectLog(0, LogCategory::access, R"({"log_door":"Gate"})");
    f = FaultSettings{};
    f.wrongTypes = true;
    m_sim->SetFaults(0, f);
    Json::Value v =
        Call("action=GET_LOGS&max_log=10&wait_time=0&a_logid=0&am_logid=0&e_logid=0&l_logid=0&i_logid=0&" +
             Session());
    EXPECT_EQ(v["success"].asInt(), 1) << "the envelope keeps its types";
    ASSERT_EQ(v["access_log"].size(), 1u);
    EXPECT_TRUE(v["access_log"][0]["log_id"].isString());
    EXPECT_TRUE(v["access_log"][0]["log_door"].isNumeric());
    Json::Value d = Call("action=GET_ALL_DEVICES&" + Session());
    EXPECT_TRUE(d["ctrl"][0]["ctrl_id"].isString());
    EXPECT_TRUE(d["ctrl"][0]["ctrl_status"][0].isNumeric());
}

TEST_F(FaultTest, ControlPortSwitchesFaultsInjectsAndReports) {
    ASSERT_GT(m_sim->ControlPort(), 0);
    httplib::Client ctl("127.0.0.1", m_sim->ControlPort());
    ctl.set_read_timeout(5, 0);
    auto servers = ctl.Get("/servers");
    ASSERT_TRUE(servers);
    Json::Value list = ParseJson(servers->body);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["port"].asInt(), m_sim->Port(1));

    // Unlike SetFaults, a POST changes only the switches it names. After the second POST
    // http_status is back at 0 while delay_ms is still 10; "clear" resets the rest.
    auto r = ctl.Post("/servers/0/faults", R"({"http_status":500,"delay_ms":10})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(m_sim->Faults(0).httpStatus, 500);
    EXPECT_EQ(m_sim->Faults(0).delayMs, 10);
    r = ctl.Post("/servers/0/faults", R"({"http_status":0})", "application/json");
    EXPECT_EQ(m_sim->Faults(0).delayMs, 10) << "unnamed switches stay as they were";
    r = ctl.Post("/servers/0/faults", R"({"clear":true})", "application/json");
    EXPECT_EQ(m_sim->Faults(0).delayMs, 0);
    r = ctl.Post("/servers/0/faults", R"({"silent":true,"stall_body":true,"resend_last":true})",
                 "application/json");
    ASSERT_TRUE(r);
    Json::Value reported = ParseJson(r->body);
    EXPECT_TRUE(reported["silent"].asBool() && reported["stall_body"].asBool() &&
                reported["resend_last"].asBool());
    EXPECT_TRUE(m_sim->Faults(0).silent && m_sim->Faults(0).stallBody && m_sim->Faults(0).resendLast);
    // Reading the switches back must give the same JSON as the reply to the POST that set them.
    EXPECT_EQ(ParseJson(ctl.Get("/servers/0/faults")->body), reported);
    r = ctl.Post("/servers/0/faults", R"({"clear":true,"resend_last":true})", "application/json");
    EXPECT_FALSE(m_sim->Faults(0).silent);
    EXPECT_TRUE(m_sim->Faults(0).resendLast) << "clear first, then the switches named beside it";
    ctl.Post("/servers/0/faults", R"({"clear":true})", "application/json");
    // Covers a number and a string where a boolean belongs, an unknown switch, and a body that is
    // not JSON.
    for (const char* bad : {R"({"down":1})", R"({"nonsense":true})", "not json", R"({"silent":"yes"})"}) {
        r = ctl.Post("/servers/0/faults", bad, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
    }
    // The scenario has two servers, so index 9 names none of them.
    EXPECT_EQ(ctl.Post("/servers/9/dirty", "", "application/json")->status, 404);

    // Registering waits until the faults are cleared, since a silent or stalled server would block
    // it. It also accounts for the one login that the counters show further down.
    Register();
    r = ctl.Post("/servers/0/logs", R"({"category":"lpr","log":{"v_plateno":"KYL-0001"}})",
                 "application/json");
    ASSERT_TRUE(r);
    Json::Value injected = ParseJson(r->body);
    // Identifiers start at 1 within a category, and this is the first lpr record on the server.
    int id = injected["log_id"].asInt();
    EXPECT_EQ(id, 1);
    EXPECT_GT(injected["created_ms"].asInt64(), 0);
    r = ctl.Post("/servers/0/status", R"({"kind":"door","id":1,"sub_id":2,"status":["FORCED_OPEN"]})",
                 "application/json");
    EXPECT_EQ(r->status, 200);
    // No door controller 42 exists, so the change must be answered with 404.
    EXPECT_EQ(
        ctl.Post("/servers/0/status", R"({"kind":"door","id":42,"sub_id":2,"status":[]})", "application/json")
            ->status,
        404);

    // This single poll feeds several later checks: the GET_LOGS count of 1, the one known client,
    // and the served list [1]. A further poll here would change them.
    Json::Value v =
        Call("action=GET_LOGS&max_log=10&wait_time=0&a_logid=0&am_logid=0&e_logid=0&l_logid=0&i_logid=0&" +
             Session());
    EXPECT_EQ(v["lpr_log"][0]["v_plateno"].asString(), "KYL-0001");
    Call("action=DOOR_OPERATION&ctrl_id=1&dr_id=2&operation=CLEAR_FORCED_OPEN&" + Session());

    Json::Value counters = ParseJson(ctl.Get("/servers/0/counters")->body);
    EXPECT_EQ(counters["logins"].asInt(), 1);
    EXPECT_EQ(counters["requests"]["GET_LOGS"].asInt(), 1);
    EXPECT_EQ(counters["last_log_id"]["lpr"].asInt(), 1);
    Json::Value ops = ParseJson(ctl.Get("/servers/0/operations")->body);
    ASSERT_EQ(ops.size(), 1u);
    // Arguments are kept in request order as name and value pairs, so [2][1] is the value of the
    // third one, operation.
    EXPECT_EQ(ops[0]["args"][2][1].asString(), "CLEAR_FORCED_OPEN");
    Json::Value clients = ParseJson(ctl.Get("/servers/0/clients")->body);
    ASSERT_EQ(clients.size(), 1u);
    Json::Value served =
        ParseJson(ctl.Get(("/servers/0/served?category=lpr&client=" + clients[0].asString()).c_str())->body);
    EXPECT_EQ(served["ids"], ParseJson("[1]"));
    Json::Value created = ParseJson(ctl.Get("/servers/0/created?category=lpr")->body);
    // The listed creation time must equal the one returned by the injection, so that another
    // process can measure delays from either.
    EXPECT_EQ(created["created_ms"][0].asInt64(), injected["created_ms"].asInt64());
}

TEST_F(FaultTest, SilentReadsRequestsAndAnswersOnlyOnceCleared) {
    FaultSettings silent;
    silent.silent = true;
    m_sim->SetFaults(0, silent);
    RawConnection c(m_sim->Port(0));
    ASSERT_TRUE(c.Connected());
    ASSERT_TRUE(c.Get("/KylWeb/WebService.srf?action=LOGIN&username=admin&password=secret"));
    // False means that 1.5 s passed without the connection ending; the next check shows that no
    // byte came either.
    EXPECT_FALSE(c.Read(1500)) << "the connection stays open";
    EXPECT_EQ(c.Bytes(), "") << "nothing is written while silent";
    // Cleared, the held request is answered as usual on the same connection.
    m_sim->SetFaults(0, FaultSettings{});
    // Asserted because the next line needs complete headers: without them ContentLength() is -1,
    // which would turn into a huge byte count.
    ASSERT_TRUE(c.ReadBody(1)) << c.Bytes();
    c.ReadBody(static_cast<size_t>(c.ContentLength()));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(c.Bytes().rfind("HTTP/1.1 200", 0), 0u) << c.Bytes();
    EXPECT_EQ(ParseJson(c.Body())["success"].asInt(), 1) << c.Bytes();
}

// The body of a reply is the same bytes with and without the switch; only where the
// sending stops differs.
TEST_F(FaultTest, StallBodySendsHeadersAndHalfTheBodyThenTheRestOnceCleared) {
    Register();
    const std::string targets[] = {
        "/KylWeb/WebService.srf?action=GET_ALL_DEVICES&" + Session(),
        "/KylWeb/bin/GetImage.srf?From=Photo&token=" + m_token + "&Filename=ch_100.jpg",
    };
    FaultSettings stall;
    stall.stallBody = true;
    for (const auto& target : targets) {
        // Fetched before the switch goes on, as the reference for length and content. The switch
        // is cleared at the end of each round, so the next reference is whole too.
        auto whole = m_http->Get(target.c_str());
        ASSERT_TRUE(whole) << target;
        ASSERT_EQ(whole->status, 200) << target;
        m_sim->SetFaults(0, stall);
        RawConnection c(m_sim->Port(0));
        ASSERT_TRUE(c.Get(target));
        // Integer division rounds down: of a 101-byte body, 50 bytes are expected before the
        // stall.
        const size_t half = whole->body.size() / 2;
        ASSERT_TRUE(c.ReadBody(half)) << target;
        // ReadBody stops as soon as it has enough, so this further second of reading is what
        // proves that nothing follows the first half.
        EXPECT_FALSE(c.Read(1000)) << target << ": the connection stays open";
        ASSERT_EQ(c.ContentLength(), static_cast<long>(whole->body.size())) << "the full length is announced";
        EXPECT_EQ(c.Body(), whole->body.substr(0, half)) << target << ": half the body, then nothing";
        m_sim->SetFaults(0, FaultSettings{});
        c.ReadBody(whole->body.size());
        EXPECT_EQ(c.Body(), whole->body) << target << ": the rest follows once cleared";
    }
}

// A held silent request and a stalled reply each keep a connection (and its thread) busy;
// stopping must end them rather than wait for the switch or a time-out.
TEST_F(FaultTest, StopEndsSilentAndStalledConnectionsPromptly) {
    Register();
    FaultSettings f;
    f.silent = true;
    m_sim->SetFaults(0, f);
    RawConnection silent(m_sim->Port(0));
    ASSERT_TRUE(silent.Get("/KylWeb/WebService.srf?action=GET_ALL_DEVICES&" + Session()));
    auto other = NewClient(1);
    // Server 1 needs its own login, and it has to come before the stall is switched on, or this
    // reply would be stalled as well.
    Json::Value login = Call("action=LOGIN&username=admin&password=secret", other.get());
    f = FaultSettings{};
    f.stallBody = true;
    m_sim->SetFaults(1, f);
    RawConnection stalled(m_sim->Port(1));
    ASSERT_TRUE(stalled.Get("/KylWeb/WebService.srf?action=WEBCLIENT_LOGIN&module=monitor&token=" +
                            login["token"].asString()));
    // Waits until part of the body is in, so the server is known to be in the middle of the reply
    // when it is stopped.
    EXPECT_TRUE(stalled.ReadBody(1));
    // Both connections must still be open just before the stop; otherwise their end afterwards
    // would prove nothing.
    EXPECT_FALSE(silent.Read(500));
    EXPECT_FALSE(stalled.Read(500));
    EXPECT_EQ(silent.Bytes(), "");

    auto t0 = Clock::now();
    m_sim->Stop();
    EXPECT_LT(SecondsSince(t0), 10.0);
    EXPECT_TRUE(silent.Read(100, 5000)) << "the silent connection ends with the server";
    EXPECT_TRUE(stalled.Read(100, 5000)) << "the stalled connection ends with the server";
    // Stopping drops the held half and does not send it on the way out: fewer bytes arrived than
    // were announced.
    EXPECT_LT(stalled.Body().size(), static_cast<size_t>(stalled.ContentLength()));
}

TEST_F(FaultTest, ResendLastRepeatsTheClientsLastRecordAndSendsAlarmsTwice) {
    Register();
    // The records now are access 1 to 3, alarm 1 and 2, event 1 and system 1, with no lpr record
    // at all.
    for (int i = 0; i < 3; ++i) m_sim->InjectLog(0, LogCategory::access, "{}");
    for (int i = 0; i < 2; ++i) m_sim->InjectLog(0, LogCategory::alarm, "{}");
    m_sim->InjectLog(0, LogCategory::event, "{}");
    m_sim->InjectLog(0, LogCategory::system, "{}");
    FaultSettings f;
    f.resendLast = true;
    m_sim->SetFaults(0, f);
    // The arguments are the last identifiers that the client claims to have for access, alarm,
    // event and lpr. There is none for system records, which is why the server has to remember
    // those itself.
    auto logs = [&](int a, int am, int e, int l) {
        return Call("action=GET_LOGS&max_log=10&wait_time=0&a_logid=" + std::to_string(a) +
                    "&am_logid=" + std::to_string(am) + "&e_logid=" + std::to_string(e) +
                    "&l_logid=" + std::to_string(l) + "&i_logid=-1&" + Session());
    };
    auto ids = [](const Json::Value& arr) {
        std::vector<int> out;
        for (const auto& e : arr) out.push_back(e["log_id"].asInt());
        return out;
    };
    // Access 2 is repeated before the new 3. Alarm 1 is repeated and 2 is new, and both are sent
    // twice, giving 1, 1, 2, 2.
    Json::Value v = logs(2, 1, 1, 0);
    EXPECT_EQ(ids(v["access_log"]), (std::vector<int>{2, 3}));
    EXPECT_EQ(ids(v["alarm_log"]), (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(ids(v["event_log"]), (std::vector<int>{1})) << "only the repeat: nothing new";
    EXPECT_EQ(ids(v["lpr_log"]), (std::vector<int>{})) << "identifier 0 names no record";
    EXPECT_EQ(ids(v["system_log"]), (std::vector<int>{1})) << "first sight: nothing to repeat";
    EXPECT_EQ(v["alarm_log"][0], v["alarm_log"][1]);

    // The system identifier is the one the server remembers sending; a client ahead of the
    // server gets no repeat. With nothing new anywhere the reply stays empty, so a client
    // is not answered at once forever.
    m_sim->InjectLog(0, LogCategory::system, "{}");
    // System record 2 is the only new one, and it makes the server answer; the repeats of access
    // 3, alarm 2 and system 1 come along with it. The claimed lpr identifier 9 lies beyond
    // anything stored, so it brings nothing.
    v = logs(3, 2, 1, 9);
    EXPECT_EQ(ids(v["system_log"]), (std::vector<int>{1, 2}));
    EXPECT_EQ(ids(v["access_log"]), (std::vector<int>{3}));
    EXPECT_EQ(ids(v["alarm_log"]), (std::vector<int>{2, 2}));
    EXPECT_EQ(ids(v["lpr_log"]), (std::vector<int>{}));
    // The same identifiers that brought repeats a moment ago now bring none, because no category
    // holds a new record.
    v = logs(3, 2, 1, 0);
    EXPECT_EQ(v["has_data"].asInt(), 0);
    EXPECT_FALSE(v.isMember("access_log"));

    // Repeats are on the served record too; cleared, replies hold new records only.
    EXPECT_EQ(m_sim->ServedLogIds(0, m_guid, LogCategory::access), (std::vector<int>{2, 3, 3}));
    // The access list above reads 2, 3, 3: the first reply sent 2 and 3, the second sent 3 again,
    // and the empty reply added nothing.
    m_sim->SetFaults(0, FaultSettings{});
    m_sim->InjectLog(0, LogCategory::access, "{}");
    v = logs(3, 2, 1, 0);
    EXPECT_EQ(ids(v["access_log"]), (std::vector<int>{4}));
    EXPECT_EQ(ids(v["alarm_log"]), (std::vector<int>{}));
}

// Fault switches given by the scenario are on from the start, "down" included: the
// server has its port and listens there once the switch clears.
TEST(FaultScenarioTest, ScenarioSwitchesFaultsOnFromTheStart) {
    // Built without the fixture, because the switches have to be part of the scenario before
    // Start. The rates are zero so that no generated records or status changes interfere. Two
    // per_server entries serve three servers, and the third keeps the defaults.
    Scenario sc;
    std::string error;
    ASSERT_TRUE(
        LoadScenarioJson(R"({"servers": 3, "server": {"log_rates": {"access": 0, "alarm": 0, "event": 0,
                                       "lpr": 0, "system": 0, "iobox": 0}, "status_changes_per_second": 0},
                                     "per_server": [{"faults": {"down": true}},
                                                    {"faults": {"refuse_login": true, "resend_last": true}}]})",
                         sc, error))
        << error;
    CSimulator sim(sc);
    ASSERT_TRUE(sim.Start(&error)) << error;
    EXPECT_TRUE(sim.Faults(0).down);
    EXPECT_TRUE(sim.Faults(1).refuseLogin && sim.Faults(1).resendLast);
    EXPECT_FALSE(sim.Faults(2).refuseLogin);
    // A port number is already known while the server is down, so clients can be set up before it
    // begins to listen.
    ASSERT_GT(sim.Port(0), 0);
    const char* login = "/KylWeb/WebService.srf?action=LOGIN&username=admin&password=admin";
    httplib::Client down("127.0.0.1", sim.Port(0));
    down.set_connection_timeout(2, 0);
    auto res = down.Get(login);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), httplib::Error::Connection);
    httplib::Client refusing("127.0.0.1", sim.Port(1));
    res = refusing.Get(login);
    ASSERT_TRUE(res);
    // Server 1 does reply and refuses in JSON, in contrast to the connection error from server 0.
    EXPECT_EQ(ParseJson(res->body)["errcode"].asInt(), -1);

    int port = sim.Port(0);
    sim.SetFaults(0, FaultSettings{});
    // Clearing the switch must not move the server to another port, or clients set up earlier
    // would lose it.
    EXPECT_EQ(sim.Port(0), port);
    httplib::Client up("127.0.0.1", port);
    up.set_connection_timeout(2, 0);
    res = up.Get(login);
    ASSERT_TRUE(res);
    EXPECT_EQ(ParseJson(res->body)["success"].asInt(), 1);
}

// Switching "down" before the first request (the listen loop may not have begun yet),
// flipping it back and forth, and stopping at once must neither hang nor leave the port
// listening. Repeated, because the window is a thread start-up.
TEST(FaultRaceTest, DownRightAfterStartThenStop) {
    // A hang in Start, SetFaults or Stop would block the test thread itself, so a second thread
    // watches the time. It returns once the promise is fulfilled; after 120 s without that it
    // aborts the process, since a blocked thread cannot report a failure.
    std::promise<void> finished;
    auto done = finished.get_future();
    std::thread watchdog([&done] {
        if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            std::fprintf(stderr, "start, down and stop did not finish in 120 s\n");
            std::abort();
        }
    });
    FaultSettings down;
    down.down = true;
    // The remainders by 2, 3 and 5 vary the control port, the switching sequence and the client
    // check independently. All 30 combinations come up, ten times each in 300 rounds.
    for (int round = 0; round < 300; ++round) {
        Scenario sc;
        sc.seed = 3;
        sc.servers = 2;
        sc.controlPort = round % 2 == 0 ? 0 : -1;  // the control port has the same start-up window
        sc.server.logRates.fill(0);
        sc.server.statusChangesPerSecond = 0;
        CSimulator sim(sc);
        ASSERT_TRUE(sim.Start());
        sim.SetFaults(0, down);
        // Remainder 0 leaves the server down, 1 switches it down, up and down again, and 2 ends
        // with it up. Round 5, for example, has no control port, ends up and is checked by a
        // client; round 10 has one and ends down.
        if (round % 3 == 1) {
            sim.SetFaults(0, FaultSettings{});
            sim.SetFaults(0, down);
        }
        if (round % 3 == 2) sim.SetFaults(0, FaultSettings{});
        if (round % 5 == 0) {
            // A down server refuses connections; one switched back up answers.
            bool isDown = round % 3 != 2;
            httplib::Client c("127.0.0.1", sim.Port(0));
            c.set_connection_timeout(2, 0);
            c.set_read_timeout(5, 0);
            // The credentials do not matter: even a refused login is an HTTP reply, and the check
            // asks only whether one came.
            auto res = c.Get("/KylWeb/WebService.srf?action=LOGIN&username=x&password=y");
            EXPECT_EQ(static_cast<bool>(res), !isDown) << "round " << round;
            if (isDown) {
                EXPECT_EQ(res.error(), httplib::Error::Connection) << "round " << round;
            }
        }
        // In the rounds without a client check this follows the switching at once, which is when
        // the listening thread may still be starting.
        sim.Stop();
    }
    // Releases the watchdog; the join after it makes sure the thread no longer uses the future
    // when both go out of scope.
    finished.set_value();
    watchdog.join();
}

TEST_F(FaultTest, RefuseOperationsRefusesEveryKindAndChangesNothing) {
    Register();
    const std::string session = Session();
    FaultSettings f;
    f.refuseOperations = true;
    m_sim->SetFaults(0, f);
    // One operation for each kind of device: door, lane and IO box. The refusal is a normal reply
    // with errcode 21, not a failed transfer.
    for (const char* op :
         {"action=DOOR_OPERATION&ctrl_id=1&dr_id=1&operation=UNLOCK_DOOR",
          "action=LANE_OPERATION&lpr_id=1&lane_id=1&operation=LANE_RECOG",
          "action=IOBOX_IO_OPERATION&iobox_id=1&io_id=1&io_type=1&operation=TRIGGER_OUTPUT"}) {
        Json::Value v = Call(std::string(op) + "&" + session);
        EXPECT_EQ(v["success"].asInt(), 0) << op;
        EXPECT_EQ(v["errcode"].asInt(), 21) << op;
    }
    // Refused operations are still recorded, but marked as not accepted, so a test can tell a
    // refused request from one that was never sent.
    const auto ops = m_sim->Operations(0);
    ASSERT_EQ(ops.size(), 3u);
    for (const auto& o : ops) EXPECT_FALSE(o.accepted);
    EXPECT_EQ(m_sim->LastLogId(0, LogCategory::lpr), 0) << "a refused recognition makes no plate log";
    // Cleared, the same operation goes through.
    m_sim->SetFaults(0, FaultSettings{});
    // The session taken before the fault is used again, which shows that the refusals did not end
    // it.
    EXPECT_EQ(
        Call("action=DOOR_OPERATION&ctrl_id=1&dr_id=1&operation=UNLOCK_DOOR&" + session)["success"].asInt(),
        1);
}

}  // namespace
}  // namespace kylsim::test
