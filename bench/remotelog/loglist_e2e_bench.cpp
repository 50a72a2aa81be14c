// Log created on the server → row painted, through the running program: a benchmark build
// (KYL_BENCH_PROBES=ON) of the program is started by its caller on a private Xvfb server against
// the simulator's servers with the busy-site mix; the log list's probe writes the moment each row
// is first painted, which is set against the moment the simulator created that log (both
// CLOCK_REALTIME). The window thread's probe gives its longest slices over the same time.
//
//   loglist_e2e_bench <servers> <seconds>      (defaults 50 and 30)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EndToEndTest.h"

using namespace std::chrono_literals;
using kyltest::Eventually;

namespace {

int g_servers = 50;
int g_seconds = 30;

double RealtimeMs() {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count()) /
           1000.0;
}

double Pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

class LogListEndToEndBench : public kyltest::CEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.servers = g_servers;
        return sc;
    }
};

TEST_F(LogListEndToEndBench, LogCreatedToRowPainted) {
    std::vector<int> servers(static_cast<size_t>(g_servers), 0);
    for (int i = 0; i < g_servers; ++i) servers[size_t(i)] = i;
    ASSERT_NE(Launch(servers), 0u) << ProgramLog().substr(0, 4000);
    ASSERT_TRUE(Eventually([&] { return int(LogCount("): up")) >= g_servers; }, 120s))
        << LogCount("): up") << " of " << g_servers << " hosts up";
    ResizeMain(1600, 1000);  // about twenty rows in view
    if (!LogHas("Probe window thread: "))
        std::printf("note: no probe lines; configure with -DKYL_BENCH_PROBES=ON\n");
    // The busy-site mix per server, logs per second: access 1, alarm 0.1, event 0.3, LPR 0.2,
    // IO box 0.1.
    const std::array<double, kylsim::kLogCategoryCount> mix{1, 0.1, 0.3, 0.2, 0, 0.1};
    for (int i = 0; i < g_servers; ++i) m_sim->SetRates(i, mix, 0);
    std::this_thread::sleep_for(5s);  // sessions settle into their polls; the list's first layout
    const double from = RealtimeMs();
    std::this_thread::sleep_for(std::chrono::seconds(g_seconds));
    const double to = RealtimeMs();
    for (int i = 0; i < g_servers; ++i) m_sim->SetRates(i, {0, 0, 0, 0, 0, 0}, 0);
    std::this_thread::sleep_for(3s);

    const std::string log = ProgramLog();
    std::map<int, std::vector<double>> byCategory;
    std::vector<double> all;
    const std::regex row(R"(Probe row painted: t=([\d.]+) server=Site (\d+) cat=(\d+) log=(\d+))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), row); it != std::sregex_iterator(); ++it) {
        const double painted = std::stod((*it)[1].str());
        const int server = std::stoi((*it)[2].str()), cat = std::stoi((*it)[3].str()),
                  id = std::stoi((*it)[4].str());
        const int64_t created = m_sim->LogCreatedMs(server, kylsim::LogCategory(cat), id);
        if (created < 0 || double(created) < from || double(created) > to) continue;
        const double ms = painted - double(created);
        byCategory[cat].push_back(ms);
        all.push_back(ms);
    }
    uint64_t generated = 0;
    for (int i = 0; i < g_servers; ++i) generated += m_sim->Counters(i).logsGenerated;
    std::printf("%d servers, %d s: %zu rows painted of %llu logs made (whole run); created -> painted, ms:\n",
                g_servers, g_seconds, all.size(), (unsigned long long)generated);
    std::printf("  all: median %.1f p99 %.1f max %.1f\n", Pct(all, 0.5), Pct(all, 0.99), Pct(all, 1.0));
    const char* names[] = {"access", "alarm", "event", "LPR", "system", "IO box"};
    for (const auto& [cat, v] : byCategory)
        std::printf("  %s: %zu rows, median %.1f p99 %.1f\n", names[cat], v.size(), Pct(v, 0.5),
                    Pct(v, 0.99));

    // The window thread over the same time.
    const std::regex slice(R"(Probe window thread: t=\d+ turns=(\d+) longest=([\d.]+) over16=(\d+))");
    double longest = 0;
    long turns = 0, over = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), slice); it != std::sregex_iterator(); ++it) {
        turns += std::stol((*it)[1].str());
        over += std::stol((*it)[3].str());
        longest = std::max(longest, std::stod((*it)[2].str()));
    }
    std::printf("window thread (whole run): %ld of %ld turns over 16 ms, longest %.1f ms\n", over, turns,
                longest);
    EXPECT_FALSE(all.empty());
    EXPECT_TRUE(Exit());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_servers = std::max(1, std::atoi(argv[1]));
    if (argc > 2) g_seconds = std::max(1, std::atoi(argv[2]));
    return RUN_ALL_TESTS();
}
