/*
 * Sends the rows of the outbox to an MQTT broker from one thread and deletes each row once its
 * messages are acknowledged. Publish writes to the outbox and wakes that thread, so callers do not
 * wait for the network. Run connects, sends, polls the socket and passes finished rows to
 * FlushAcks; after a lost connection it backs off and starts again from the oldest row left. The
 * client and the send bookkeeping belong to that thread, and the library's callbacks run there
 * too, inside the loop calls; status is shared under m_statusMutex.
 */
#include "mqtt/MqttPublisher.h"

#include <mosquitto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/DebugLog.h"

namespace kylmqtt {

namespace {

// Failed attempts double the wait: 500, 1000, 2000, 4000, 8000, 16000 and then 30000 ms.
constexpr int64_t kFirstBackoffMs = 500;
constexpr int64_t kMaxBackoffMs = 30000;
constexpr int kKeepAliveS = 30;
// A broker that takes the connection and never answers CONNECT is as good as away.
constexpr int64_t kConnackTimeoutMs = 10000;
// The poll never sleeps longer than this, for the keep-alive and the back-off.
constexpr int kMaxPollMs = 1000;

// Shared by all publishers of the process.
std::once_flag g_libInit;

// Steady time, so setting the system clock neither shortens nor stretches a time-out.
int64_t MonoMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string ErrorText(int rc) {
    // For this code the cause is in errno, so the text must be made before another call changes
    // it.
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

}  // namespace

std::string OutboxPathFor(const std::string& dataFolder, const std::string& instance) {
    std::string name = instance;
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    // No separator is added, so dataFolder must end with one: "/data/" and "desk/1" give
    // "/data/MqttOutbox-desk_1.db".
    return dataFolder + "MqttOutbox-" + name + ".db";
}

CMqttPublisher::CMqttPublisher(MQTTSETTINGS settings, std::string outboxPath)
    : m_settings(std::move(settings)),
      m_outbox(std::move(outboxPath)),
      m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CMqttPublisher::~CMqttPublisher() {
    // The thread polls the descriptor, so it must have ended before the descriptor is closed.
    Stop();
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool CMqttPublisher::Start(std::string& error) {
    // Being switched off is no failure: the caller gets true, and no file is opened and no thread
    // started.
    if (m_started || !m_settings.enabled) return true;
    if (m_wakeFd < 0) {
        error = std::string("cannot make the publisher's wake-up: ") + std::strerror(errno);
        return false;
    }
    // A prefix no topic can have would make every row unsendable.
    const std::string topic = m_settings.topicPrefix + "/escalation/x";
    // Checks a whole topic as SendMore builds it, so a wildcard in the prefix, as in "site/+", is
    // caught here and not at the first alarm.
    if (m_settings.topicPrefix.empty() || mosquitto_pub_topic_check(topic.c_str()) != MOSQ_ERR_SUCCESS ||
        mosquitto_validate_utf8(topic.c_str(), static_cast<int>(topic.size())) != MOSQ_ERR_SUCCESS) {
        error = "the topic prefix \"" + m_settings.topicPrefix + "\" cannot begin a topic";
        return false;
    }
    if (!m_outbox.Open(error)) return false;
    // libmosquitto wants one init per process, before any client exists.
    std::call_once(g_libInit, [] { mosquitto_lib_init(); });
    {
        std::lock_guard lock(m_statusMutex);
        // Counters start afresh, but pending takes in the rows an earlier run left in the file.
        m_status = STATUS{};
        m_status.pending = m_outbox.Count();
        if (!m_outbox.SetAside().empty())
            m_status.lastError = "the outbox was damaged and set aside as " + m_outbox.SetAside();
    }
    // Cleared before the thread starts, so a publisher that was stopped can be started again.
    m_stop = false;
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "KylMgr_Mqtt");
        Run();
    });
    m_started = true;
    return true;
}

void CMqttPublisher::Publish(const ALARMTRANSITION& t) { Publish(std::vector<ALARMTRANSITION>{t}); }

