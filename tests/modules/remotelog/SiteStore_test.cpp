// Several desks on one shared log store: a real PostgreSQL server started by the test (one
// per binary), each desk with its own SQLite file and outbox. A log seen by two desks is
// stored once, an acknowledgement at one desk reaches the other, a server that goes away
// mid-stream loses nothing and gets every entry once, a newer schema is refused, and the
// password never reaches a log line or the status line.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/PgLogStore.h"
#include "modules/remotelog/SiteLink.h"
#include "modules/remotelog/StoreWriter.h"
#include "tests/support/CaptureStderr.h"
#include "tests/support/PgTestServer.h"

namespace fs = std::filesystem;
using namespace rlmod;
using kyltest::CPgTestServer;

namespace {

// Builds a test row for one fixed host, so two rows with the same logId and category stand for the
// same log even when their ids differ. The tests use this to let two desks, or two pages, hold one
// log under different numbers.
LOGROW Row(int64_t id, int32_t logId, Category c = Category::access, int64_t receivedMs = 0) {
    LOGROW r;
    r.rowId = id;
    r.category = c;
    kyl::GuidFromString("12345678-0000-0000-0000-0000000000AB", r.host);
    r.logId = logId;
    // Zero means "derive it from the id": Row(7, 2) is received at 1700000000007, so a higher id
    // is also a later row. A caller that needs a certain day passes its own time.
    r.receivedMs = receivedMs ? receivedMs : 1700000000000 + id;
    r.time = "2024-01-01 10:00:00";
    r.server = "Gate";
    r.address = "127.0.0.2";
    r.place = "Door " + std::to_string(logId);
    r.subject = c == Category::alarm ? "Forced open" : "Ann Lee";
    r.message = "Access granted";
    r.card = "0001234";
    r.alarm = c == Category::alarm;
    // An alarm starts unacknowledged. Other categories have no acknowledgement state at all, so
    // they never ask for attention.
    r.ack = r.alarm ? AckState::unacknowledged : AckState::none;
    return r;
}

// The user and event code are the same each time. The message alone tells two actions apart, which
// is why the tests number it.
ACTIONROW Action(const std::string& message) {
    ACTIONROW a;
    a.user = "AAAAAAAA-0000-0000-0000-000000000001";
    a.eventCode = 110;
    a.message = message;
    return a;
}

// Everything a desk's link reports, with waits.
struct DESKEVENTS {
    // Guards both lists below. The link's callbacks append under it, and predicates given to
    // WaitFor read the lists while it is held.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> status;
    std::vector<LOGROW> shared;

    template <typename Pred>
    bool WaitFor(Pred pred, int ms = 10000) {
        // The predicate is checked once before the first wait, so an event that came earlier still
        // counts. It runs with the lock held and must not take m itself, or it would deadlock. The
        // result is false only when the time is up and the predicate still fails.
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(); });
    }
    // Searches from the newest report back and judges by the first one with this key, so an older
    // state of the same alarm cannot satisfy a wait. Returns false when the key was never
    // reported. The caller must hold m, as a WaitFor predicate does.
    bool SharedAck(const std::string& key, AckState state, std::string* note = nullptr) {
        for (auto it = shared.rbegin(); it != shared.rend(); ++it)
            if (RowKey(*it) == key) {
                // The note is filled even when the state does not match, so it is meaningful only
                // together with a true result.
                if (note) *note = it->ackNote;
                return it->ack == state;
            }
        return false;
    }
};

// One desk: a local store with its outbox and the link to the shared store.
class CDesk {
public:
    CDesk(const std::string& folder, const SITESETTINGS& site) : m_site(site) {
        STORESETTINGS s;
        s.path = folder + "RemoteLog.db";
        // With the outbox on, the local store also queues its own writes for the link to forward.
        s.outbox = true;
        // Set before the writer starts, so that no applied batch goes by without waking the link.
        // The link starts last because it is handed a pointer to the writer.
        m_writer.OnApplied([this] { m_link.Wake(); });
        m_writer.Start(s, nullptr, nullptr);
        StartLink();
    }
    // Kept apart from the constructor so a test can stop the link alone and start it again on the
    // same local store. The events gathered before the break stay in the lists.
    void StartLink() {
        m_link.Start(
            m_site, &m_writer,
            [this](const std::string& t) {
                // The lock matches the one WaitFor holds while it checks its predicate, and the
                // notify makes it check again.
                std::lock_guard<std::mutex> l(events.m);
                events.status.push_back(t);
                events.cv.notify_all();
            },
            [this](std::vector<LOGROW> rows) {
                std::lock_guard<std::mutex> l(events.m);
                for (auto& r : rows) events.shared.push_back(std::move(r));
                events.cv.notify_all();
            });
    }
    ~CDesk() { Stop(); }
    // The link goes first because it works on the writer. Both must be stopped before the members
    // are destroyed: events is declared after m_link and so is destroyed before it, while the
    // link's callbacks write into events, and the writer's callback uses m_link.
    void Stop() {
        m_link.Stop();
        m_writer.Stop();
    }
    int64_t Outbox() {
        // Stays -1 if Inspect does not run the function, which cannot be mistaken for an empty
        // outbox.
        int64_t n = -1;
        m_writer.Inspect([&](ILogStore& s) { n = s.OutboxCount(); });
        return n;
    }

    CStoreWriter m_writer;
    CSiteLink m_link;
    DESKEVENTS events;
    SITESETTINGS m_site;
};

class SiteStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPgTestServer& pg = CPgTestServer::Shared();
        if (!pg.Running() && !pg.Problem().empty() && CPgTestServer::BinDir().empty())
            GTEST_SKIP() << "PostgreSQL server binaries are missing (" << pg.Problem()
                         << "); scripts/install-deps.sh installs them";
        // The server is shared by the tests of this binary, and one of them may have left it
        // stopped.
        if (!pg.Running()) {
            ASSERT_TRUE(pg.Start()) << pg.Problem();
        }
        // The process id and a counter give each test a database of its own on the shared server,
        // such as site4242_1 and then site4242_2. Row counts in one test are therefore not
        // disturbed by another.
        static int n = 0;
        m_db = "site" + std::to_string(::getpid()) + "_" + std::to_string(++n);
        std::string error;
        ASSERT_TRUE(pg.CreateDatabase(m_db, &error)) << error;
        char dir[] = "/tmp/kylsiteXXXXXX";
        ASSERT_TRUE(::mkdtemp(dir));
        m_dir = std::string(dir) + "/";
        m_site.server.address = pg.Address();
        m_site.server.port = pg.Port();
        m_site.server.database = m_db;
        m_site.server.account = pg.Account();
        m_site.server.password = pg.Password();
        // Short retry waits, so that a desk finds a restarted server well within the time limits
        // of the tests.
        m_site.firstRetryMs = 100;
        m_site.maxRetryMs = 400;
    }
    void TearDown() override {
        // TearDown also runs after SetUp skipped or failed, and then no folder may have been made
        // yet.
        if (!m_dir.empty()) fs::remove_all(m_dir);
        CPgTestServer& pg = CPgTestServer::Shared();
        // A test that fails between stopping the server and starting it again must not take the
        // following tests down with it.
        if (!pg.Running() && !CPgTestServer::BinDir().empty()) pg.Start();
    }
    // The trailing slash is part of the result because CDesk appends the file name directly.
    std::string Folder(const std::string& name) {
        fs::create_directories(m_dir + name);
        return m_dir + name + "/";
    }
    // A direct look at the shared store.
    std::unique_ptr<CPgLogStore> Shared() {
        auto s = std::make_unique<CPgLogStore>(m_site.server);
        STOREERROR e;
        // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns
        // void. The store is returned even when opening failed, and the test is then already
        // marked as failed.
        EXPECT_TRUE(s->Open(e)) << e.text;
        return s;
    }

    std::string m_db, m_dir;
    SITESETTINGS m_site;
};

}  // namespace

TEST(OutboxTest, KeepsEveryWriteInOrderUntilDroppedButNotWhatCameFromTheSharedStore) {
    char dir[] = "/tmp/kyloutboxXXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string path = std::string(dir) + "/RemoteLog.db";
    std::string desk;
    {
        auto s = MakeSqliteLogStore(path);
        STOREERROR e;
        ASSERT_TRUE(s->Open(e));
        ASSERT_TRUE(s->SetOutbox(true, e));
        const LOGROW alarm = Row(1, 7, Category::alarm);
        // Six operations go in, one of each kind, in a single batch. The last, OPSHARED, stands
        // for a state learned from the shared store.
        ASSERT_TRUE(s->Apply({OPUPSERT{alarm}, OPPHOTO{RowKey(alarm), "/p.jpg"}, OPACK{RowKey(alarm), "U", 5, "n"},
                              OPACTION{Action("Alarm acknowledged")}, OPREACTIVATE{RowKey(alarm)},
                              OPSHARED{RowKey(alarm), AckState::acknowledged, "V", 6, "w"}},
                             e))
            << e.text;
        std::vector<OUTBOXOP> out;
        ASSERT_TRUE(s->ReadOutbox(100, out));
        // Five of the six are queued. OPSHARED is missing, as a desk that sent it back would
        // report another desk's acknowledgement as its own.
        ASSERT_EQ(out.size(), 5u);
        // The numbers must rise strictly, because dropping works by number: everything up to the
        // given one goes.
        for (size_t i = 1; i < out.size(); ++i) EXPECT_GT(out[i].seq, out[i - 1].seq);
        ASSERT_TRUE(std::holds_alternative<OPUPSERT>(out[0].op));
        EXPECT_EQ(std::get<OPUPSERT>(out[0].op).row.place, "Door 7");
        EXPECT_EQ(std::get<OPPHOTO>(out[1].op).path, "/p.jpg");
        EXPECT_EQ(std::get<OPACK>(out[2].op).note, "n");
        EXPECT_EQ(std::get<OPACTION>(out[3].op).action.message, "Alarm acknowledged");
        EXPECT_EQ(std::get<OPREACTIVATE>(out[4].op).key, RowKey(alarm));
        // Dropping up to the third entry removes the upsert, the photo and the acknowledgement,
        // which leaves 5 - 3 = 2.
        ASSERT_TRUE(s->DropOutbox(out[2].seq));
        EXPECT_EQ(s->OutboxCount(), 2);
        desk = s->DeskId();
        EXPECT_FALSE(desk.empty());
    }
    // The desk keeps its name and the entries not yet taken after a restart.
    auto s = MakeSqliteLogStore(path);
    STOREERROR e;
    ASSERT_TRUE(s->Open(e));
    EXPECT_EQ(s->DeskId(), desk);
    EXPECT_EQ(s->OutboxCount(), 2);
    fs::remove_all(dir);
}

// The second case matters most: the value itself contains %s and %d, and they must come out
// unchanged. Filled text may therefore not be scanned again for placeholders, since server errors
// can contain anything.
TEST(StatusTextTest, FillsEachPlaceholderInOrderAndNeverExpandsAValue) {
    const struct {
        const char* text;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"Log server unreachable since %s \u2014 storing locally", {"14:02"},
         "Log server unreachable since 14:02 \u2014 storing locally"},
        {"Log server %s refused a batch (%s)", {"a@b:1/c", "100% %s %d"}, "Log server a@b:1/c refused a batch (100% %s %d)"},
        {"%s %s %s", {"one"}, "one  "},  // a text with more places than values leaves them empty
        {"no place", {"x"}, "no place"},
        {"trailing %", {}, "trailing %"},
    };
    for (const auto& c : cases) EXPECT_EQ(FillText(c.text, c.args), c.expected) << c.text;
}

