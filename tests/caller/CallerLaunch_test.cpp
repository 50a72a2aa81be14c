// kylma-caller launch against a fake program: the files it writes, the JSON lines it prints
// and the caller records that reach the program.
#include "abi/privilege/PrivilegeCheck.h"
#include "platform/Profile.h"
#include "session/HostListFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kGuidA = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
const char* const kGuidB = "6FA459EA-EE8A-3CA4-894E-DB77E160355E";
const std::string kHostsAB = std::string(R"({"HostList":[{"HostGUID":")") + kGuidA +
                             R"(","HostName":"Main site","Address":"127.0.0.5"},{"HostGUID":")" + kGuidB +
                             R"(","HostName":"Depot"}]})";
const std::string kHostsB =
    std::string(R"({"HostList":[{"HostGUID":")") + kGuidB + R"(","HostName":"Depot 2"}]})";

Json::Value ParseLine(const std::string& line) {
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::string errs;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(line.data(), line.data() + line.size(), &v, &errs)) return Json::Value();
    return v;
}

std::string Hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

class CallerLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);  // a caller that has ended must not take the test with it
        std::string tmpl = (fs::temp_directory_path() / "caller_launch_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl + "/";
        // Each test its own endpoint folder, so handles of parallel runs never meet.
        ::setenv("KYLMA_IPC_DIR", (m_dir + "ipc").c_str(), 1);
        ::unsetenv("FAKE_ASSISTANT_DEVICE");
        ::unsetenv("FAKE_ASSISTANT_NO_READY");
        ::unsetenv("FAKE_ASSISTANT_HANG");
        ::unsetenv("FAKE_ASSISTANT_REFUSE_EXIT");
        ::unsetenv("FAKE_ASSISTANT_VERSION");
        // A program folder of its own with the shipped language file beside the program.
        fs::create_directories(m_dir + "prog/KylMgrAssistant");
        fs::copy_file(KYL_FAKE_ASSISTANT, m_dir + "prog/kylmgrassistant");
        Write("prog/KylMgrAssistant/KylMgrAssistant.xml", "<Language shipped/>");
        m_data = m_dir + "data/";
        m_log = m_dir + "program.log";
    }
    void TearDown() override {
        m_caller.reset();
        fs::remove_all(m_dir);
    }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(m_dir + name, std::ios::binary) << text;
    }

    void Start(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {
            KYLMA_CALLER_PATH, "launch", "--data", m_data, "--program", m_dir + "prog/kylmgrassistant",
            "--log",           m_log};
        args.insert(args.end(), extra.begin(), extra.end());
        m_caller = std::make_unique<CChildProcess>();
        ASSERT_TRUE(m_caller->Start(args, m_dir + "caller.err", true));
    }

    // The first event line from index m_next on with that event (and name, for records);
    // moves m_next past it. Null when none came.
    Json::Value WaitEvent(const std::string& event, const std::string& name = "") {
        const int at = m_caller->WaitLine(
            [&](const std::string& line) {
                const Json::Value v = ParseLine(line);
                return v["event"] == event && (name.empty() || v["name"] == name);
            },
            m_next, 30000);  // generous: a hung program costs 5 s before it is killed
        if (at < 0) {
            for (const std::string& l : m_caller->Lines()) ADD_FAILURE() << "line: " << l;
            return Json::Value();
        }
        m_next = static_cast<size_t>(at) + 1;
        return ParseLine(m_caller->Lines()[static_cast<size_t>(at)]);
    }

    Json::Value Command(const std::string& line, const std::string& event = "sent") {
        EXPECT_TRUE(m_caller->WriteStdin(line + "\n"));
        return WaitEvent(event);
    }

    std::string m_dir, m_data, m_log;  // m_log: the program's standard error
    std::unique_ptr<CChildProcess> m_caller;
    size_t m_next = 0;
};

