/*
 * Measures how CMqttPublisher behaves in time when its broker is missing, silent, frozen or hangs
 * up. CSilentListener plays the bad broker on a loopback port; a helper thread accepts its
 * connections where attempts have to be counted, and a real Mosquitto is paused for the frozen
 * case. The main thread starts a publisher, waits for a fixed time and then compares elapsed time,
 * attempts or Status with generous bounds. The tests run in real time, so changing the publisher's
 * back-off or answer timeout means changing the waits here.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "mqtt/MqttPublisher.h"
#include "tests/mqtt/MosquittoBroker.h"
#include "tests/mqtt/MqttTestAlarms.h"

namespace {

using kylmqtt::CMqttPublisher;
using kylmqtt::TransitionKind;

// A port that takes TCP connections into its backlog and never answers a byte.
class CSilentListener {
public:
    // The kernel completes the TCP handshake for connections in the backlog, so a client's connect
    // succeeds although accept is never called here.
    CSilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 from the zeroed struct, so bind picks a free one and getsockname has to
        // be asked which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 16);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~CSilentListener() { ::close(m_fd); }
    int Port() const { return m_port; }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    int m_port = 0;
};

int FreePort() {
    CSilentListener l;
    return l.Port();  // closed again at once: nothing listens there
}

// The three places where a publisher can be caught: between refused attempts, waiting for the
// answer to CONNECT, and with messages under way on a good connection.
enum class Away { nothingListens, silentListener, brokerStopped };

// Stop must not wait on the network: the window thread calls it when the program closes.
TEST(MqttPublisherTiming, StopIsPromptWhateverTheBrokerDoes) {
    char tmpl[] = "/tmp/kylmqtt-timing-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    for (Away away : {Away::nothingListens, Away::silentListener, Away::brokerStopped}) {
        const char* name = away == Away::nothingListens   ? "nothing listens"
                           : away == Away::silentListener ? "silent listener"
                                                          : "broker stopped (SIGSTOP) mid-run";
        std::unique_ptr<CSilentListener> silent;
        std::unique_ptr<kyltest::CMosquittoBroker> broker;
        int port = 0;
        if (away == Away::nothingListens) port = FreePort();
        if (away == Away::silentListener) {
            silent = std::make_unique<CSilentListener>();
            port = silent->Port();
        }
        if (away == Away::brokerStopped) {
            // Without Mosquitto only this case is left out; the two before it have already run.
            if (!kyltest::CMosquittoBroker::Available()) continue;
            broker = std::make_unique<kyltest::CMosquittoBroker>(dir);
            std::string error;
            ASSERT_TRUE(broker->Start(error)) << error;
            port = broker->Port();
        }
        CMqttPublisher pub(kyltest::TestSettings(port, "", ""), dir + "/outbox.db");
        std::string error;
        ASSERT_TRUE(pub.Start(error)) << name << ": " << error;
        if (broker) {
            // Waits up to 2 s for the first acknowledged message, so the broker is normally frozen
            // on a working connection. SIGSTOP leaves its sockets open, so the publisher sees no
            // disconnect.
            for (int i = 0; i < 50; ++i) pub.Publish(kyltest::TestAlarm(i, TransitionKind::raised));
            for (int i = 0; i < 200 && pub.Status().sent == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            broker->Pause();
        }
        for (int i = 0; i < 500; ++i) pub.Publish(kyltest::TestAlarm(i, TransitionKind::acknowledged));
        // With back-off waits of 0.5 s and 1 s, refused attempts fall at about 0, 0.5 and 1.5 s,
        // so at 1.2 s Stop interrupts a wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // connecting, backing off or in flight
        const auto start = std::chrono::steady_clock::now();
        pub.Stop();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        // A Stop that sat out the 10 s answer timeout would still need almost 9 s here and fail
        // clearly.
        EXPECT_LT(ms, 2000) << name;
        std::cout << name << ": Stop took " << ms << " ms\n";
        // In the broker case 550 were published and at most the first 50 can have been
        // acknowledged before the pause, which leaves at least 500.
        EXPECT_GE(pub.Status().pending, 500) << name;  // still in the outbox for the next start
        // The next case uses the same path and must start with an empty outbox. pub still has the
        // file open; removing it takes away only the name.
        std::remove((dir + "/outbox.db").c_str());
        std::remove((dir + "/outbox.db-wal").c_str());
        std::remove((dir + "/outbox.db-shm").c_str());
        if (broker) broker->Resume();
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A broker that hangs up on every connection is retried after 0.5 s, 1 s, 2 s ...: attempts at
// about 0, 0.5, 1.5 and 3.5 s within the first 4.2 s, not one every half second nor a busy loop.
TEST(MqttPublisherTiming, RetriesBackOffByDoubling) {
    CSilentListener listener;
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    std::thread hangUp([&] {
        while (!done) {
            struct pollfd p = {listener.Fd(), POLLIN, 0};
            // The 50 ms timeout lets the loop notice done; a plain accept would block for ever
            // once the publisher has stopped, and join with it.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(listener.Fd(), nullptr, nullptr);
            if (c >= 0) {
                ++accepted;
                ::close(c);
            }
        }
    });
    char tmpl[] = "/tmp/kylmqtt-backoff-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    {
        // The scope ends the publisher before the count is judged, so no further attempt can come
        // in.
        CMqttPublisher pub(kyltest::TestSettings(listener.Port(), "", ""), dir + "/outbox.db");
        std::string error;
        ASSERT_TRUE(pub.Start(error)) << error;
        std::this_thread::sleep_for(std::chrono::milliseconds(4200));
        pub.Stop();
    }
    done = true;
    hangUp.join();
    std::cout << accepted.load() << " connection attempts in 4.2 s\n";
    // Four attempts are expected, with one either way for a slow machine. A fixed half-second
    // retry would make about nine.
    EXPECT_GE(accepted.load(), 3);
    EXPECT_LE(accepted.load(), 5);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A broker that takes the connection and never answers CONNECT is given up after 10 s and
// tried again, with the reason in lastError, rather than waited on for ever.
TEST(MqttPublisherTiming, ConnectionWithoutAnswerIsGivenUp) {
    CSilentListener listener;
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    std::thread silent([&] {
        // The sockets must stay open until the end: closing one would count as a hang-up and bring
        // the retry early, without the timeout.
        std::vector<int> held;  // accepted and never answered
        while (!done) {
            struct pollfd p = {listener.Fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(listener.Fd(), nullptr, nullptr);
            if (c >= 0) {
                ++accepted;
                held.push_back(c);
            }
        }
        for (int c : held) ::close(c);
    });
    char tmpl[] = "/tmp/kylmqtt-noanswer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    std::string lastError;
    {
        CMqttPublisher pub(kyltest::TestSettings(listener.Port(), "", ""), dir + "/outbox.db");
        std::string error;
        ASSERT_TRUE(pub.Start(error)) << error;
        // Waits for the first connection so that the 9 s below count from its arrival. They end
        // before the 10 s limit, when no second attempt may have come.
        for (int i = 0; i < 200 && accepted == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(9000));
        EXPECT_EQ(accepted.load(), 1);  // still waiting on the first
        // The second attempt is due at about 10.5 s, the timeout plus the first back-off, and this
        // loop watches until about 15 s.
        for (int i = 0; i < 600 && accepted < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Read while the second attempt is still waiting, so the reason for the first failure has
        // to outlast the start of a retry.
        lastError = pub.Status().lastError;
    }
    done = true;
    silent.join();
    EXPECT_EQ(accepted.load(), 2);
    EXPECT_NE(lastError.find("does not answer"), std::string::npos) << lastError;
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
