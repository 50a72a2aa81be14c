// kylweb-sim: runs simulated access-control web servers until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <string>

#include "tools/kylweb-sim/Scenario.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/kylweb-sim/VideoStream.h"

int main(int argc, char** argv) {
    kylsim::Scenario sc;
    std::string error;
    bool help = false;
    // Bad arguments end with status 2 and the usage on stderr; a request for help prints the same
    // usage to stdout and ends with 0.
    if (!kylsim::ParseScenarioArgs(argc, argv, sc, error, help)) {
        std::fprintf(stderr, "kylweb-sim: %s\n%s", error.c_str(), kylsim::ScenarioUsage());
        return 2;
    }
    if (help) {
        std::fputs(kylsim::ScenarioUsage(), stdout);
        return 0;
    }
    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // This has to come before Start, because new threads inherit the mask of the thread that
    // creates them. A thread with the signals unblocked could take one, and its default action
    // would end the process without Stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the peer has closed then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    kylsim::CSimulator sim(sc);
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "kylweb-sim: %s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < sim.ServerCount(); ++i) std::printf("server %d port %d\n", i, sim.Port(i));
    if (sim.ControlPort() > 0) std::printf("control port %d\n", sim.ControlPort());
    if (sim.Video()) {
        std::printf("video port %d\n", sim.Video()->Port());
        std::printf("recording port %d\n", sim.Video()->RecordingPort());
    }
    std::printf("ready\n");
    // Into a pipe stdout is fully buffered, so a reader there could wait for "ready" indefinitely
    // without the flush.
    std::fflush(stdout);

    int sig = 0;
    // A signal that came during Start has stayed pending and is taken here at once.
    sigwait(&stopSignals, &sig);
    sim.Stop();
    return 0;
}