TEST_F(CallerLaunchTest, WritesFilesStartsProgramAndPassesEachCommand) {
    Write("hosts.json", kHostsAB);
    Write("hostsB.json", kHostsB);
    Start({"--hosts", m_dir + "hosts.json", "--name", "Front desk", "--pos", "10,20,1210,920", "--style", "3",
           "--", "--extra", "x y"});

    const Json::Value started = WaitEvent("started");
    EXPECT_EQ(started["handle"].asString(), Hex32(0x40000000u | static_cast<uint32_t>(m_caller->Pid())));
    EXPECT_EQ(started["program"].asString(), fs::canonical(m_dir + "prog/kylmgrassistant").string());
    const Json::Value ready = WaitEvent("record", "APP_READY");
    EXPECT_EQ(ready["type"], "0x00010000");
    EXPECT_EQ(ready["instance"], "Desk1");
    EXPECT_EQ(ready["version"], 1);
    EXPECT_EQ(ready["size"], 308);
    EXPECT_EQ(ready["payload"], std::string(64, '0'));
    EXPECT_FALSE(ready.isMember("check"));
    EXPECT_EQ(ready["sender"].asString().substr(0, 3), "0x5");

    // The switches in their order, the data folder ending in "/", extra words untouched.
    char handle[16];
    std::snprintf(handle, sizeof handle, "%x", 0x40000000u | static_cast<uint32_t>(m_caller->Pid()));
    EXPECT_NE(kyltest::ReadFile(m_log).find(std::string("args: /H ") + handle + " /D Desk1 /F " + m_data +
                                            " /T 3 --extra x y"),
              std::string::npos)
        << kyltest::ReadFile(m_log);

    // Both files as the program's own readers see them; the language file copied in.
    const std::string monitor = m_data + "Monitor-Desk1.ini";
    HOSTLISTLOADOPTIONS options;
    ASSERT_TRUE(HostListLoadOptions_Init(options, m_data, "Desk1"));
    KYLHOSTINFOLIST list;
    ASSERT_TRUE(GetHostListFromFile(list, m_data + kHostListFileName, options));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->HostName, "Main site");
    EXPECT_EQ(kyl::GetProfileString("Monitor", "Name", "", monitor), "Front desk");
    EXPECT_EQ(kyl::GetPrivateProfileInt("Monitor", "PosB", 0, monitor.c_str()), 920);
    EXPECT_EQ(kyltest::ReadFile(m_data + "KylMgrAssistant.xml"), "<Language shipped/>");
    // The first launch logs its operator in with every right, and tells the program where.
    const std::string rights = m_data + "Rights-Desk1.txt";
    EXPECT_NE(kyltest::ReadFile(m_log).find("rights file: " + rights + "\n"), std::string::npos);
    EXPECT_EQ(fs::status(rights).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ::setenv("KYLMA_RIGHTS_FILE", rights.c_str(), 1);
    EXPECT_EQ(CheckPrivilegeEx(22, 0), 1);
    EXPECT_EQ(CheckPrivilegeEx(23, 0), 1);
    ::unsetenv("KYLMA_RIGHTS_FILE");

    for (int i = 0; i < 1000 && kyltest::ReadFile(m_log).find("ready ok\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const struct {
        std::string line;
        const char* command;
        const char* received;  // what the program logs on receipt
    } cases[] = {
        {"show", "show", "recv APP_SHOW 1"},
        {"hide", "hide", "recv APP_SHOW 0"},
        {"  title   ", "title", "recv UPDATE_TITLE 0\ntitle=Front desk"},
        {"title New title", "title", "recv UPDATE_TITLE 0\ntitle=New title"},
        {"reload", "reload", "recv RELOAD_HOSTLIST 0"},
        {"reload " + m_dir + "hostsB.json", "reload", "recv RELOAD_HOSTLIST 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t logBefore = kyltest::ReadFile(m_log).size();
        const Json::Value sent = Command(c.line);
        EXPECT_EQ(sent["command"], c.command);
        EXPECT_EQ(sent["result"], "ok");
        EXPECT_EQ(sent["value"], 1);
        EXPECT_EQ(kyltest::ReadFile(m_log).substr(logBefore), std::string(c.received) + "\n");
    }
    // title TEXT changed only Name; reload FILE rewrote the hosts and kept Name and position.
    EXPECT_EQ(kyl::GetProfileString("Monitor", "Name", "", monitor), "New title");
    EXPECT_EQ(kyl::GetPrivateProfileInt("Monitor", "PosL", 0, monitor.c_str()), 10);
    EXPECT_EQ(kyl::GetPrivateProfileInt("Monitor", "PosR", 0, monitor.c_str()), 1210);
    EXPECT_EQ(kyl::GetProfileSectionNames(monitor), (std::vector<std::string>{"Monitor", "0"}));
    EXPECT_EQ(kyl::GetProfileString("0", "GUID", "", monitor), kGuidB);
    list.clear();
    ASSERT_TRUE(GetHostListFromFile(list, m_data + kHostListFileName, options));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->HostName, "Depot 2");

    const Json::Value status = Command("status", "status");
    EXPECT_EQ(status["window"], ready["sender"]);
    EXPECT_EQ(status["running"], true);
    EXPECT_GT(status["pid"].asInt(), 0);
    for (const std::string& bad : {std::string("dance"), std::string("show now"),
                                   "title " + std::string(300, 'x'), std::string("reload /no.json")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Command(bad, "error")["message"].asString().empty());
    }

    // The program's APP_EXIT may come before or after the answer to the exit request.
    const size_t beforeExit = m_next;
    EXPECT_EQ(Command("exit")["result"], "ok");
    m_next = beforeExit;
    const Json::Value bye = WaitEvent("record", "APP_EXIT");
    EXPECT_EQ(bye["type"], "0x00000000");
    EXPECT_EQ(WaitEvent("exited")["status"], 0);
    EXPECT_EQ(m_caller->Wait(10000), 0);
    // Every line on standard output is one JSON object.
    for (const std::string& line : m_caller->Lines()) EXPECT_TRUE(ParseLine(line).isObject()) << line;
}

// SIGINT closes the program the way the calling application would; end of input alone does not.
TEST_F(CallerLaunchTest, DeviceRecordAndInterruptClosesTheProgram) {
    fs::create_directories(m_data);
    std::ofstream(m_data + "KylMgrAssistant.xml") << "<Language own/>";
    ::setenv("FAKE_ASSISTANT_DEVICE", kGuidA, 1);
    Start({"--instance", "Desk 2", "--handle", "0x4ABC0001"});
    EXPECT_EQ(WaitEvent("started")["handle"], "0x4abc0001");
    WaitEvent("record", "APP_READY");
    const Json::Value device = WaitEvent("record", "DEVICE_GUID");
    EXPECT_EQ(device["device"], kGuidA);
    EXPECT_EQ(device["size"], 292);
    EXPECT_EQ(device["instance"], "Desk 2");
    EXPECT_EQ(device["payload"], "ba284e1ba12fd211883f0016d3cca427");
    EXPECT_EQ(kyltest::ReadFile(m_data + "KylMgrAssistant.xml"), "<Language own/>");

    m_caller->CloseStdin();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_caller->Wait(0), -1) << "end of input must leave the program running";
    const size_t beforeExit = m_next;
    m_caller->Signal(SIGINT);
    EXPECT_EQ(WaitEvent("sent")["command"], "exit");
    m_next = beforeExit;
    WaitEvent("record", "APP_EXIT");
    EXPECT_EQ(WaitEvent("exited")["status"], 0);
    EXPECT_EQ(m_caller->Wait(10000), 0);
}

