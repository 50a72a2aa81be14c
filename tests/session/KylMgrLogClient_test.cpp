// The log client against the in-process simulated server: the log stream across faults and
// restarts, image requests before delivery, snapshot opening and playback requests.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Guid.h"
#include "tests/session/LogClientTestSupport.h"

using namespace logtest;

namespace {

// CTest runs test binaries with KYLMA_DEBUG=0; the snapshot and playback tests read the debug
// lines, and the setting is read once.
const bool g_debugOn = [] {
    ::setenv("KYLMA_DEBUG", "1", 1);
    // The initializer of this namespace-scope constant runs before main, so the variable is set
    // before a test body can cause the first debug line. The returned value only gives the lambda
    // something to initialize.
    return true;
}();

// The system category is left out on purpose: CaughtUp demands that the delivered and served
// identifiers match exactly, and a lost reply can break that for system logs.
constexpr kylsim::LogCategory kPolledCategories[] = {kylsim::LogCategory::access, kylsim::LogCategory::alarm,
                                                     kylsim::LogCategory::event, kylsim::LogCategory::lpr,
                                                     kylsim::LogCategory::iobox};

// Flattens the lists in arrival order and keeps duplicates. Callers rely on both: they compare the
// count with that of a set to find repeats, and check the order or the last element.
std::vector<int> DeliveredIds(const std::vector<KYLLOGLIST>& lists, kylsim::LogCategory cat) {
    std::vector<int> ids;
    for (const KYLLOGLIST& l : lists) {
        // A generic lambda, because each category has its own record type; the shared part is the
        // log_id field.
        auto add = [&](const auto& records) {
            for (const auto& r : records) ids.push_back(r.log_id);
        };
        switch (cat) {
            case kylsim::LogCategory::access: add(l.access); break;
            case kylsim::LogCategory::alarm: add(l.alarm); break;
            case kylsim::LogCategory::event: add(l.event); break;
            case kylsim::LogCategory::lpr: add(l.lpr); break;
            case kylsim::LogCategory::system: add(l.system); break;
            case kylsim::LogCategory::iobox: add(l.iobox); break;
        }
    }
    return ids;
}

// Compares what the simulator says it served with what the owner received, over several log-ins in
// one test.
class LogStreamTest : public LogClientSimTest {
protected:
    // Every identifier served to any client GUID this session ever registered.
    std::set<int> ServedIds(kylsim::LogCategory cat) {
        // A set, because one identifier may be served again under a later GUID; the union counts
        // it once.
        std::set<int> ids;
        for (const std::string& guid : m_sim->ClientGuids(0))
            for (int id : m_sim->ServedLogIds(0, guid, cat)) ids.insert(id);
        return ids;
    }
    // True when the owner has received all that was served and nothing newer waits on the server.
    // The lists are copied before the served identifiers are read, so a reply landing in between
    // gives false and the caller simply polls again.
    bool CaughtUp() {
        const auto lists = m_owner.Lists();
        for (auto cat : kPolledCategories) {
            const auto delivered = DeliveredIds(lists, cat);
            if (std::set<int>(delivered.begin(), delivered.end()) != ServedIds(cat)) return false;
            // Equal sets are not enough: with 12 logs created but 11 served and delivered, the
            // sets match while the last delivered identifier is 11, not 12. A category without
            // logs has last identifier 0 and passes with an empty list.
            if (m_sim->LastLogId(0, cat) > 0 &&
                (delivered.empty() || delivered.back() != m_sim->LastLogId(0, cat)))
                return false;
        }
        return true;
    }
    // Runs with the fault switched on until the log client has seen at least one failure.
    void WithFault(const char* name, const std::function<void(kylsim::FaultSettings&)>& fault) {
        SCOPED_TRACE(name);
        // Polling again first: a fault that starts during a log-in hits only the status client.
        EXPECT_TRUE(WaitUntil([&] { return LoggedIn(); }, 8000));
        // Being logged in does not prove that a poll went out, so a rise in the request count is
        // awaited before the fault is set.
        const uint64_t polls = Requests("GET_LOGS");
        EXPECT_TRUE(WaitUntil([&] { return Requests("GET_LOGS") > polls; }, 5000));
        // Read just before the fault goes on, so failures from earlier rounds do not satisfy the
        // wait below.
        const int before = m_log.Errors();
        SetFaults(fault);
        EXPECT_TRUE(WaitUntil([&] { return m_log.Errors() > before; }, 8000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // SetFaults applies the change to a default FaultSettings and sends the whole result, so
        // an empty change clears the previous fault.
        SetFaults([](kylsim::FaultSettings&) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
};

TEST_F(LogStreamTest, EveryServedIdentifierIsDeliveredOnceAcrossFaultsAndRestarts) {
    // All six rates are above zero, because the test later needs more than ten deliveries in each
    // polled category.
    ASSERT_TRUE(m_sim->SetRates(0, {8, 3, 3, 5, 2, 3}, 0));
    StartSession();
    ASSERT_TRUE(m_owner.WaitForCount("logs", 1, 8000));

    WithFault("reset", [](auto& f) { f.resetConnection = true; });
    WithFault("cut body", [](auto& f) { f.cutBody = true; });
    RestartSession();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    WithFault("HTTP 500", [](auto& f) { f.httpStatus = 500; });
    WithFault("malformed JSON", [](auto& f) { f.malformedJson = true; });
    RestartSession();
    WithFault("down and back", [](auto& f) { f.down = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    RestartSession();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));

    // New logs must stop first; otherwise the last identifiers keep moving and CaughtUp may never
    // see a matching state.
    m_sim->PauseEvents(true);
    EXPECT_TRUE(WaitUntil([&] { return CaughtUp(); }, 20000));

    // Several client GUIDs served this stream: one per log-in.
    EXPECT_GE(m_sim->ClientGuids(0).size(), 3u);
    const auto lists = m_owner.Lists();
    for (auto cat : kPolledCategories) {
        SCOPED_TRACE(kylsim::LogCategoryName(cat));
        const auto delivered = DeliveredIds(lists, cat);
        const std::set<int> unique(delivered.begin(), delivered.end());
        // Deliveries 4, 5, 5 would give three entries but a set of two. CaughtUp compares sets and
        // cannot notice such a repeat, so it is checked here.
        EXPECT_EQ(unique.size(), delivered.size()) << "an identifier was delivered twice";
        EXPECT_EQ(unique, ServedIds(cat));
        EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
        // Keeps the checks above from passing on a nearly empty stream.
        EXPECT_GT(delivered.size(), 10u);
    }
    // The server keeps the system position per client GUID (a new log-in starts over, a
    // lost reply is lost), so only "never twice" can hold for it.
    const auto system = DeliveredIds(lists, kylsim::LogCategory::system);
    const std::set<int> systemUnique(system.begin(), system.end());
    EXPECT_EQ(systemUnique.size(), system.size()) << "a system log was delivered twice";
    const std::set<int> systemServed = ServedIds(kylsim::LogCategory::system);
    // std::includes needs both ranges sorted, which iterating a std::set guarantees. Served but
    // undelivered identifiers are allowed here, delivered but unserved ones are not.
    EXPECT_TRUE(
        std::includes(systemServed.begin(), systemServed.end(), systemUnique.begin(), systemUnique.end()));
    EXPECT_FALSE(system.empty());
}

// A poll answered with logs while the session is paused for a restart: the identifiers move
// on when the reply is parsed, so the list must still reach the owner, once.
class HeldPollTest : public LogClientSimTest {
protected:
    // SetUp calls this on the finished object, so the override takes effect. Five seconds instead
    // of one leaves time to pause the clients and inject a log while the same poll is still held.
    int MaxWaitSeconds() const override { return 5; }
};

TEST_F(HeldPollTest, LogsAnsweredDuringARestartPauseAreDeliveredOnce) {
    StartSession();
    ASSERT_TRUE(WaitUntil([&] { return Requests("GET_LOGS") >= 1; }, 8000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the poll is held now

    // The restart steps are written out instead of calling RestartSession, because the log has to
    // be injected between the pause and the new start.
    m_status.Pause();
    m_log.Pause();
    const int id = m_sim->InjectLog(0, kylsim::LogCategory::event, "{\"log_msg\":\"held\"}");
    ASSERT_GT(id, 0);
    const auto served = [&] {
        for (const auto& g : m_sim->ClientGuids(0))
            if (!m_sim->ServedLogIds(0, g, kylsim::LogCategory::event).empty()) return true;
        return false;
    };
    // Waits until the simulator records the log as served; without this the session could restart
    // first and a fresh poll would fetch the log, which would not test the pause.
    ASSERT_TRUE(WaitUntil(served, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_owner.Count("logs"), 0u);  // paused: the delivery thread idles

    m_host.SetConnInfo(m_info);
    ASSERT_TRUE(m_status.Start());
    ASSERT_TRUE(m_log.Start());
    ASSERT_TRUE(m_owner.WaitForCount("logs", 1, 5000));
    // Leaves time for a wrong second delivery to show up. The comparison below with a one-element
    // vector then covers both loss and repetition.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto lists = m_owner.Lists();
    EXPECT_EQ(DeliveredIds(lists, kylsim::LogCategory::event), std::vector<int>{id});
}

// A reply that never arrives has still moved the server's system position for this client
// GUID on; while the status client keeps its log-in, the next poll brings the logs after it.
// The next log-in gets the newest system logs again, the lost one among them behind a newer
// one already delivered: it must be delivered then, once, and the others not again.
TEST_F(HeldPollTest, ASystemLogOfALostReplyIsDeliveredWithTheNextLogIn) {
    // Both faults spoil the reply after the server has recorded the log as served, which the test
    // confirms in each round before going on.
    const struct {
        const char* name;
        std::function<void(kylsim::FaultSettings&)> fault;
    } faults[] = {
        {"reply not JSON", [](auto& f) { f.malformedJson = true; }},
        {"reply cut mid-body", [](auto& f) { f.cutBody = true; }},
    };
    constexpr auto kSystem = kylsim::LogCategory::system;
    const auto systemIds = [&] { return DeliveredIds(m_owner.Lists(), kSystem); };
    const auto delivered = [&](int id) {
        const auto ids = systemIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    StartSession();
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn() && Requests("GET_LOGS") >= 1; }, 8000));
    const int first = m_sim->InjectLog(0, kSystem, "{\"log_msg\":\"first\"}");
    ASSERT_TRUE(WaitUntil([&] { return delivered(first); }, 8000));

    std::vector<int> lost;
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }, 8000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the next poll is held
        // Remembered so the test can later prove that the log-in did not change during the round.
        const std::string guid = m_host.CopyConnInfo().ClientGUID;
        const int errors = m_log.Errors();
        // The fault is set while the poll is held, and the injected log then triggers the answer,
        // so it is this answer that gets spoiled.
        SetFaults(f.fault);
        const int gone = m_sim->InjectLog(0, kSystem, "{\"log_msg\":\"lost\"}");
        ASSERT_TRUE(WaitUntil([&] { return m_log.Errors() > errors; }, 5000));
        SetFaults([](auto&) {});
        const auto served = m_sim->ServedLogIds(0, guid, kSystem);
        ASSERT_NE(std::find(served.begin(), served.end(), gone), served.end());
        // Still the same log-in: the server goes on after the lost log.
        const int after = m_sim->InjectLog(0, kSystem, "{\"log_msg\":\"after\"}");
        ASSERT_TRUE(WaitUntil([&] { return delivered(after); }, 8000));
        // A new log-in here could bring the lost log back early, and the check that it is still
        // undelivered would then mean nothing.
        ASSERT_EQ(m_host.CopyConnInfo().ClientGUID, guid) << "the status client logged in again meanwhile";
        EXPECT_FALSE(delivered(gone));
        lost.push_back(gone);

        RestartSession();  // a new log-in: the newest system logs come again
        EXPECT_TRUE(WaitUntil([&] { return delivered(gone); }, 8000));
    }
    m_sim->PauseEvents(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<int> ids = systemIds();
    // Lost logs arrive behind newer ones, so delivery order is not ascending. If only the injected
    // logs exist, the two rounds deliver 1, 3, 2, 5, 4, which sorts to 1 to 5. A repeat or a gap
    // would break the equality.
    std::sort(ids.begin(), ids.end());
    std::vector<int> created;
    for (int id = 1; id <= m_sim->LastLogId(0, kSystem); ++id) created.push_back(id);
    EXPECT_EQ(ids, created) << "each system log once";
}

TEST_F(LogClientSimTest, ImagesAreRequestedInReplyOrderBeforeTheListIsDelivered) {
    for (int i = 1; i <= 3; ++i) {
        const std::string lpr = "{\"log_snapshot1\":\"s0_lpr_" + std::to_string(i) +
                                "_1.jpg\",\"log_plate_left\":400,\"log_plate_right\":600,"
                                "\"log_plate_top\":450,\"log_plate_bottom\":520,"
                                "\"log_time\":\"20240105103000\"}";
        // InjectLog returns the new identifier. Each category counts from 1 on its own, so the
        // access logs below start at 1 again. All five exist before the session starts, so the
        // first reply can carry them together.
        ASSERT_EQ(m_sim->InjectLog(0, kylsim::LogCategory::lpr, lpr), i);
    }
    for (int i = 1; i <= 2; ++i) {
        const std::string acc =
            "{\"ch_photo\":\"ch_10" + std::to_string(i) + ".jpg\",\"log_time\":\"20240105103000\"}";
        ASSERT_EQ(m_sim->InjectLog(0, kylsim::LogCategory::access, acc), i);
    }
    StartSession();
    ASSERT_TRUE(m_owner.WaitForCount("logs", 1, 8000));

    auto events = m_owner.Events();
    // Three plates, two photos and one list make six events. Image results land in the same
    // sequence later and are cut off; a shorter sequence would be padded with empty strings and
    // fail the comparison.
    events.resize(6);
    EXPECT_EQ(events,
              (std::vector<std::string>{"plate:1", "plate:2", "plate:3", "photo:1", "photo:2", "logs"}));
    EXPECT_EQ(m_owner.HostNames().at(0), "Log host");
    const auto lists = m_owner.Lists();
    EXPECT_EQ(lists.at(0).lpr.size(), 3u);
    EXPECT_EQ(lists.at(0).access.size(), 2u);

    // The owned image clients really fetch them and report through the same owner.
    EXPECT_TRUE(m_owner.WaitForCount("carplate:", 3, 10000));
    EXPECT_TRUE(m_owner.WaitForCount("usrphoto:", 2, 10000));
    // A multiset ignores the order in which the downloads finish but still shows an image reported
    // twice.
    std::multiset<std::string> reported;
    for (const auto& e : m_owner.Events())
        if (e.rfind("carplate:", 0) == 0 || e.rfind("usrphoto:", 0) == 0) reported.insert(e);
    EXPECT_EQ(reported, (std::multiset<std::string>{"carplate:1", "carplate:2", "carplate:3", "usrphoto:1",
                                                    "usrphoto:2"}));
}

TEST_F(LogClientSimTest, AReplyThatIsNotJsonIsAFailureAndPollingGoesOn) {
    StartSession();
    ASSERT_TRUE(WaitUntil([&] { return Requests("GET_LOGS") >= 1; }, 8000));
    StderrRecorder err;
    SetFaults([](auto& f) { f.malformedJson = true; });
    ASSERT_TRUE(WaitUntil([&] { return m_log.Errors() >= 1; }, 5000));
    SetFaults([](auto&) {});

    // Injected after the fault is cleared, so its delivery proves that a later poll succeeded.
    const int id = m_sim->InjectLog(0, kylsim::LogCategory::alarm, "{\"log_msg\":\"after\"}");
    ASSERT_TRUE(m_owner.WaitForCount("logs", 1, 8000));
    EXPECT_EQ(DeliveredIds(m_owner.Lists(), kylsim::LogCategory::alarm), std::vector<int>{id});
    EXPECT_FALSE(LinesWith(err.Text(), {"[ERR][CKylMgrLogClient::OnError:", "Error_6"}).empty());
}

// The snapshot is fetched and handed to the owner; an opener that records being started
// shows that no other program is ever given the address.
class SnapshotTest : public LogClientSimTest {
protected:
    void SetUp() override {
        LogClientSimTest::SetUp();
        m_record = m_folder / "opened.txt";
        const auto script = m_folder / "open-recorder.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << m_record.string() << "\"\n";
        ::chmod(script.c_str(), 0700);
        ::setenv("KYLMA_OPEN_COMMAND", script.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KYLMA_OPEN_COMMAND");
        LogClientSimTest::TearDown();
    }
    std::filesystem::path m_record;
};

TEST_F(SnapshotTest, BeforeLogInNothingIsSentAndTheOwnerHearsTheFailure) {
    StderrRecorder err;
    StartSession(/*withStatus=*/false);
    EXPECT_TRUE(m_log.RequestSnapshot("s0_lpr_1_1.jpg"));
    ASSERT_TRUE(m_owner.WaitForCount("snapshot", 1, 3000));
    const KYLSNAPSHOTIMAGE image = m_owner.Snapshots().at(0);
    EXPECT_FALSE(image.ok);
    EXPECT_EQ(image.fileName, "s0_lpr_1_1.jpg");
    EXPECT_TRUE(image.bytes.empty());
    EXPECT_EQ(LinesWith(err.Text(), {"[ERR][CKylMgrLogClient::DoWork:", "(URL empty)!!"}).size(), 1u);
    EXPECT_EQ(Requests("IMG"), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_record));
}

// The image comes with the session's token (the server refuses it otherwise), titled with its
// log's text; the token is on no command line and in no debug line.
TEST_F(SnapshotTest, AfterLogInTheImageIsFetchedWithTheSessionAndNeverLeavesTheProcess) {
    StderrRecorder err;
    StartSession();
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }, 8000));
    const std::string token = m_host.CopyConnInfo().Token;
    ASSERT_EQ(m_sim->InjectLog(0, kylsim::LogCategory::alarm,
                               "{\"log_msg\":\"Door forced open\",\"log_snapshot1\":\"s0_alm_1_1.jpg\"}"),
              1);
    ASSERT_TRUE(m_owner.WaitForCount("logs", 1, 8000));

    ASSERT_TRUE(m_log.RequestSnapshot("s0_alm_1_1.jpg"));
    // A hostile name stays inside its query value: no such image, and nothing run.
    ASSERT_TRUE(m_log.RequestSnapshot("a b&From=Photo;$(touch x).jpg"));
    ASSERT_TRUE(m_owner.WaitForCount("snapshot", 2, 8000));
    const auto images = m_owner.Snapshots();
    EXPECT_TRUE(images[0].ok);
    EXPECT_EQ(images[0].title, "Door forced open");
    ASSERT_GE(images[0].bytes.size(), 3u);
    EXPECT_EQ(images[0].bytes.substr(0, 3), "\xFF\xD8\xFF");  // a JPEG, as the server stores it
    EXPECT_FALSE(images[1].ok);
    EXPECT_EQ(images[1].title, "");
    EXPECT_GE(Requests("IMG"), 2u);

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(m_record)) << "no program may be started with the address";
    EXPECT_FALSE(std::filesystem::exists(m_folder / "x"));
    const std::string lines = err.Text();
    EXPECT_EQ(lines.find(token), std::string::npos);
    EXPECT_FALSE(LinesWith(lines, {"CKylMgrLogClient::DoSnapshot", "s0_alm_1_1.jpg", "bytes"}).empty());
}

TEST_F(SnapshotTest, AStoppedClientRefusesBothRequestsAndQueuesNothing) {
    // Both requests must return false in two states: before the first Start here, and after Pause
    // further down.
    EXPECT_FALSE(m_log.RequestSnapshot("s0_lpr_1_1.jpg"));
    EXPECT_FALSE(m_log.RequestPlayback("DvrID=1&DvrCamID=2"));

    StartSession();
    ASSERT_TRUE(WaitUntil([&] { return LoggedIn(); }, 8000));
    m_log.Pause();
    EXPECT_FALSE(m_log.RequestSnapshot("s0_lpr_1_1.jpg"));
    EXPECT_FALSE(m_log.RequestPlayback(
        "StartTime=20240105103000&EndTime=20240105103100&UTC=20240105023000&DvrID=1&DvrCamID=2"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_owner.Count("playback"), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_record));
}

TEST_F(LogClientSimTest, PlaybackTextsAreParsedOnTheServiceThread) {
    StderrRecorder err;
    StartSession();
    const std::string good =
        "StartTime=20240105103000&EndTime=20240105103130&UTC=20240105023000&DvrID=3&DvrCamID=4";
    const std::string noCamera = "StartTime=20240105103000&EndTime=20240105103130&UTC=20240105023000&DvrID=3";
    // The incomplete text is accepted too, because parsing happens later. It goes in first, so its
    // error line is expected in the output by the time the good request is reported.
    ASSERT_TRUE(m_log.RequestPlayback(noCamera));
    ASSERT_TRUE(m_log.RequestPlayback(good));
    ASSERT_TRUE(m_owner.WaitForCount("playback", 1, 3000));

    const auto infos = m_owner.Playbacks();
    // One entry means that the text without a camera did not reach the owner.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].dvrId, 3);
    EXPECT_EQ(infos[0].camId, 4);
    // The times read as year, month, day, hour, minute, second: 20240105103000 gives minute 30,
    // and the end 20240105103130 gives second 30.
    EXPECT_EQ(infos[0].startTime.wMinute, 30);
    EXPECT_EQ(infos[0].endTime.wSecond, 30);
    EXPECT_EQ(m_owner.HostNames().back(), "Log host");
    EXPECT_EQ(LinesWith(err.Text(), {"[ERR][CKylMgrLogClient::DoWork:",
                                     "GetPlaybackInfo Parse Error! (" + noCamera + ")"})
                  .size(),
              1u);
}

TEST_F(LogClientSimTest, InitialRefusesMissingArgumentsAndIsIdempotent) {
    CKylMgrLogClient other;
    EXPECT_FALSE(other.Initial(nullptr, &m_owner));
    EXPECT_FALSE(other.Initial(&m_host, nullptr));
    EXPECT_FALSE(other.IsInitialisedClient());
    // Start must fail as well, since neither refused Initial call may leave the client half set
    // up.
    EXPECT_FALSE(other.Start());
    // SetUp has already initialised m_log; a repeated call must report success, and the image
    // clients it owns must be initialised too.
    EXPECT_TRUE(m_log.Initial(&m_host, &m_owner));  // already initialised
    EXPECT_TRUE(m_log.GetCarPlateClient().IsInitialisedClient());
    EXPECT_TRUE(m_log.GetUsrPhotoClient().IsInitialisedClient());
}

}  // namespace