void CMqttPublisher::Publish(const std::vector<ALARMTRANSITION>& transitions) {
    if (!m_settings.enabled || transitions.empty()) return;
    std::string error;
    // The whole batch is kept or none of it, so on failure pending stays unchanged and there is
    // nothing to wake the thread for.
    if (!m_outbox.Append(transitions, error)) {
        KYL_ERR("%zu alarm transition(s) not kept for the broker: %s", transitions.size(), error.c_str());
        SetError("the outbox cannot keep transitions: " + error);
        return;
    }
    {
        std::lock_guard lock(m_statusMutex);
        m_status.pending += static_cast<int64_t>(transitions.size());
    }
    Wake();
}

void CMqttPublisher::Stop() {
    if (!m_started) return;
    // Set before the wake-up, so the thread finds it when its poll returns. The join then waits
    // for the current turn of the loop to end.
    m_stop = true;
    Wake();
    if (m_thread.joinable()) m_thread.join();
    // The outbox stays open: a transition published while the program closes is still kept, and
    // goes out at the next start.
    m_started = false;
    std::lock_guard lock(m_statusMutex);
    m_status.connected = false;
}

CMqttPublisher::STATUS CMqttPublisher::Status() const {
    std::lock_guard lock(m_statusMutex);
    return m_status;
}

void CMqttPublisher::Wake() {
    if (m_wakeFd < 0) return;
    // An eventfd adds up its writes, so several wake-ups before the next poll become one. Should
    // the counter ever be full, the write fails without blocking, and the descriptor is readable
    // anyway.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void CMqttPublisher::SetError(const std::string& text) {
    std::lock_guard lock(m_statusMutex);
    m_status.lastError = text;
}

