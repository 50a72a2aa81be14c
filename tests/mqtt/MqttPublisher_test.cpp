/*
 * Runs CMqttPublisher end to end against a private Mosquitto and judges it by what a separate
 * subscriber receives. The fixture starts the broker with one account for the publisher and one
 * for the reader; a test subscribes, starts a publisher on an outbox file, publishes transitions
 * and waits for Status().pending to reach 0. Pending 0 only says that the outbox is empty, so the
 * arrival of messages is waited for separately. Outages are made by stopping the broker with a
 * signal and starting it again on the same port. Repeats are recognised by the seq in the payload.
 */
#include "mqtt/MqttPublisher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/MqttTestAlarms.h"
#include "tests/support/CaptureStderr.h"
#include "tests/support/TestFiles.h"

// The password test reads the debug lines, which the test environment turns off.
[[maybe_unused]] static const bool g_debugLines = (setenv("KYLMA_DEBUG", "1", 1), true);

namespace {

using kylmqtt::CMqttPublisher;
using kylmqtt::TransitionKind;
using kyltest::RECEIVED;

const char kAccount[] = "desk1";
// Distinctive enough that finding it in a log or file can only mean that it leaked.
const char kPassword[] = "Pw-7f3a9c-never-shown";
// '+' matches exactly one topic level, here the alarm id, so the state and escalation topics stay
// out of this subscription.
const char kEvents[] = "kylmgr/Desk1/alarm/+/event";

class MqttPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is, then
        // with no broker and an empty m_dir.
        if (!kyltest::CMosquittoBroker::Available()) GTEST_SKIP() << "no " << kyltest::CMosquittoBroker::kExe;
        char tmpl[] = "/tmp/kylmqtt-pub-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // The broker needs an empty folder of its own; outboxes and certificates go beside it in
        // m_dir.
        ASSERT_EQ(::mkdir((m_dir + "/broker").c_str(), 0700), 0);
        m_broker = std::make_unique<kyltest::CMosquittoBroker>(m_dir + "/broker");
        ASSERT_TRUE(m_broker->AddAccount(kAccount, kPassword));
        ASSERT_TRUE(m_broker->AddAccount("reader", "reader-pw"));
        std::string error;
        ASSERT_TRUE(m_broker->Start(error)) << error;
        m_outbox = m_dir + "/MqttOutbox-Desk1.db";
    }
    void TearDown() override {
        // Ends the broker process before the folder it writes to is removed.
        m_broker.reset();
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    // By default the session is kept (clean is false), so the broker stores messages for this id
    // while the subscriber is cut off. EXPECT is used because ASSERT cannot be used in a function
    // that returns a value.
    std::unique_ptr<kyltest::CTestSubscriber> Subscribe(const std::string& filter, const std::string& id,
                                                        bool clean = false) {
        auto s =
            std::make_unique<kyltest::CTestSubscriber>(m_broker->Port(), id, clean, "reader", "reader-pw");
        std::string error;
        EXPECT_TRUE(s->Start(filter, error)) << error;
        return s;
    }
    static bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // pred is tested before the clock, so it runs at least once and a condition that already
        // holds costs no sleep.
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string m_dir, m_outbox;
    std::unique_ptr<kyltest::CMosquittoBroker> m_broker;
};

// The order in which every alarm goes through its life; ExpectEachAlarmInOrder checks for this
// same order.
const TransitionKind kWaves[] = {TransitionKind::raised, TransitionKind::acknowledged,
                                 TransitionKind::returnedToNormal};

// The alarms of one wave in a scrambled order, so alarms interleave on the wire.
std::vector<int> Scrambled(int n, int wave) {
    // 7919 is prime, so for any n it does not divide, k * 7919 % n hits each number from 0 to n-1
    // once. For n = 1000, wave 0 starts 0, 919, 838 and wave 1 starts 729, 648. An n divisible by
    // 7919 would give the same number every time.
    std::vector<int> order;
    for (int k = 0; k < n; ++k) order.push_back((k * 7919 + wave * 104729) % n);
    return order;
}

