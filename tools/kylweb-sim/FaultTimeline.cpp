/*
 * Turns a fault schedule, given as JSON or generated from a seed, into a sorted list of steps and
 * plays it against the simulator. Parsing and generating both end in SortSteps, because the player
 * walks the list once and waits for each step in turn. Play hands the list to a thread running
 * Run, which sleeps on the condition variable until a step is due and then has Apply switch the
 * servers and record episodes. Play state and episodes share one mutex, and a bumped play number
 * is what tells the thread to leave early.
 */
#include "tools/kylweb-sim/FaultTimeline.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "tools/kylweb-sim/Simulator.h"

namespace kylsim {
namespace {

struct FaultName {
    TimelineFault fault;
    const char* name;
};
// Both name lookups scan this table, so a new fault needs a row here as well as a case in
// TimelineFaultSettings. Without the row its name is rejected on input and it is printed as "up".
constexpr FaultName kFaultNames[] = {
    {TimelineFault::up, "up"},
    {TimelineFault::down, "down"},
    {TimelineFault::silent, "silent"},
    {TimelineFault::stallBody, "stall_body"},
    {TimelineFault::resendLast, "resend_last"},
    {TimelineFault::malformed, "malformed"},
    {TimelineFault::slow, "slow"},
    {TimelineFault::cutPath, "cut_path"},
    {TimelineFault::silentAll, "silent_all"},
};

// An absent key succeeds and leaves out alone, so whatever the caller put there is the default.
// Both bounds are inclusive. A key that is present but null or fractional is an error.
bool ReadInt64(const Json::Value& v, const char* key, int64_t& out, int64_t low, int64_t high,
               std::string& error) {
    if (!v.isMember(key)) return true;
    const Json::Value& m = v[key];
    if (!m.isIntegral() || m.asInt64() < low || m.asInt64() > high) {
        error = std::string(key) + " must be a whole number of " + std::to_string(low) + " to " +
                std::to_string(high);
        return false;
    }
    out = m.asInt64();
    return true;
}

// A missing fault arrives here as a JSON null and is reported as not a text.
bool ReadFault(const Json::Value& v, TimelineFault& out, std::string& error) {
    if (!v.isString() || !TimelineFaultFromName(v.asString(), out)) {
        error = "unknown fault " + (v.isString() ? v.asString() : std::string("(not a text)"));
        return false;
    }
    return true;
}

void SortSteps(std::vector<TimelineStep>& steps) {
    // At one instant a server comes up before it takes its next fault.
    std::stable_sort(steps.begin(), steps.end(), [](const TimelineStep& a, const TimelineStep& b) {
        // Time decides first. If a list names "silent" and then "up" for one server at 5000, "up"
        // is moved ahead and the server ends up silent. The stable sort keeps other steps of the
        // same instant in the order they were given.
        if (a.atMs != b.atMs) return a.atMs < b.atMs;
        return a.fault == TimelineFault::up && b.fault != TimelineFault::up;
    });
}

}  // namespace

const char* TimelineFaultName(TimelineFault f) {
    for (const FaultName& n : kFaultNames)
        if (n.fault == f) return n.name;
    return "up";
}

bool TimelineFaultFromName(const std::string& name, TimelineFault& out) {
    for (const FaultName& n : kFaultNames) {
        if (name == n.name) {
            out = n.fault;
            return true;
        }
    }
    return false;
}

// Starts from default settings and sets at most one switch, so handing the result to SetFaults
// also clears the previous fault. silentAll gives the same switches as silent; Apply is what
// spreads it over all servers.
FaultSettings TimelineFaultSettings(TimelineFault f, int slowMs) {
    FaultSettings s;
    switch (f) {
        case TimelineFault::up: break;
        case TimelineFault::down: s.down = true; break;
        case TimelineFault::silent:
        case TimelineFault::silentAll: s.silent = true; break;
        case TimelineFault::stallBody: s.stallBody = true; break;
        case TimelineFault::resendLast: s.resendLast = true; break;
        case TimelineFault::malformed: s.malformedJson = true; break;
        case TimelineFault::slow: s.slowMs = slowMs; break;
        case TimelineFault::cutPath: s.cutPath = true; break;
    }
    return s;
}

// Builds the plan on a simulated clock without touching a server. Having no servers, no period or
// no faults gives an empty plan; the period check also keeps the loop below from standing still.
std::vector<TimelineStep> MakeCycleTimeline(const TimelineCycle& c) {
    std::vector<TimelineStep> steps;
    if (c.servers <= 0 || c.periodMs <= 0 || c.faults.empty()) return steps;
    std::mt19937_64 rng(c.seed);
    // For each server, the time its latest planned fault ends; 0 means free from the start.
    std::vector<int64_t> busyUntil(static_cast<size_t>(c.servers), 0);
    size_t next = 0;
    // The first fault comes one full period in. With a period of 20000 and a duration of 60000 the
    // ticks are 20000 and 40000, as 60000 itself is excluded.
    for (int64_t t = c.periodMs; t < c.durationMs; t += c.periodMs) {
        // The turn advances on every tick, even one that finds no free server, so which fault a
        // tick gets depends only on its number.
        const TimelineFault fault = c.faults[next++ % c.faults.size()];
        // Cut off at the end of the run: a fault of 30000 starting at 40000 in a run of 60000 ends
        // at 60000, not 70000.
        const int64_t end = std::min(t + c.faultMs, c.durationMs);
        if (fault == TimelineFault::silentAll) {
            // The whole site goes silent once every server's fault has ended.
            const int64_t from = std::max(t, *std::max_element(busyUntil.begin(), busyUntil.end()));
            // The wait for the last fault can use up the rest of the run, and then this turn is
            // dropped.
            if (from >= c.durationMs) continue;
            const int64_t until = std::min(from + c.faultMs, c.durationMs);
            steps.push_back({from, -1, fault, c.slowMs});
            steps.push_back({until, -1, TimelineFault::up, c.slowMs});
            std::fill(busyUntil.begin(), busyUntil.end(), until);
            continue;
        }
        std::vector<int> free;
        // A server whose fault ends exactly at t counts as free, which works because SortSteps
        // puts its "up" before the new fault.
        for (int s = 0; s < c.servers; ++s)
            if (busyUntil[static_cast<size_t>(s)] <= t) free.push_back(s);
        std::shuffle(free.begin(), free.end(), rng);
        // Raising a negative count to 0 comes before the cast, which would otherwise turn it into
        // a huge number. With fewer free servers than asked for, all the free ones are taken.
        const size_t take = std::min(free.size(), static_cast<size_t>(std::max(c.serversPerStep, 0)));
        for (size_t i = 0; i < take; ++i) {
            const int s = free[i];
            steps.push_back({t, s, fault, c.slowMs});
            steps.push_back({end, s, TimelineFault::up, c.slowMs});
            busyUntil[static_cast<size_t>(s)] = end;
        }
    }
    // An "up" is added together with its fault, so one due at 50000 can stand before a fault of
    // 40000 until this sort.
    SortSteps(steps);
    return steps;
}

// Use out only when the result is true: after an error in a later step it still holds the steps
// read before it.
bool ParseTimelineJson(const Json::Value& v, int serverCount, std::vector<TimelineStep>& out,
                       std::string& error) {
    out.clear();
    // The equality rejects an object with both keys as well as one with neither, so past this test
    // exactly one is present.
    if (!v.isObject() || v.isMember("steps") == v.isMember("cycle")) {
        error = "a timeline is an object with either \"steps\" or \"cycle\"";
        return false;
    }
    if (v.isMember("cycle")) {
        const Json::Value& c = v["cycle"];
        if (!c.isObject()) return error = "cycle must be an object", false;
        TimelineCycle cycle;
        cycle.servers = serverCount;
        // These are the defaults for keys the cycle leaves out. The int fields go through 64-bit
        // locals because ReadInt64 writes that type; the ranges below make the casts back
        // lossless.
        int64_t seed = 1, servers = serverCount, perStep = 1, slow = cycle.slowMs;
        if (!ReadInt64(c, "seed", seed, 0, INT64_MAX, error) ||
            !ReadInt64(c, "servers", servers, 1, serverCount, error) ||
            !ReadInt64(c, "duration_ms", cycle.durationMs, 0, 7LL * 24 * 3600 * 1000, error) ||
            !ReadInt64(c, "period_ms", cycle.periodMs, 100, 7LL * 24 * 3600 * 1000, error) ||
            !ReadInt64(c, "fault_ms", cycle.faultMs, 0, 7LL * 24 * 3600 * 1000, error) ||
            !ReadInt64(c, "servers_per_step", perStep, 1, serverCount, error) ||
            !ReadInt64(c, "slow_ms", slow, 0, 600000, error))
            return false;
        cycle.seed = static_cast<uint64_t>(seed);
        cycle.servers = static_cast<int>(servers);
        cycle.serversPerStep = static_cast<int>(perStep);
        cycle.slowMs = static_cast<int>(slow);
        if (c.isMember("faults")) {
            if (!c["faults"].isArray() || c["faults"].empty()) return error = "faults must be a list", false;
            // A given list replaces the default one instead of adding to it.
            cycle.faults.clear();
            for (const Json::Value& f : c["faults"]) {
                TimelineFault fault;
                if (!ReadFault(f, fault, error)) return false;
                cycle.faults.push_back(fault);
            }
        }
        out = MakeCycleTimeline(cycle);
        return true;
    }
    const Json::Value& steps = v["steps"];
    if (!steps.isArray()) return error = "steps must be a list", false;
    for (const Json::Value& s : steps) {
        if (!s.isObject()) return error = "a step must be an object", false;
        TimelineStep step;
        int64_t slow = step.slowMs;
        // Checked separately, since ReadInt64 would accept a missing key and leave the step at
        // time 0.
        if (!s.isMember("at_ms")) return error = "a step needs at_ms", false;
        if (!ReadInt64(s, "at_ms", step.atMs, 0, 7LL * 24 * 3600 * 1000, error) ||
            !ReadInt64(s, "slow_ms", slow, 0, 600000, error))
            return false;
        step.slowMs = static_cast<int>(slow);
        // A step without a server gives a null here and ends in the error branch; there is no
        // default server.
        const Json::Value& server = s["server"];
        if (server.isString() && server.asString() == "all") {
            step.server = -1;
        } else if (server.isIntegral() && server.asInt64() >= 0 && server.asInt64() < serverCount) {
            step.server = server.asInt();
        } else {
            return error = "server must be an index below " + std::to_string(serverCount) + " or \"all\"",
                   false;
        }
        if (!ReadFault(s["fault"], step.fault, error)) return false;
        out.push_back(step);
    }
    SortSteps(out);
    return true;
}

// Writes the "steps" form that ParseTimelineJson reads, so a generated cycle can be saved as
// explicit steps. The delay is written for slow steps only, as no other fault uses it.
Json::Value TimelineToJson(const std::vector<TimelineStep>& steps) {
    Json::Value list(Json::arrayValue);
    for (const TimelineStep& s : steps) {
        Json::Value v;
        v["at_ms"] = Json::Int64(s.atMs);
        if (s.server < 0)
            v["server"] = "all";
        else
            v["server"] = s.server;
        v["fault"] = TimelineFaultName(s.fault);
        if (s.fault == TimelineFault::slow) v["slow_ms"] = s.slowMs;
        list.append(v);
    }
    Json::Value root;
    root["steps"] = list;
    return root;
}

Json::Value EpisodesToJson(const std::vector<TimelineEpisode>& episodes) {
    Json::Value list(Json::arrayValue);
    for (const TimelineEpisode& e : episodes) {
        Json::Value v;
        v["server"] = e.server;
        v["fault"] = TimelineFaultName(e.fault);
        v["on_ms"] = Json::Int64(e.onMs);
        v["off_ms"] = Json::Int64(e.offMs);
        list.append(v);
    }
    return list;
}

CFaultTimeline::CFaultTimeline(CSimulator& sim) : m_sim(sim) {}

// The thread must be joined before m_thread is destroyed, or the program terminates. It also uses
// m_sim until then, so the simulator has to outlive this object.
CFaultTimeline::~CFaultTimeline() { Stop(); }

// Stop comes before the lock because it takes the same mutex. m_running is set before the thread
// exists, so Playing does not report false while the thread is still starting. Episodes of earlier
// plays are kept.
void CFaultTimeline::Play(std::vector<TimelineStep> steps) {
    Stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
    m_thread = std::thread(&CFaultTimeline::Run, this, std::move(steps), m_play);
}

// The number is bumped under the lock so that a thread about to wait cannot miss it. The join is
// outside the lock, because Run has to take the mutex again to finish. m_thread itself is not
// guarded, so Play and Stop must not overlap.
void CFaultTimeline::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_play;
        m_cond.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

bool CFaultTimeline::Playing() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

std::vector<TimelineEpisode> CFaultTimeline::Episodes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_episodes;
}

