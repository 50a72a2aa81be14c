// The module's store on a real SQLite file: rows and acknowledgements survive a restart,
// repeats update their row and reactivate an acknowledged alarm, retention removes the
// oldest, a damaged, locked or full file is set aside (with its write-ahead files) with a
// message while the list goes on in a new file and the old rows stay found, and a store that
// may not be written is shown read-only with new rows kept in memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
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
        for (const auto& e : fs::directory_iterator(m_dir)) {
            const std::string name = e.path().filename().string();
            const bool sidecar = name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal");
            if (name.find(".set-aside-") != std::string::npos && !sidecar) out.push_back(e.path().string());
        }
        return out;
    }

    // One damaged page (an index's) fails the check at open; the rows themselves still read.
    void DamageAnIndexPage() const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name='logs_received';", -1, &st,
                           nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        const int page = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        std::fstream f(m_path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(page - 1) * 4096);
        const std::string junk(4096, '\xff');
        f.write(junk.data(), std::streamsize(junk.size()));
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

// Rows pushed one at a time, as a busy site's servers send them, go in as a few transactions,
// not one each; a read asked for meanwhile still sees every row pushed before it.
TEST_F(StoreTest, RowsPushedOneByOneAreWrittenTogether) {
    CStoreWriter w;
    Start(w);
    const int64_t before = w.BatchesWritten();
    for (int i = 1; i <= 300; ++i) {
        w.Push(OPUPSERT{Row(i, i)});
        if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::promise<size_t> seen;
    w.RequestOlder(INT64_MAX, 1000, [&](std::vector<LOGROW> rows) { seen.set_value(rows.size()); });
    EXPECT_EQ(seen.get_future().get(), 300u);
    w.Flush();
    EXPECT_EQ(w.RowsWritten(), 300);
    EXPECT_LE(w.BatchesWritten() - before, 10);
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

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<int64_t> Ids(const std::vector<LOGROW>& rows) {
    std::vector<int64_t> ids;
    for (const LOGROW& r : rows) ids.push_back(r.rowId);
    return ids;
}

// Pages through the whole store the way the list scrolls, newest first.
std::vector<int64_t> PageAll(ILogStore& s, int page) {
    std::vector<LOGROW> rows;
    EXPECT_TRUE(s.LoadNewest(page, rows));
    std::vector<int64_t> ids = Ids(rows);
    while (!rows.empty()) {
        EXPECT_TRUE(s.LoadOlder(ids.back(), page, rows));
        for (int64_t id : Ids(rows)) ids.push_back(id);
    }
    return ids;
}

TEST_F(StoreTest, ADamagedFileIsSetAsideAndTheListGoesOnInANewFile) {
    const std::string garbage(8192, 'x');
    std::ofstream(m_path, std::ios::binary) << garbage;
    {
        CStoreWriter w;
        std::vector<LOGROW> rows;
        Start(w, &rows);
        ASSERT_EQ(m_messages.size(), 1u);
        const std::string& m = m_messages[0];
        EXPECT_NE(m.find("Log store " + m_path + " is damaged"), std::string::npos) << m;
        EXPECT_NE(m.find("goes on in a new store file"), std::string::npos) << m;
        EXPECT_EQ(w.StatusText(), m);
        const auto aside = SetAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        // Set aside whole, never deleted or changed.
        EXPECT_TRUE(ReadAll(aside[0]) == garbage);
        w.Push(OPUPSERT{Row(1, 1)});
        w.Flush();
        w.Inspect([&](ILogStore& s) {
            EXPECT_EQ(s.Location(), m_path);
            EXPECT_EQ(s.RowCount(), 1);
        });
    }
    // The new file outlives the run.
    m_messages.clear();
    CStoreWriter w;
    std::vector<LOGROW> rows;
    Start(w, &rows);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Ids(rows), std::vector<int64_t>{1});
}

TEST_F(StoreTest, TheReadableRowsOfASetAsideFileAreStillPagedSearchedAndAcknowledged) {
    {
        CStoreWriter w;
        Start(w);
        for (int i = 1; i <= 30; ++i) w.Push(OPUPSERT{Row(i, i, i == 7 ? Category::alarm : Category::access)});
        w.Stop();
    }
    DamageAnIndexPage();
    const LOGROW alarm = Row(7, 7, Category::alarm);
    {
        CStoreWriter w;
        std::vector<LOGROW> initial;
        STORESETTINGS settings;
        settings.initialRows = 5;
        Start(w, &initial, settings);
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_NE(m_messages[0].find("are still shown"), std::string::npos) << m_messages[0];
        // The list opens on the old rows.
        EXPECT_EQ(Ids(initial), (std::vector<int64_t>{30, 29, 28, 27, 26}));
        for (int i = 31; i <= 35; ++i) w.Push(OPUPSERT{Row(i, i)});
        LOGROW repeat = Row(3, 3);  // a plain repeat of an old row: shown once, in its new state
        repeat.message = "Access granted (again)";
        w.Push(OPUPSERT{repeat});
        w.Push(OPACK{RowKey(alarm), "U", 5, "checked"});
        w.Flush();
        w.Inspect([&](ILogStore& s) {
            EXPECT_EQ(s.Location(), m_path);
            std::vector<int64_t> all;
            for (int64_t id = 35; id >= 1; --id) all.push_back(id);
            EXPECT_EQ(PageAll(s, 4), all);
            EXPECT_EQ(s.RowCount(), 35);
            EXPECT_EQ(s.MaxRowId(), 35);
            std::vector<LOGROW> found;
            ASSERT_TRUE(s.Search({.text = "door 12"}, 10, found));
            EXPECT_EQ(Ids(found), std::vector<int64_t>{12});
            ASSERT_TRUE(s.Search({.text = "(again)"}, 10, found));
            EXPECT_EQ(Ids(found), std::vector<int64_t>{3});
            ASSERT_TRUE(s.Search({.category = int(Category::access), .beforeRowId = 33}, 3, found));
            EXPECT_EQ(Ids(found), (std::vector<int64_t>{32, 31, 30}));
        });
    }
    // After a restart the set-aside rows are still found, and the acknowledgement of an old
    // row went into the new file with the row.
    m_messages.clear();
    {
        CStoreWriter w;
        Start(w);
        EXPECT_TRUE(m_messages.empty());
        w.Inspect([&](ILogStore& s) {
            EXPECT_EQ(s.RowCount(), 35);
            std::vector<LOGROW> rows;
            ASSERT_TRUE(s.Search({.text = "door 12"}, 10, rows));
            EXPECT_EQ(Ids(rows), std::vector<int64_t>{12});
            ASSERT_TRUE(s.LoadKeys({RowKey(alarm)}, rows));
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].ack, AckState::acknowledged);
            EXPECT_EQ(rows[0].ackNote, "checked");
        });
    }
    // A set-aside file the operator has since removed is forgotten.
    for (const std::string& f : SetAsideFiles()) fs::remove(f);
    CStoreWriter w;
    Start(w);
    EXPECT_TRUE(m_messages.empty());
    w.Inspect([&](ILogStore& s) {
        EXPECT_TRUE(s.Attached().empty());
        EXPECT_EQ(s.RowCount(), 7);  // five new rows, the repeat and the acknowledged alarm
    });
}