TEST(MergePagesTest, TakesTheNewestOfBothEachLogOnceTheDesksOwnRowWinningAndNoNumberTwice) {
    // Local rows 9, 7, 5 (logs 1..3); shared: log 2 again under another number, log 10 numbered
    // like the local log 1, and logs 11, 12.
    std::vector<LOGROW> local{Row(9, 1), Row(7, 2), Row(5, 3)};
    local[1].message = "own";
    std::vector<LOGROW> shared{Row(9, 10), Row(8, 2), Row(6, 11), Row(4, 12)};
    // Shared row 8 is log 2, which the desk has itself as row 7, so it is left out. Log 10 clashes
    // with local row 9 and takes the freed number 8. Row 4 would be the sixth and is cut by the
    // limit of 5.
    const std::vector<LOGROW> page = MergePages(local, shared, 5);
    std::vector<std::pair<int64_t, int32_t>> got;
    for (const LOGROW& r : page) got.emplace_back(r.rowId, r.logId);
    // Log 10 moves just below the number it shared; the page keeps the newest five.
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, int32_t>>{{9, 1}, {8, 10}, {7, 2}, {6, 11}, {5, 3}}));
    EXPECT_EQ(page[2].message, "own");
    EXPECT_TRUE(MergePages({}, {}, 5).empty());
    // With no local rows and room for 10, the four shared rows all remain.
    EXPECT_EQ(MergePages({}, shared, 10).size(), 4u);
}

TEST_F(SiteStoreTest, TheSameLogFromTwoDesksIsStoredOnceAndAnAcknowledgementReachesTheOtherDesk) {
    CDesk a(Folder("a"), m_site), b(Folder("b"), m_site);
    const LOGROW alarm = Row(100, 1, Category::alarm);
    // Both desks write the same two logs, so four upserts reach the server and must end up as two
    // rows.
    for (CDesk* d : {&a, &b}) {
        d->m_writer.Push(OPUPSERT{Row(99, 2)});
        d->m_writer.Push(OPUPSERT{alarm});
    }
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    auto shared = Shared();
    EXPECT_EQ(shared->RowCount(), 2);

    a.m_writer.Push(OPACK{RowKey(alarm), "AAAAAAAA-0000-0000-0000-000000000001", 1700000000500, "checked"});
    ASSERT_TRUE(b.events.WaitFor([&] { return b.events.SharedAck(RowKey(alarm), AckState::acknowledged); }))
        << "desk b never heard of desk a's acknowledgement";
    // Desk b keeps the shared state in its own file (not sent back as its own).
    b.m_writer.Push(OPSHARED{RowKey(alarm), AckState::acknowledged, "AAAAAAAA-0000-0000-0000-000000000001",
                             1700000000500, "checked"});
    // The flush makes sure the shared state has been applied before the outbox is counted.
    // Otherwise a count of 0 would prove nothing.
    b.m_writer.Flush();
    EXPECT_EQ(b.Outbox(), 0);

    // A repeat from the server at desk b is a reactivation every desk sees.
    b.m_writer.Push(OPREACTIVATE{RowKey(alarm)});
    ASSERT_TRUE(a.events.WaitFor([&] { return a.events.SharedAck(RowKey(alarm), AckState::unacknowledged); }));
}

// A door flag both desks see: one alarm on the server, acknowledged at one desk it leaves the
// count of both; when the flag clears at one desk every desk hears the return and the alarm,
// acknowledged and returned, leaves every ledger.
TEST_F(SiteStoreTest, ADoorFlagRaisedAtTwoDesksIsOneAlarmAndAnAcknowledgementLeavesBothCounts) {
    CDesk a(Folder("a"), m_site), b(Folder("b"), m_site);
    CAlarmLedger ledgerA, ledgerB;
    remotelog::STATUSALARM door;
    door.kind = remotelog::StatusAlarmKind::door;
    kyl::GuidFromString("12345678-0000-0000-0000-0000000000AB", door.host);
    door.deviceId = 3;
    door.pointId = 4;
    door.mask = 1u << 1;
    int64_t rowId = 1700000000000000;
    // As the module does with a record: decided against the desk's ledger, kept in its store.
    auto status = [&](CDesk& d, CAlarmLedger& ledger) {
        for (STATUSCHANGE& c : StatusChanges(ledger, door, 1700000000000)) {
            if (c.raise) {
                c.row.rowId = ++rowId;
                d.m_writer.Push(OPUPSERT{c.row});
                d.m_writer.Push(OPREACTIVATE{RowKey(c.row)});
            } else {
                d.m_writer.Push(OPRETURNED{RowKey(c.row)});
            }
            ledger.Note(c.row);
        }
    };
    // What the shared store tells a desk, noted under the desk's own row number.
    auto follow = [](CDesk& d, CAlarmLedger& ledger, const std::string& key) {
        std::lock_guard<std::mutex> l(d.events.m);
        for (const LOGROW& r : d.events.shared) {
            if (RowKey(r) != key) continue;
            LOGROW here = r;
            if (const ALARMENTRY* e = ledger.Find(key)) here.rowId = e->rowId;
            ledger.Note(here);
        }
    };
    status(a, ledgerA);
    status(b, ledgerB);
    const std::string key = RowKey(StatusAlarmRow(door, 1, 0));
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    std::string rows;
    ASSERT_TRUE(CPgTestServer::Shared().Sql(m_db, "SELECT count(*) FROM logs WHERE category=7;", &rows));
    EXPECT_EQ(rows, "1\n");
    EXPECT_EQ(ledgerA.Counts(), (ALARMCOUNTS{1, 0, 0, {0, 0, 0, 1}}));
    EXPECT_EQ(ledgerB.Counts(), (ALARMCOUNTS{1, 0, 0, {0, 0, 0, 1}}));

    a.m_writer.Push(OPACK{key, "AAAAAAAA-0000-0000-0000-000000000001", 1700000000500, ""});
    LOGROW acked = RowOfEntry(*ledgerA.Find(key));
    acked.ack = AckState::acknowledged;
    ledgerA.Note(acked);
    ASSERT_TRUE(b.events.WaitFor([&] { return b.events.SharedAck(key, AckState::acknowledged); }));
    follow(b, ledgerB, key);
    for (CAlarmLedger* l : {&ledgerA, &ledgerB}) EXPECT_EQ(l->Counts(), (ALARMCOUNTS{0, 0, 1}));
    // The flag seen again at desk b is the same alarm, still acknowledged.
    status(b, ledgerB);
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    ASSERT_TRUE(CPgTestServer::Shared().Sql(m_db, "SELECT ack_state, active FROM logs WHERE category=7;", &rows));
    EXPECT_EQ(rows, "2|t\n");

    door.mask = 0;
    status(a, ledgerA);
    EXPECT_EQ(ledgerA.Size(), 0u);
    ASSERT_TRUE(b.events.WaitFor([&] {
        for (const LOGROW& r : b.events.shared)
            if (RowKey(r) == key && !r.active) return true;
        return false;
    })) << "desk b never heard that the flag cleared";
    follow(b, ledgerB, key);
    EXPECT_EQ(ledgerB.Size(), 0u);
}

