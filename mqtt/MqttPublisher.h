#pragma once
// Sends every alarm transition to the site's MQTT broker (QoS 1) from its own thread
// "KylMgr_Mqtt", through the outbox: a transition is kept there until the broker has
// acknowledged each of its messages, and goes out in outbox order after any outage.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/AlarmTransition.h"
#include "mqtt/MqttOutbox.h"
#include "mqtt/MqttSettings.h"

struct mosquitto;

namespace kylmqtt {

// The data folder's "MqttOutbox-<instance>.db" (dataFolder ends in '/'); a '/' or NUL in the
// instance name becomes '_', so the name cannot put the file in another folder.
std::string OutboxPathFor(const std::string& dataFolder, const std::string& instance);

class CMqttPublisher {
public:
    // outboxPath: a SQLite file of its own (the data folder's "MqttOutbox-<instance>.db"); every
    // transition is kept there until the broker's PUBACK.
    CMqttPublisher(MQTTSETTINGS settings, std::string outboxPath);
    ~CMqttPublisher();  // Stop()
    CMqttPublisher(const CMqttPublisher&) = delete;
    CMqttPublisher& operator=(const CMqttPublisher&) = delete;

    bool Start(std::string& error);  // opens the outbox, starts thread "KylMgr_Mqtt"
    // Any thread; in the outbox (durable) before it returns; never blocks on the network.
    void Publish(const ALARMTRANSITION& t);
    // Many at once in one outbox transaction.
    void Publish(const std::vector<ALARMTRANSITION>& transitions);
    // Within about 1 s; unsent entries stay in the outbox for the next start (and what is
    // published after Stop is still kept there).
    void Stop();

    struct STATUS {
        bool connected = false;
        int64_t pending = 0;  // rows in the outbox
        int64_t sent = 0;     // rows acknowledged since Start
        std::string lastError;
    };
    STATUS Status() const;

    // Unacknowledged messages on the wire at most.
    static constexpr size_t kWindow = 100;

private:
    struct INFLIGHT {
        int64_t seq = 0;
    };
    void Run();
    bool Connect(std::string& why);
    void Disconnect();
    void SendMore();
    void Acked(int mid);
    void FlushAcks();
    void SetError(const std::string& text);
    void Wake();
    static void OnConnect(struct mosquitto*, void* self, int rc);
    static void OnDisconnect(struct mosquitto*, void* self, int rc);
    static void OnPublish(struct mosquitto*, void* self, int mid);

    const MQTTSETTINGS m_settings;
    CMqttOutbox m_outbox;  // locks itself
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    const int m_wakeFd;      // eventfd: Publish and Stop wake the "KylMgr_Mqtt" thread's poll
    bool m_started = false;  // the owner's thread only (Start, Stop)

    // Owned by the "KylMgr_Mqtt" thread: the connection and what is on the wire.
    struct mosquitto* m_mosq = nullptr;
    bool m_connAcked = false;
    bool m_connLost = false;
    std::string m_refusal;  // the broker's answer to a refused CONNECT
    int64_t m_lastSentSeq = 0;
    std::map<int, INFLIGHT> m_inflight;  // by message id
    std::map<int64_t, int> m_rowsLeft;   // seq → messages still unacknowledged
    std::vector<int64_t> m_acked;        // rows whose every message is acknowledged, to delete
    int64_t m_droppedInBatch = 0;        // of m_acked, rows dropped as unsendable (not counted as sent)

    mutable std::mutex m_statusMutex;  // guards m_status
    STATUS m_status;
};

}  // namespace kylmqtt
