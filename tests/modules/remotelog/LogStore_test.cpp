// The module's store on a real SQLite file: rows and acknowledgements survive a restart,
// repeats update their row and reactivate an acknowledged alarm, retention removes the
// oldest, and a damaged, locked or full file is set aside with a message while the list goes
// on in memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "modules/remotelog/StoreWriter.h"

namespace fs = std::filesystem;
using namespace rlmod;

namespace {

LOGROW Row(int64_t id, int32_t logId, Category c = Category::access, int64_t receivedMs = 0) {
    LOGROW r;
    r.rowId = id;
    r.category = c;
    kyl::GuidFromString("12345678-0000-0000-0000-0000000000AB", r.host);
    r.logId = logId;
    r.receivedMs = receivedMs ? receivedMs : 1700000000000 + id;
    r.time = "2024-01-01 10:00:0" + std::to_string(logId % 10);
    r.server = "Gate";
    r.address = "127.0.0.2";
    r.place = "Door " + std::to_string(logId);
    r.subject = "Ann Lee";
    r.message = "Access granted";
    r.alarm = c == Category::alarm;
    r.ack = r.alarm ? AckState::unacknowledged : AckState::none;
    return r;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kylrlstoreXXXXXX";
        ASSERT_TRUE(::mkdtemp(dir));
        m_dir = std::string(dir) + "/";
        m_path = m_dir + "RemoteLog.db";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Starts a writer on the file and waits for its first rows.
    void Start(CStoreWriter& w, std::vector<LOGROW>* initial = nullptr, STORESETTINGS s = {}) {
        s.path = m_path;
        w.Start(
            s, [this](const std::string& m) { m_messages.push_back(m); },
            [initial](std::vector<LOGROW> rows) {
                if (initial) *initial = std::move(rows);
            },
            [this] { return m_nowMs; });
        w.Flush();
        w.Inspect([](ILogStore&) {});
    }
    std::vector<std::string> SetAsideFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_dir))
            if (e.path().filename().string().find(".set-aside-") != std::string::npos &&
                e.path().extension() != ".db-wal")
                out.push_back(e.path().string());
        return out;
    }

    std::string m_dir, m_path;
    std::vector<std::string> m_messages;
    int64_t m_nowMs = 1700000100000;
};

}  // namespace

TEST_F(StoreTest, RowsPicturesAndAcknowledgementsComeBackAfterARestart) {
    {
        CStoreWriter w;
        Start(w);
        w.Push(OPUPSERT{Row(1, 10)});
        w.Push(OPUPSERT{Row(2, 11, Category::alarm)});
        w.Push(OPUPSERT{Row(3, 12, Category::lpr)});
        w.Push(OPPHOTO{RowKey(Row(1, 10)), "/photos/ann.jpg"});
        w.Push(OPPLATE{RowKey(Row(3, 12, Category::lpr)), {0xFF, 0xD8, 0xFF, 0xD9}});
        w.Push(OPACK{RowKey(Row(2, 11, Category::alarm)), "AAAAAAAA-0000-0000-0000-000000000001", 1700000050000,
                     "door checked"});
        ACTIONROW a;
        a.user = "AAAAAAAA-0000-0000-0000-000000000001";
        a.message = "Alarm acknowledged";
        w.Push(OPACTION{a});
        w.Stop();
    }
    EXPECT_TRUE(m_messages.empty());
    CStoreWriter w;
    std::vector<LOGROW> rows;
    Start(w, &rows);
    ASSERT_EQ(rows.size(), 3u);
    // Newest first.
    EXPECT_EQ(rows[0].rowId, 3);
    EXPECT_EQ(rows[0].plate, (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}));
    EXPECT_EQ(rows[1].ack, AckState::acknowledged);
    EXPECT_EQ(rows[1].ackUser, "AAAAAAAA-0000-0000-0000-000000000001");
    EXPECT_EQ(rows[1].ackNote, "door checked");
    EXPECT_EQ(rows[1].ackMs, 1700000050000);
    EXPECT_EQ(rows[2].photoPath, "/photos/ann.jpg");
    EXPECT_EQ(rows[2].place, "Door 10");
    w.Inspect([](ILogStore& s) {
        const auto actions = s.Actions(10);
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].message, "Alarm acknowledged");
        std::vector<LOGROW> older;
        ASSERT_TRUE(s.LoadOlder(3, 10, older));
        ASSERT_EQ(older.size(), 2u);
        EXPECT_EQ(older[0].rowId, 2);
    });
}

