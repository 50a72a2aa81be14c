// Every alarm counted, through the running program: a benchmark build (KYL_BENCH_PROBES=ON) of
// the program is started by its caller on a private Xvfb server against the simulator's busy
// servers, with one door forced open before it starts. For the length of the run nobody
// acknowledges anything; meanwhile door flags are raised and cleared on other sites and two
// sites stop answering for a while. At the end the band's two counts are set against the
// simulator's own record (alarm logs made, plus the door still forced; the flags and hosts that
// came back are returned to normal, unacknowledged), F8 must reach the oldest alarm, and the
// problems-only tree must show the one door among all sites, also after a reconnect.
//
// Alarm arrival → on screen, by source: a log from its creation on the server, a door flag
// from the moment the simulator raised it, a host from the moment the program found it lost;
// each to its row's first paint, the band's next count and (door flags) the door's badge.
//
// With "mqtt" the data folder's [Mqtt] names a private Mosquitto broker on a free loopback port
// and a subscriber there takes every "raised" event the program publishes: each alarm log must
// arrive once, timed from its creation on the server; the window thread's time in the outbox
// write is taken per turn from the desk's probe, beside the on-screen figures of the same run.
//
//   alarm_e2e_bench <servers> <seconds> [mqtt]      (defaults 200 and 300)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/mqtt/MosquittoBroker.h"
#include "tests/support/EndToEndTest.h"

using namespace std::chrono_literals;
using kyltest::Eventually;

namespace {

int g_servers = 200;
int g_seconds = 300;
bool g_mqtt = false;

double RealtimeMs() {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count()) /
           1000.0;
}

double SteadyMs() {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) /
           1000.0;
}

double Pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Every match of re in log, in order, with its t= value as the first group.
std::vector<std::vector<std::string>> Matches(const std::string& log, const std::regex& re) {
    std::vector<std::vector<std::string>> out;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it) {
        std::vector<std::string> groups;
        for (size_t i = 1; i < it->size(); ++i) groups.push_back((*it)[i].str());
        out.push_back(std::move(groups));
    }
    return out;
}

const std::regex kRowPainted(R"(Probe row painted: t=([\d.]+) server=Site (\d+) cat=(\d+) log=(-?\d+))");
const std::regex kBand(R"(Probe band: t=([\d.]+) active=(\d+) returned=(\d+))");
const std::regex kStatusSent(R"(Probe status alarm: t=([\d.]+) kind=(\d+) server=Site (\d+) mask=(\d+))");
const std::regex kBadge(R"(Probe door badge painted: t=([\d.]+) server=Site (\d+) ctl=(-?\d+) door=(-?\d+))");
const std::regex kSelected(R"(Probe alarm selected: t=([\d.]+) server=Site (\d+) cat=(\d+) log=(-?\d+))");
const std::regex kMqttPublish(R"(Probe mqtt publish: t=([\d.]+) n=(\d+) us=([\d.]+))");
const std::regex kTree(R"(Probe tree: t=([\d.]+) visible=(\d+) expanded=(\d+) doors=([^\n]*))");

// A site's outage as the driver made it (CLOCK_REALTIME ms).
struct OUTAGE {
    int server = 0;
    double from = 0, to = 0;
};

class AlarmEndToEndBench : public kyltest::CEndToEndTest {
protected:
    kylsim::Scenario MakeScenario() const override {
        kylsim::Scenario sc = CEndToEndTest::MakeScenario();
        sc.servers = g_servers;
        return sc;
    }
    std::vector<std::string> RequiredTools() const override { return {"xdotool"}; }

