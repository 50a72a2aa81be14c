/*
 * Runs a real Mosquitto broker as a child process on loopback, and a libmosquitto client that
 * records what it receives. Accounts and the TLS listener have to be set before the broker's
 * Start, which writes the configuration, spawns the process and waits until the port answers.
 * Ports and folder outlive Stop, so a later Start brings back the same broker with its saved
 * sessions. The client's callbacks run on the library's thread and share the message list and the
 * subscribed flag with the test thread under a mutex.
 */
#include "tests/mqtt/MosquittoBroker.h"

#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

extern char** environ;

namespace kyltest {

namespace {

// Binds to port 0 so that the kernel picks a port, reads it back and closes the socket for the
// broker to take it. Returns 0 if that fails.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool PortOpen(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Runs a program to its end and returns its exit code, or -1 if it could not be started or was
// ended by a signal. The first element must be a full path, as posix_spawn does not search PATH.
// The pointers refer to the strings in argv, which outlive the call.
int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes the library's global initialisation happen once per process, however many subscribers are
// started.
std::once_flag g_init;

}  // namespace

bool CMosquittoBroker::Available() { return ::access(kExe, X_OK) == 0; }

CMosquittoBroker::CMosquittoBroker(std::string folder) : m_folder(std::move(folder)) {}

// Resumes a broker that a test left paused, then kills and reaps it, so that the process does not
// outlive this object.
CMosquittoBroker::~CMosquittoBroker() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT);
        Stop(SIGKILL);
    }
}

bool CMosquittoBroker::AddAccount(const std::string& user, const std::string& password) {
    const std::string file = m_folder + "/passwd";
    std::vector<std::string> argv = {"/usr/bin/mosquitto_passwd", "-b", file, user, password};
    // -c creates the file and would overwrite an existing one, losing earlier accounts, so it is
    // passed for the first account only.
    if (::access(file.c_str(), F_OK) != 0) argv.insert(argv.begin() + 1, "-c");
    m_accounts = true;
    return Run(argv) == 0;
}

void CMosquittoBroker::AddTlsListener(const std::string& certFile, const std::string& keyFile) {
    m_certFile = certFile;
    m_keyFile = keyFile;
    m_tlsPort = FreePort();
}

bool CMosquittoBroker::Start(std::string& error) {
    if (m_pid > 0) return true;
    // Chosen once and kept, so that clients can reconnect to the same port after a restart.
    if (m_port == 0) m_port = FreePort();
    const std::string conf = m_folder + "/mosquitto.conf";
    {
        std::ofstream out(conf);
        out << "listener " << m_port << " 127.0.0.1\n";
        if (m_accounts)
            out << "allow_anonymous false\npassword_file " << m_folder << "/passwd\n";
        else
            out << "allow_anonymous true\n";
        // Sessions and retained messages are kept in this folder across restarts. It is also where
        // WaitSaved looks for the database.
        out << "persistence true\npersistence_location " << m_folder << "/\n";
        // A subscriber that is away may fall thousands of messages behind: keep them all.
        // 20 on the way to a subscriber at most: a restart can deliver only those a second time.
        out << "max_queued_messages 0\nmax_inflight_messages 20\n";
        // Saved every second, so even a broker killed outright keeps the sessions it had.
        out << "autosave_interval 1\n";
        out << "log_dest file " << m_folder << "/mosquitto.log\nlog_type error\nlog_type warning\n"
            << "log_type notice\nlog_type information\nconnection_messages true\n";
        if (m_tlsPort)
            out << "listener " << m_tlsPort << " 127.0.0.1\ncertfile " << m_certFile << "\nkeyfile "
                << m_keyFile << "\n";
        // As root the broker would switch to the "mosquitto" user, who cannot read this folder.
        if (::geteuid() == 0) out << "user root\n";
    }
    std::vector<std::string> argv = {kExe, "-c", conf};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&m_pid, kExe, nullptr, nullptr, args.data(), environ) != 0) {
        m_pid = -1;
        error = "cannot start the broker";
        return false;
    }
    // Up to 500 tries with pauses of 10 ms, about 5 s. Each round also asks whether the child has
    // ended, so a broker that rejects its configuration is reported at once with its log. Its pid
    // is then forgotten, because a reaped pid must not be signalled later.
    for (int i = 0; i < 500; ++i) {
        if (PortOpen(m_port)) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            error = "the broker ended at start: " + Log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The process still runs here, so m_pid is kept for Stop or the destructor.
    error = "the broker does not listen on port " + std::to_string(m_port);
    return false;
}