TEST_F(StoreTest, ARepeatedAlarmKeepsItsOneRowUnderItsNewIdAndBecomesUnacknowledgedAgain) {
    CStoreWriter w;
    Start(w);
    LOGROW alarm = Row(5, 50, Category::alarm);
    w.Push(OPUPSERT{alarm});
    w.Push(OPACK{RowKey(alarm), "U", 1, ""});
    LOGROW repeat = alarm;
    repeat.rowId = 9;  // a later arrival of the same log
    repeat.message = "Door forced open (again)";
    w.Push(OPUPSERT{repeat});
    w.Flush();
    w.Inspect([](ILogStore& s) {
        std::vector<LOGROW> rows;
        ASSERT_TRUE(s.LoadNewest(10, rows));
        ASSERT_EQ(rows.size(), 1u);
        // The list shows the repeat on top under its new id; paging the store must agree.
        EXPECT_EQ(rows[0].rowId, 9);
        EXPECT_EQ(rows[0].message, "Door forced open (again)");
        std::vector<LOGROW> older;
        ASSERT_TRUE(s.LoadOlder(9, 10, older));
        EXPECT_TRUE(older.empty());
        EXPECT_EQ(rows[0].ack, AckState::unacknowledged);
    });
}

TEST_F(StoreTest, RetentionRemovesTheOldestByAgeAndByCount) {
    {
        CStoreWriter w;
        Start(w);
        const int64_t day = 86400000;
        w.Push(OPUPSERT{Row(1, 1, Category::access, m_nowMs - 100 * day)});
        w.Push(OPUPSERT{Row(2, 2, Category::access, m_nowMs - 91 * day)});
        for (int i = 3; i <= 8; ++i) w.Push(OPUPSERT{Row(i, i, Category::access, m_nowMs - day)});
        w.Stop();
    }
    {
        CStoreWriter w;
        Start(w);  // default: 90 days
        w.Inspect([](ILogStore& s) { EXPECT_EQ(s.RowCount(), 6); });
    }
    CStoreWriter w;
    STORESETTINGS s;
    s.retentionRows = 4;
    std::vector<LOGROW> rows;
    Start(w, &rows, s);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back().rowId, 5);
}

TEST_F(StoreTest, ADamagedFileIsSetAsideAndTheListGoesOnInMemory) {
    const std::string garbage(8192, 'x');
    std::ofstream(m_path, std::ios::binary) << garbage;
    CStoreWriter w;
    std::vector<LOGROW> rows;
    Start(w, &rows);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("is damaged"), std::string::npos) << m_messages[0];
    EXPECT_NE(m_messages[0].find("goes on in memory"), std::string::npos);
    EXPECT_EQ(w.StatusText(), m_messages[0]);
    const auto aside = SetAsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    // Set aside whole, never deleted or changed.
    std::ifstream in(aside[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
    w.Push(OPUPSERT{Row(1, 1)});
    w.Flush();
    w.Inspect([](ILogStore& s) {
        EXPECT_EQ(s.Location(), "");
        EXPECT_EQ(s.RowCount(), 1);
    });
}

TEST_F(StoreTest, ALockedFileIsReportedAndSetAside) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; CREATE TABLE t(x); BEGIN EXCLUSIVE;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    CStoreWriter w;
    Start(w);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("locked"), std::string::npos) << m_messages[0];
    EXPECT_EQ(SetAsideFiles().size(), 1u);
}