TEST_F(SiteStoreTest, AnAcknowledgementMadeWhileADeskWasAwayReachesItWhenItIsBack) {
    CDesk a(Folder("a"), m_site), b(Folder("b"), m_site);
    const LOGROW alarm = Row(100, 1, Category::alarm);
    a.m_writer.Push(OPUPSERT{alarm});
    b.m_writer.Push(OPUPSERT{alarm});
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    // Only the link stops. The writer and the local file go on as before.
    b.m_link.Stop();  // desk b loses the server; its list keeps the alarm unacknowledged
    a.m_writer.Push(OPACK{RowKey(alarm), "USER-A", 1700000000100, "seen on camera"});
    // Waiting here places the whole acknowledgement inside desk b's absence. Desk b cannot have
    // been told of it live and has to learn it on connecting.
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    b.StartLink();
    std::string note;
    ASSERT_TRUE(b.events.WaitFor([&] { return b.events.SharedAck(RowKey(alarm), AckState::acknowledged, &note); }))
        << "desk b still shows the alarm unacknowledged";
    EXPECT_EQ(note, "seen on camera");
}

TEST_F(SiteStoreTest, TwoDesksAcknowledgingAtOnceBothSucceedAndTheFirstAcknowledgerIsKept) {
    CDesk a(Folder("a"), m_site), b(Folder("b"), m_site);
    const LOGROW alarm = Row(100, 1, Category::alarm);
    a.m_writer.Push(OPUPSERT{alarm});
    // Desk a's alarm is on the server before desk b writes the same one, so only the two
    // acknowledgements below are in a race.
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    b.m_writer.Push(OPUPSERT{alarm});
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    // Desk b stored the alarm after desk a: it learns its state from the shared store.
    a.m_writer.Push(OPACK{RowKey(alarm), "USER-A", 1700000000100, "note from a"});
    b.m_writer.Push(OPACK{RowKey(alarm), "USER-B", 1700000000200, "note from b"});
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    std::vector<LOGROW> rows;
    ASSERT_TRUE(Shared()->LoadKeys({RowKey(alarm)}, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ack, AckState::acknowledged);
    // Whichever reached the server first is the acknowledger; both notes are kept.
    const bool aFirst = rows[0].ackUser == "USER-A";
    EXPECT_TRUE(aFirst || rows[0].ackUser == "USER-B");
    EXPECT_EQ(rows[0].ackMs, aFirst ? 1700000000100 : 1700000000200);
    EXPECT_NE(rows[0].ackNote.find("note from a"), std::string::npos);
    EXPECT_NE(rows[0].ackNote.find("note from b"), std::string::npos);
    std::string note;
    // Desk a may first hear of a state holding just one note. The predicate then stays false, and
    // the wait goes on until a report carries both.
    ASSERT_TRUE(a.events.WaitFor([&] {
        return a.events.SharedAck(RowKey(alarm), AckState::acknowledged, &note) &&
               note.find("note from b") != std::string::npos && note.find("note from a") != std::string::npos;
    }));
}

TEST_F(SiteStoreTest, AServerStoppedMidStreamGetsEveryEntryOnceAfterItComesBack) {
    CPgTestServer& pg = CPgTestServer::Shared();
    CDesk desk(Folder("a"), m_site);
    // Runs on across the calls of push: the first makes logs 1 to 300, the second 301 to 1000.
    // Every tenth log also gets an action, which gives 1000 rows and 100 actions in the end.
    int next = 1;
    auto push = [&](int n) {
        for (int i = 0; i < n; ++i, ++next) {
            desk.m_writer.Push(OPUPSERT{Row(next, next, next % 7 == 0 ? Category::alarm : Category::access)});
            if (next % 10 == 0) desk.m_writer.Push(OPACTION{Action("action " + std::to_string(next))});
        }
    };
    push(300);
    ASSERT_TRUE(desk.m_link.WaitSent(10000));
    ASSERT_TRUE(pg.Stop(true));  // as if the server's machine lost power
    push(700);
    // The entries must be in the local file before the outbox is counted below.
    desk.m_writer.Flush();
    ASSERT_TRUE(desk.events.WaitFor([&] {
        // rfind with position 0 can match only at the start, so this is a prefix test on the
        // latest status text.
        return !desk.events.status.empty() &&
               desk.events.status.back().rfind("Log server unreachable since ", 0) == 0;
    })) << "the status line never said the server is away";
    EXPECT_NE(desk.events.status.back().find("storing locally"), std::string::npos);
    EXPECT_GT(desk.Outbox(), 0);
    ASSERT_TRUE(pg.Start());
    ASSERT_TRUE(desk.m_link.WaitSent(20000));
    EXPECT_EQ(desk.m_link.StatusText(), "");
    auto shared = Shared();
    EXPECT_EQ(shared->RowCount(), 1000);
    // The limit is far above the 100 expected, so an action stored twice would show up in the
    // count.
    const auto actions = shared->Actions(1000);
    ASSERT_EQ(actions.size(), 100u);
    // In order, each once.
    for (size_t i = 0; i < actions.size(); ++i) EXPECT_EQ(actions[i].message, "action " + std::to_string((i + 1) * 10));
}

// The rows are older than the retention setting: a row the shared store has not taken yet is
// kept all the same.
TEST_F(SiteStoreTest, ADeskStoppedWhileForwardingSendsTheRestOnceWhenItStartsAgain) {
    const std::string folder = Folder("a");
    {
        // The server took a batch but the desk stopped before it could drop it locally.
        STORESETTINGS s;
        s.path = folder + "RemoteLog.db";
        s.outbox = true;
        // A writer without a link: nothing is forwarded unless the test does it by hand.
        CStoreWriter w;
        w.Start(s, nullptr, nullptr);
        for (int i = 1; i <= 50; ++i) {
            w.Push(OPUPSERT{Row(i, i)});
            w.Push(OPACTION{Action("action " + std::to_string(i))});
        }
        w.Flush();
        std::vector<OUTBOXOP> ops;
        std::string desk;
        w.Inspect([&](ILogStore& st) {
            // Rows and actions alternate, so the first 40 entries are rows 1 to 20 and actions 1
            // to 20.
            st.ReadOutbox(40, ops);
            desk = st.DeskId();
        });
        std::vector<std::string> keys;
        STOREERROR e;
        // Sent under the desk's own name but not dropped from its outbox, just as after a stop
        // between the two steps.
        ASSERT_TRUE(Shared()->Forward(desk, ops, keys, e)) << e.text;
        w.Stop();
    }
    {
        // The restarted desk still has all 100 entries queued, and the server must recognise the
        // first 40 by desk name and number.
        CDesk d(folder, m_site);
        ASSERT_TRUE(d.m_link.WaitSent(10000));
    }
    auto shared = Shared();
    EXPECT_EQ(shared->RowCount(), 50);
    const auto actions = shared->Actions(1000);
    // The actions are the stricter check: a repeated row merges by its key, while actions taken
    // twice would make 70 here instead of 50.
    ASSERT_EQ(actions.size(), 50u);
    for (size_t i = 0; i < actions.size(); ++i) EXPECT_EQ(actions[i].message, "action " + std::to_string(i + 1));
}

// A local file set aside (damaged) is replaced by a new store: a new desk to the server, whose
// outbox numbers start again. What it writes is not taken for what the old desk already sent.
TEST_F(SiteStoreTest, ALocalStoreReplacedWhileRunningLosesNothingAtTheNextConnection) {
    CPgTestServer& pg = CPgTestServer::Shared();
    const std::string folder = Folder("a");
    CDesk desk(folder, m_site);
    for (int i = 1; i <= 10; ++i) desk.m_writer.Push(OPUPSERT{Row(i, i)});
    // The first ten rows are taken under the old desk name before that name is changed.
    ASSERT_TRUE(desk.m_link.WaitSent(10000));
    desk.m_writer.Flush();
    // As a new file would be: another desk name, numbers from 1 again.
    sqlite3* db = nullptr;
    // SQLite keeps the last number given to an AUTOINCREMENT table in sqlite_sequence. Without
    // that entry the numbering of the emptied outbox starts over.
    ASSERT_EQ(sqlite3_open((folder + "RemoteLog.db").c_str(), &db), SQLITE_OK);
    // The desk's writer has the same file open, so a short lock is waited out instead of failing
    // the update.
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE meta SET value='new-desk' WHERE name='desk';"
                           "DELETE FROM sqlite_sequence WHERE name='outbox';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // These rows are written while the link is still on the connection it made under the old name.
    for (int i = 11; i <= 13; ++i) desk.m_writer.Push(OPUPSERT{Row(i, i)});
    ASSERT_TRUE(desk.m_link.WaitSent(10000));
    // Stopping the server forces a new connection, with rows 14 to 20 waiting in the outbox.
    ASSERT_TRUE(pg.Stop());
    for (int i = 14; i <= 20; ++i) desk.m_writer.Push(OPUPSERT{Row(i, i)});
    desk.m_writer.Flush();
    ASSERT_TRUE(desk.events.WaitFor([&] {
        return !desk.events.status.empty() && desk.events.status.back().rfind("Log server unreachable", 0) == 0;
    }));
    ASSERT_TRUE(pg.Start());
    ASSERT_TRUE(desk.m_link.WaitSent(20000));
    // 10 + 3 + 7 rows. The later ten get the numbers 1 to 10 again, so if they were counted as the
    // old desk's they would be taken for already sent and be missing here.
    EXPECT_EQ(Shared()->RowCount(), 20);
}

TEST_F(SiteStoreTest, AnOlderSchemaIsMigratedForwardKeepingItsRows) {
    {
        auto s = Shared();
        STOREERROR e;
        // The row is written with the current schema, and the SQL below then takes the database
        // back to version 1 around it.
        ASSERT_TRUE(s->Apply({OPUPSERT{Row(1, 1, Category::alarm)}}, e)) << e.text;
    }
    // The database as the first schema left it.
    ASSERT_TRUE(CPgTestServer::Shared().Sql(m_db,
                                            "DROP TRIGGER logs_alarm_state ON logs; DROP FUNCTION kyl_remotelog_notify();"
                                            " DROP TABLE acks; UPDATE kyl_schema SET version = 1;"));
    // Two desks start together on the old schema, so the migration also has to cope with both
    // arriving at once.
    CDesk a(Folder("a"), m_site), b(Folder("b"), m_site);
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    auto s = Shared();
    EXPECT_EQ(s->SchemaVersion(), kPgSchemaVersion);
    EXPECT_EQ(s->RowCount(), 1);
    // What the second step adds works: an acknowledgement reaches the other desk.
    const std::string key = RowKey(Row(1, 1, Category::alarm));
    a.m_writer.Push(OPACK{key, "USER-A", 5, "after the upgrade"});
    EXPECT_TRUE(b.events.WaitFor([&] { return b.events.SharedAck(key, AckState::acknowledged); }));
}

// A database of the second schema (no status alarm columns) gains them at connect: its rows read
// as log rows, active, and a status alarm's return reaches the other desk.
TEST_F(SiteStoreTest, ASecondSchemaDatabaseGainsTheStatusColumnsAndNotifiesAReturn) {
    const LOGROW old = Row(1, 1, Category::alarm);
    {
        auto s = Shared();
        STOREERROR e;
        ASSERT_TRUE(s->Apply({OPUPSERT{old}}, e)) << e.text;
    }
    ASSERT_TRUE(CPgTestServer::Shared().Sql(
        m_db,
        "DROP TRIGGER logs_alarm_state ON logs; DROP INDEX logs_open_alarms;"
        " ALTER TABLE logs DROP COLUMN alarm_kind, DROP COLUMN alarm_bit, DROP COLUMN device_guid, DROP COLUMN active;"
        " CREATE TRIGGER logs_alarm_state AFTER UPDATE ON logs FOR EACH ROW"
        " WHEN (OLD.ack_state IS DISTINCT FROM NEW.ack_state OR OLD.ack_note IS DISTINCT FROM NEW.ack_note)"
        " EXECUTE FUNCTION kyl_remotelog_notify(); UPDATE kyl_schema SET version = 2;"));
    CDesk a(Folder("a"), m_site), b(Folder("b"), m_site);
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    auto s = Shared();
    EXPECT_EQ(s->SchemaVersion(), kPgSchemaVersion);
    std::vector<LOGROW> rows;
    ASSERT_TRUE(s->LoadKeys({RowKey(old)}, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].alarmKind, 0);
    EXPECT_TRUE(rows[0].active);

    remotelog::STATUSALARM host;
    host.kind = remotelog::StatusAlarmKind::host;
    host.host = old.host;
    LOGROW down = StatusAlarmRow(host, 0, 1700000000000);
    down.rowId = 5;
    a.m_writer.Push(OPUPSERT{down});
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    a.m_writer.Push(OPRETURNED{RowKey(down)});
    ASSERT_TRUE(b.events.WaitFor([&] {
        for (const LOGROW& r : b.events.shared)
            if (RowKey(r) == RowKey(down) && !r.active && r.alarmKind == int(remotelog::StatusAlarmKind::host))
                return true;
        return false;
    }));
}

TEST_F(SiteStoreTest, ASchemaNewerThanTheProgramIsRefusedWithAClearMessage) {
    auto first = Shared();  // makes the current schema
    EXPECT_EQ(first->SchemaVersion(), kPgSchemaVersion);
    // Closes this store before the version is changed under it.
    first.reset();
    ASSERT_TRUE(CPgTestServer::Shared().Sql(m_db, "UPDATE kyl_schema SET version = 99;"));
    CPgLogStore store(m_site.server);
    STOREERROR e;
    EXPECT_FALSE(store.Open(e));
    EXPECT_TRUE(store.SchemaTooNew());
    EXPECT_NE(e.text.find("schema version 99, newer than this program"), std::string::npos) << e.text;

    CDesk desk(Folder("a"), m_site);
    desk.m_writer.Push(OPUPSERT{Row(1, 1)});
    ASSERT_TRUE(desk.events.WaitFor([&] {
        // The status must say refused, not unreachable: the server answers, but its schema cannot
        // be used.
        return !desk.events.status.empty() && desk.events.status.back().rfind("Log server refused:", 0) == 0;
    }));
    EXPECT_NE(desk.events.status.back().find("storing locally"), std::string::npos);
    // Nothing of the newer schema was touched, nothing local lost.
    std::string version;
    ASSERT_TRUE(CPgTestServer::Shared().Sql(m_db, "SELECT version FROM kyl_schema;", &version));
    // The query output comes back as text, with the line end included.
    EXPECT_EQ(version, "99\n");
    desk.m_writer.Flush();
    // The row is still waiting in the local outbox, ready for a server that will take it.
    EXPECT_EQ(desk.Outbox(), 1);
}

TEST_F(SiteStoreTest, ThePasswordIsNeverInALogLineOrTheStatusLine) {
    CPgTestServer& pg = CPgTestServer::Shared();
    const std::string secret = pg.Password();
    std::vector<std::string> texts;
    // Captures standard error over a good connection and a failed one, as either could print the
    // connection data.
    const std::string err = kyltest::CaptureStderr([&] {
        {
            CDesk good(Folder("a"), m_site);
            good.m_writer.Push(OPUPSERT{Row(1, 1)});
            EXPECT_TRUE(good.m_link.WaitSent(10000));
        }
        SITESETTINGS wrong = m_site;
        // The wrong password begins with the real one, so a single search for the real one finds a
        // leak of either.
        wrong.server.password = secret + "-wrong";
        CDesk bad(Folder("b"), wrong);
        bad.m_writer.Push(OPUPSERT{Row(2, 2)});
        EXPECT_TRUE(bad.events.WaitFor([&] { return !bad.events.status.empty(); }));
        CPgLogStore direct(wrong.server);
        STOREERROR e;
        EXPECT_FALSE(direct.Open(e));
        texts.push_back(e.text);
        // The desk is still running and may add another status while the list is copied.
        std::lock_guard<std::mutex> l(bad.events.m);
        for (const auto& t : bad.events.status) texts.push_back(t);
    });
    texts.push_back(err);
    std::ifstream log(pg.LogFile());
    std::stringstream server;
    server << log.rdbuf();
    texts.push_back(server.str());
    // Covers the error text, the status lines, the captured standard error and the server's own
    // log.
    for (const std::string& t : texts) EXPECT_EQ(t.find(secret), std::string::npos) << t;
    // The failure itself is named: who, where, what.
    EXPECT_NE(texts[0].find("kyltest@127.0.0.1"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("password authentication failed"), std::string::npos) << texts[0];
}

TEST_F(SiteStoreTest, ADeskStartedTodayFindsYesterdaysAlarmAcknowledgedAtAnotherDesk) {
    // One day is 86400000 ms, which gives 1699913600000.
    const int64_t yesterday = 1700000000000 - 86400000;
    {
        // Desk a is gone before desk b starts with an empty folder, so what desk b finds can only
        // come from the shared store.
        CDesk a(Folder("a"), m_site);
        LOGROW alarm = Row(5, 55, Category::alarm, yesterday);
        alarm.subject = "Tailgating";
        a.m_writer.Push(OPUPSERT{alarm});
        a.m_writer.Push(OPUPSERT{Row(6, 56, Category::access, yesterday)});
        a.m_writer.Push(OPACK{RowKey(alarm), "USER-A", yesterday + 1000, "guard sent"});
        ASSERT_TRUE(a.m_link.WaitSent(10000));
    }
    CDesk b(Folder("b"), m_site);
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    LOGQUERY q;
    // Part of the word in capitals has to find "Tailgating", so the search ignores case and
    // matches inside a word.
    q.text = "TAILGAT";
    // An hour on each side of the alarm. Log 56 lies in the same span but lacks the text, which is
    // why a single row is expected.
    q.fromMs = yesterday - 3600000;
    q.toMs = yesterday + 3600000;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::vector<LOGROW> found;
    b.m_link.RequestSearch(q, 100, [&](std::vector<LOGROW> rows) {
        std::lock_guard<std::mutex> l(m);
        found = std::move(rows);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> l(m);
    // The done flag covers an answer that arrives before this wait begins. Its notify would
    // otherwise be lost and the wait would run into its limit.
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return done; }));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ack, AckState::acknowledged);
    EXPECT_EQ(found[0].ackUser, "USER-A");
    EXPECT_EQ(found[0].ackNote, "guard sent");
}

