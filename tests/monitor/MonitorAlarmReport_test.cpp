// kylmgr-monitor --alarm-report: the figures of a store written through the store itself (real
// SQLite), as text and JSON, without any host list or session; a folder without a store, or
// with a file that is no store, is said so with exit status 1.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "modules/remotelog/LogStore.h"
#include "tests/support/ChildProcess.h"

namespace {

// Runs the monitor program as a child process against a temporary data folder and checks its exit
// status, standard output and standard error. The fixture makes the folder before a test and
// removes it afterwards. Run starts the program and hands back what it printed. The first test
// fills a real store, closes it and reads the report as text and then as JSON. The second goes
// from an empty folder to a file of filler bytes, so its steps depend on their order.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class MonitorAlarmReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kyl-report-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Both folder paths end in '/', because file names are appended to them directly.
        m_dir = std::string(tmpl) + "/";
        m_data = m_dir + "data/";
        std::filesystem::create_directories(m_data);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        std::filesystem::remove_all(m_dir, ec);
    }

    // The monitor's exit status, its standard output in out and its standard error in err.
    int Run(const std::vector<std::string>& args, std::string& out, std::string& err) {
        std::vector<std::string> argv{KYLMGR_MONITOR_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string errPath = m_dir + "stderr.txt";
        CChildProcess child;
        EXPECT_TRUE(child.Start(argv, errPath));
        const int status = child.Wait(20000);
        // The predicate never matches, so this call only drains output; without it, Lines() could
        // be read before the last lines had arrived.
        child.WaitLine([](const std::string&) { return false; }, 0, 5000);  // to the end of its output
        out.clear();
        for (const std::string& line : child.Lines()) out += line + "\n";
        std::ifstream in(errPath);
        err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return status;
    }

    std::string m_dir;
    std::string m_data;  // the data folder
};

TEST_F(MonitorAlarmReportTest, PrintsTheStoresFiguresAsTextAndJson) {
    {
        // The store lives in this inner block so that it is destroyed before the monitor opens the
        // same file.
        auto store = rlmod::MakeSqliteLogStore(m_data + "RemoteLog.db");
        rlmod::STOREERROR error;
        ASSERT_TRUE(store->Open(error)) << error.text;
        kyl::GUID host;
        ASSERT_TRUE(kyl::GuidFromString("1B4E28BA-2FA1-11D2-883F-0016D3CCA430", host));
        const int64_t now = NowMs();
        std::vector<rlmod::STOREOP> ops;
        for (int i = 0; i < 3; ++i) {
            rlmod::LOGROW row;
            row.rowId = i + 1;
            row.category = rlmod::Category::alarm;
            row.host = host;
            row.logId = 100 + i;
            // Received times lie one second apart from an hour ago, well inside the last 30 days
            // whenever the test runs.
            row.receivedMs = now - 3600000 + i * 1000;
            row.time = "20270103090000";
            row.server = "Site 0";
            row.place = "Back Door";
            row.message = "Door Forced Open";
            row.code = 2000;
            row.alarm = true;
            row.ack = rlmod::AckState::unacknowledged;
            row.deviceId = 1;
            row.pointId = 2;
            ops.push_back(rlmod::OPUPSERT{row});
        }
        // The acknowledgement names log 100, the first row, so it is queued after the upserts. Its
        // time, now - 3590000, is 10 seconds after that row was received at now - 3600000.
        ops.push_back(
            rlmod::OPACK{rlmod::RowKey(host, rlmod::Category::alarm, 100), "op", now - 3590000, ""});
        ASSERT_TRUE(store->Apply(ops, error)) << error.text;
    }

    std::string out, err;
    ASSERT_EQ(Run({"--alarm-report", "--data", m_data}, out, err), 0) << err;
    EXPECT_NE(out.find("Last shift"), std::string::npos) << out;
    EXPECT_NE(out.find("Last 30 days"), std::string::npos) << out;

    // --data without its final '/' reads the same folder.
    ASSERT_EQ(Run({"--alarm-report", "--json", "--data", m_data.substr(0, m_data.size() - 1)}, out, err), 0)
        << err;
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    ASSERT_TRUE(reader->parse(out.data(), out.data() + out.size(), &v, &errors)) << errors << out;
    EXPECT_EQ(v["last_30_days"]["total"].asInt64(), 3) << out;
    EXPECT_TRUE(v["last_shift"].isObject()) << out;
}

TEST_F(MonitorAlarmReportTest, NoStoreOrAnUnreadableOneExitsOne) {
    std::string out, err;
    EXPECT_EQ(Run({"--alarm-report", "--data", m_data}, out, err), 1);
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_NE(err.find("no alarm store"), std::string::npos) << err;
    // This check must come before the next step, which creates a file of that very name.
    EXPECT_FALSE(std::filesystem::exists(m_data + "RemoteLog.db")) << "the report made a store";

    // The temporary stream is closed at the end of this statement, so the 8192 bytes are on disk
    // before the monitor starts.
    std::ofstream(m_data + "RemoteLog.db") << std::string(8192, 'x');
    EXPECT_EQ(Run({"--alarm-report", "--data", m_data}, out, err), 1);
    EXPECT_NE(err.find("cannot be read"), std::string::npos) << err;

    EXPECT_EQ(Run({"--alarm-report", "--data", m_data + "missing/"}, out, err), 1);
    // A missing argument gives 2, which keeps a wrong command line apart from a store that could
    // not be reported on.
    EXPECT_EQ(Run({"--alarm-report"}, out, err), 2) << "--data is still required";
}

}  // namespace
