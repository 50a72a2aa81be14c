// The web-service client against the simulated server, in-process on loopback: the whole
// session of one host (log-in with a password that needs encoding, registration, device list,
// a status change, an operation, a log, log-out).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/webclient/WebServiceTestClient.h"
#include "tools/kylweb-sim/Simulator.h"

TEST(KylMgrWebClientSim, WholeSessionAgainstTheSimulatedServer) {
    kylsim::Scenario sc;
    // The space in the name and the &, = and % in the password have meanings of their own in a
    // query string, so values sent without encoding would be cut or altered and would not match
    // this account.
    sc.server.accounts = {{"op erator", "p&ss=w0rd%"}};
    kylsim::CSimulator sim(sc);
    ASSERT_TRUE(sim.Start());
    sim.PauseEvents(true);

    KYLHOSTDATA host;
    KYLHOSTCONNINFO info;
    info.Address = "127.0.0.1";
    info.wWebPort = static_cast<uint16_t>(sim.Port(0));
    info.LoginID = "op erator";
    info.LoginPW = "p&ss=w0rd%";
    host.SetConnInfo(info);
    WebServiceTestClient client;
    ASSERT_TRUE(client.Initial(&host));
    ASSERT_TRUE(client.Connect());

    // The password reached the server intact, so the log-in and the registration succeed.
    EXPECT_TRUE(client.Login());
    // The whole vector is compared: log-in and registration together must produce one hook call,
    // not two.
    EXPECT_EQ(client.Calls(), std::vector<HookCall>{HookCall::Command(3, true)});
    EXPECT_FALSE(host.CopyConnInfo().Token.empty());
    EXPECT_FALSE(host.CopyConnInfo().ClientGUID.empty());

    EXPECT_TRUE(client.GetAllDevices());
    // This is a copy taken before the status change, so it serves for counts and identifiers; the
    // later status checks read host.DevList again.
    const KYLDEVICELIST list = host.DevList;
    ASSERT_EQ(list.ctrls.size(), size_t(sc.server.controllers));
    ASSERT_EQ(list.lprs.size(), size_t(sc.server.lprUnits));
    ASSERT_EQ(list.ioboxes.size(), size_t(sc.server.ioboxes));
    ASSERT_FALSE(list.ctrls[0].doors.empty());
    EXPECT_FALSE(list.dvrs.empty());

    const int ctrlId = list.ctrls[0].ctrl_id;
    const int drId = list.ctrls[0].doors[0].dr_id;
    // The change is made on the server side alone. The host's list shows it after
    // GetUpdatedDeviceStatus has fetched it.
    ASSERT_TRUE(sim.SetDeviceStatus(0, {kylsim::DeviceKind::door, ctrlId, drId, 0}, {"OPEN", "HELD_OPEN"},
                                    "LOCKDOWN"));
    // Earlier calls are dropped so that the exact comparison below sees just the next command.
    client.ClearCalls();
    EXPECT_TRUE(client.GetUpdatedDeviceStatus());
    EXPECT_EQ(client.Calls(), std::vector<HookCall>{HookCall::Command(5, false)});
    ASSERT_NE(FindDoor(host.DevList, ctrlId, drId), nullptr);
    EXPECT_EQ(FindDoor(host.DevList, ctrlId, drId)->dr_work_mode, "LOCKDOWN");
    EXPECT_EQ(FindDoor(host.DevList, ctrlId, drId)->dr_status,
              (std::vector<std::string>{"OPEN", "HELD_OPEN"}));

    client.ClearCalls();
    EXPECT_TRUE(client.DoorOperation(ctrlId, drId, 10));
    EXPECT_EQ(client.Calls(), std::vector<HookCall>{HookCall::Command(6, true)});
    // The client's return value is not enough here: the server's own record shows that the
    // operation arrived and was accepted.
    const auto ops = sim.Operations(0);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].action, "DOOR_OPERATION");
    EXPECT_TRUE(ops[0].accepted);

    const int logId = sim.InjectLog(0, kylsim::LogCategory::access, R"({"log_msg":"Granted"})");
    ASSERT_GE(logId, 0);
    client.ClearCalls();
    EXPECT_TRUE(client.GetLogs());
    ASSERT_TRUE(client.m_lastLogs.has_value());
    ASSERT_FALSE(client.m_lastLogs->access.empty());
    // The injected record is the newest, so it is last in the list, and its identifier becomes the
    // host's stored one.
    EXPECT_EQ(client.m_lastLogs->access.back().log_id, logId);
    EXPECT_EQ(host.LastLogID[0], logId);

    client.ClearCalls();
    EXPECT_TRUE(client.Logout());
    EXPECT_TRUE(host.CopyConnInfo().Token.empty());
    EXPECT_EQ(client.GetBusyCount(), 0u);
    sim.Stop();
}
