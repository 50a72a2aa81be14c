// Alarm log created on the server → its MQTT message received, at many busy servers: the
// simulator (in-process) with the busy-site mix, kylmgr-monitor (a child process, its files
// written by kylma-caller) with [Mqtt] naming a mosquitto broker this driver starts on a free
// loopback port, and a subscriber on that broker. For every alarm log the simulator made while
// measuring (every alarm log, and the events and plates it marked as alarms) the time from its
// creation to the subscriber's receipt of its "raised" event, and whether each arrived exactly
// once. The first 10 s of the busy rates are left out (every server starts at once).
//
//   alarm_mqtt_bench [servers] [seconds]      (defaults 200 and 60)
#include <json/json.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tools/kylweb-sim/Simulator.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kPrefix = "kylmgr/Bench";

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

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

std::string GuidOf(int server) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "1B4E28BA-2FA1-11D2-883F-%012X", server);
    return buf;
}

bool Run(std::vector<std::string> args) {
    CChildProcess child;
    if (!child.Start(args)) return false;
    return child.Wait(30000) == 0;
}

// What the subscriber received: each "raised" event by (host GUID, category, log id), with the
// realtime of its arrival.
struct RECEIVED {
    std::mutex lock;
    std::map<std::tuple<std::string, int, int>, std::vector<double>> raised;  // guarded by lock
    int64_t messages = 0;                                                     // guarded by lock
    int64_t unreadable = 0;                                                   // guarded by lock
};

void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* m) {
    const double at = RealtimeMs();
    auto* r = static_cast<RECEIVED*>(self);
    Json::Value v;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* text = static_cast<const char*>(m->payload);
    const bool ok =
        m->payloadlen > 0 && reader->parse(text, text + m->payloadlen, &v, nullptr) && v.isObject();
    std::lock_guard<std::mutex> lock(r->lock);
    ++r->messages;
    if (!ok) {
        ++r->unreadable;
        return;
    }
    if (v["transition"].asString() != "raised" || !v["log_id"].isInt()) return;
    std::string host = v["host"].asString();
    std::transform(host.begin(), host.end(), host.begin(), ::toupper);
    r->raised[{host, v["category"].asInt(), v["log_id"].asInt()}].push_back(at);
}

}  // namespace