// PerAlarm groups the messages by alarm id, drops those whose seq came before and reports their
// number in repeats. The ASSERT on the size protects the three index accesses; when it fails it
// leaves this function only, not the calling test.
void ExpectEachAlarmInOrder(const std::vector<RECEIVED>& messages, int alarms, size_t& repeats) {
    const auto perAlarm = kyltest::PerAlarm(messages, repeats);
    ASSERT_EQ(perAlarm.size(), static_cast<size_t>(alarms));
    for (const auto& [id, events] : perAlarm) {
        ASSERT_EQ(events.size(), 3u) << id;
        EXPECT_EQ(events[0].transition, "raised") << id;
        EXPECT_EQ(events[1].transition, "acknowledged") << id;
        EXPECT_EQ(events[2].transition, "returnedToNormal") << id;
    }
}

TEST_F(MqttPublisherTest, ThousandAlarmsArriveOnceAndInOrder) {
    // Subscribed before the publisher starts: events are not looked up later, so a late subscriber
    // would miss the first ones.
    auto events = Subscribe(kEvents, "kyltest-events");
    CMqttPublisher pub(kyltest::TestSettings(m_broker->Port(), kAccount, kPassword), m_outbox);
    std::string error;
    ASSERT_TRUE(pub.Start(error)) << error;
    int wave = 0;
    for (TransitionKind kind : kWaves) {
        std::vector<kylmqtt::ALARMTRANSITION> batch;
        // An alarm's number decides how it is handed over, so it goes the same way in all three
        // waves. The 500 odd ones go singly, the 500 even ones in 20 batches of 25.
        for (int i : Scrambled(1000, wave)) {
            // Half one at a time, half in batches: both ways of handing them over.
            if (i % 2)
                pub.Publish(kyltest::TestAlarm(i, kind));
            else
                batch.push_back(kyltest::TestAlarm(i, kind));
            if (batch.size() == 25) {
                pub.Publish(batch);
                batch.clear();
            }
        }
        // Hands over what is left before the next wave begins, or an alarm could be acknowledged
        // before it was raised. With 1000 alarms the batches come out even, so this passes an
        // empty vector, which Publish has to accept.
        pub.Publish(batch);
        ++wave;
    }
    ASSERT_TRUE(events->WaitFor([](const auto& m) { return m.size() >= 3000; }, 60000)) << events->Count();
    ASSERT_TRUE(WaitUntil([&] { return pub.Status().pending == 0; }, 10000)) << pub.Status().pending;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a repeat would come now
    const auto messages = events->Messages();
    // The total and the number of distinct seqs are both needed: 2999 transitions and one repeat
    // would also make 3000 messages.
    EXPECT_EQ(messages.size(), 3000u);
    EXPECT_EQ(kyltest::DistinctSeqs(messages).size(), 3000u);
    size_t repeats = 0;
    ExpectEachAlarmInOrder(messages, 1000, repeats);
    EXPECT_EQ(repeats, 0u);
    const auto status = pub.Status();
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.sent, 3000);
    EXPECT_EQ(status.lastError, "");
}

