// Scenario settings from JSON and from the command line.
#include <gtest/gtest.h>

#include "tools/kylweb-sim/Scenario.h"

namespace kylsim {
namespace {

// The settings come from three places in the JSON: top-level keys for the run, "server" for what
// the servers share, and "per_server" for changes by position in the list.
TEST(ScenarioTest, JsonSetsServersDevicesRatesAccountsAndOverrides) {
    Scenario sc;
    std::string error;
    ASSERT_TRUE(LoadScenarioJson(R"({
      "servers": 3, "seed": 42, "base_port": 18080, "control_port": 0,
      "snapshot": {"width": 1280, "height": 720}, "photo": {"width": 120, "height": 160},
      "server": {"controllers": 5, "doors_per_controller": 4, "log_rates": {"access": 20, "lpr": 2},
                 "status_changes_per_second": 1.5,
                 "accounts": [{"username": "op", "password": "pw"}]},
      "per_server": [{"controllers": 1}]
    })",
                                 sc, error))
        << error;
    EXPECT_EQ(sc.servers, 3);
    EXPECT_EQ(sc.seed, 42u);
    EXPECT_EQ(sc.basePort, 18080);
    EXPECT_EQ(sc.controlPort, 0);
    EXPECT_EQ(sc.snapshotWidth, 1280);
    EXPECT_EQ(sc.photoHeight, 160);
    EXPECT_EQ(sc.server.controllers, 5);
    // The rates are held in an array indexed by the numeric value of LogCategory, hence the cast.
    EXPECT_EQ(sc.server.logRates[static_cast<size_t>(LogCategory::access)], 20);
    EXPECT_EQ(sc.server.logRates[static_cast<size_t>(LogCategory::alarm)], 0.2)
        << "unnamed rates keep their default";
    ASSERT_EQ(sc.server.accounts.size(), 1u);
    EXPECT_EQ(sc.server.accounts[0].username, "op");
    // ServerSettings merges on request. Entry 0 of per_server replaces 5 controllers by 1 and
    // keeps the 4 doors, while server 2 has no entry and gets the common 5.
    EXPECT_EQ(ServerSettings(sc, 0).controllers, 1);
    EXPECT_EQ(ServerSettings(sc, 0).doorsPerController, 4) << "an override starts from the common settings";
    EXPECT_EQ(ServerSettings(sc, 2).controllers, 5);
}

TEST(ScenarioTest, BadJsonIsRejectedWithAReason) {
    // Each text breaks one rule: a value out of range, a wrong type, an unknown rate name, an
    // account without a password, or a fault switch that is no boolean.
    const char* bad[] = {
        "not json",
        R"({"servers": 0})",
        R"({"servers": "3"})",
        R"({"server": {"log_rates": {"noise": 1}}})",
        R"({"server": {"log_rates": {"access": -1}}})",
        R"({"server": {"accounts": [{"username": "x"}]}})",
        R"({"base_port": 70000})",
        R"({"server": {"faults": {"silent": 1}}})",
        R"({"per_server": [{"faults": {"stall": true}}]})",
        R"({"server": {"faults": []}})",
    };
    for (const char* text : bad) {
        Scenario sc;
        std::string error;
        EXPECT_FALSE(LoadScenarioJson(text, sc, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(ScenarioTest, CommandLine) {
    // Rates apply in the order given, and "all" overwrites what stands before it. Access goes to 5
    // and then to 1, while lpr goes to 1 and then to 3.
    const char* argv[] = {"kylweb-sim", "--servers", "200",   "--seed",     "9",       "--rate",
                          "access=5",   "--rate",    "all=1", "--rate",     "lpr=3",   "--status-rate",
                          "0.5",        "--account", "a:b:c", "--snapshot", "640x480", "--control-port",
                          "0"};
    Scenario sc;
    std::string error;
    // Starts as true so that the check below proves the parser itself clears it.
    bool help = true;
    ASSERT_TRUE(ParseScenarioArgs(static_cast<int>(std::size(argv)), argv, sc, error, help)) << error;
    EXPECT_FALSE(help);
    EXPECT_EQ(sc.servers, 200);
    EXPECT_EQ(sc.seed, 9u);
    EXPECT_EQ(sc.server.logRates[static_cast<size_t>(LogCategory::access)], 1);
    EXPECT_EQ(sc.server.logRates[static_cast<size_t>(LogCategory::lpr)], 3);
    EXPECT_EQ(sc.server.statusChangesPerSecond, 0.5);
    ASSERT_EQ(sc.server.accounts.size(), 1u);
    // The account is split at its first colon only, so a password may contain colons: a:b:c is
    // user a with password b:c.
    EXPECT_EQ(sc.server.accounts[0].password, "b:c");
    EXPECT_EQ(sc.snapshotHeight, 480);

    const std::vector<std::vector<const char*>> bad = {{"x", "--servers"},
                                                       {"x", "--servers", "0"},
                                                       {"x", "--rate", "fog=1"},
                                                       {"x", "--snapshot", "big"},
                                                       {"x", "--account", "nopass"},
                                                       {"x", "--frobnicate", "1"},
                                                       {"x", "--scenario", "/nonexistent.json"}};
    // args[1] names the failing option. It exists in each row, because each one holds at least the
    // program name and an option.
    for (const auto& args : bad) {
        Scenario s;
        EXPECT_FALSE(ParseScenarioArgs(static_cast<int>(args.size()), args.data(), s, error, help))
            << args[1];
    }
}

}  // namespace
}  // namespace kylsim
