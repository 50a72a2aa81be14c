// Host list loading: first load, reload with add, keep and drop, empty lists, unreadable
// files, lower-case GUID texts and repeated GUIDs, against simulated servers.
#include "session/HostSessionMap.h"

#include "tests/session/SessionTestSupport.h"

using namespace sessiontest;

namespace {

// The three GUIDs differ in their last digit alone, and all contain letters, so a lower-case copy
// is a different text for the same GUID.
const std::string kGuidA = "1B4E28BA-2FA1-11D2-883F-0016D3CCA420";
const std::string kGuidB = "1B4E28BA-2FA1-11D2-883F-0016D3CCA421";
const std::string kGuidC = "1B4E28BA-2FA1-11D2-883F-0016D3CCA422";

class HostSessionMapTest : public SessionFixture {
protected:
    // One server for each of the three GUIDs, so log-ins and log-outs can be counted per host.
    int ServerCount() override { return 3; }

    // Returns the session for a key, or null when the map has none. The pointer leaves the
    // callback, so it may be used only while the host stays in the map; the tests mostly compare
    // it to see whether a session was kept.
    CKylMgrHost* SessionOf(CHostSessionMap& map, const std::string& key) {
        CKylMgrHost* found = nullptr;
        map.WithHostText(key, [&](CKylMgrHost& h) { found = &h; });
        return found;
    }