TEST_F(MqttPublisherTest, RetainedStateShowsExactlyTheActiveAlarms) {
    auto escalations = Subscribe("kylmgr/Desk1/escalation/#", "kyltest-escalations");
    CMqttPublisher pub(kyltest::TestSettings(m_broker->Port(), kAccount, kPassword), m_outbox);
    std::string error;
    ASSERT_TRUE(pub.Start(error)) << error;
    for (int i = 0; i < 20; ++i) pub.Publish(kyltest::TestAlarm(i, TransitionKind::raised));
    for (int i = 0; i < 10; ++i) pub.Publish(kyltest::TestAlarm(i, TransitionKind::acknowledged));
    // 5 to 9 return after being acknowledged and 10 to 14 without; neither group may leave a
    // retained state behind.
    for (int i = 5; i < 15; ++i) pub.Publish(kyltest::TestAlarm(i, TransitionKind::returnedToNormal));
    auto shelved = kyltest::TestAlarm(17, TransitionKind::shelved);
    shelved.shelved = true;
    shelved.user = "alice";
    shelved.reason = "sensor fault";
    pub.Publish(shelved);
    auto escalated = kyltest::TestAlarm(18, TransitionKind::escalated);
    escalated.escalationStep = 1;
    pub.Publish(escalated);
    // The late subscriber must not start earlier, or it could see states that later transitions
    // still change.
    ASSERT_TRUE(WaitUntil([&] { return pub.Status().pending == 0; }, 10000)) << pub.Status().pending;

    // A subscriber that comes later sees only what is active: 0-4 acknowledged, 15-19 not.
    auto state = Subscribe("kylmgr/Desk1/alarm/+/state", "kyltest-late", true);
    ASSERT_TRUE(state->WaitFor([](const auto& m) { return m.size() >= 10; }, 5000)) << state->Count();
    // Time for an eleventh message, such as the state of an alarm that has returned to normal, to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::map<std::string, kyltest::EVENT> seen;
    for (const RECEIVED& m : state->Messages()) {
        // A broker sets the retain flag on what it sends because of a new subscription and clears
        // it on live messages, so this proves that the states were stored.
        EXPECT_TRUE(m.retained) << m.topic;
        const auto e = kyltest::ParseEvent(m.payload);
        EXPECT_EQ(m.topic, "kylmgr/Desk1/alarm/" + e.id + "/state");
        // Keyed by id, so the ten entries below are ten different alarms and not ten messages
        // about fewer.
        seen[e.id] = e;
    }
    ASSERT_EQ(seen.size(), 10u);
    for (int i : {0, 1, 2, 3, 4, 15, 16, 17, 18, 19}) {
        const std::string id = kyltest::TestAlarm(i, TransitionKind::raised).alarmId;
        ASSERT_EQ(seen.count(id), 1u) << i;
        // 17 is shelved. 18 was escalated, which does not change its state: it still counts as
        // unacknowledged and only carries the step.
        const char* expected = i < 5 ? "active-acknowledged" : i == 17 ? "shelved" : "active-unacknowledged";
        EXPECT_EQ(seen[id].state, expected) << i;
    }
    EXPECT_EQ(seen[escalated.alarmId].step, 1);

    ASSERT_TRUE(escalations->WaitFor([](const auto& m) { return !m.empty(); }, 5000));
    const auto esc = escalations->Messages();
    // Of the 42 transitions published, just the escalated one may appear under the escalation
    // topic.
    ASSERT_EQ(esc.size(), 1u);
    EXPECT_EQ(esc[0].topic, "kylmgr/Desk1/escalation/" + escalated.alarmId);
    EXPECT_EQ(kyltest::ParseEvent(esc[0].payload).transition, "escalated");
    EXPECT_EQ(kyltest::ParseEvent(esc[0].payload).step, 1);
}

// The broker goes away mid-run and comes back: what was published meanwhile waits in the outbox
// and goes out in order. SIGTERM lets the broker save what it had accepted: nothing may be lost.
// SIGKILL loses what the broker had acknowledged but not yet saved or delivered (its own
// persistence saves once a second), so there only what came after the kill is guaranteed.
class MqttPublisherOutageTest : public MqttPublisherTest, public ::testing::WithParamInterface<int> {};

