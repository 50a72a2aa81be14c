// Transport figures: how fast Disconnect ends a request the server holds (against the
// progress-callback way of aborting a libcurl transfer), and requests per second of one client.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <curl/curl.h>

#include "tests/support/ScriptedHttpServer.h"
#include "webclient/WebClient.h"
#if KYL_HAVE_WEBSIM
#include "tools/kylweb-sim/Simulator.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A namespace-scope object, so its constructor runs before main and before any benchmark starts a
// thread. Both the environment change and curl_global_init belong in that single-threaded stage.
struct CurlInit {
    CurlInit() {
        // The last argument makes the call replace a value inherited from the shell.
        setenv("KYLMA_DEBUG", "0", 1);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
} const kCurlInit;

// Decides by the request line: a request that mentions wait_time is held open, and any other is
// answered at once.
ScriptedReply HoldPolls(const std::string& line, int) {
    return line.find("wait_time") != std::string::npos ? ScriptedReply::Hold()
                                                       : ScriptedReply::Status(200, "ok");
}

// Each pass connects, lets a second thread block in a held request, and times how long Disconnect
// takes to release that thread.
void BM_DisconnectEndsHeldRequest(benchmark::State& state) {
    ScriptedHttpServer server;
    if (!server.Start(&HoldPolls)) {
        state.SkipWithError("server");
        return;
    }
    CWebClient client;
    size_t sent = 0;
    for (auto _ : state) {
        client.Connect("127.0.0.1", server.Port());
        std::thread poller([&] { client.SendRequest("/KylWeb/WebService.srf?wait_time=10", nullptr); });
        // The server's request count runs over its whole lifetime, so the number waited for rises
        // by one per pass: 1, 2, 3.
        server.WaitForRequests(++sent, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the poll sits in its wait
        const auto start = Clock::now();
        client.Disconnect();
        // Joined inside the timed span, so the figure covers the return of SendRequest and the end
        // of its thread, not just the Disconnect call.
        poller.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
// Manual time leaves out the connect and the 2 ms sleep. The fixed count keeps the library from
// adding passes until the short measured times add up, each of which would cost the unmeasured
// sleep as well.
BENCHMARK(BM_DisconnectEndsHeldRequest)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

// The alternative: a blocking curl_easy_perform whose progress callback checks an abort flag.
int AbortWhenFlagged(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return tells libcurl to abort the transfer. The flag is atomic because another
    // thread sets it.
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

void BM_ProgressCallbackAbortEndsHeldRequest(benchmark::State& state) {
    ScriptedHttpServer server;
    if (!server.Start(&HoldPolls)) {
        state.SkipWithError("server");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/x?wait_time=10";
    size_t sent = 0;
    for (auto _ : state) {
        std::atomic<bool> abort{false};
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // Keeps libcurl from using signals, which do not mix well with a transfer on a second
        // thread.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // libcurl calls the transfer-info callback only while this option is 0.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &AbortWhenFlagged);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &abort);
        std::thread poller([&] { curl_easy_perform(easy); });
        server.WaitForRequests(++sent, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto start = Clock::now();
        // This only raises the flag; the transfer ends when libcurl next runs the callback, about
        // once a second on an idle connection. Hence the millisecond unit and the small iteration
        // count.
        abort.store(true);
        poller.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Must follow the join, as the poller thread uses the handle until curl_easy_perform
        // returns.
        curl_easy_cleanup(easy);
    }
}
BENCHMARK(BM_ProgressCallbackAbortEndsHeldRequest)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Shared loop of the request benchmarks. It leaves at the first failed request, so failures are
// not counted as throughput.
void RunRequests(benchmark::State& state, uint16_t port, const std::string& url) {
    CWebClient client;
    client.Connect("127.0.0.1", port);
    for (auto _ : state) {
        if (!client.SendRequest(url, nullptr)) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Requests per second of one client; argument: reply body size in bytes.
void BM_RequestsScriptedServer(benchmark::State& state) {
    ScriptedHttpServer server;
    // The benchmark argument sets the body length, so the two runs send 200 and 16384 bytes of
    // 'x'.
    if (!server.Start({ScriptedReply::Status(200, std::string(static_cast<size_t>(state.range(0)), 'x'))})) {
        state.SkipWithError("server");
        return;
    }
    RunRequests(state, server.Port(), "/KylWeb/WebService.srf?action=1");
}
// Uses wall-clock time, because a request is mostly spent waiting on the socket, which CPU time
// would not show.
BENCHMARK(BM_RequestsScriptedServer)->Arg(200)->Arg(16384)->UseRealTime()->Unit(benchmark::kMicrosecond);

#if KYL_HAVE_WEBSIM
// The same against the simulated server: LOGIN with the default account (a small JSON reply).
void BM_RequestsSimulator(benchmark::State& state) {
    kylsim::Scenario scenario;
    kylsim::CSimulator sim(scenario);
    if (!sim.Start()) {
        state.SkipWithError("simulator");
        return;
    }
    sim.PauseEvents(true);
    RunRequests(state, static_cast<uint16_t>(sim.Port(0)),
                "/KylWeb/WebService.srf?action=LOGIN&username=admin&password=admin");
    // Runs after RunRequests has returned, when its local client is already destroyed.
    sim.Stop();
}
BENCHMARK(BM_RequestsSimulator)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