    void SetUp() override {
        CEndToEndTest::SetUp();
        if (IsSkipped() || !g_mqtt) return;
        ASSERT_TRUE(kyltest::CMosquittoBroker::Available()) << "no mosquitto (scripts/install-deps.sh)";
        std::filesystem::create_directories(m_dir + "broker");
        std::filesystem::create_directories(m_dir + "data");
        m_broker = std::make_unique<kyltest::CMosquittoBroker>(m_dir + "broker");
        std::string error;
        ASSERT_TRUE(m_broker->Start(error)) << error;
        std::ofstream(m_dir + "data/KylMgrAssistant.ini")
            << "[Mqtt]\nHost=127.0.0.1\nPort=" << m_broker->Port() << "\n";
        // Subscribed before the program starts, so nothing it publishes is missed.
        m_sub = std::make_unique<kyltest::CTestSubscriber>(m_broker->Port(), "alarm-e2e-bench", true);
        ASSERT_TRUE(m_sub->Start("kylmgr/Desk1/alarm/+/event", error)) << error;
    }
    void TearDown() override {
        m_sub.reset();
        m_broker.reset();
        CEndToEndTest::TearDown();
    }

    // The first t= of a line of re after from whose groups from index 1 on start with want.
    static double FirstAfter(const std::vector<std::vector<std::string>>& lines, double from,
                             const std::vector<std::string>& want) {
        for (const auto& g : lines) {
            const double t = std::stod(g[0]);
            if (t < from) continue;
            bool ok = true;
            for (size_t i = 0; i < want.size() && ok; ++i) ok = want[i].empty() || g[i + 1] == want[i];
            if (ok) return t;
        }
        return -1;
    }
    void Key(const std::string& keys) { X("xdotool key --window " + std::to_string(m_wnd) + " " + keys); }

    void ReportMqtt(const std::vector<kyltest::RECEIVED>& messages, double steadyToReal, double from,
                    double to, const std::vector<OUTAGE>& outages, int64_t statusExpected,
                    const std::string& log);

    std::unique_ptr<kyltest::CMosquittoBroker> m_broker;
    std::unique_ptr<kyltest::CTestSubscriber> m_sub;
};

