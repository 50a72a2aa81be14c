// kylweb-simload: one monitoring client per simulated server, each holding the status and
// the log long poll the way the program does, while it measures the logs received and the
// simulator process's CPU time, threads and memory. With --images 1 each client also
// downloads what the program's image clients download: the card holder photo of every
// access log that names one and the first snapshot of every LPR log.
//
//   kylweb-simload --control-port P --pid PID [--seconds 30] [--warmup 5] [--images 1]
#include <httplib.h>
#include <json/json.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};
// These counters run from the first thread's start and are not reset; main takes their values
// after the warm-up and reports differences.
std::atomic<long> g_logs{0}, g_logPolls{0}, g_statusPolls{0}, g_failures{0};
std::atomic<long> g_images{0}, g_imageBytes{0}, g_imageFailures{0}, g_imagesDropped{0};
// A plain bool is enough: main sets it while reading the arguments, before any thread starts, and
// it is only read afterwards.
bool g_fetchImages = false;

Json::Value Parse(const std::string& s, bool& ok) {
    Json::Value v;
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> r(rb.newCharReader());
    std::string errs;
    ok = r->parse(s.data(), s.data() + s.size(), &v, &errs);
    return v;
}

// Image paths one client's log poll hands to its image thread, as the program's log
// client hands them to its photo and plate clients; bounded like their slot pools.
class ImageQueue {
public:
    // Does not wait for room: when 64 paths are queued the new one is dropped and counted, so slow
    // image downloads cannot hold up the log poll that feeds the queue.
    void Push(std::string path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_paths.size() >= kLimit) {
            ++g_imagesDropped;
            return;
        }
        m_paths.push_back(std::move(path));
        m_wake.notify_one();
    }
    // Blocks until a path is there. Returns false only when the queue is empty and g_stop is set,
    // so paths already queued are handed out first.
    bool Pop(std::string& path) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_paths.empty()) {
            if (g_stop) return false;
            // Setting g_stop does not notify m_wake, so the wait is cut to 200 ms to look at the
            // flag again. The enclosing loop also covers spurious wake-ups.
            m_wake.wait_for(lock, std::chrono::milliseconds(200));
        }
        path = std::move(m_paths.front());
        m_paths.pop_front();
        return true;
    }

private:
    static constexpr size_t kLimit = 64;
    std::mutex m_mutex;
    std::condition_variable m_wake;   // guarded by m_mutex
    std::deque<std::string> m_paths;  // guarded by m_mutex
};

// Each thread gets its own copy of the session, but the copies share one queue through the
// shared_ptr. That is how paths pushed by LogLoop reach the ImageLoop of the same client.
struct Session {
    int port = 0;
    std::string token, guid;
    std::shared_ptr<ImageQueue> images = std::make_shared<ImageQueue>();
};

// The order of requests matters: the token from LOGIN goes into WEBCLIENT_LOGIN, and both the
// token and the client_guid it returns go into GET_ALL_DEVICES. Of the device list only the HTTP
// status is used.
bool Register(Session& s) {
    httplib::Client c("127.0.0.1", s.port);
    c.set_read_timeout(30, 0);
    bool ok = false;
    auto r = c.Get("/KylWeb/WebService.srf?action=LOGIN&username=admin&password=admin");
    if (!r) return false;
    Json::Value v = Parse(r->body, ok);
    s.token = v["token"].asString();
    r = c.Get(("/KylWeb/WebService.srf?action=WEBCLIENT_LOGIN&token=" + s.token + "&module=monitor&login=1")
                  .c_str());
    if (!r) return false;
    v = Parse(r->body, ok);
    s.guid = v["client_guid"].asString();
    r = c.Get(("/KylWeb/WebService.srf?action=GET_ALL_DEVICES&token=" + s.token + "&client_guid=" + s.guid +
               "&module=monitor")
                  .c_str());
    return r && r->status == 200 && !s.guid.empty();
}