namespace {

// The newest shared row of key desk d heard of, or null.
const LOGROW* LastShared(DESKEVENTS& e, const std::string& key) {
    for (auto it = e.shared.rbegin(); it != e.shared.rend(); ++it)
        if (!IsDoorShelfRow(*it) && RowKey(*it) == key) return &*it;
    return nullptr;
}

const LOGROW* LastDoorShelf(DESKEVENTS& e, int32_t pointId) {
    for (auto it = e.shared.rbegin(); it != e.shared.rend(); ++it)
        if (IsDoorShelfRow(*it) && it->pointId == pointId) return &*it;
    return nullptr;
}

}  // namespace

// A shelving is the site's: desk b reads the row back shelved, with who and why, then
// unshelved; the journal of both desks is kept in the shared store.
TEST_F(SiteStoreTest, AShelveAtOneDeskReachesTheOtherAndSoDoesItsEnd) {
    CDesk a(Folder("a"), m_site), b(Folder("b"), m_site);
    const LOGROW alarm = Row(100, 1, Category::alarm);
    const std::string key = RowKey(alarm);
    for (CDesk* d : {&a, &b}) d->m_writer.Push(OPUPSERT{alarm});
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    ASSERT_TRUE(b.m_link.WaitSent(10000));

    const int64_t until = 1700003600000;
    a.m_writer.Push(OPSHELVE{key, "USER-A", 1700000000100, until, "sensor being replaced"});
    a.m_writer.Push(OPNOTE{key, "USER-A", 1700000000200, "called the patrol"});
    ASSERT_TRUE(b.events.WaitFor([&] {
        const LOGROW* r = LastShared(b.events, key);
        return r && r->shelvedUntilMs == until;
    })) << "desk b never read the row back shelved";
    {
        std::lock_guard<std::mutex> l(b.events.m);
        const LOGROW* r = LastShared(b.events, key);
        EXPECT_EQ(r->shelvedBy, "USER-A");
        EXPECT_EQ(r->shelvedReason, "sensor being replaced");
    }
    b.m_writer.Push(OPACK{key, "USER-B", 1700000000300, "seen on camera 3"});
    b.m_writer.Push(OPUNSHELVE{key, "USER-B", 1700000000400, "replaced"});
    ASSERT_TRUE(a.events.WaitFor([&] {
        const LOGROW* r = LastShared(a.events, key);
        return r && r->shelvedUntilMs == 0 && r->ack == AckState::acknowledged;
    })) << "desk a never read the row back unshelved";
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    std::vector<JOURNALENTRY> journal;
    ASSERT_TRUE(Shared()->LoadJournal(key, journal));
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].text, "called the patrol");
    EXPECT_EQ(journal[1].text, "seen on camera 3");
    EXPECT_EQ(journal[1].user, "USER-B");
}