// What a set-aside file still had to send to the shared store goes on from the new file,
// in order, once.
TEST_F(StoreTest, ASetAsideFilesUnsentEntriesForTheSharedStoreGoOnFromTheNewFile) {
    STORESETTINGS site;
    site.outbox = true;
    const LOGROW alarm = Row(2, 2, Category::alarm);
    {
        CStoreWriter w;
        Start(w, nullptr, site);
        w.Push(OPUPSERT{Row(1, 1)});
        w.Push(OPUPSERT{alarm});
        w.Push(OPACK{RowKey(alarm), "U", 7, "seen"});
        ACTIONROW a;
        a.message = "Alarm acknowledged";
        w.Push(OPACTION{a});
        w.Flush();
        w.Inspect([](ILogStore& s) { s.DropOutbox(1); });  // the server took the first
        w.Stop();
    }
    DamageAnIndexPage();
    auto expectOutbox = [&](ILogStore& s) {
        std::vector<OUTBOXOP> ops;
        ASSERT_TRUE(s.ReadOutbox(10, ops));
        ASSERT_EQ(ops.size(), 3u);
        const auto* up = std::get_if<OPUPSERT>(&ops[0].op);
        ASSERT_TRUE(up);
        EXPECT_EQ(RowKey(up->row), RowKey(alarm));
        const auto* ack = std::get_if<OPACK>(&ops[1].op);
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->note, "seen");
        const auto* act = std::get_if<OPACTION>(&ops[2].op);
        ASSERT_TRUE(act);
        EXPECT_EQ(act->action.message, "Alarm acknowledged");
    };
    {
        CStoreWriter w;
        Start(w, nullptr, site);
        ASSERT_EQ(m_messages.size(), 1u);
        w.Inspect([&](ILogStore& s) {
            EXPECT_EQ(s.Location(), m_path);
            expectOutbox(s);
        });
    }
    // Not taken over a second time at the next start.
    CStoreWriter w;
    Start(w, nullptr, site);
    w.Inspect(expectOutbox);
}

