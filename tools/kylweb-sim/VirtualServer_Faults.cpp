// The fault switches of one server.
#include "tools/kylweb-sim/VirtualServer.h"

#include <chrono>
#include <thread>

#include "tools/kylweb-sim/Faults.h"

namespace kylsim {

void CVirtualServer::SetFaults(const FaultSettings& f) {
    std::lock_guard<std::mutex> listenLock(m_listenMutex);
    bool wasDown;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasDown = m_faults.down;
        m_faults = f;
        Changed();  // held polls re-check the switches
    }
    if (f.down && !wasDown && m_http) {
        m_http->Close();
        m_retired.push_back(std::move(m_http));
        ShutdownConnections(m_port);
        // A listener whose loop has returned has also seen its connections end (the loop
        // waits for them), so it needs no keeping.
        std::erase_if(m_retired, [](const auto& http) { return http->Finished(); });
    } else if (!f.down && wasDown && !m_http) {
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stopping = m_stopping;
        }
        if (stopping) return;
        // Come back on the same port, as a restarted server would.
        auto http = NewListener();
        // The old socket may take a moment to leave the port.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (http->Bind(m_address, m_port, 4096) > 0) {
                RunListener(http);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

bool CVirtualServer::ApplyFaultsBefore(const httplib::Request& req, httplib::Response& res,
                                       FaultSettings& f) {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        f = m_faults;
        if (f.delayMs > 0) {
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(f.delayMs);
            m_changed.wait_until(lock, until, [&] { return m_stopping; });
            f = m_faults;
        }
        // The request has been read; nothing is written until the switch clears, and then it
        // is answered as the switches stand by then. A cut path answers nothing at all: by
        // the time it comes back the client has given the request up.
        const bool cut = WaitWhileSilent(lock);
        f = m_faults;
        if (m_stopping || cut) f.resetConnection = true;
    }
    if (f.down || f.resetConnection) {
        ResetConnection(req.local_port, req.remote_port);
        res.status = 500;
        return true;
    }
    if (f.httpStatus != 0) {
        res.status = f.httpStatus;
        res.set_content("<html><body>Error " + std::to_string(f.httpStatus) + "</body></html>", "text/html");
        return true;
    }
    return false;
}

bool CVirtualServer::WaitWhileSilent(std::unique_lock<std::mutex>& lock) {
    bool cut = false;
    while ((m_faults.silent || m_faults.cutPath) && !m_faults.down && !m_stopping) {
        cut = cut || m_faults.cutPath;
        m_changed.wait(lock);
    }
    return cut;
}

bool CVirtualServer::ApplyFaultsAfter(const httplib::Request& req, httplib::Response& res,
                                      std::chrono::steady_clock::time_point arrived, FaultSettings& f) {
    bool drop;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_faults.slowMs > 0) {
            const auto until = arrived + std::chrono::milliseconds(m_faults.slowMs);
            m_changed.wait_until(lock, until, [&] { return m_stopping || m_faults.down; });
        }
        // A poll held while the server fell silent must not answer at the end of its hold.
        const bool cut = WaitWhileSilent(lock);
        drop = cut || m_faults.down || m_stopping;
        const bool down = m_faults.down;
        f = m_faults;
        f.down = down;
    }
    if (!drop) return false;
    ResetConnection(req.local_port, req.remote_port);
    res.status = 500;
    return true;
}

void CVirtualServer::SendJson(httplib::Response& res, std::string body, const FaultSettings& f) {
    if (f.wrongTypes) body = WrongTypes(body);
    if (f.malformedJson) body = MalformJson(body);
    if (f.cutBody) {
        SetCutBody(res, std::move(body), "application/json");
        return;
    }
    if (f.stallBody) {
        SetBody(res, std::make_shared<const std::string>(std::move(body)), "application/json", f);
        return;
    }
    res.set_content(std::move(body), "application/json");
}

void CVirtualServer::SetBody(httplib::Response& res, std::shared_ptr<const std::string> body,
                             const char* contentType, const FaultSettings& f) {
    const size_t size = body->size();
    const size_t stallAt = f.stallBody ? size / 2 : size;
    // The library asks again from the new offset after every write; the body is shared, never copied.
    res.set_content_provider(size, contentType,
                             [this, body, stallAt](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == stallAt && stallAt < body->size() && !WaitWhileStalled())
                                     return false;  // abandons the reply: the library closes the connection
                                 size_t end = offset < stallAt ? stallAt : body->size();
                                 return sink.write(body->data() + offset, end - offset);
                             });
}

bool CVirtualServer::WaitWhileStalled() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_faults.stallBody || m_faults.down || m_stopping; });
    return !m_faults.down && !m_stopping;
}

}  // namespace kylsim