// A door shelf made at desk a is heard at desk b as a door shelf row, kept in b's own store,
// shelves b's copy of the door's alarm, and shelves the door's next alarm arriving at b; its end
// reaches b the same way.
TEST_F(SiteStoreTest, ADoorShelfAtOneDeskReachesTheOtherAndShelvesItsNewAlarmsOfTheDoor) {
    CDesk a(Folder("a"), m_site), b(Folder("b"), m_site);
    LOGROW alarm = Row(100, 1, Category::alarm);
    alarm.deviceId = 3;
    alarm.pointId = 4;
    for (CDesk* d : {&a, &b}) d->m_writer.Push(OPUPSERT{alarm});
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    ASSERT_TRUE(b.m_link.WaitSent(10000));

    const int64_t until = 1700003600000;
    a.m_writer.Push(OPDOORSHELVE{alarm.host, 3, 4, "Door 4", "Gate", "USER-A", 1700000000100, until, "works"});
    ASSERT_TRUE(b.events.WaitFor([&] {
        const LOGROW* d = LastDoorShelf(b.events, 4);
        const LOGROW* r = LastShared(b.events, RowKey(alarm));
        return d && d->shelvedUntilMs == until && r && r->shelvedUntilMs == until;
    })) << "desk b never heard of the door shelf";
    {
        std::lock_guard<std::mutex> l(b.events.m);
        const DOORSHELF d = DoorShelfOfRow(*LastDoorShelf(b.events, 4));
        EXPECT_EQ(d.host, alarm.host);
        EXPECT_EQ(d.deviceId, 3);
        EXPECT_EQ(d.user, "USER-A");
        EXPECT_EQ(d.reason, "works");
        EXPECT_EQ(d.place, "Door 4");
    }
    b.m_writer.Flush();
    std::vector<DOORSHELF> kept;
    b.m_writer.Inspect([&](ILogStore& s) { s.LoadDoorShelves(1700000000200, kept); });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].untilMs, until);

    LOGROW next = Row(101, 2, Category::alarm, 1700000000500);
    next.deviceId = 3;
    next.pointId = 4;
    b.m_writer.Push(OPUPSERT{next});
    b.m_writer.Flush();
    std::vector<LOGROW> rows;
    b.m_writer.Inspect([&](ILogStore& s) { s.LoadKeys({RowKey(next)}, rows); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].shelvedUntilMs, until);
    // Desk a's own shelf is not handed back to it as another desk's.
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    {
        std::lock_guard<std::mutex> l(a.events.m);
        EXPECT_EQ(LastDoorShelf(a.events, 4), nullptr);
    }

    a.m_writer.Push(OPDOORUNSHELVE{alarm.host, 3, 4, "Door 4", "Gate", "USER-A", 1700000000900, "done"});
    ASSERT_TRUE(b.events.WaitFor([&] {
        const LOGROW* d = LastDoorShelf(b.events, 4);
        return d && d->shelvedUntilMs == 0;
    })) << "desk b never heard the door shelf end";
    b.m_writer.Flush();
    b.m_writer.Inspect([&](ILogStore& s) { s.LoadDoorShelves(1700000001000, kept); });
    EXPECT_TRUE(kept.empty());
}