// A program that has not answered yet cannot hear an exit record: commands wait for it, a
// SIGTERM ends it by signal.
TEST_F(CallerLaunchTest, CommandsBeforeTheFirstRecordAreRefused) {
    ::setenv("FAKE_ASSISTANT_NO_READY", "1", 1);
    Start({});
    const Json::Value started = WaitEvent("started");
    EXPECT_NE(Command("show", "error")["message"].asString().find("no record"), std::string::npos);
    const Json::Value status = Command("status", "status");
    EXPECT_EQ(status["window"], "0x00000000");
    EXPECT_EQ(status["running"], true);
    m_caller->Signal(SIGTERM);
    EXPECT_EQ(WaitEvent("exited")["signal"], SIGTERM);
    EXPECT_EQ(m_caller->Wait(10000), 128 + SIGTERM);
    EXPECT_EQ(::kill(started["pid"].asInt(), 0), -1) << "the program must have ended";
}

// A record the program should not have sent is still shown, with the reason, and still
// names the window.
TEST_F(CallerLaunchTest, UnacceptableRecordIsPrintedWithItsCheck) {
    ::setenv("FAKE_ASSISTANT_VERSION", "2", 1);
    Start({});
    const Json::Value ready = WaitEvent("record", "APP_READY");
    EXPECT_EQ(ready["version"], 2);
    EXPECT_EQ(ready["check"], "version is not 1");
    EXPECT_EQ(Command("exit")["result"], "ok");
    EXPECT_EQ(WaitEvent("exited")["status"], 0);
}