// One turn connects if it is time, sends what fits, sleeps in poll, lets the library read and
// write, and then deals with acknowledgements and failures. The callbacks just set flags and
// lists; the decision to drop a connection is made here, outside the library's calls.
void CMqttPublisher::Run() {
    int64_t backoffMs = kFirstBackoffMs;
    int64_t nextAttemptMs = 0;
    int64_t connectStartMs = 0;
    int64_t lastMiscMs = 0;
    int64_t lastCheckpointMs = 0;
    std::string lastFailure;  // folds a broker that stays away into one line
    bool announced = false;   // this connection's log line written
    while (!m_stop) {
        int64_t now = MonoMs();
        if (!m_mosq && now >= nextAttemptMs) {
            std::string why;
            // Success means the attempt has begun. The broker's answer arrives later through
            // OnConnect, and the time noted here limits the wait for it.
            if (Connect(why)) {
                connectStartMs = now;
            } else {
                if (why != lastFailure) KYL_ERR("%s (retrying with back-off)", why.c_str());
                lastFailure = why;
                SetError(why);
                nextAttemptMs = now + backoffMs;
                backoffMs = std::min(backoffMs * 2, kMaxBackoffMs);
            }
        }
        if (m_mosq && m_connAcked) {
            if (!announced) {
                KYL_LOG("connected to the broker %s:%d as client %s", m_settings.host.c_str(),
                        m_settings.port, m_outbox.ClientId().c_str());
                announced = true;
                lastFailure.clear();
            }
            // Reset on the broker's acceptance and not on an open socket, so a broker that refuses
            // each login is still asked less and less often.
            backoffMs = kFirstBackoffMs;
            // Runs every turn, so it picks up both newly published rows and the room that
            // acknowledgements have freed.
            SendMore();
        }

        struct pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {-1, 0, 0}};
        nfds_t nfds = 1;
        int sock = m_mosq ? mosquitto_socket(m_mosq) : -1;
        if (sock >= 0) {
            fds[1].fd = sock;
            // Write readiness is asked for just when output is waiting; an idle socket is nearly
            // always writable and would end every poll at once.
            fds[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0));
            nfds = 2;
        }
        int timeoutMs = kMaxPollMs;
        // Without a client the sleep lasts until the next attempt: 350 ms if it is that near, one
        // second if it is 30 seconds away. The clamp also turns an attempt already due into no
        // sleep.
        if (!m_mosq) timeoutMs = static_cast<int>(std::clamp<int64_t>(nextAttemptMs - now, 0, kMaxPollMs));
        ::poll(fds, nfds, timeoutMs);
        if (fds[0].revents & POLLIN) {
            // A single read sets the counter to zero; without it the descriptor would stay
            // readable and the loop would spin.
            uint64_t count = 0;
            [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        }
        if (m_stop) break;
        if (!m_mosq) continue;

        int rc = MOSQ_ERR_SUCCESS;
        // Errors and hang-ups go to the read as well, where the library finds and reports the
        // cause.
        if (nfds == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) rc = mosquitto_loop_read(m_mosq, 1);
        // Asked again after the read, because an answer just received can queue new output.
        if (rc == MOSQ_ERR_SUCCESS && m_mosq && mosquitto_want_write(m_mosq))
            rc = mosquitto_loop_write(m_mosq, 1);
        now = MonoMs();
        if (rc == MOSQ_ERR_SUCCESS && now - lastMiscMs >= 1000) {
            lastMiscMs = now;
            // Sends the keep-alive pings and notices a broker that has stopped answering them.
            rc = mosquitto_loop_misc(m_mosq);
        }
        std::string why;
        // The most telling cause comes first: a refusal's own text, then a plain close, then TLS
        // before acceptance, then other library errors. An empty why means the connection goes on.
        if (m_connLost) {
            why = m_refusal.empty() ? "the broker " + m_settings.host + ":" +
                                          std::to_string(m_settings.port) + " closed the connection"
                                    : m_refusal;
        } else if (rc == MOSQ_ERR_TLS && !m_connAcked) {
            why = "TLS with the broker " + m_settings.host + ":" + std::to_string(m_settings.port) +
                  " failed: its certificate is not trusted by " + m_settings.caFolder +
                  " or is not for the name " + m_settings.host;
        } else if (rc != MOSQ_ERR_SUCCESS) {
            why = "lost the broker " + m_settings.host + ":" + std::to_string(m_settings.port) + ": " +
                  ErrorText(rc);
        } else if (!m_connAcked && now - connectStartMs > kConnackTimeoutMs) {
            why = "the broker " + m_settings.host + ":" + std::to_string(m_settings.port) +
                  " does not answer the connection";
        }
        // Must come before the Disconnect below: that rewinds sending to the oldest row, and rows
        // already acknowledged would go out again if they were still in the outbox.
        FlushAcks();
        // Automatic checkpoints are off, so the log is copied back from here, at most once a
        // second.
        if (now - lastCheckpointMs >= 1000) {
            lastCheckpointMs = now;
            m_outbox.Checkpoint();
        }
        if (!why.empty()) {
            if (why != lastFailure) KYL_ERR("%s (retrying with back-off)", why.c_str());
            lastFailure = why;
            SetError(why);
            Disconnect();
            announced = false;
            nextAttemptMs = now + backoffMs;
            backoffMs = std::min(backoffMs * 2, kMaxBackoffMs);
        }
    }
    // Acknowledgements collected before the loop ended are still written, so those rows do not go
    // out again at the next start.
    FlushAcks();
    Disconnect();
    m_outbox.Checkpoint();
}

