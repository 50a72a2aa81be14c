#pragma once
// A private Mosquitto broker for tests: its own folder, a free 127.0.0.1 port kept across
// restarts, accounts from mosquitto_passwd and persistence, so a restarted broker keeps the
// sessions of persistent subscribers. And a libmosquitto subscriber that collects messages.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace kyltest {

class CMosquittoBroker {
public:
    static constexpr const char* kExe = "/usr/sbin/mosquitto";
    static bool Available();

    // folder: an empty folder the test owns (config, passwords, persistence, the broker's log).
    explicit CMosquittoBroker(std::string folder);
    ~CMosquittoBroker();  // SIGKILL if still running

    bool AddAccount(const std::string& user, const std::string& password);
    // A second listener on 127.0.0.1 that speaks only TLS with this certificate; TlsPort() names it.
    void AddTlsListener(const std::string& certFile, const std::string& keyFile);
    int TlsPort() const { return m_tlsPort; }
    // Starts (or restarts on the same port) and waits until the port takes connections.
    bool Start(std::string& error);
    // Ends the broker with sig (SIGTERM saves the persistence file; SIGKILL does not) and waits.
    void Stop(int sig);
    void Pause();   // SIGSTOP: a broker that holds every connection and answers nothing
    void Resume();  // SIGCONT
    // Waits until the broker has written its persistence file after now (autosave runs each second),
    // so what it holds now (sessions, subscriptions) survives even a SIGKILL.
    bool WaitSaved(int timeoutMs);
    bool Running() const { return m_pid > 0; }
    int Port() const { return m_port; }
    std::string Log() const;

private:
    std::string m_folder;
    int m_port = 0;
    int m_tlsPort = 0;
    std::string m_certFile, m_keyFile;
    pid_t m_pid = -1;
    bool m_accounts = false;
};

struct RECEIVED {
    std::string topic, payload;
    bool retained = false;
    int64_t receivedNs = 0;  // steady clock, when it reached the subscriber
};

class CTestSubscriber {
public:
    // cleanSession false with a fixed id: the broker keeps what arrives while this one is away.
    CTestSubscriber(int port, std::string clientId, bool cleanSession, std::string user = "",
                    std::string password = "");
    ~CTestSubscriber();
    bool Start(const std::string& filter, std::string& error);  // connected and subscribed (QoS 1)
    void Stop();
    std::vector<RECEIVED> Messages();
    size_t Count();
    // Polls pred over the messages until it holds or timeoutMs passes.
    bool WaitFor(const std::function<bool(const std::vector<RECEIVED>&)>& pred, int timeoutMs);

private:
    static void OnConnect(struct mosquitto*, void*, int);
    static void OnSubscribe(struct mosquitto*, void*, int, int, const int*);
    static void OnMessage(struct mosquitto*, void*, const struct mosquitto_message*);

    int m_port;
    std::string m_clientId, m_user, m_password, m_filter;
    bool m_cleanSession;
    struct mosquitto* m_mosq = nullptr;
    std::mutex m_mutex;  // guards m_messages and m_subscribed; libmosquitto's thread adds
    std::vector<RECEIVED> m_messages;
    bool m_subscribed = false;
};

}  // namespace kyltest