// Every alarm log the simulator made over the whole run against the subscriber's "raised"
// events: each must arrive once. The logs made while measuring give created → received; those a
// site made while it was down wait for its return and are counted apart.
void AlarmEndToEndBench::ReportMqtt(const std::vector<kyltest::RECEIVED>& messages, double steadyToReal,
                                    double from, double to, const std::vector<OUTAGE>& outages,
                                    int64_t statusExpected, const std::string& log) {
    kylsim::CSimulator& sim = *m_sim;
    std::map<std::tuple<std::string, int, int>, std::vector<double>> raised;
    int64_t statusRaised = 0, unreadable = 0, other = 0;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (const kyltest::RECEIVED& m : messages) {
        Json::Value v;
        if (!reader->parse(m.payload.data(), m.payload.data() + m.payload.size(), &v, nullptr) ||
            !v.isObject()) {
            ++unreadable;
            continue;
        }
        if (v["transition"].asString() != "raised") {
            ++other;
            continue;
        }
        if (!v["log_id"].isInt()) {
            ++statusRaised;
            continue;
        }
        std::string host = v["host"].asString();
        std::transform(host.begin(), host.end(), host.begin(), ::toupper);
        raised[{host, v["category"].asInt(), v["log_id"].asInt()}].push_back(double(m.receivedNs) / 1e6 +
                                                                             steadyToReal);
    }
    const kylsim::LogCategory cats[] = {kylsim::LogCategory::alarm, kylsim::LogCategory::event,
                                        kylsim::LogCategory::lpr};
    size_t made = 0, once = 0, twice = 0, missing = 0;
    std::set<std::tuple<std::string, int, int>> known;
    std::vector<double> steady, whileDown;
    int64_t simAlarms = 0;
    for (int s = 0; s < g_servers; ++s) {
        simAlarms += sim.AlarmLogsCreated(s);
        std::string host = HostGuidText(s);
        for (kylsim::LogCategory c : cats)
            for (int id = 1; id <= sim.LastLogId(s, c); ++id) {
                if (!sim.IsAlarmLog(s, c, id)) continue;
                ++made;
                const auto key = std::make_tuple(host, int(c), id);
                known.insert(key);
                auto it = raised.find(key);
                if (it == raised.end()) {
                    ++missing;
                    continue;
                }
                ++(it->second.size() > 1 ? twice : once);
                const double created = double(sim.LogCreatedMs(s, c, id));
                if (created < from || created > to) continue;
                bool down = false;
                for (const OUTAGE& o : outages)
                    down = down || (o.server == s && created >= o.from && created <= o.to);
                (down ? whileDown : steady).push_back(it->second.front() - created);
            }
    }
    size_t unknown = 0;
    for (const auto& [key, at] : raised)
        if (!known.count(key)) ++unknown;
    std::printf(
        "MQTT: %zu alarm logs made (the simulator's count %lld); raised events received once %zu, "
        "more than once %zu, missing %zu, for no log made %zu\n",
        made, (long long)simAlarms, once, twice, missing, unknown);
    std::printf(
        "MQTT: status alarms raised %lld (forced door, door flags, hosts lost: %lld); other "
        "transitions %lld; unreadable %lld; messages %zu\n",
        (long long)statusRaised, (long long)statusExpected, (long long)other, (long long)unreadable,
        messages.size());
    std::printf("MQTT: alarm log created -> raised event received: %zu: median %.1f p99 %.1f max %.1f ms\n",
                steady.size(), Pct(steady, 0.5), Pct(steady, 0.99), Pct(steady, 1.0));
    std::printf("MQTT: the same, logs made while their site was down: %zu: median %.0f max %.0f ms\n",
                whileDown.size(), Pct(whileDown, 0.5), Pct(whileDown, 1.0));
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(twice, 0u);
    EXPECT_EQ(unknown, 0u);

    // The window thread's share: one outbox write per turn that had transitions.
    std::vector<double> us, busyUs;
    long long transitions = 0;
    double total = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kMqttPublish); it != std::sregex_iterator();
         ++it) {
        const double t = std::stod((*it)[1].str()), u = std::stod((*it)[3].str());
        us.push_back(u);
        if (t >= from && t <= to) busyUs.push_back(u);
        transitions += std::stoll((*it)[2].str());
        total += u;
    }
    size_t over2 = 0;
    for (double u : us) over2 += u > 2000;
    std::printf(
        "window thread in Publish: %zu turns, %lld transitions, %.0f ms in all; per turn median %.0f "
        "p99 %.0f max %.0f us; %zu turns over 2 ms\n",
        us.size(), transitions, total / 1000, Pct(us, 0.5), Pct(us, 0.99), Pct(us, 1.0), over2);
    std::printf("  while busy: %zu turns, median %.0f p99 %.0f max %.0f us\n", busyUs.size(),
                Pct(busyUs, 0.5), Pct(busyUs, 0.99), Pct(busyUs, 1.0));
}

kylsim::DeviceRef Door(int controller, int door) {
    kylsim::DeviceRef ref;
    ref.kind = kylsim::DeviceKind::door;
    ref.id = controller;
    ref.subId = door;
    return ref;
}