// A database of the third schema gains the code, the shelving, the journal and the door shelves
// under the migration lock, keeping its rows; a shelve made after reaches the other desk.
TEST_F(SiteStoreTest, AThirdSchemaDatabaseIsMigratedToTheFourthKeepingItsRows) {
    const LOGROW old = Row(1, 1, Category::alarm);
    {
        auto s = Shared();
        STOREERROR e;
        ASSERT_TRUE(s->Apply({OPUPSERT{old}}, e)) << e.text;
    }
    ASSERT_TRUE(CPgTestServer::Shared().Sql(
        m_db,
        "DROP TRIGGER door_shelves_change ON door_shelves; DROP FUNCTION kyl_remotelog_door_notify();"
        " DROP TABLE journal, shelvings, door_shelves; DROP INDEX logs_door;"
        " DROP TRIGGER logs_alarm_state ON logs;"
        " ALTER TABLE logs DROP COLUMN code, DROP COLUMN shelved_until_ms, DROP COLUMN shelved_by,"
        " DROP COLUMN shelved_reason;"
        " CREATE TRIGGER logs_alarm_state AFTER UPDATE ON logs FOR EACH ROW"
        " WHEN (OLD.ack_state IS DISTINCT FROM NEW.ack_state OR OLD.ack_note IS DISTINCT FROM NEW.ack_note"
        " OR OLD.active IS DISTINCT FROM NEW.active) EXECUTE FUNCTION kyl_remotelog_notify();"
        " UPDATE kyl_schema SET version = 3;"));
    CDesk a(Folder("a"), m_site), b(Folder("b"), m_site);
    ASSERT_TRUE(a.m_link.WaitSent(10000));
    ASSERT_TRUE(b.m_link.WaitSent(10000));
    auto s = Shared();
    EXPECT_EQ(s->SchemaVersion(), 4);
    std::vector<LOGROW> rows;
    ASSERT_TRUE(s->LoadKeys({RowKey(old)}, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, -1);
    EXPECT_EQ(rows[0].shelvedUntilMs, 0);
    EXPECT_EQ(rows[0].message, old.message);

    a.m_writer.Push(OPSHELVE{RowKey(old), "USER-A", 10, 1700003600000, "after the upgrade"});
    EXPECT_TRUE(b.events.WaitFor([&] {
        const LOGROW* r = LastShared(b.events, RowKey(old));
        return r && r->shelvedUntilMs == 1700003600000;
    }));
}
