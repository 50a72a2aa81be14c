// Alarm transition → MQTT message received, through the outbox, the "KylMgr_Mqtt" thread and a
// private Mosquitto broker on loopback: latency at a steady rate (median, p99), the cost of
// Publish on the caller's thread, and transitions per second when they come all at once.
//
//   mqtt_publish_bench [transitions=10000] [rate per second=2000]
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/MqttPublisher.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/MqttTestAlarms.h"

namespace {

using Clock = std::chrono::steady_clock;
using kylmqtt::CMqttPublisher;
using kylmqtt::TransitionKind;

// The steady clock keeps differences between two readings free of wall clock adjustments; the
// readings mean nothing on their own.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Sorts its own copy, so the caller's order is kept, and picks the nearest rank instead of
// interpolating: for 10000 values and p = 0.99 the index is int(9899.01 + 0.5) = 9899. With p =
// 1.0 it gives the maximum. An empty vector gives 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// Polls until at least n messages are counted, and gives up only when the count is still short
// after the deadline. The 200 us poll step does not blur the results, since the callers compute
// with each message's own receivedNs.
bool WaitCount(kyltest::CTestSubscriber& sub, size_t n, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sub.Count() < n) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (!kyltest::CMosquittoBroker::Available()) {
        std::fprintf(stderr, "no %s\n", kyltest::CMosquittoBroker::kExe);
        return 2;
    }
    // mkdtemp writes the final name into this array, so it has to be writable and not a string
    // literal.
    char tmpl[] = "/tmp/kylmqtt-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    const std::string dir = tmpl;
    ::mkdir((dir + "/broker").c_str(), 0700);
    kyltest::CMosquittoBroker broker(dir + "/broker");
    std::string error;
    if (!broker.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const auto settings = kyltest::TestSettings(broker.Port(), "", "");

    // 1. A steady rate: each transition's Publish call → its event message at the subscriber.
    {
        // The subscriber is started before the publisher, so that it is already listening when the
        // first transition goes out.
        kyltest::CTestSubscriber sub(broker.Port(), "bench-latency", true);
        if (!sub.Start("kylmgr/Desk1/alarm/+/event", error)) return 2;
        CMqttPublisher pub(settings, dir + "/latency.db");
        if (!pub.Start(error)) return 2;
        // Indexed by transition number, so a latency can be worked out whatever order the messages
        // arrive in.
        std::vector<int64_t> sentNs(static_cast<size_t>(n));
        std::vector<double> publishUs;
        // At the default 2000 per second this is 500000 ns, so 10000 transitions take about 5 s.
        const auto period = std::chrono::nanoseconds(1000000000LL / rate);
        auto next = Clock::now();
        for (int i = 0; i < n; ++i) {
            // The deadlines are absolute: after a slow Publish the next calls go out without
            // sleeping until the schedule is caught up, which keeps the average rate.
            std::this_thread::sleep_until(next);
            next += period;
            // Taken before the call, so the latency includes the time spent inside Publish.
            sentNs[static_cast<size_t>(i)] = NowNs();
            pub.Publish(kyltest::TestAlarm(i, TransitionKind::raised));
            publishUs.push_back(static_cast<double>(NowNs() - sentNs[static_cast<size_t>(i)]) / 1000.0);
        }
        if (!WaitCount(sub, static_cast<size_t>(n), 60000)) {
            std::fprintf(stderr, "only %zu of %d arrived\n", sub.Count(), n);
            return 1;
        }
        std::vector<double> latencyMs;
        for (const kyltest::RECEIVED& m : sub.Messages()) {
            Json::Value v;
            std::istringstream(m.payload) >> v;
            // Relies on TestAlarm(i) giving log_id 100000 + i: a message with 100042 is matched to
            // sentNs[42].
            const int i = v["log_id"].asInt() - 100000;
            latencyMs.push_back(static_cast<double>(m.receivedNs - sentNs[static_cast<size_t>(i)]) / 1e6);
        }
        std::printf(
            "steady %d/s, %d transitions: publish → received median %.3f ms, p99 %.3f ms, max %.3f ms\n",
            rate, n, Percentile(latencyMs, 0.5), Percentile(latencyMs, 0.99), Percentile(latencyMs, 1.0));
        std::printf("Publish on the caller's thread (one outbox INSERT): median %.1f us, p99 %.1f us\n",
                    Percentile(publishUs, 0.5), Percentile(publishUs, 0.99));
    }

    // 2. All at once, one Publish call each and then in batches of 100: first call → last received.
    for (size_t batch : {size_t{1}, size_t{100}}) {
        kyltest::CTestSubscriber sub(broker.Port(), "bench-burst", true);
        if (!sub.Start("kylmgr/Desk1/alarm/+/event", error)) return 2;
        // A database of its own for each batch size, so the second run does not start on the first
        // one's outbox.
        CMqttPublisher pub(settings, dir + "/burst" + std::to_string(batch) + ".db");
        if (!pub.Start(error)) return 2;
        const int64_t start = NowNs();
        std::vector<kylmqtt::ALARMTRANSITION> group;
        for (int i = 0; i < n; ++i) {
            group.push_back(kyltest::TestAlarm(i, TransitionKind::raised));
            if (group.size() == batch) {
                pub.Publish(group);
                group.clear();
            }
        }
        // Hands over the remainder: 250 transitions in batches of 100 leave 50 here. When n is a
        // multiple of the batch, the group is empty.
        pub.Publish(group);
        const int64_t handedOver = NowNs();
        if (!WaitCount(sub, static_cast<size_t>(n), 120000)) {
            std::fprintf(stderr, "only %zu of %d arrived\n", sub.Count(), n);
            return 1;
        }
        // The latest receipt ends the measurement, not the moment WaitCount notices it.
        int64_t last = 0;
        for (const kyltest::RECEIVED& m : sub.Messages()) last = std::max(last, m.receivedNs);
        const double secs = static_cast<double>(last - start) / 1e9;
        std::printf(
            "burst of %d in batches of %zu: handed over in %.1f ms, all received in %.1f ms: %.0f "
            "transitions/s through the outbox\n",
            n, batch, static_cast<double>(handedOver - start) / 1e6, secs * 1e3, n / secs);
    }
    // The publishers and subscribers went out of scope with their blocks, so none is still using
    // the broker or the directory removed next.
    broker.Stop(SIGTERM);
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