bool CMqttPublisher::Connect(std::string& why) {
    const std::string where = m_settings.host + ":" + std::to_string(m_settings.port);
    // A new client for every attempt: libmosquitto would otherwise resend its own copies of the
    // unacknowledged messages on top of the outbox's, and the outbox alone keeps the order.
    m_mosq = mosquitto_new(m_outbox.ClientId().c_str(), false, this);
    if (!m_mosq) {
        why = "cannot make an MQTT client";
        return false;
    }
    // Flags of an earlier connection are cleared before the callbacks of this client can set them.
    m_connAcked = false;
    m_connLost = false;
    m_refusal.clear();
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The same limit as in SendMore, so what that hands over is sent at once and not held back in
    // the library.
    mosquitto_max_inflight_messages_set(m_mosq, static_cast<unsigned>(kWindow));
    mosquitto_connect_callback_set(m_mosq, &CMqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(m_mosq, &CMqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(m_mosq, &CMqttPublisher::OnPublish);
    if (!m_settings.account.empty())
        mosquitto_username_pw_set(m_mosq, m_settings.account.c_str(),
                                  m_settings.password.empty() ? nullptr : m_settings.password.c_str());
    if (m_settings.tls) {
        // Just the folder of CA certificates is given; there is no client certificate.
        int rc = mosquitto_tls_set(m_mosq, nullptr, m_settings.caFolder.c_str(), nullptr, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(m_mosq, 1, nullptr, nullptr);                // verify the peer
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(m_mosq, false);  // and its name
        if (rc != MOSQ_ERR_SUCCESS) {
            // The text is made before Disconnect, which could change errno. Disconnect also frees
            // the half-prepared client, and a null m_mosq is what lets Run try again.
            why = "cannot set up TLS for the broker " + where + ": " + ErrorText(rc);
            Disconnect();
            return false;
        }
    }
    // The asynchronous connect keeps a host that drops our packets from holding the thread (and
    // so Stop) for the system's connect time-out.
    const int rc = mosquitto_connect_async(m_mosq, m_settings.host.c_str(), m_settings.port, kKeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        why = "cannot reach the broker " + where + ": " + ErrorText(rc);
        Disconnect();
        return false;
    }
    return true;
}

void CMqttPublisher::Disconnect() {
    if (m_mosq) {
        // The polite goodbye is sent just on an accepted connection; otherwise the client is
        // simply destroyed.
        if (m_connAcked) mosquitto_disconnect(m_mosq);
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    // Reset after the client is gone, so no callback of its can set the flags again. m_acked is
    // not touched: those rows are finished, whichever connection they went out on.
    m_connAcked = false;
    m_connLost = false;
    m_lastSentSeq = 0;  // the next connection resends from the oldest row still in the outbox
    m_inflight.clear();
    m_rowsLeft.clear();
    std::lock_guard lock(m_statusMutex);
    m_status.connected = false;
}

void CMqttPublisher::SendMore() {
    const std::string& prefix = m_settings.topicPrefix;
    // A row needs up to three messages, so sending stops when fewer than three places are free and
    // a row is not begun without room for all of it.
    while (!m_connLost && m_inflight.size() + 3 <= kWindow) {
        // With 7 places free this reads 2 rows, which take 6 at most. The loop condition keeps it
        // at 1 or more.
        const size_t rowsRoom = (kWindow - m_inflight.size()) / 3;
        const std::vector<CMqttOutbox::ENTRY> rows = m_outbox.ReadAfter(m_lastSentSeq, rowsRoom);
        if (rows.empty()) return;
        for (const CMqttOutbox::ENTRY& row : rows) {
            struct MESSAGE {
                std::string topic;
                // Points into rows or at the static empty text, both of which outlive the list, so
                // a payload is not copied for each topic.
                const std::string* payload;
                bool retain;
            };
            static const std::string empty;
            std::vector<MESSAGE> messages;
            messages.push_back({prefix + "/alarm/" + row.alarmId + "/event", &row.payload, false});
            // While active the retained state is the latest transition; after, an empty retained
            // payload removes it, so a new subscriber sees only what is active.
            messages.push_back(
                {prefix + "/alarm/" + row.alarmId + "/state", row.active ? &row.payload : &empty, true});
            if (row.escalation)
                messages.push_back({prefix + "/escalation/" + row.alarmId, &row.payload, false});
            bool dropped = false;
            for (const MESSAGE& m : messages) {
                int mid = 0;
                const int rc =
                    mosquitto_publish(m_mosq, &mid, m.topic.c_str(), static_cast<int>(m.payload->size()),
                                      m.payload->data(), 1, m.retain);
                // These codes concern the message itself and would come back on every connection.
                // Other codes are taken as trouble with the connection, and the row is kept.
                if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8 ||
                    rc == MOSQ_ERR_OVERSIZE_PACKET) {
                    // This row can never be sent: left in place it would hold back every row after it.
                    KYL_ERR("alarm transition %lld (%s) cannot be sent and is dropped: %s",
                            static_cast<long long>(row.seq), row.alarmId.c_str(), mosquitto_strerror(rc));
                    dropped = true;
                    break;
                }
                if (rc != MOSQ_ERR_SUCCESS) {
                    // Whatever went out of this row is sent again with the row on the next connection.
                    m_connLost = true;
                    return;
                }
                // An acknowledgement is read in mosquitto_loop_read on this same thread, so the
                // message id is noted here before Acked can look it up.
                m_inflight[mid] = INFLIGHT{row.seq};
                ++m_rowsLeft[row.seq];
            }
            // A dropped row goes once what of it went out is acknowledged (at once if nothing did).
            if (dropped && m_rowsLeft.find(row.seq) == m_rowsLeft.end()) {
                // Passed on like an acknowledged row so that FlushAcks deletes it, but counted
                // apart so that it does not raise the sent figure.
                m_acked.push_back(row.seq);
                ++m_droppedInBatch;
            }
            // Moves on past a dropped row too, so the next read starts after it.
            m_lastSentSeq = row.seq;
        }
    }
}

void CMqttPublisher::Acked(int mid) {
    const auto it = m_inflight.find(mid);
    // An id that is not in the list, such as one cleared by Disconnect, is ignored.
    if (it == m_inflight.end()) return;
    const int64_t seq = it->second.seq;
    m_inflight.erase(it);
    const auto row = m_rowsLeft.find(seq);
    if (row == m_rowsLeft.end()) return;
    // A row is finished with its last message: an escalated one counts 3, 2, 1, 0 and is deleted
    // just then, so a break in between repeats the whole row.
    if (--row->second == 0) {
        m_rowsLeft.erase(row);
        m_acked.push_back(seq);
    }
}

void CMqttPublisher::FlushAcks() {
    if (m_acked.empty()) return;
    if (!m_outbox.Delete(m_acked)) {
        // The rows stay and go out again on the next connection: a repeat, never a loss.
        KYL_ERR("cannot remove %zu acknowledged row(s) from the outbox", m_acked.size());
        m_acked.clear();
        m_droppedInBatch = 0;
        return;
    }
    std::lock_guard lock(m_statusMutex);
    // Five finished rows of which one was dropped add 4 to sent and take 5 from pending.
    m_status.sent += static_cast<int64_t>(m_acked.size()) - m_droppedInBatch;
    m_status.pending -= static_cast<int64_t>(m_acked.size());
    m_acked.clear();
    m_droppedInBatch = 0;
}

void CMqttPublisher::OnConnect(struct mosquitto*, void* obj, int rc) {
    auto* self = static_cast<CMqttPublisher*>(obj);
    const std::string where = self->m_settings.host + ":" + std::to_string(self->m_settings.port);
    // Run sees the flag after the loop call returns and begins sending on its next turn.
    if (rc == 0) {
        self->m_connAcked = true;
        std::lock_guard lock(self->m_statusMutex);
        self->m_status.connected = true;
        self->m_status.lastError.clear();
        return;
    }
    std::string who =
        self->m_settings.account.empty() ? "without an account" : "as " + self->m_settings.account;
    // The broker's reason is kept for Run, which prefers it to the general text for a closed
    // connection.
    self->m_refusal =
        "the broker " + where + " refused the connection " + who + ": " + mosquitto_connack_string(rc);
    self->m_connLost = true;
}

void CMqttPublisher::OnDisconnect(struct mosquitto*, void* obj, int) {
    // Just a flag, because the client cannot be destroyed inside its own callback; Run does that
    // afterwards.
    static_cast<CMqttPublisher*>(obj)->m_connLost = true;
}

// With QoS 1 this is called when the broker's acknowledgement arrives, not when the message
// leaves, which is what allows the row to be deleted.
void CMqttPublisher::OnPublish(struct mosquitto*, void* obj, int mid) {
    static_cast<CMqttPublisher*>(obj)->Acked(mid);
}

}  // namespace kylmqtt