TEST_P(MqttPublisherOutageTest, NothingLostNothingTwiceBySeq) {
    const int sig = GetParam();
    auto events = Subscribe(kEvents, "kyltest-outage");
    ASSERT_TRUE(m_broker->WaitSaved(10000));  // the subscriber's session outlives the broker
    CMqttPublisher pub(kyltest::TestSettings(m_broker->Port(), kAccount, kPassword), m_outbox);
    std::string error;
    ASSERT_TRUE(pub.Start(error)) << error;

    for (int i : Scrambled(1000, 0)) pub.Publish(kyltest::TestAlarm(i, TransitionKind::raised));
    // Stops the broker with the first wave under way: at least 300 have arrived, and the rest may
    // be in the outbox, on the wire or in the broker.
    ASSERT_TRUE(events->WaitFor([](const auto& m) { return m.size() >= 300; }, 30000));
    m_broker->Stop(sig);
    // Taken once the broker has ended; it is the yardstick for the repeats at the end.
    const int64_t beforeOutage = pub.Status().sent;
    for (int i : Scrambled(1000, 1)) pub.Publish(kyltest::TestAlarm(i, TransitionKind::acknowledged));
    ASSERT_TRUE(WaitUntil([&] { return !pub.Status().connected; }, 5000));
    EXPECT_GE(pub.Status().pending, 1000);  // the acknowledgements at least wait in the outbox
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // some back-off
    ASSERT_TRUE(m_broker->Start(error)) << error;
    // Published as soon as the broker is back, perhaps before the publisher has reconnected. These
    // must still queue behind the acknowledgements that are waiting.
    for (int i : Scrambled(1000, 2)) pub.Publish(kyltest::TestAlarm(i, TransitionKind::returnedToNormal));

    ASSERT_TRUE(WaitUntil([&] { return pub.Status().pending == 0; }, 60000)) << pub.Status().pending;
    // Everything after the kill (2,000 transitions) arrives; with SIGTERM everything before as well.
    const size_t want = sig == SIGTERM ? 3000 : 2000;
    // The result is ignored on purpose. After SIGKILL some of the 3000 may never come and the wait
    // then runs its full 20 s; the check against want decides.
    events->WaitFor([&](const auto& m) { return kyltest::DistinctSeqs(m).size() >= 3000; }, 20000);
    const auto messages = events->Messages();
    const auto seqs = kyltest::DistinctSeqs(messages);
    EXPECT_GE(seqs.size(), want);
    size_t repeats = 0;
    const auto perAlarm = kyltest::PerAlarm(messages, repeats);
    for (const auto& [id, got] : perAlarm) {
        std::vector<std::string> names;
        for (const auto& e : got) names.push_back(e.transition);
        if (sig == SIGTERM) {
            EXPECT_EQ(names, (std::vector<std::string>{"raised", "acknowledged", "returnedToNormal"})) << id;
        } else {
            // A lost "raised" leaves the rest, still in order.
            ASSERT_GE(names.size(), 2u) << id;
            // Counted from the end because "raised" may be missing: with three names these are
            // places 1 and 2, with two names places 0 and 1.
            EXPECT_EQ(names[names.size() - 2], "acknowledged") << id;
            EXPECT_EQ(names.back(), "returnedToNormal") << id;
        }
    }
    if (sig == SIGTERM) {
        EXPECT_EQ(perAlarm.size(), 1000u);
    }
    // What comes twice is what was on the wire when the broker went: the publisher's window, and
    // what the broker sends the subscriber again from the session it saved (on two busy cores it
    // had not yet read some 50 to 260 of the subscriber's acknowledgements when it stopped). A
    // publisher that resent what the broker had acknowledged would repeat every one of those
    // rows: the bound catches that. A killed broker restarts from its last save (up to a second
    // old) and delivers again what it had sent since: no bound there.
    if (sig == SIGTERM) {
        // If 400 had been acknowledged before the outage, resending them all would give at least
        // 400 repeats and fail.
        EXPECT_LT(static_cast<int64_t>(repeats), beforeOutage);
    }
    std::cout << "signal " << sig << ": " << seqs.size() << " of 3000 transitions arrived, " << repeats
              << " repeat(s) dropped by seq, " << beforeOutage << " acknowledged before the outage\n";
}

// The generator puts Sigterm or Sigkill in the test name in place of a bare index. GoogleTest
// allows only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Signals, MqttPublisherOutageTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return info.param == SIGTERM ? "Sigterm" : "Sigkill"; });

TEST_F(MqttPublisherTest, UnsentEntriesWaitForTheNextStart) {
    const auto settings = kyltest::TestSettings(m_broker->Port(), kAccount, kPassword);
    // The broker is down before the publisher starts, so Start returning true means that the
    // outbox is open and the work has begun, not that there is a connection.
    m_broker->Stop(SIGTERM);
    std::string error;
    {
        CMqttPublisher pub(settings, m_outbox);
        ASSERT_TRUE(pub.Start(error)) << error;
        for (int i = 0; i < 10; ++i) pub.Publish(kyltest::TestAlarm(i, TransitionKind::raised));
        pub.Stop();
        // What comes while the program closes is still kept.
        for (int i = 10; i < 15; ++i) pub.Publish(kyltest::TestAlarm(i, TransitionKind::raised));
        // The 10 from before Stop and the 5 after it: Publish keeps storing once Stop has ended
        // the sending.
        EXPECT_EQ(pub.Status().pending, 15);
    }
    ASSERT_TRUE(m_broker->Start(error)) << error;
    auto events = Subscribe(kEvents, "kyltest-next");
    // Opens the same file as the publisher above, which the inner scope has already destroyed.
    CMqttPublisher pub(settings, m_outbox);
    ASSERT_TRUE(pub.Start(error)) << error;
    EXPECT_EQ(pub.Status().pending, 15);
    ASSERT_TRUE(events->WaitFor([](const auto& m) { return m.size() >= 15; }, 10000));
    int64_t last = 0;
    // Strictly rising seqs show in one pass that the order held across the restart and that
    // nothing came twice.
    for (const RECEIVED& m : events->Messages()) {
        const auto e = kyltest::ParseEvent(m.payload);
        EXPECT_GT(e.seq, last);
        last = e.seq;
    }
}