void StatusLoop(Session s) {
    httplib::Client c("127.0.0.1", s.port);
    // The read timeout must stay above the 10 s asked for in wait_time, or a quiet server's held
    // poll would count as a failure.
    c.set_read_timeout(30, 0);
    c.set_keep_alive(true);
    std::string url = "/KylWeb/WebService.srf?action=GET_UPDATED_DEVICE_STATUS&token=" + s.token +
                      "&client_guid=" + s.guid + "&module=monitor&wait_time=10";
    while (!g_stop) {
        auto r = c.Get(url.c_str());
        if (!r || r->status != 200) {
            ++g_failures;
            // Without this pause a server that refuses connections would be asked again in a tight
            // loop, using CPU and inflating the failure count.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        ++g_statusPolls;
    }
}

void LogLoop(Session s) {
    httplib::Client c("127.0.0.1", s.port);
    c.set_read_timeout(30, 0);
    c.set_keep_alive(true);
    // The order here must match the indexes of last in the URL below: 0 is a_logid, 1 am_logid, 2
    // e_logid, 3 l_logid and 4 i_logid.
    static const char* kCats[] = {"access_log", "alarm_log", "event_log", "lpr_log", "iobox_log"};
    // The log_id of the last entry received in each category, -1 until one has come. If access_log
    // ends with log_id 57, the next poll sends a_logid=57.
    std::array<int, 5> last{-1, -1, -1, -1, -1};
    while (!g_stop) {
        std::string url = "/KylWeb/WebService.srf?action=GET_LOGS&token=" + s.token +
                          "&client_guid=" + s.guid +
                          "&module=monitor&max_log=10&wait_time=10&a_logid=" + std::to_string(last[0]) +
                          "&am_logid=" + std::to_string(last[1]) + "&e_logid=" + std::to_string(last[2]) +
                          "&l_logid=" + std::to_string(last[3]) + "&i_logid=" + std::to_string(last[4]);
        auto r = c.Get(url.c_str());
        if (!r || r->status != 200) {
            ++g_failures;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        bool ok = false;
        Json::Value v = Parse(r->body, ok);
        ++g_logPolls;
        // last is untouched here, so the next poll repeats the same ids.
        if (!ok) continue;
        if (g_fetchImages) {
            const std::string img = "/KylWeb/bin/GetImage.srf?token=" + s.token;
            for (const auto& log : v["access_log"])
                if (!log["ch_photo"].asString().empty())
                    s.images->Push(img + "&From=Photo&Filename=" + log["ch_photo"].asString());
            for (const auto& log : v["lpr_log"])
                if (!log["log_snapshot1"].asString().empty())
                    s.images->Push(img + "&From=IMG&Filename=" + log["log_snapshot1"].asString());
        }
        // system_log entries add to the count but have no id in the request, so they are kept
        // apart from the five categories.
        long n = static_cast<long>(v["system_log"].size());
        for (int i = 0; i < 5; ++i) {
            const Json::Value& arr = v[kCats[i]];
            n += static_cast<long>(arr.size());
            // An empty array leaves the id as it was, so a category without news keeps its place.
            if (arr.size() > 0) last[static_cast<size_t>(i)] = arr[arr.size() - 1]["log_id"].asInt();
        }
        g_logs += n;
    }
}

// Downloads one image at a time per client until Pop returns false. A failed download is counted
// and not tried again.
void ImageLoop(Session s) {
    httplib::Client c("127.0.0.1", s.port);
    c.set_read_timeout(30, 0);
    c.set_keep_alive(true);
    std::string path;
    while (s.images->Pop(path)) {
        auto r = c.Get(path.c_str());
        if (!r || r->status != 200) {
            ++g_imageFailures;
            continue;
        }
        ++g_images;
        g_imageBytes += static_cast<long>(r->body.size());
    }
}

// utime + stime of a process, in clock ticks.
long CpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The process name stands in parentheses as field 2 and may itself hold spaces or parentheses,
    // so fields are counted from the last closing one. For "12 (a b) S 1" p + 2 lands on S, which
    // is field 3, hence the loop starts at 3 and finds utime at 14 and stime at 15.
    size_t p = line.rfind(')');
    // Also reached when the stat file cannot be read, because line is then empty.
    if (p == std::string::npos) return 0;
    std::istringstream rest(line.substr(p + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// The key must include its colon, as in "Threads:", since it is matched as a prefix of the line.
// The rest of the line is returned with its leading white space and unit.
std::string StatusField(int pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return line.substr(std::string(key).size());
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    int controlPort = 0, pid = 0, seconds = 30, warmup = 5, limit = 0;
    // Options are read in pairs: an unknown one is skipped with its value, and a last one without
    // a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        int v = std::atoi(argv[i + 1]);
        if (a == "--control-port")
            controlPort = v;
        else if (a == "--pid")
            pid = v;
        else if (a == "--seconds")
            seconds = v;
        else if (a == "--warmup")
            warmup = v;
        else if (a == "--clients")
            limit = v;
        else if (a == "--images")
            g_fetchImages = v != 0;
    }
    // atoi gives 0 for text that is not a number, so such a value is refused here like a missing
    // option.
    if (controlPort <= 0 || pid <= 0) {
        std::fprintf(stderr,
                     "usage: kylweb-simload --control-port P --pid PID [--seconds S] [--warmup S] [--clients "
                     "N] [--images 0|1]\n");
        return 2;
    }
    httplib::Client ctl("127.0.0.1", controlPort);
    auto r = ctl.Get("/servers");
    if (!r) {
        std::fprintf(stderr, "control port does not answer\n");
        return 1;
    }
    bool ok = false;
    Json::Value servers = Parse(r->body, ok);
    std::vector<Session> sessions;
    for (const auto& s : servers) {
        // A limit of 0, the default, means one client for every server listed.
        if (limit > 0 && static_cast<int>(sessions.size()) >= limit) break;
        Session x;
        x.port = s["port"].asInt();
        // All clients log in one after another before any polling thread starts, so log-ins stay
        // out of the measured window. One failure ends the run.
        if (!Register(x)) {
            std::fprintf(stderr, "log-in to port %d failed\n", x.port);
            return 1;
        }
        sessions.push_back(x);
    }
    std::vector<std::thread> threads;
    for (const auto& s : sessions) {
        threads.emplace_back(StatusLoop, s);
        threads.emplace_back(LogLoop, s);
        if (g_fetchImages) threads.emplace_back(ImageLoop, s);
    }
    std::printf("clients %zu (2 long polls each)\n", sessions.size());
    std::this_thread::sleep_for(std::chrono::seconds(warmup));

    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    // The baselines are read after the warm-up, so start-up work is subtracted from each figure
    // below.
    long logs0 = g_logs, lp0 = g_logPolls, sp0 = g_statusPolls, f0 = g_failures, cpu0 = CpuTicks(pid);
    long img0 = g_images, bytes0 = g_imageBytes, imgF0 = g_imageFailures, drop0 = g_imagesDropped;
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // The rates use the time that really passed, as a sleep can last longer than asked.
    double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long cpu = CpuTicks(pid) - cpu0;
    std::printf("logs received      %.0f /s\n", (g_logs - logs0) / dt);
    std::printf("log polls          %.0f /s\n", (g_logPolls - lp0) / dt);
    std::printf("status polls       %.0f /s\n", (g_statusPolls - sp0) / dt);
    std::printf("failed requests    %ld\n", g_failures - f0);
    if (g_fetchImages) {
        std::printf("images             %.0f /s (%.1f MB/s)\n", (g_images - img0) / dt,
                    (g_imageBytes - bytes0) / dt / 1e6);
        std::printf("failed images      %ld (%ld not queued: queue full)\n", g_imageFailures - imgF0,
                    g_imagesDropped - drop0);
    }
    // Ticks become seconds, then a share of the window: 600 ticks at 100 per second over 30 s are
    // 6 s of CPU, or 20 %. Work on several cores can exceed 100 %.
    std::printf("simulator CPU      %.1f %% of one core\n", 100.0 * cpu / ticksPerSecond / dt);
    std::printf("simulator threads %s\n", StatusField(pid, "Threads:").c_str());
    std::printf("simulator RSS     %s\n", StatusField(pid, "VmRSS:").c_str());
    // Flushed by hand because _Exit need not write out buffered output.
    std::fflush(stdout);
    g_stop = true;
    // Held polls end within their wait time; do not wait for them.
    for (auto& t : threads) t.detach();
    // _Exit runs no destructors of static objects, so the detached threads cannot find the global
    // state destroyed under them.
    std::_Exit(0);
}