// A store that may not be written: shown read-only, new rows in memory, the file untouched.
// Root writes through any mode bits, so there the read-only open is asked for directly.
class ReadOnlyStoreTest : public StoreTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadOnlyStoreTest, ShowsItsRowsFindsThemAndKeepsNewRowsInMemory) {
    const std::string how = GetParam();
    {
        CStoreWriter w;
        Start(w);
        for (int i = 1; i <= 20; ++i) w.Push(OPUPSERT{Row(i, i)});
        w.Stop();
    }
    STORESETTINGS settings;
    if (how == "asked") {
        settings.readOnly = true;
    } else {
        if (::geteuid() == 0) GTEST_SKIP() << "root writes through a read-only mode";
        fs::permissions(how == "file" ? m_path : m_dir.substr(0, m_dir.size() - 1),
                        fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    }
    const std::string before = ReadAll(m_path);
    {
        CStoreWriter w;
        std::vector<LOGROW> initial;
        settings.initialRows = 3;
        Start(w, &initial, settings);
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_NE(m_messages[0].find("Log store " + m_path + " is read-only"), std::string::npos) << m_messages[0];
        EXPECT_NE(m_messages[0].find("new rows are kept in memory only"), std::string::npos);
        EXPECT_EQ(Ids(initial), (std::vector<int64_t>{20, 19, 18}));
        w.Push(OPUPSERT{Row(21, 21)});
        w.Push(OPACK{RowKey(Row(2, 2)), "U", 1, ""});
        w.Flush();
        w.Inspect([&](ILogStore& s) {
            std::vector<int64_t> all;
            for (int64_t id = 21; id >= 1; --id) all.push_back(id);
            EXPECT_EQ(PageAll(s, 6), all);
            std::vector<LOGROW> found;
            ASSERT_TRUE(s.Search({.text = "door 5"}, 10, found));
            EXPECT_EQ(Ids(found), std::vector<int64_t>{5});
            ASSERT_TRUE(s.Search({.text = "door 21"}, 10, found));
            EXPECT_EQ(Ids(found), std::vector<int64_t>{21});
        });
        EXPECT_EQ(m_messages.size(), 1u);
    }
    fs::permissions(m_dir.substr(0, m_dir.size() - 1), fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    EXPECT_TRUE(ReadAll(m_path) == before);
    EXPECT_TRUE(SetAsideFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ReadOnlyStoreTest, ::testing::Values("asked", "file", "folder"));

TEST_F(StoreTest, AStoreThatCannotBeCreatedIsNamedAndTheListGoesOnInMemory) {
    m_path = m_dir + "missing/RemoteLog.db";
    CStoreWriter w;
    Start(w);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find(m_path + " cannot be created"), std::string::npos) << m_messages[0];
    EXPECT_NE(m_messages[0].find(std::strerror(ENOENT)), std::string::npos) << m_messages[0];
    w.Push(OPUPSERT{Row(1, 1)});
    w.Flush();
    w.Inspect([](ILogStore& s) { EXPECT_EQ(s.RowCount(), 1); });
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

// Another program keeps the store open with a change still in the write-ahead log: the log
// moves with its file, and the set-aside rows are read with it.
TEST_F(StoreTest, ALockedStoreIsSetAsideWithItsWriteAheadLogAndItsRowsStayShown) {
    {
        CStoreWriter w;
        Start(w);
        for (int i = 1; i <= 5; ++i) w.Push(OPUPSERT{Row(i, i)});
        w.Stop();
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA wal_autocheckpoint=0; UPDATE logs SET message='edited elsewhere' WHERE id=1;"
                           " BEGIN IMMEDIATE;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::string wal = ReadAll(m_path + "-wal");
    ASSERT_FALSE(wal.empty());
    {
        CStoreWriter w;
        Start(w);
        w.Push(OPUPSERT{Row(6, 6)});
        w.Flush();
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_NE(m_messages[0].find("is locked by another program"), std::string::npos) << m_messages[0];
        const auto aside = SetAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(ReadAll(aside[0] + "-wal") == wal);
        EXPECT_TRUE(fs::exists(aside[0] + "-shm"));
        w.Inspect([&](ILogStore& s) {
            EXPECT_EQ(s.Location(), m_path);
            EXPECT_EQ(PageAll(s, 10), (std::vector<int64_t>{6, 5, 4, 3, 2, 1}));
            std::vector<LOGROW> found;
            ASSERT_TRUE(s.Search({.text = "edited elsewhere"}, 10, found));
            EXPECT_EQ(Ids(found), std::vector<int64_t>{1});
        });
    }
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

TEST_F(StoreTest, AFileSizeLimitFailsTheWriteWithItsReasonAndTheProcessGoesOn) {
    // A file size limit stands in for a full disk; it applies to the whole process, so the
    // store runs in a child, which writes what it saw for the test to check.
    const std::string report = m_dir + "report.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // As the program does at start-up: the write fails with EFBIG instead of the signal.
        ::signal(SIGXFSZ, SIG_IGN);
        std::vector<std::string> messages;
        std::mutex mutex;
        CStoreWriter w;
        STORESETTINGS s;
        s.path = m_path;
        w.Start(
            s,
            [&](const std::string& m) {
                std::lock_guard<std::mutex> lock(mutex);
                messages.push_back(m);
            },
            nullptr);
        w.Flush();
        w.Inspect([](ILogStore&) {});
        rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int pushed = 0;
        auto failed = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !messages.empty();
        };
        while (!failed() && pushed < 2000) {
            for (int n = 0; n < 20; ++n) {
                ++pushed;
                LOGROW r = Row(pushed, pushed);
                r.message.assign(1000, 'm');
                w.Push(OPUPSERT{r});
            }
            w.Flush();
        }
        for (int n = 0; n < 20; ++n, ++pushed) w.Push(OPUPSERT{Row(pushed + 1, pushed + 1)});
        w.Flush();
        std::ofstream out(report);
        out << "messages " << messages.size() << "\n";
        for (const std::string& m : messages) out << m << "\n";
        w.Inspect([&](ILogStore& st) {
            out << "location " << st.Location() << "\n";
            out << "pushed " << pushed << " shown " << st.RowCount() << "\n";
        });
        out.close();
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = ReadAll(report);
    EXPECT_NE(text.find("messages 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Log store " + m_path + " cannot be written"), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(EFBIG)), std::string::npos) << text;
    // The list went on in a new file; every row pushed is shown, those written before the
    // limit from the set-aside file.
    EXPECT_NE(text.find("location " + m_path + "\n"), std::string::npos) << text;
    const size_t at = text.find("pushed ");
    ASSERT_NE(at, std::string::npos) << text;
    int pushed = 0, shown = 0;
    std::sscanf(text.c_str() + at, "pushed %d shown %d", &pushed, &shown);
    EXPECT_GT(pushed, 20);
    EXPECT_EQ(shown, pushed);
    EXPECT_EQ(SetAsideFiles().size(), 1u);
}

// With no room even for a new file, the store goes back where it was, its rows still shown,
// and the next start opens it as before.
TEST_F(StoreTest, AFullDiskWithNoRoomForANewFileLeavesTheStoreInPlace) {
    {
        CStoreWriter w;
        Start(w);
        for (int i = 1; i <= 3; ++i) w.Push(OPUPSERT{Row(i, i)});
        w.Stop();
    }
    const std::string report = m_dir + "report.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Less than a new store's first pages take.
        rlimit limit{12 * 1024, 12 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<std::string> messages;
        std::mutex mutex;
        CStoreWriter w;
        STORESETTINGS s;
        s.path = m_path;
        w.Start(
            s,
            [&](const std::string& m) {
                std::lock_guard<std::mutex> lock(mutex);
                messages.push_back(m);
            },
            nullptr);
        for (int i = 4; i <= 40; ++i) {
            LOGROW r = Row(i, i);
            r.message.assign(1000, 'm');
            w.Push(OPUPSERT{r});
            w.Flush();
        }
        std::ofstream out(report);
        out << "messages " << messages.size() << "\n";
        for (const std::string& m : messages) out << m << "\n";
        w.Inspect([&](ILogStore& st) { out << "shown " << st.RowCount() << "\n"; });
        out.close();
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    const std::string text = ReadAll(report);
    EXPECT_NE(text.find("messages 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("was put back; the list goes on in memory; the rows of " + m_path + " are still shown"),
              std::string::npos)
        << text;
    // At least the rows checkpointed into the file and those kept in memory.
    const size_t at = text.find("shown ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(std::atoi(text.c_str() + at + 6), 30) << text;
    EXPECT_TRUE(SetAsideFiles().empty());
    // The rows written before the disk filled are there at the next start.
    m_messages.clear();
    CStoreWriter w;
    std::vector<LOGROW> rows;
    Start(w, &rows);
    EXPECT_TRUE(m_messages.empty());
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows.back().rowId, 1);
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
    c.alarm = true;  // a plate the server marks as an alarm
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
        {{.category = int(Category::alarm)}, {3, 2}},  // every alarm, as the list's filter shows them
        {{.category = int(Category::lpr)}, {3}},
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