int main(int argc, char** argv) {
    const int servers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;
    // Each session runs about ten threads and several connections.
    rlimit nofile{};
    if (::getrlimit(RLIMIT_NOFILE, &nofile) == 0) {
        nofile.rlim_cur = nofile.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &nofile);
    }
    char tmpl[] = "/tmp/kyl-mqttbench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = std::string(tmpl) + "/";
    const std::string data = dir + "data/";
    std::filesystem::create_directories(data);

    // The broker, on loopback only.
    const int brokerPort = FreeLoopbackPort();
    std::ofstream(dir + "mosquitto.conf") << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous true\n"
                                          << "persistence false\nmax_queued_messages 0\n";
    CChildProcess broker;
    if (!broker.Start({MOSQUITTO_PATH, "-c", dir + "mosquitto.conf"}, dir + "mosquitto.log")) {
        std::fprintf(stderr, "cannot start %s\n", MOSQUITTO_PATH);
        return 1;
    }

    RECEIVED received;
    mosquitto_lib_init();
    struct mosquitto* sub = mosquitto_new("alarm-mqtt-bench", true, &received);
    mosquitto_message_callback_set(sub, OnMessage);
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i) {
        connected = mosquitto_connect(sub, "127.0.0.1", brokerPort, 30) == MOSQ_ERR_SUCCESS;
        if (!connected) std::this_thread::sleep_for(50ms);
    }
    const std::string topic = std::string(kPrefix) + "/alarm/+/event";
    if (!connected || mosquitto_subscribe(sub, nullptr, topic.c_str(), 1) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(sub) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "the subscriber could not connect to the broker on port %d\n", brokerPort);
        return 1;
    }

    // The busy-site mix per server, logs per second: access 1, alarm 0.1, event 0.3, LPR 0.2,
    // IO box 0.1; no generated status changes, so every alarm is a log the simulator records.
    kylsim::Scenario sc;
    sc.servers = servers;
    sc.seed = 7;
    sc.server.logRates = {1, 0.1, 0.3, 0.2, 0, 0.1};
    sc.server.statusChangesPerSecond = 0;
    kylsim::CSimulator sim(sc);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    sim.PauseEvents(true);

    {
        std::ofstream json(dir + "hosts.json");
        json << "{\"HostList\":[";
        for (int i = 0; i < servers; ++i)
            json << (i ? "," : "") << "{\"HostGUID\":\"" << GuidOf(i) << "\",\"HostName\":\"Site " << i
                 << "\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\",\"LoginPW\":\"admin\",\"wWebPort\":"
                 << sim.Port(i) << ",\"wDataPort\":0,\"wVideoPort\":5611,\"wVLogPort\":5552}";
        json << "]}";
    }
    if (!Run({KYLMA_CALLER_PATH, "write-hostlist", "--data", data, "--in", dir + "hosts.json", "--quiet"}) ||
        !Run({KYLMA_CALLER_PATH, "write-monitor", "--data", data, "--instance", "Bench", "--hosts-from",
              dir + "hosts.json"})) {
        std::fprintf(stderr, "kylma-caller failed\n");
        return 1;
    }
    {
        std::ofstream ini(data + "KylMgrAssistant.ini", std::ios::app);
        ini << "\n[Mqtt]\nHost=127.0.0.1\nPort=" << brokerPort << "\nTopicPrefix=" << kPrefix << "\n";
    }
    ::chmod((data + "KylMgrAssistant.ini").c_str(), 0600);

    CChildProcess monitor;
    if (!monitor.Start({KYLMGR_MONITOR_PATH, "--data", data, "--instance", "Bench"}, dir + "monitor.err")) {
        std::fprintf(stderr, "cannot start the monitor\n");
        return 1;
    }
    // Every host logged in and its first device list in before the clock starts.
    const auto upBy = std::chrono::steady_clock::now() + 180s;
    size_t up = 0;
    while (std::chrono::steady_clock::now() < upBy) {
        up = 0;
        for (const std::string& line : monitor.Lines())
            if (line.rfind("{\"event\":\"devices\"", 0) == 0 &&
                line.find("\"full\":true") != std::string::npos)
                ++up;
        if (up >= size_t(servers)) break;
        std::this_thread::sleep_for(500ms);
    }
    if (up < size_t(servers)) std::fprintf(stderr, "note: %zu of %d hosts up\n", up, servers);

    // Every server starts at once when the events resume, each with a first log of every
    // category; the first 10 s are left out, so what is measured is the busy site's steady
    // state, and only logs made while measuring count.
    sim.PauseEvents(false);
    std::this_thread::sleep_for(10s);
    const kylsim::LogCategory kAlarmCats[] = {kylsim::LogCategory::alarm, kylsim::LogCategory::event,
                                              kylsim::LogCategory::lpr};
    std::vector<std::array<int, 3>> firstId(static_cast<size_t>(servers));
    for (int s = 0; s < servers; ++s)
        for (int c = 0; c < 3; ++c) firstId[size_t(s)][size_t(c)] = sim.LastLogId(s, kAlarmCats[c]) + 1;
    const double from = RealtimeMs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    sim.PauseEvents(true);
    const double to = RealtimeMs();

    // Every alarm log made meanwhile, with its creation time.
    struct MADE {
        std::string host;
        int category = 0, logId = 0;
        int64_t createdMs = 0;
    };
    std::vector<MADE> made;
    for (int s = 0; s < servers; ++s)
        for (int c = 0; c < 3; ++c) {
            const int last = sim.LastLogId(s, kAlarmCats[c]);
            for (int id = firstId[size_t(s)][size_t(c)]; id <= last; ++id)
                if (sim.IsAlarmLog(s, kAlarmCats[c], id))
                    made.push_back(
                        {GuidOf(s), int(kAlarmCats[c]), id, sim.LogCreatedMs(s, kAlarmCats[c], id)});
        }
    // The tail: until every one has arrived, or 30 s.
    const auto tailBy = std::chrono::steady_clock::now() + 30s;
    auto arrived = [&] {
        std::lock_guard<std::mutex> lock(received.lock);
        size_t n = 0;
        for (const MADE& m : made) n += received.raised.count({m.host, m.category, m.logId});
        return n;
    };
    while (arrived() < made.size() && std::chrono::steady_clock::now() < tailBy)
        std::this_thread::sleep_for(200ms);
    std::this_thread::sleep_for(1s);  // a late duplicate would show here

    std::vector<double> latency;
    size_t missing = 0, twice = 0, unknownCreation = 0;
    int64_t messages = 0, unreadable = 0;
    {
        std::lock_guard<std::mutex> lock(received.lock);
        for (const MADE& m : made) {
            auto it = received.raised.find({m.host, m.category, m.logId});
            if (it == received.raised.end()) {
                ++missing;
                continue;
            }
            if (it->second.size() > 1) ++twice;
            if (m.createdMs < 0) {
                ++unknownCreation;
                continue;
            }
            latency.push_back(it->second.front() - double(m.createdMs));
        }
        messages = received.messages;
        unreadable = received.unreadable;
    }
    // The monitor's alarm line of each, printed once the transition is in its outbox: the way
    // split into the sessions and the outbox write, and the publisher and the broker.
    std::map<std::tuple<std::string, int, int>, double> lineAt, logLineAt;
    {
        const std::map<std::string, int> categories{{"alarm", 1}, {"event", 2}, {"lpr", 3}};
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        for (const std::string& line : monitor.Lines()) {
            if (line.rfind("{\"event\":\"log\"", 0) == 0) {
                Json::Value v;
                if (!reader->parse(line.data(), line.data() + line.size(), &v, nullptr)) continue;
                auto c = categories.find(v["category"].asString());
                if (c != categories.end())
                    logLineAt.emplace(
                        std::make_tuple(v["host_guid"].asString(), c->second, v["log_id"].asInt()),
                        v["recv_ms"].asDouble());
                continue;
            }
            if (line.rfind("{\"event\":\"alarm\"", 0) != 0) continue;
            Json::Value v;
            if (!reader->parse(line.data(), line.data() + line.size(), &v, nullptr)) continue;
            if (v["transition"].asString() != "raised" || !v["log_id"].isInt()) continue;
            std::string host = v["host"].asString();
            std::transform(host.begin(), host.end(), host.begin(), ::toupper);
            lineAt.emplace(std::make_tuple(host, v["category"].asInt(), v["log_id"].asInt()),
                           v["recv_ms"].asDouble());
        }
    }
    std::vector<double> toLogLine, logToAlarmLine, toLine, lineToMqtt;
    std::map<int, std::vector<double>> byCategory;  // created -> MQTT received
    {
        std::lock_guard<std::mutex> lock(received.lock);
        for (const MADE& m : made) {
            auto l = lineAt.find({m.host, m.category, m.logId});
            auto r = received.raised.find({m.host, m.category, m.logId});
            if (l == lineAt.end() || r == received.raised.end() || m.createdMs < 0) continue;
            toLine.push_back(l->second - double(m.createdMs));
            byCategory[m.category].push_back(r->second.front() - double(m.createdMs));
            if (auto g = logLineAt.find({m.host, m.category, m.logId}); g != logLineAt.end()) {
                toLogLine.push_back(g->second - double(m.createdMs));
                logToAlarmLine.push_back(l->second - g->second);
            }
            lineToMqtt.push_back(r->second.front() - l->second);
        }
    }
    int64_t simAlarms = 0;
    for (int s = 0; s < servers; ++s) simAlarms += sim.AlarmLogsCreated(s);

    monitor.Signal(SIGINT);
    monitor.Wait(15000);
    mosquitto_loop_stop(sub, true);
    mosquitto_disconnect(sub);
    mosquitto_destroy(sub);
    mosquitto_lib_cleanup();
    broker.Signal(SIGTERM);
    broker.Wait(5000);
    sim.Stop();

    std::printf("servers %d, measured %.1f s, hosts up %zu\n", servers, (to - from) / 1000.0, up);
    std::printf("alarm logs made while measuring %zu (the simulator's record over the whole run: %lld)\n",
                made.size(), static_cast<long long>(simAlarms));
    std::printf(
        "raised events received once %zu, more than once %zu, missing %zu; MQTT messages %lld (%lld "
        "unreadable)\n",
        made.size() - missing - twice, twice, missing, static_cast<long long>(messages),
        static_cast<long long>(unreadable));
    if (unknownCreation) std::printf("creation time unknown for %zu\n", unknownCreation);
    std::printf("log created -> MQTT message received: median %.1f ms, p99 %.1f ms, max %.1f ms (n=%zu)\n",
                Pct(latency, 0.5), Pct(latency, 0.99), latency.empty() ? 0.0 : Pct(latency, 1.0),
                latency.size());
    std::printf("  created -> the monitor's log line: median %.1f ms, p99 %.1f ms\n", Pct(toLogLine, 0.5),
                Pct(toLogLine, 0.99));
    std::printf("  log line -> its alarm line: median %.1f ms, p99 %.1f ms\n", Pct(logToAlarmLine, 0.5),
                Pct(logToAlarmLine, 0.99));
    std::printf("  created -> the monitor's alarm line (in its outbox): median %.1f ms, p99 %.1f ms\n",
                Pct(toLine, 0.5), Pct(toLine, 0.99));
    std::printf("  alarm line -> MQTT message received: median %.1f ms, p99 %.1f ms\n", Pct(lineToMqtt, 0.5),
                Pct(lineToMqtt, 0.99));
    for (const auto& [category, v] : byCategory)
        std::printf("  category %d (%s): median %.1f ms, p99 %.1f ms (n=%zu)\n", category,
                    category == 1   ? "alarm logs"
                    : category == 2 ? "events marked as alarms"
                                    : "plates marked as alarms",
                    Pct(v, 0.5), Pct(v, 0.99), v.size());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return missing == 0 && twice == 0 ? 0 : 1;
}
