/*
 * Checks CMqttOutbox, the file-backed queue of alarm transitions, on a real file in a fresh
 * temporary folder for each test. Rows go in through Append, come back in seq order through
 * ReadAfter and leave through Delete, with Count as the cross-check. The tests pin what a sender
 * relies on: seq rises and is not reused, the client id survives reopening, and a damaged file is
 * moved aside. Open has to succeed before the other calls are made.
 */
#include "mqtt/MqttOutbox.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/DebugLog.h"
#include "tests/support/CaptureStderr.h"
#include "tests/support/TestFiles.h"

namespace {

using kylmqtt::ALARMTRANSITION;
using kylmqtt::CMqttOutbox;
using kylmqtt::TransitionKind;

class MqttOutboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/kylmqtt-outbox-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_path = m_dir + "/MqttOutbox-Desk1.db";
    }
    // Each test's outbox is a local that has already been destroyed here, so its file is closed
    // before the folder goes.
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    static ALARMTRANSITION T(const std::string& id, TransitionKind kind, bool active) {
        ALARMTRANSITION t;
        t.alarmId = id;
        t.kind = kind;
        t.active = active;
        return t;
    }
    // jsoncpp throws on malformed text and reads a missing "seq" as 0.
    static int64_t SeqIn(const std::string& payload) {
        Json::Value v;
        std::istringstream(payload) >> v;
        return v["seq"].asInt64();
    }
    std::string m_dir, m_path;
};

TEST_F(MqttOutboxTest, RowsComeBackInSeqOrderWithWhatToSend) {
    CMqttOutbox box(m_path);
    std::string error;
    ASSERT_TRUE(box.Open(error)) << error;
    ASSERT_TRUE(box.Append({T("a", TransitionKind::raised, true), T("b/+#", TransitionKind::escalated, true),
                            T("a", TransitionKind::returnedToNormal, false)},
                           error))
        << error;
    const auto rows = box.ReadAfter(0, 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_LT(rows[0].seq, rows[1].seq);
    EXPECT_LT(rows[1].seq, rows[2].seq);
    for (const auto& r : rows) EXPECT_EQ(SeqIn(r.payload), r.seq);  // the payload carries its own seq
    // Each of the three characters '/', '+' and '#' becomes one underscore.
    EXPECT_EQ(rows[1].alarmId, "b___");                             // never a topic of another alarm
    EXPECT_TRUE(rows[0].active);
    EXPECT_FALSE(rows[2].active);
    EXPECT_TRUE(rows[1].escalation);
    EXPECT_FALSE(rows[0].escalation);
    // ReadAfter leaves out the seq it is given: after the first row with a limit of 1 comes the
    // second row.
    EXPECT_EQ(box.ReadAfter(rows[0].seq, 1)[0].seq, rows[1].seq);

    // Deleting the first and third rows shows that Delete takes exactly the listed seqs and not
    // everything up to the highest.
    ASSERT_TRUE(box.Delete(std::vector<int64_t>{rows[0].seq, rows[2].seq}));
    EXPECT_EQ(box.Count(), 1);
    struct stat st {};
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Consumers drop repeats by seq: a seq must never be given out twice, even once every row is
// gone and the file reopened.
TEST_F(MqttOutboxTest, SeqKeepsRisingAcrossEmptyingAndReopening) {
    std::string error, clientId;
    int64_t last = 0;
    {
        CMqttOutbox box(m_path);
        ASSERT_TRUE(box.Open(error)) << error;
        clientId = box.ClientId();
        ASSERT_TRUE(box.Append(
            {T("a", TransitionKind::raised, true), T("a", TransitionKind::acknowledged, true)}, error));
        const auto rows = box.ReadAfter(0, 10);
        last = rows.back().seq;
        // With the table empty, the highest seq can no longer be read from a row. If the two rows
        // had 1 and 2, the next one after reopening must still be 3 or more.
        ASSERT_TRUE(box.Delete(std::vector<int64_t>{rows[0].seq, rows[1].seq}));
        EXPECT_EQ(box.Count(), 0);
    }
    CMqttOutbox box(m_path);
    ASSERT_TRUE(box.Open(error)) << error;
    EXPECT_EQ(box.ClientId(), clientId);  // the broker keeps one session per outbox
    // MQTT 3.1.1 obliges a broker to accept client ids of up to 23 bytes; longer ones are left to
    // its discretion.
    EXPECT_LE(clientId.size(), 23u);
    ASSERT_TRUE(box.Append({T("a", TransitionKind::returnedToNormal, false)}, error));
    EXPECT_GT(box.ReadAfter(0, 1)[0].seq, last);
}

TEST_F(MqttOutboxTest, DamagedFileIsSetAsideAndANewOneStarted) {
    std::ofstream(m_path) << std::string(8192, 'x');  // not a database at all
    CMqttOutbox box(m_path);
    std::string error;
    // A failed ASSERT leaves only the lambda, so the check of SetAside below runs either way.
    const std::string err = kyltest::CaptureStderr([&] { ASSERT_TRUE(box.Open(error)) << error; });
    ASSERT_FALSE(box.SetAside().empty());
    EXPECT_EQ(kyltest::ReadFile(box.SetAside()), std::string(8192, 'x'));  // kept, never deleted
    ASSERT_TRUE(box.Append({T("a", TransitionKind::raised, true)}, error)) << error;
    EXPECT_EQ(box.Count(), 1);
    if (kyl::DebugLinesEnabled()) {
        EXPECT_NE(err.find(box.SetAside()), std::string::npos) << err;
    }
}

// Four threads share one outbox and append 100 rows each. Their Append results are not looked at:
// a failed append shows as a count below 400, and a seq given out twice breaks the strict order at
// the end.
TEST_F(MqttOutboxTest, AppendsFromManyThreadsKeepEveryRow) {
    CMqttOutbox box(m_path);
    std::string error;
    ASSERT_TRUE(box.Open(error)) << error;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&box, i] {
            std::string e;
            for (int k = 0; k < 100; ++k)
                box.Append({T("a" + std::to_string(i), TransitionKind::raised, true)}, e);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(box.Count(), 400);
    const auto rows = box.ReadAfter(0, 1000);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].seq, rows[i].seq);
}

}  // namespace
