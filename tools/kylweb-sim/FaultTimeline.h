#pragma once
// Faults played on a schedule: at second t, server s (or every server) switches to one
// fault, or back to healthy. A timeline is written out step by step, or made from a seed
// that cycles a list of faults across the servers, so a long run can be repeated exactly.
#include <json/json.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/kylweb-sim/SimTypes.h"

namespace kylsim {

class CSimulator;

// Faults a step can switch on. Each step sets the server's switches to exactly that fault
// (every other switch off); `up` turns them all off. `silent_all` is `silent` on every
// server at once, whatever server the step names: a whole machine suspended.
enum class TimelineFault { up, down, silent, stallBody, resendLast, malformed, slow, cutPath, silentAll };
const char* TimelineFaultName(TimelineFault f);  // "up", "down", "silent", "stall_body", ...
bool TimelineFaultFromName(const std::string& name, TimelineFault& out);
// The switches one fault stands for; slowMs is used by `slow` only.
FaultSettings TimelineFaultSettings(TimelineFault f, int slowMs);

struct TimelineStep {
    int64_t atMs = 0;  // from the start of the play
    int server = -1;   // -1: every server (a whole site suspended, say)
    TimelineFault fault = TimelineFault::up;
    int slowMs = 9500;  // `slow`: every reply leaves this long after its request came
};

// A fault that was switched on and, unless still on, off again, in wall-clock terms.
struct TimelineEpisode {
    int server = 0;
    TimelineFault fault = TimelineFault::up;
    int64_t onMs = 0;   // CLOCK_REALTIME when the switch was set
    int64_t offMs = 0;  // CLOCK_REALTIME when it was cleared; 0 while still on
};

// Seeded cycle: every periodMs one fault of `faults` (in turn) goes to `serversPerStep`
// servers drawn from the seed among those not faulted, for faultMs; then they are up again.
// `silent_all` waits until every server is up, then holds the whole site for faultMs.
struct TimelineCycle {
    uint64_t seed = 1;
    int servers = 1;
    int64_t durationMs = 60000;
    int64_t periodMs = 20000;
    int64_t faultMs = 20000;
    int serversPerStep = 1;
    std::vector<TimelineFault> faults{TimelineFault::silent};
    int slowMs = 9500;
};
std::vector<TimelineStep> MakeCycleTimeline(const TimelineCycle& cycle);

// {"steps":[{"at_ms":…,"server":…|"all","fault":"silent","slow_ms":…},…]} or
// {"cycle":{"seed","servers","duration_ms","period_ms","fault_ms","servers_per_step","faults":[…],"slow_ms"}}
// ("servers" defaults to serverCount). Steps come back sorted by time; false with an error
// for an unknown fault, a server out of range or a negative time.
bool ParseTimelineJson(const Json::Value& v, int serverCount, std::vector<TimelineStep>& out,
                       std::string& error);
Json::Value TimelineToJson(const std::vector<TimelineStep>& steps);
Json::Value EpisodesToJson(const std::vector<TimelineEpisode>& episodes);

// Plays a timeline on a running simulator on a thread of its own.
class CFaultTimeline {
public:
    explicit CFaultTimeline(CSimulator& sim);
    ~CFaultTimeline();  // stops the play; switches stay as they are
    CFaultTimeline(const CFaultTimeline&) = delete;
    CFaultTimeline& operator=(const CFaultTimeline&) = delete;

    // Starts playing steps from now, ending a play still running first.
    void Play(std::vector<TimelineStep> steps);
    void Stop();
    bool Playing();
    // Every fault switched on since the first Play, in the order they came on.
    std::vector<TimelineEpisode> Episodes();

private:
    void Run(std::vector<TimelineStep> steps, uint64_t play);
    void Apply(const TimelineStep& step);  // needs m_mutex held

    CSimulator& m_sim;
    std::mutex m_mutex;  // taken alone
    std::condition_variable m_cond;
    uint64_t m_play = 0;                      // guarded by m_mutex; bumped to end a play
    bool m_running = false;                   // guarded by m_mutex
    std::vector<TimelineEpisode> m_episodes;  // guarded by m_mutex
    std::vector<int> m_open;                  // guarded by m_mutex; per server, open episode or -1
    std::thread m_thread;
};

}  // namespace kylsim