// A refused log-in says so plainly; and the password shows in no debug line, status, outbox or
// message, through a refusal, a good connection and an outage.
TEST_F(MqttPublisherTest, RefusedPasswordIsClearAndThePasswordShowsNowhere) {
    std::string lastError, badError;
    std::vector<RECEIVED> messages;
    const std::string wrong = "Wrong-Pw-3b9d-never-shown";
    // The whole run happens inside the capture so that the debug lines of both publishers end up
    // in out. The results are copied to variables outside, as the publishers and the subscriber
    // are gone when the lambda returns.
    const std::string out = kyltest::CaptureStderr([&] {
        {
            // Has its own outbox, so the alarm that the refused publisher keeps is not sent by the
            // good one later.
            CMqttPublisher bad(kyltest::TestSettings(m_broker->Port(), kAccount, wrong), m_dir + "/other.db");
            std::string error;
            ASSERT_TRUE(bad.Start(error)) << error;
            bad.Publish(kyltest::TestAlarm(1, TransitionKind::raised));
            ASSERT_TRUE(WaitUntil([&] { return !bad.Status().lastError.empty(); }, 5000));
            const auto st = bad.Status();
            badError = st.lastError;
            EXPECT_FALSE(st.connected);
            EXPECT_EQ(st.pending, 1);  // kept for when the account is right
        }
        auto events = Subscribe(kEvents, "kyltest-pw");
        CMqttPublisher pub(kyltest::TestSettings(m_broker->Port(), kAccount, kPassword), m_outbox);
        std::string error;
        ASSERT_TRUE(pub.Start(error)) << error;
        pub.Publish(kyltest::TestAlarm(1, TransitionKind::raised));
        ASSERT_TRUE(events->WaitFor([](const auto& m) { return !m.empty(); }, 5000));
        m_broker->Stop(SIGKILL);
        pub.Publish(kyltest::TestAlarm(1, TransitionKind::acknowledged));
        // Waits until the outage has produced an error text, so that this text is searched for the
        // password too.
        ASSERT_TRUE(WaitUntil([&] { return !pub.Status().lastError.empty(); }, 5000));
        lastError = pub.Status().lastError;
        messages = events->Messages();
    });
    EXPECT_NE(badError.find("refused"), std::string::npos) << badError;
    EXPECT_NE(badError.find("not authorised"), std::string::npos) << badError;
    EXPECT_NE(badError.find(kAccount), std::string::npos) << badError;
    // Without this check, empty output would pass the password search and prove nothing.
    EXPECT_NE(out.find("refused"), std::string::npos) << out;  // the debug lines were on
    // SQLite's write-ahead log can hold rows that are not yet in the main file, so both are read
    // for each outbox.
    std::vector<std::string> places = {out,
                                       badError,
                                       lastError,
                                       kyltest::ReadFile(m_outbox),
                                       kyltest::ReadFile(m_outbox + "-wal"),
                                       kyltest::ReadFile(m_dir + "/other.db"),
                                       kyltest::ReadFile(m_dir + "/other.db-wal"),
                                       m_broker->Log()};
    for (const RECEIVED& m : messages) places.push_back(m.topic + m.payload);
    for (const std::string& text : places) {
        EXPECT_EQ(text.find(kPassword), std::string::npos);
        EXPECT_EQ(text.find(wrong), std::string::npos);
    }
}