    // Belongs to the fixture and so outlives the maps, which are locals of the tests and may call
    // it until they are destroyed.
    CRecorder m_rec;
};

TEST_F(HostSessionMapTest, ReloadRestartsKeptHostsAddsNewOnesAndDropsTheRest) {
    CHostSessionMap map(&m_rec, &m_rec);
    WriteHostList({{kGuidA, "Site A", "127.0.0.1", Port(0)}, {kGuidB, "Site B", "127.0.0.1", Port(1)}});
    ASSERT_TRUE(map.LoadHostList(HostListPath(), Options()));
    EXPECT_EQ(m_rec.TreeCalls(),
              (std::vector<std::string>{"add " + kGuidA + " Site A", "add " + kGuidB + " Site B"}));
    // Both hosts must have delivered a list before the reload, otherwise the log-in count and the
    // comparison with listsBefore would depend on timing.
    ASSERT_TRUE(
        WaitFor([&] { return m_rec.Get(kGuidA).deviceLists > 0 && m_rec.Get(kGuidB).deviceLists > 0; }));
    CKylMgrHost* sessionA = SessionOf(map, kGuidA);
    ASSERT_NE(sessionA, nullptr);
    const int listsBefore = m_rec.Get(kGuidA).deviceLists;
    EXPECT_EQ(m_sim->Counters(0).logins, 1u);

    // A stays with a new name and address, B goes, C comes.
    m_rec.ClearTreeCalls();
    // "localhost" reaches the same server as before, so the address visibly changes while the
    // counters of server 0 keep covering host A.
    WriteHostList({{kGuidA, "Site A2", "localhost", Port(0)}, {kGuidC, "Site C", "127.0.0.1", Port(2)}});
    ASSERT_TRUE(map.LoadHostList(HostListPath(), Options()));
    // Updates and additions come in file order and the deletions last.
    EXPECT_EQ(m_rec.TreeCalls(), (std::vector<std::string>{"update " + kGuidA + " Site A2",
                                                           "add " + kGuidC + " Site C", "delete " + kGuidB}));
    EXPECT_EQ(map.Keys(), (std::vector<std::string>{kGuidA, kGuidC}));
    EXPECT_EQ(SessionOf(map, kGuidA), sessionA) << "a kept host keeps its session";
    const KYLHOSTCONNINFO conn = sessionA->CopyConnInfo();
    EXPECT_EQ(conn.Address, "localhost");
    EXPECT_EQ(conn.HostName, "Site A2");
    // Two hosts, plus C, minus B.
    EXPECT_EQ(m_rec.TreeHostCount(), 2u);

    // The kept session logs in again and delivers a fresh list; the dropped one logged out.
    EXPECT_TRUE(WaitFor(
        [&] { return m_sim->Counters(0).logins == 2 && m_rec.Get(kGuidA).deviceLists > listsBefore; }));
    // One log-out against two log-ins: the old session is closed and the new one is still open.
    EXPECT_EQ(m_sim->Counters(0).logouts, 1u) << "the kept session's old log-in was logged out";
    EXPECT_EQ(m_sim->Counters(1).logouts, 1u);
    EXPECT_TRUE(WaitFor([&] { return m_rec.Get(kGuidC).deviceLists > 0; }));
}

TEST_F(HostSessionMapTest, EmptyListStopsEverySessionAndNothingArrivesAfterwards) {
    CHostSessionMap map(&m_rec, &m_rec);
    WriteHostList({{kGuidA, "Site A", "127.0.0.1", Port(0)}});
    ASSERT_TRUE(map.LoadHostList(HostListPath(), Options()));
    ASSERT_TRUE(WaitFor([&] { return m_rec.Get(kGuidA).deviceLists > 0; }));

    // A readable file without hosts is a valid list, so it drops every host, unlike a file that
    // can't be read.
    WriteHostList({});
    ASSERT_TRUE(map.LoadHostList(HostListPath(), Options()));
    m_rec.Close();
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(m_rec.TreeHostCount(), 0u);
    // Checked without waiting: the log-out must be complete by the time LoadHostList returns.
    EXPECT_EQ(m_sim->Counters(0).logouts, 1u);
    // Gives a thread that was still running time to make a call, which would then show up in
    // LateCalls.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_rec.LateCalls(), 0);

    // An empty first load is a successful load too.
    CHostSessionMap fresh(&m_rec, &m_rec);
    EXPECT_TRUE(fresh.LoadHostList(HostListPath(), Options()));
    EXPECT_EQ(fresh.Count(), 0u);
}

TEST_F(HostSessionMapTest, UnreadableFileLeavesRunningSessionsAlone) {
    CHostSessionMap map(&m_rec, &m_rec);
    WriteHostList({{kGuidA, "Site A", "127.0.0.1", Port(0)}});
    ASSERT_TRUE(map.LoadHostList(HostListPath(), Options()));
    CKylMgrHost* session = SessionOf(map, kGuidA);
    m_rec.ClearTreeCalls();

    // 33 bytes are not a whole number of 32-byte blocks, so the file is refused before any host is
    // compared with the running ones.
    std::ofstream(HostListPath(), std::ios::binary | std::ios::trunc) << std::string(33, 'x');
    EXPECT_FALSE(map.LoadHostList(HostListPath(), Options()));
    EXPECT_EQ(m_messages.size(), 1u);
    // The same pointer shows that the session was neither stopped nor replaced.
    EXPECT_EQ(SessionOf(map, kGuidA), session);
    EXPECT_TRUE(m_rec.TreeCalls().empty());
    EXPECT_TRUE(WaitFor([&] { return m_rec.Get(kGuidA).deviceLists > 0; })) << "still running";
}

TEST_F(HostSessionMapTest, LowerCaseGuidRunsButIsNotFoundByGuid) {
    CHostSessionMap map(&m_rec, &m_rec);
    std::string lower = kGuidA;
    // tolower is undefined for negative values, hence the step through unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    WriteHostList({{lower, "Site a", "127.0.0.1", Port(0)}});
    ASSERT_TRUE(map.LoadHostList(HostListPath(), Options()));
    // The recorder is asked for the upper-case text although the file has the lower-case one.
    EXPECT_TRUE(WaitFor([&] { return m_rec.Get(kGuidA).deviceLists > 0; })) << "the session runs";

    kyl::GUID guid;
    ASSERT_TRUE(kyl::GuidFromString(kGuidA, guid));
    bool called = false;
    // The map is searched by the upper-case text of the GUID, which isn't the key here. A miss
    // returns false and must not run the function.
    EXPECT_FALSE(map.WithHost(guid, [&](CKylMgrHost&) { called = true; }));
    EXPECT_FALSE(called);
    // An empty function is allowed and turns the call into a plain test for presence.
    EXPECT_TRUE(map.WithHostText(lower, nullptr));
}

TEST_F(HostSessionMapTest, RepeatedGuidKeepsTheFirstElementOnly) {
    CHostSessionMap map(&m_rec, &m_rec);
    std::string lower = kGuidA;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The list is handed over directly, because the file reader already drops a second element
    // with the same GUID text.
    KYLHOSTINFOLIST list;
    list.push_back(MakeHostInfo({kGuidA, "first", "127.0.0.1", Port(0)}));
    list.push_back(MakeHostInfo({kGuidA, "second", "127.0.0.1", Port(1)}));
    // Repeats are recognised by the GUID itself here, so the lower-case text doesn't get a session
    // of its own.
    list.push_back(MakeHostInfo({lower, "third", "127.0.0.1", Port(1)}));  // same GUID, other text
    list.push_back(MakeHostInfo({kGuidB, "Site B", "127.0.0.1", Port(1)}));
    // The list owns its records, so it has to be moved in and is not used afterwards.
    map.ApplyHostList(std::move(list));

    EXPECT_EQ(map.Keys(), (std::vector<std::string>{kGuidA, kGuidB}));
    EXPECT_EQ(m_rec.TreeCalls(),
              (std::vector<std::string>{"add " + kGuidA + " first", "add " + kGuidB + " Site B"}));
    CKylMgrHost* session = SessionOf(map, kGuidA);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->CopyConnInfo().HostName, "first");
    EXPECT_TRUE(WaitFor([&] { return m_rec.Get(kGuidB).deviceLists > 0; }));
    // The second and third elements also point to server 1, so a session started for either would
    // raise this count above 1.
    EXPECT_EQ(m_sim->Counters(1).logins, 1u) << "only Site B logged in to server 1";
}

TEST_F(HostSessionMapTest, StopAllSideBySideLogsEverySessionOut) {
    // Every session at once (the default), and through a capped number of stop threads.
    const int parallels[] = {4, CHostSessionMap::kDefaultStopParallel, 1};
    for (unsigned round = 0; round < std::size(parallels); ++round) {
        SCOPED_TRACE("parallel " + std::to_string(parallels[round]));
        CRecorder rec;
        CHostSessionMap map(&rec, &rec);
        WriteHostList({{kGuidA, "A", "127.0.0.1", Port(0)},
                       {kGuidB, "B", "127.0.0.1", Port(1)},
                       {kGuidC, "C", "127.0.0.1", Port(2)}});
        ASSERT_TRUE(map.LoadHostList(HostListPath(), Options()));
        ASSERT_TRUE(WaitFor([&] {
            return rec.Get(kGuidA).deviceLists > 0 && rec.Get(kGuidB).deviceLists > 0 &&
                   rec.Get(kGuidC).deviceLists > 0;
        }));
        map.StopAll(parallels[round]);
        rec.Close();
        EXPECT_EQ(map.Count(), 0u);
        EXPECT_EQ(rec.TreeHostCount(), 0u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m_sim->Counters(i).logouts, round + 1) << "server " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(rec.LateCalls(), 0);
    }
}

}  // namespace