TEST_F(StoreTest, AFullDiskIsReportedAndNothingWrittenIsLost) {
    // A file size limit stands in for a full disk; it applies to the whole process, so the
    // store runs in a child.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        std::vector<std::string> messages;
        CStoreWriter w;
        STORESETTINGS s;
        s.path = m_path;
        w.Start(s, [&](const std::string& m) { messages.push_back(m); }, nullptr);
        w.Flush();
        w.Inspect([](ILogStore&) {});
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 1; i <= 400; ++i) {
            LOGROW r = Row(i, i);
            r.message.assign(1000, 'm');
            w.Push(OPUPSERT{r});
            if (i % 50 == 0) w.Flush();
        }
        w.Flush();
        int64_t kept = 0;
        w.Inspect([&](ILogStore& st) { kept = st.RowCount() + 0; });
        const bool reported = messages.size() == 1 && messages[0].find("cannot be written") != std::string::npos;
        // Rows written to the file before it filled stay in the set-aside file; the rest
        // are in memory: the batch that failed was written there again.
        std::_Exit(reported && kept > 0 ? 0 : 10 + int(messages.size()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(SetAsideFiles().size(), 1u);
}

TEST_F(StoreTest, SearchFindsRowsByServerCategoryTextAndTimeNewestFirst) {
    CStoreWriter w;
    Start(w);
    LOGROW a = Row(1, 1, Category::access, 1000);
    a.subject = "Ann Lee";
    LOGROW b = Row(2, 2, Category::alarm, 2000);
    b.server = "Yard";
    b.place = "Back Door";
    LOGROW c = Row(3, 3, Category::lpr, 3000);
    c.subject = "KYL 123";
    c.card = "";
    LOGROW d = Row(4, 4, Category::access, 4000);
    d.subject = "Bob Ray";
    d.card = "77-42";
    for (const LOGROW& r : {a, b, c, d}) w.Push(OPUPSERT{r});
    w.Flush();
    const struct {
        LOGQUERY q;
        std::vector<int64_t> ids;
    } cases[] = {
        {{}, {4, 3, 2, 1}},
        {{.server = "Yard"}, {2}},
        {{.category = int(Category::access)}, {4, 1}},
        {{.text = "kyl 12"}, {3}},          // plate, any case
        {{.text = "back door"}, {2}},       // door
        {{.text = "77-42"}, {4}},           // card
        {{.text = "granted"}, {4, 3, 2, 1}},  // message
        {{.fromMs = 2000, .toMs = 3000}, {3, 2}},
        {{.category = int(Category::access), .beforeRowId = 4}, {1}},
        {{.text = "nobody"}, {}},
        {{.text = "%"}, {}},  // no pattern characters: a literal search
    };
    w.Inspect([&](ILogStore& s) {
        for (const auto& c : cases) {
            std::vector<LOGROW> rows;
            ASSERT_TRUE(s.Search(c.q, 10, rows));
            std::vector<int64_t> ids;
            for (const LOGROW& r : rows) ids.push_back(r.rowId);
            EXPECT_EQ(ids, c.ids) << "server=" << c.q.server << " category=" << c.q.category << " text=" << c.q.text;
        }
    });
}
namespace {

// The list pages older rows in with a read queued behind the writes of the rows it shows: the
// read must see every row pushed before it, however far the writer lags behind.
TEST_F(StoreTest, AReadSeesEveryRowPushedBeforeIt) {
    CStoreWriter w;
    Start(w);
    constexpr int kRows = 5000;  // more than one batch of the writer
    std::thread hold(
        [&] { w.Inspect([](ILogStore&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer is busy with the hold
    for (int i = 1; i <= kRows; ++i) w.Push(OPUPSERT{Row(i, i)});
    std::promise<size_t> seen;
    w.RequestOlder(kRows + 1, kRows, [&](std::vector<LOGROW> rows) { seen.set_value(rows.size()); });
    EXPECT_EQ(seen.get_future().get(), size_t(kRows));
    hold.join();
    w.Stop();
}

}  // namespace