// An exit the program answers with 0 (its operator may not close it) is reported as refused,
// and the program is still running; the next exit, carried out, is not.
TEST_F(CallerLaunchTest, RefusedExitIsReportedAndTheProgramRuns) {
    ::setenv("FAKE_ASSISTANT_REFUSE_EXIT", "1", 1);
    Start({});
    WaitEvent("record", "APP_READY");
    const Json::Value sent = Command("exit");
    EXPECT_EQ(sent["result"], "ok");
    EXPECT_EQ(sent["value"], 0);
    EXPECT_NE(WaitEvent("error")["message"].asString().find("exit refused"), std::string::npos);
    EXPECT_EQ(Command("status", "status")["running"], true);
    EXPECT_EQ(Command("exit")["value"], 1);
    EXPECT_EQ(WaitEvent("exited")["status"], 0);
    const auto lines = m_caller->Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("exit refused") != std::string::npos; }),
              1);
}

// A program that takes the exit request and never ends is killed after the grace time.
TEST_F(CallerLaunchTest, HungProgramIsKilledAfterTheExitRequest) {
    ::setenv("FAKE_ASSISTANT_HANG", "1", 1);
    Start({});
    const Json::Value started = WaitEvent("started");
    WaitEvent("record", "APP_READY");
    m_caller->Signal(SIGTERM);
    EXPECT_EQ(WaitEvent("sent")["result"], "ok");
    EXPECT_EQ(WaitEvent("exited")["signal"], SIGKILL);
    EXPECT_EQ(m_caller->Wait(10000), 128 + SIGKILL);
    EXPECT_EQ(::kill(started["pid"].asInt(), 0), -1);
}

TEST_F(CallerLaunchTest, FailuresBeforeStartWriteNoProgram) {
    fs::remove(m_dir + "prog/KylMgrAssistant/KylMgrAssistant.xml");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--program", m_dir + "nope"}, 1, "is not an executable file"},
        {{}, 1, "does not exist either"},
        {{"--hosts", m_dir + "missing.json"}, 1, "cannot open"},
        {{"--hosts", "-"}, 1, "standard input carries the commands"},
        {{"--handle", "0"}, 2, "--handle"},
        {{"--handle", "123456789"}, 2, "--handle"},
        {{"--pos", "1,2"}, 2, "four integers"},
        {{"--instance", "a/b"}, 2, "'/'"},
        {{"--style", "x"}, 2, "--style"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {KYLMA_CALLER_PATH, "launch", "--data", m_data};
        if (c.args.empty() || c.args[0] != "--program")
            args.insert(args.end(), {"--program", m_dir + "prog/kylmgrassistant"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        CChildProcess caller;
        ASSERT_TRUE(caller.Start(args, m_dir + "caller.err", true));
        EXPECT_EQ(caller.Wait(10000), c.status);
        EXPECT_NE(kyltest::ReadFile(m_dir + "caller.err").find(c.message), std::string::npos)
            << kyltest::ReadFile(m_dir + "caller.err");
        caller.WaitLine([](const std::string&) { return false; }, 0, 2000);  // until end of output
        for (const std::string& line : caller.Lines()) EXPECT_EQ(ParseLine(line)["event"], "error") << line;
        if (c.status == 1) {
            ASSERT_EQ(caller.Lines().size(), 1u);
            EXPECT_NE(ParseLine(caller.Lines()[0])["message"].asString().find(c.message), std::string::npos);
        }
    }
    // Without --data it is a usage error.
    CChildProcess caller;
    ASSERT_TRUE(caller.Start({KYLMA_CALLER_PATH, "launch"}, m_dir + "caller.err", true));
    EXPECT_EQ(caller.Wait(10000), 2);
    EXPECT_NE(kyltest::ReadFile(m_dir + "caller.err").find("usage: kylma-caller launch"), std::string::npos);
}

}  // namespace