// Blocks until the process has ended. The caller's signal decides how: SIGTERM lets the broker
// shut down in order, SIGKILL does not. A paused broker must be resumed before SIGTERM, since a
// stopped process does not act on it and the wait would not end.
void CMosquittoBroker::Stop(int sig) {
    if (m_pid <= 0) return;
    ::kill(m_pid, sig);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

// A stopped process keeps its connections open, so clients meet silence and not a disconnect.
void CMosquittoBroker::Pause() {
    if (m_pid > 0) ::kill(m_pid, SIGSTOP);
}

void CMosquittoBroker::Resume() {
    if (m_pid > 0) ::kill(m_pid, SIGCONT);
}

// Waits for a save made after this call, judged by the database's modification time. If the call
// comes at 100.5 s, a file from 100.4 s does not count and one from 100.9 s does. The realtime
// clock is used because file times are wall clock times.
bool CMosquittoBroker::WaitSaved(int timeoutMs) {
    const std::string db = m_folder + "/mosquitto.db";
    timespec start{};
    clock_gettime(CLOCK_REALTIME, &start);
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        struct stat st {};
        if (::stat(db.c_str(), &st) == 0 &&
            (st.st_mtim.tv_sec > start.tv_sec ||
             (st.st_mtim.tv_sec == start.tv_sec && st.st_mtim.tv_nsec > start.tv_nsec)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string CMosquittoBroker::Log() const {
    std::ifstream in(m_folder + "/mosquitto.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CTestSubscriber::CTestSubscriber(int port, std::string clientId, bool cleanSession, std::string user,
                                 std::string password)
    : m_port(port),
      m_clientId(std::move(clientId)),
      m_user(std::move(user)),
      m_password(std::move(password)),
      m_cleanSession(cleanSession) {}

CTestSubscriber::~CTestSubscriber() { Stop(); }

bool CTestSubscriber::Start(const std::string& filter, std::string& error) {
    std::call_once(g_init, [] { mosquitto_lib_init(); });
    // Stored before connecting, because OnConnect reads it on the library's thread.
    m_filter = filter;
    m_mosq = mosquitto_new(m_clientId.c_str(), m_cleanSession, this);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Zero lifts the client's limit on messages in flight.
    mosquitto_max_inflight_messages_set(m_mosq, 0);
    // A fixed delay of one second, so that the client is soon back after the broker restarts.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    if (!m_user.empty()) mosquitto_username_pw_set(m_mosq, m_user.c_str(), m_password.c_str());
    mosquitto_connect_callback_set(m_mosq, &CTestSubscriber::OnConnect);
    mosquitto_subscribe_callback_set(m_mosq, &CTestSubscriber::OnSubscribe);
    mosquitto_message_callback_set(m_mosq, &CTestSubscriber::OnMessage);
    int rc = mosquitto_connect(m_mosq, "127.0.0.1", m_port, 30);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = mosquitto_strerror(rc);
        return false;
    }
    // Waits for the broker's answer to the subscription, not just for the connection, so that
    // messages published after Start returns are not missed.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(m_mutex);
            if (m_subscribed) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "not subscribed within 5 s";
    return false;
}

// The disconnect makes the network thread finish, loop_stop joins it, and only then may the handle
// be destroyed. Messages received so far stay readable, and a second call does nothing.
void CTestSubscriber::Stop() {
    if (!m_mosq) return;
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

std::vector<RECEIVED> CTestSubscriber::Messages() {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

size_t CTestSubscriber::Count() {
    std::lock_guard lock(m_mutex);
    return m_messages.size();
}

// The predicate runs at least once, even with a timeout of 0. It is called with the mutex held, so
// it must not call Messages or Count on the same subscriber, and the arrival of messages waits
// while it runs.
bool CTestSubscriber::WaitFor(const std::function<bool(const std::vector<RECEIVED>&)>& pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (pred(m_messages)) return true;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CTestSubscriber::OnConnect(struct mosquitto* m, void* obj, int rc) {
    auto* self = static_cast<CTestSubscriber*>(obj);
    // Subscribing here and not in Start repeats it after each reconnect. The 1 is the QoS:
    // delivery at least once, so duplicates are possible.
    if (rc == 0) mosquitto_subscribe(m, nullptr, self->m_filter.c_str(), 1);
}

void CTestSubscriber::OnSubscribe(struct mosquitto*, void* obj, int, int, const int*) {
    auto* self = static_cast<CTestSubscriber*>(obj);
    std::lock_guard lock(self->m_mutex);
    self->m_subscribed = true;
}

void CTestSubscriber::OnMessage(struct mosquitto*, void* obj, const struct mosquitto_message* msg) {
    auto* self = static_cast<CTestSubscriber*>(obj);
    RECEIVED r;
    r.topic = msg->topic;
    // Copied by length, as a payload may hold zero bytes and the message is valid only during the
    // callback.
    r.payload.assign(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
    r.retained = msg->retain;
    // Taken before the lock, so that time spent waiting for the mutex does not count towards the
    // arrival time.
    r.receivedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    std::lock_guard lock(self->m_mutex);
    self->m_messages.push_back(std::move(r));
}

}  // namespace kyltest