// Tls=1 trusts the CA folder and checks that the certificate is for the host name it dialled.
TEST_F(MqttPublisherTest, TlsVerifiesTheBrokersCertificateAndName) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/openssl to make certificates";
    const std::string pki = m_dir + "/pki";
    // Makes a CA and a server certificate signed by it that names only localhost. "openssl rehash"
    // adds the hash-named links by which OpenSSL finds a CA in a folder; without them the trusted
    // case would fail. chmod lets a broker that runs under another user read the key. set -e turns
    // any failing step into a failed script.
    const std::string script =
        "set -e; mkdir -p '" + pki + "/cas'; cd '" + pki +
        "';"
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=KylTestCA;"
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost;"
        "printf 'subjectAltName=DNS:localhost\\n' > ext;"
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
        "-extfile ext;"
        "cp ca.crt cas/; openssl rehash cas; chmod 644 server.key";
    // The parentheses make one subshell of it all, so the redirection covers each command and not
    // just the last.
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0);
    m_broker->Stop(SIGTERM);
    // Added while the broker is down, to be in force from the next Start.
    m_broker->AddTlsListener(pki + "/server.crt", pki + "/server.key");
    std::string error;
    ASSERT_TRUE(m_broker->Start(error)) << error;
    // This subscriber uses the plain port, so it sees what came in through TLS without depending
    // on TLS itself.
    auto events = Subscribe(kEvents, "kyltest-tls");

    struct CASE {
        const char* name;
        const char* host;
        bool trustTestCa;
        bool connects;
    } cases[] = {
        {"trusted and named", "localhost", true, true},
        {"certificate not for this name", "127.0.0.1", true, false},
        {"CA not trusted", "localhost", false, false},
    };
    int i = 0;
    for (const CASE& c : cases) {
        auto settings = kyltest::TestSettings(m_broker->TlsPort(), kAccount, kPassword);
        settings.host = c.host;
        settings.tls = true;
        if (c.trustTestCa) settings.caFolder = pki + "/cas";
        // A new outbox for each case, so the pending count starts at 0 and no alarm left over from
        // a failed case is sent by another.
        CMqttPublisher pub(settings, m_dir + "/tls" + std::to_string(i) + ".db");
        ASSERT_TRUE(pub.Start(error)) << error;
        pub.Publish(kyltest::TestAlarm(i, TransitionKind::raised));
        if (c.connects) {
            EXPECT_TRUE(WaitUntil([&] { return pub.Status().pending == 0; }, 10000)) << c.name;
            EXPECT_TRUE(events->WaitFor([](const auto& m) { return !m.empty(); }, 5000)) << c.name;
        } else {
            ASSERT_TRUE(WaitUntil([&] { return !pub.Status().lastError.empty(); }, 10000)) << c.name;
            // The error must speak of TLS; a plain connection failure would also leave the alarm
            // pending but would not prove the check.
            EXPECT_NE(pub.Status().lastError.find("TLS"), std::string::npos)
                << c.name << ": " << pub.Status().lastError;
            EXPECT_FALSE(pub.Status().connected) << c.name;
            EXPECT_EQ(pub.Status().pending, 1) << c.name;
        }
        ++i;
    }
    EXPECT_EQ(events->Count(), 1u);  // only the trusted connection's alarm
}

TEST_F(MqttPublisherTest, StartRefusesAPrefixNoTopicCanHave) {
    // '#' and '+' are wildcards that MQTT forbids in a topic published to, and the byte 0xff
    // cannot occur in UTF-8. An empty prefix is refused as well.
    for (const char* prefix : {"kylmgr/#", "kylmgr/+/x", "kylmgr/\xff", ""}) {
        auto settings = kyltest::TestSettings(m_broker->Port(), kAccount, kPassword);
        settings.topicPrefix = prefix;
        CMqttPublisher pub(settings, m_outbox);
        std::string error;
        EXPECT_FALSE(pub.Start(error)) << prefix;
        EXPECT_NE(error.find("prefix"), std::string::npos) << error;
    }
}

TEST(MqttOutboxPath, InstanceCannotLeaveTheDataFolder) {
    EXPECT_EQ(kylmqtt::OutboxPathFor("/data/", "Desk1"), "/data/MqttOutbox-Desk1.db");
    // Each '/' becomes '_' and the dots stay: "../../etc/x" turns into ".._.._etc_x", which
    // without a slash is just part of a file name.
    EXPECT_EQ(kylmqtt::OutboxPathFor("/data/", "../../etc/x"), "/data/MqttOutbox-.._.._etc_x.db");
}

TEST_F(MqttPublisherTest, DisabledPublisherDoesNothing) {
    // Default settings leave the publisher disabled. Start still reports success, so a caller
    // needs no special case, and Publish drops the alarm.
    kylmqtt::MQTTSETTINGS off;
    CMqttPublisher pub(off, m_outbox);
    std::string error;
    EXPECT_TRUE(pub.Start(error));
    pub.Publish(kyltest::TestAlarm(1, TransitionKind::raised));
    EXPECT_EQ(pub.Status().pending, 0);
    pub.Stop();
    // Not even an empty outbox may be created while the publisher is disabled.
    EXPECT_FALSE(kyltest::Exists(m_outbox));
}

}  // namespace
