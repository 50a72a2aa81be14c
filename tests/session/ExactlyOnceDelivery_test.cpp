// End to end against a simulated server that repeats the last record of every category in
// each reply and sends every alarm twice, while the connection is reset, cut, garbled and
// refused in turn: each access, event, LPR, system and IO box log reaches the receiver
// exactly once and in order; alarms arrive without a gap, and a repeated alarm identifier
// only right after itself (an alarm sent again may carry an update, so it is delivered).
#include <algorithm>

#include "session/KylMgrHost.h"
#include "tests/session/SessionTestSupport.h"

using namespace sessiontest;

namespace {

constexpr int kCategories = kylsim::kLogCategoryCount;

class LogOrderRecorder : public CKylMgrHostCallback {
public:
    int32_t OnLogs(kyl::GUID, std::string, std::string, KYLLOGLIST logs) override {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& l : logs.access) m_ids[0].push_back(l.log_id);
        for (const auto& l : logs.alarm) m_ids[1].push_back(l.log_id);
        for (const auto& l : logs.event) m_ids[2].push_back(l.log_id);
        for (const auto& l : logs.lpr) m_ids[3].push_back(l.log_id);
        for (const auto& l : logs.system) m_ids[4].push_back(l.log_id);
        for (const auto& l : logs.iobox) m_ids[5].push_back(l.log_id);
        return 0;
    }
    std::vector<int> Ids(int category) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ids[category];
    }

private:
    std::mutex m_lock;
    std::vector<int> m_ids[kCategories];  // guarded by m_lock
};

class ExactlyOnceTest : public SessionFixture {
protected:
    void Tune(kylsim::Scenario& sc) override {
        sc.server.logRates = {8, 4, 4, 4, 2, 4};
        sc.server.faults.resendLast = true;
    }
};

TEST_F(ExactlyOnceTest, EveryLogOnceAcrossFaultsWithRepeatedRecords) {
    LogOrderRecorder rec;
    CKylMgrHost host;
    KYLHOSTCONNINFO conn;
    conn.HostName = "Site";
    kyl::GuidFromString("7FA459EA-EE8A-3CA4-894E-DB77E1603550", conn.HostGUID);
    conn.Address = "127.0.0.1";
    conn.wWebPort = static_cast<uint16_t>(Port(0));
    conn.LoginID = "admin";
    conn.LoginPW = "admin";
    ASSERT_TRUE(host.Start(conn, &rec));
    ASSERT_TRUE(WaitFor([&] { return rec.Ids(0).size() > 10; }));

    // Each fault for a moment, the repeats on throughout.
    const auto with = [](auto set) {
        kylsim::FaultSettings f;
        f.resendLast = true;
        set(f);
        return f;
    };
    const std::vector<kylsim::FaultSettings> faults = {
        with([](auto& f) { f.resetConnection = true; }), with([](auto& f) { f.cutBody = true; }),
        with([](auto& f) { f.malformedJson = true; }),   with([](auto& f) { f.down = true; }),
        with([](auto& f) { f.stallBody = true; }),
    };
    for (const auto& f : faults) {
        m_sim->SetFaults(0, f);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        m_sim->SetFaults(0, with([](auto&) {}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    m_sim->PauseEvents(true);

    // Everything created reaches the receiver once the faults are over.
    int last[kCategories];
    for (int c = 0; c < kCategories; ++c) last[c] = m_sim->LastLogId(0, static_cast<kylsim::LogCategory>(c));
    EXPECT_TRUE(WaitFor(
        [&] {
            for (int c = 0; c < kCategories; ++c) {
                const auto ids = rec.Ids(c);
                if (last[c] > 0 && (ids.empty() || ids.back() != last[c])) return false;
            }
            return true;
        },
        30000));
    host.Stop();

    for (int c = 0; c < kCategories; ++c) {
        SCOPED_TRACE(kylsim::LogCategoryName(static_cast<kylsim::LogCategory>(c)));
        const std::vector<int> ids = rec.Ids(c);
        ASSERT_FALSE(ids.empty());
        std::vector<int> distinct = ids;
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());  // adjacent repeats
        for (size_t i = 1; i < distinct.size(); ++i)
            ASSERT_EQ(distinct[i], distinct[i - 1] + 1) << "a gap or a late repeat at position " << i;
        EXPECT_EQ(distinct.back(), last[c]);
        if (c == static_cast<int>(kylsim::LogCategory::alarm))
            EXPECT_GT(ids.size(), distinct.size()) << "the repeats reached the alarm list";
        else
            EXPECT_EQ(ids.size(), distinct.size()) << "a log delivered twice";
    }
}

}  // namespace