void CFaultTimeline::Run(std::vector<TimelineStep> steps, uint64_t play) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (const TimelineStep& step : steps) {
        // Each deadline is counted from the start of the play, so the time one step takes does not
        // delay later ones. The steady clock keeps the schedule unaffected by wall-clock changes.
        const auto at = start + std::chrono::milliseconds(step.atMs);
        // True means the play was ended, false that the step is due. The mutex is released during
        // the wait, which lets Playing, Episodes and Stop in between steps.
        if (m_cond.wait_until(lock, at, [&] { return m_play != play; })) break;
        Apply(step);
    }
    m_running = false;
}

void CFaultTimeline::Apply(const TimelineStep& step) {
    const int count = m_sim.ServerCount();
    // Sized on first use, with no episode open on any server. Otherwise it carries over from play
    // to play, so a fault left on by Stop is closed by the next step for that server.
    if (m_open.size() != static_cast<size_t>(count)) m_open.assign(static_cast<size_t>(count), -1);
    const bool all = step.server < 0 || step.fault == TimelineFault::silentAll;
    const FaultSettings settings = TimelineFaultSettings(step.fault, step.slowMs);
    for (int s = all ? 0 : step.server; s < (all ? count : step.server + 1); ++s) {
        // Switched under the lock the episodes share, so a reader never sees a fault on
        // the server that its record does not show yet.
        const int64_t now = RealtimeMs();  // before the switch: a detection time is never short
        m_sim.SetFaults(s, settings);
        // Holds an index into m_episodes rather than a pointer, since push_back may move the
        // elements.
        int& open = m_open[static_cast<size_t>(s)];
        // Any step ends the running episode, not just "up". If silent came on at 1000 and down
        // follows at 5000, silent gets offMs 5000 and down gets onMs 5000.
        if (open >= 0) {
            m_episodes[static_cast<size_t>(open)].offMs = now;
            open = -1;
        }
        if (step.fault != TimelineFault::up) {
            open = static_cast<int>(m_episodes.size());
            m_episodes.push_back({s, step.fault, now, 0});
        }
    }
}

}  // namespace kylsim