TEST_F(AlarmEndToEndBench, EveryAlarmCountedAndFound) {
    const int forced = g_servers > 137 ? 137 : g_servers - 1;  // the one door forced all along
    ASSERT_TRUE(m_sim->SetDeviceStatus(forced, Door(1, 1), {"FORCED_OPEN"}));
    std::vector<int> servers(static_cast<size_t>(g_servers), 0);
    for (int i = 0; i < g_servers; ++i) servers[size_t(i)] = i;
    ASSERT_NE(Launch(servers), 0u) << ProgramLog().substr(0, 4000)
                                   << (m_caller ? m_caller->Text() : std::string());
    ASSERT_TRUE(Eventually([&] { return int(LogCount("): up")) >= g_servers; }, 180s))
        << LogCount("): up") << " of " << g_servers << " hosts up";
    ResizeMain(1600, 1000);
    if (!LogHas("Probe window thread: "))
        std::printf("note: no probe lines; configure with -DKYL_BENCH_PROBES=ON\n");
    if (g_mqtt) {
        ASSERT_TRUE(LogHas("Log list: alarm transitions are published for Desk1")) << ProgramLog();
    }
    // The busy-site mix per server, logs per second: access 1, alarm 0.1, event 0.3, LPR 0.2,
    // IO box 0.1.
    const std::array<double, kylsim::kLogCategoryCount> mix{1, 0.1, 0.3, 0.2, 0, 0.1};
    for (int i = 0; i < g_servers; ++i) m_sim->SetRates(i, mix, 0);
    std::this_thread::sleep_for(5s);

    // Door flags raised for 3 s on distinct sites every 10 s, and two sites down for 30 s.
    struct RAISE {
        int server;
        double at;
    };
    std::vector<RAISE> raised;
    std::vector<int> lostHosts;
    std::vector<OUTAGE> outages;
    const double from = RealtimeMs();
    const int steps = std::max(1, g_seconds / 10);
    for (int step = 0; step < steps; ++step) {
        const int s = step % g_servers == forced ? (step + 1) % g_servers : step % g_servers;
        if (int(raised.size()) < g_servers - 3 && s != forced) {
            raised.push_back({s, RealtimeMs()});
            m_sim->SetDeviceStatus(s, Door(1, 2), {"HELD_OPEN"});
        }
        if (step == steps / 3 || step == 2 * steps / 3) {
            const int h = g_servers - 1 - int(lostHosts.size());
            if (h != forced) {
                kylsim::FaultSettings f = m_sim->Faults(h);
                f.down = true;
                m_sim->SetFaults(h, f);
                lostHosts.push_back(h);
                outages.push_back({h, RealtimeMs(), 0});
            }
        }
        std::this_thread::sleep_for(3s);
        if (!raised.empty() && raised.back().server == s) m_sim->SetDeviceStatus(s, Door(1, 2), {});
        std::this_thread::sleep_for(7s);
        for (int h : lostHosts) {
            kylsim::FaultSettings f = m_sim->Faults(h);
            if (f.down && (step == steps / 3 + 3 || step == 2 * steps / 3 + 3)) {
                f.down = false;
                m_sim->SetFaults(h, f);
                for (OUTAGE& o : outages)
                    if (o.server == h && o.to == 0) o.to = RealtimeMs();
            }
        }
    }
    const double to = RealtimeMs();
    for (int i = 0; i < g_servers; ++i) m_sim->SetRates(i, {0, 0, 0, 0, 0, 0}, 0);
    for (int h : lostHosts) {
        kylsim::FaultSettings f = m_sim->Faults(h);
        f.down = false;
        m_sim->SetFaults(h, f);
    }
    for (OUTAGE& o : outages)
        if (o.to == 0) o.to = RealtimeMs();
    int64_t alarmLogs = 0;
    for (int i = 0; i < g_servers; ++i) alarmLogs += m_sim->AlarmLogsCreated(i);
    auto lastBand = [&](int64_t& active, int64_t& returned) {
        const auto bands = Matches(ProgramLog(), kBand);
        if (bands.empty()) return false;
        active = std::stoll(bands.back()[1]);
        returned = std::stoll(bands.back()[2]);
        return true;
    };
    int64_t active = -1, returned = -1;
    const int64_t busyActive = alarmLogs + 1, busyReturned = int64_t(raised.size() + lostHosts.size());
    Eventually([&] { return lastBand(active, returned) && active == busyActive && returned == busyReturned; },
               120s, 500ms);

    // Quiet now: door flags one at a time, so the band's next count is this flag's.
    std::vector<double> quietRow, quietBand, quietBadge;
    const int quiet = std::min(10, g_servers - 2);
    int64_t expectActive = busyActive, expectReturned = busyReturned;
    for (int q = 0; q < quiet; ++q) {
        const int s = q == forced ? g_servers - 2 : q;
        // The last clear shown first, so the next count the band shows is this raise's.
        Eventually(
            [&] {
                int64_t a = 0, r = 0;
                return lastBand(a, r) && a == expectActive && r == expectReturned;
            },
            10s, 20ms);
        const int64_t a0 = expectActive;
        const double at = RealtimeMs();
        m_sim->SetDeviceStatus(s, Door(2, 1), {"DURESS"});
        Eventually(
            [&] {
                int64_t a = 0, r = 0;
                return lastBand(a, r) && a > a0;
            },
            10s, 20ms);
        std::this_thread::sleep_for(1s);
        const std::string site = std::to_string(s);
        const std::string log = ProgramLog();
        const double row = FirstAfter(Matches(log, kRowPainted), at, {site, "7"});
        double band = -1;
        for (const auto& g : Matches(log, kBand))
            if (std::stod(g[0]) >= at && std::stoll(g[1]) > a0) {
                band = std::stod(g[0]);
                break;
            }
        const double badge = FirstAfter(Matches(log, kBadge), at, {site});
        if (row > 0) quietRow.push_back(row - at);
        if (band > 0) quietBand.push_back(band - at);
        if (badge > 0) quietBadge.push_back(badge - at);
        m_sim->SetDeviceStatus(s, Door(2, 1), {});
        ++expectReturned;
    }
    const int64_t wantActive = busyActive, wantReturned = busyReturned + quiet;
    Eventually([&] { return lastBand(active, returned) && active == wantActive && returned == wantReturned; },
               60s, 500ms);
    std::printf(
        "%d servers, %d s, no acknowledgement: band %lld active, %lld returned; simulator %lld alarm "
        "logs + 1 forced door = %lld; %zu + %d door flags and %zu hosts back = %lld\n",
        g_servers, g_seconds, (long long)active, (long long)returned, (long long)alarmLogs,
        (long long)wantActive, raised.size(), quiet, lostHosts.size(), (long long)wantReturned);
    EXPECT_EQ(active, wantActive);
    EXPECT_EQ(returned, wantReturned);
    if (g_mqtt) {
        // Every status alarm raised once: the forced door, each door flag and each host lost.
        const int64_t statusExpected = 1 + int64_t(raised.size()) + quiet + int64_t(lostHosts.size());
        const double steadyToReal = RealtimeMs() - SteadyMs();
        ReportMqtt(m_sub->Messages(), steadyToReal, from, to, outages, statusExpected, ProgramLog());
    }

    // F8 goes to the oldest: the door forced before the desk started.
    const size_t mark = ProgramLog().size();
    Key("F8");
    ASSERT_TRUE(Eventually([&] { return LogHas("Probe alarm selected: ", mark); }, 10s));
    const auto sel = Matches(ProgramLog().substr(mark), kSelected);
    ASSERT_FALSE(sel.empty());
    std::printf("F8: %s cat %s log %s\n", ("Site " + sel[0][1]).c_str(), sel[0][2].c_str(),
                sel[0][3].c_str());
    EXPECT_EQ(std::stoi(sel[0][1]), forced);
    EXPECT_EQ(std::stoi(sel[0][2]), 7);

    // Problems only: the forced door alone among every site, and again after its site
    // reconnects (the device list is rebuilt).
    const size_t treeMark = ProgramLog().size();
    Key("ctrl+shift+p");
    ASSERT_TRUE(Eventually([&] { return !Matches(ProgramLog().substr(treeMark), kTree).empty(); }, 10s));
    auto tree = Matches(ProgramLog().substr(treeMark), kTree).back();
    std::printf("problems only: %s rows visible, doors: %s\n", tree[1].c_str(), tree[3].c_str());
    EXPECT_EQ(tree[3], "Site " + std::to_string(forced) + "/1/1");
    X("import -window " + std::to_string(m_wnd) + " /tmp/alarm_e2e_problems_only.png");
    std::printf("screenshot: /tmp/alarm_e2e_problems_only.png\n");
    const size_t offMark = ProgramLog().size();
    Key("ctrl+shift+p");
    ASSERT_TRUE(Eventually([&] { return !Matches(ProgramLog().substr(offMark), kTree).empty(); }, 10s));
    const auto own = Matches(ProgramLog().substr(offMark), kTree).back();
    std::printf("problems only off: %s rows visible, %s expanded\n", own[1].c_str(), own[2].c_str());
    // The operator's own expansion (F8 opened the forced door's branch) survives a reconnect:
    // the site goes away for a few seconds, logs in again and its device list is rebuilt.
    const size_t before = ProgramLog().size();
    const size_t upBefore = LogCount("): up");
    kylsim::FaultSettings f = m_sim->Faults(forced);
    f.down = true;
    m_sim->SetFaults(forced, f);
    std::this_thread::sleep_for(8s);
    f.down = false;
    m_sim->SetFaults(forced, f);
    ASSERT_TRUE(Eventually([&] { return LogCount("): up") > upBefore; }, 90s));
    std::this_thread::sleep_for(3s);
    const auto after = Matches(ProgramLog().substr(before), kTree);
    ASSERT_FALSE(after.empty());
    tree = after.back();
    std::printf("after the reconnect: %s rows visible, %s expanded\n", tree[1].c_str(), tree[2].c_str());
    EXPECT_EQ(tree[2], own[2]);

    // Arrival → on screen, by source.
    const std::string log = ProgramLog();
    const auto rows = Matches(log, kRowPainted), sent = Matches(log, kStatusSent),
               badges = Matches(log, kBadge);
    std::vector<double> logRow, flagRow, flagBadge, hostRow;
    for (const auto& g : rows) {
        const int cat = std::stoi(g[2]);
        if (cat != 1 && cat != 3) continue;
        const int64_t created =
            m_sim->LogCreatedMs(std::stoi(g[1]), kylsim::LogCategory(cat), std::stoi(g[3]));
        if (created < 0 || double(created) < from || double(created) > to) continue;
        if (cat == 3 && !m_sim->IsAlarmLog(std::stoi(g[1]), kylsim::LogCategory::lpr, std::stoi(g[3])))
            continue;
        logRow.push_back(std::stod(g[0]) - double(created));
    }
    for (const RAISE& r : raised) {
        const std::string site = std::to_string(r.server);
        const double row = FirstAfter(rows, r.at, {site, "7"});
        const double badge = FirstAfter(badges, r.at, {site});
        if (row > 0) flagRow.push_back(row - r.at);
        if (badge > 0) flagBadge.push_back(badge - r.at);
    }
    for (int h : lostHosts) {
        const double at = FirstAfter(sent, from, {"2", std::to_string(h)});
        if (at < 0) continue;
        const double row = FirstAfter(rows, at, {std::to_string(h), "7"});
        if (row > 0) hostRow.push_back(row - at);
    }
    auto show = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-28s %4zu: median %.1f p99 %.1f max %.1f ms\n", what, v.size(), Pct(v, 0.5),
                    Pct(v, 0.99), Pct(v, 1.0));
    };
    std::printf("alarm arrival -> on screen:\n");
    show("log created -> row", logRow);
    show("door flag raised -> row", flagRow);
    show("door flag raised -> badge", flagBadge);
    show("host lost (found) -> row", hostRow);
    show("quiet: door flag -> row", quietRow);
    show("quiet: door flag -> band", quietBand);
    show("quiet: door flag -> badge", quietBadge);

    const std::regex slice(R"(Probe window thread: t=\d+ turns=(\d+) longest=([\d.]+) over16=(\d+))");
    double longest = 0;
    long turns = 0, over = 0;
    for (const auto& g : Matches(log, slice)) {
        turns += std::stol(g[0]);
        over += std::stol(g[2]);
        longest = std::max(longest, std::stod(g[1]));
    }
    std::printf("window thread (whole run): %ld of %ld turns over 16 ms, longest %.1f ms\n", over, turns,
                longest);
    EXPECT_TRUE(Exit());
    // The program's log stays for a look afterwards (the test's folder goes with it).
    std::FILE* keep = std::fopen("/tmp/alarm_e2e_program.log", "w");
    if (keep) {
        const std::string all = ProgramLog();
        std::fwrite(all.data(), 1, all.size(), keep);
        std::fclose(keep);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_servers = std::max(3, std::atoi(argv[1]));
    if (argc > 2) g_seconds = std::max(10, std::atoi(argv[2]));
    g_mqtt = argc > 3 && std::string(argv[3]) == "mqtt";
    return RUN_ALL_TESTS();
}
