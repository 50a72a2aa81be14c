// The floor of the idle cost: the same held exchanges the program makes (per server one
// status poll and one log poll, each asking for the 10 s hold, sent again as soon as it is
// answered) made by a bare libcurl loop, with nothing done with the replies. Prints the
// exchanges made and the CPU spent in the measured window as one JSON line.
//
//   kyl-idlecost-curlloop --ports P1,P2,... [--mode threads|multi] [--warmup S] [--seconds S]
//
// threads: one thread per poll with a blocking curl_easy_perform loop (the program's own
// thread model); multi: every poll on one curl multi handle in one thread.
#include <curl/curl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

std::string Member(const std::string& json, const char* key) {
    const std::string k = std::string("\"") + key + "\":\"";
    const size_t at = json.find(k);
    if (at == std::string::npos) return {};
    const size_t end = json.find('"', at + k.size());
    return json.substr(at + k.size(), end - at - k.size());
}

std::string Get(const std::string& url) {
    std::string body;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
    return body;
}

// The two held polls of one server, after a log-in of its own.
std::vector<std::string> PollUrls(int port) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/KylWeb/WebService.srf?action=";
    const std::string token = Member(Get(base + "LOGIN&username=admin&password=admin"), "token");
    const std::string guid =
        Member(Get(base + "WEBCLIENT_LOGIN&token=" + token + "&module=monitor&login=1"), "client_guid");
    if (token.empty() || guid.empty()) return {};
    const std::string session = "&token=" + token + "&client_guid=" + guid + "&module=monitor";
    return {base + "GET_UPDATED_DEVICE_STATUS" + session + "&wait_time=10",
            base + "GET_LOGS" + session +
                "&max_log=10&wait_time=10&a_logid=-1&am_logid=-1&e_logid=-1&l_logid=-1&i_logid=-1"};
}

CURL* PollHandle(const std::string& url) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 15000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
    return c;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> ports;
    std::string mode = "threads";
    double warmup = 15, seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--ports") {
            for (char* p = argv[i + 1]; *p;) {
                ports.push_back(static_cast<int>(std::strtol(p, &p, 10)));
                if (*p == ',') ++p;
            }
        } else if (a == "--mode") {
            mode = argv[i + 1];
        } else if (a == "--warmup") {
            warmup = std::atof(argv[i + 1]);
        } else if (a == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        }
    }
    if (ports.empty() || (mode != "threads" && mode != "multi")) {
        std::fprintf(stderr,
                     "usage: kyl-idlecost-curlloop --ports P1,P2,... [--mode threads|multi] [--warmup S] "
                     "[--seconds S]\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<std::string> urls;
    for (int port : ports)
        for (std::string& u : PollUrls(port)) urls.push_back(std::move(u));

    std::atomic<bool> measuring{false}, stop{false};
    std::atomic<long> exchanges{0};
    const auto start = Clock::now();
    const auto measureFrom = start + std::chrono::duration<double>(warmup);
    const auto measureTo = measureFrom + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    if (mode == "threads") {
        for (const std::string& url : urls)
            threads.emplace_back([&, url] {
                CURL* c = PollHandle(url);
                while (!stop.load()) {
                    if (curl_easy_perform(c) == CURLE_OK && measuring.load()) ++exchanges;
                }
                curl_easy_cleanup(c);
            });
    } else {
        threads.emplace_back([&] {
            CURLM* m = curl_multi_init();
            for (const std::string& url : urls) curl_multi_add_handle(m, PollHandle(url));
            while (!stop.load()) {
                int running = 0;
                curl_multi_perform(m, &running);
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
                    if (msg->msg != CURLMSG_DONE) continue;
                    if (msg->data.result == CURLE_OK && measuring.load()) ++exchanges;
                    CURL* c = msg->easy_handle;
                    curl_multi_remove_handle(m, c);
                    curl_multi_add_handle(m, c);  // the next poll at once
                }
                curl_multi_poll(m, nullptr, 0, 1000, nullptr);
            }
        });
    }
    std::this_thread::sleep_until(measureFrom);
    const double cpu0 = CpuSeconds();
    measuring = true;
    std::this_thread::sleep_until(measureTo);
    measuring = false;
    const double cpu = CpuSeconds() - cpu0;
    std::printf("{\"mode\":\"%s\",\"polls\":%zu,\"seconds\":%.1f,\"exchanges\":%ld,\"cpu_s\":%.3f}\n",
                mode.c_str(), urls.size(), seconds, exchanges.load(), cpu);
    std::fflush(stdout);
    // The held polls end with their hold; nothing more to measure.
    std::_Exit(0);
}
