/*
 * Builds a set of virtual servers from one scenario and drives them from a single ticker thread.
 * The constructor binds the video ports first, because their numbers go into the settings each
 * server is built with, then reads the finished servers' device lists back to register recorders
 * with the video and RTSP servers. Start opens the listeners and launches the ticker; Stop undoes
 * this in an order that ends the ticks before the servers. The query and control calls find their
 * server by index and forward to it.
 */
#include "tools/kylweb-sim/Simulator.h"

#include <json/json.h>

#include <chrono>
#include <memory>

#include "tools/kylweb-sim/ControlApi.h"
#include "tools/kylweb-sim/LogGenerator.h"
#include "tools/kylweb-sim/RtspServer.h"
#include "tools/kylweb-sim/Scenario.h"
#include "tools/kylweb-sim/SimThreadPool.h"
#include "tools/kylweb-sim/VideoStream.h"
#include "tools/kylweb-sim/VirtualServer.h"

namespace kylsim {

CSimulator::CSimulator(const Scenario& sc)
    : m_scenario(sc),
      m_pool(std::make_unique<CSimThreadPool>()),
      m_images(
          std::make_unique<CImageStore>(sc.snapshotWidth, sc.snapshotHeight, sc.photoWidth, sc.photoHeight)) {
    // Both stay 0 when the scenario has no video or the bind fails, and that 0 is what the servers
    // then receive as their recorder ports.
    int videoPort = 0, recordingPort = 0;
    if (sc.videoPort >= 0) {
        // Bound first: the recorders carry its port in their device lists.
        m_video = std::make_unique<CVideoServer>(
            VIDEOSETTINGS{sc.videoWidth, sc.videoHeight, sc.videoFps, 80});
        // A failed bind drops the video server, so from here on a non-null m_video means that both
        // of its ports are bound.
        if (m_video->Bind(sc.bindAddress, sc.videoPort, sc.recordingPort)) {
            videoPort = m_video->Port();
            recordingPort = m_video->RecordingPort();
        } else
            m_video.reset();
    }
    for (int i = 0; i < sc.servers; ++i) {
        ServerScenario ss = ServerSettings(m_scenario, i);
        ss.dvrVideoPort = videoPort;
        ss.dvrViewlogPort = recordingPort;
        // RTSP recorders are set up only beside a bound video server. The one RTSP server is
        // created when the first server asks for it and is then shared by the later ones.
        if (m_video && ss.rtspVideo) {
            if (!m_rtsp && CRtspServer::Available())
                m_rtsp = std::make_unique<CRtspServer>(VIDEOSETTINGS{sc.videoWidth, sc.videoHeight, sc.videoFps, 80});
            // One listener per recorder, bound before the device list that names its port.
            for (int k = 0; m_rtsp && k < 4 * ss.dvrsPerType; ++k) {
                int port = 0;
                // AddListener fills in the port it got. On a failure the loop ends early and
                // leaves the port list short, which the size check below notices.
                if (m_rtsp->AddListener(sc.bindAddress, &port) < 0) break;
                ss.dvrRtspPorts.push_back(port);
            }
            // With dvrsPerType 2 there must be 8 ports. An unavailable RTSP library gives 0 of
            // them, so it is caught here too. The constructor returns no error, so the shortage is
            // remembered and makes Start fail.
            if (int(ss.dvrRtspPorts.size()) != 4 * ss.dvrsPerType) m_rtspMissing = true;
        }
        // The pool and the image store are shared by all servers. They are declared before
        // m_servers in the class, so they are destroyed after it; keep that order.
        m_servers.push_back(std::make_unique<CVirtualServer>(i, m_scenario, ss, *m_pool, *m_images));
    }
    if (m_video) RegisterRecorders();
    if (m_rtsp) RegisterRtspRecorders();
}

// Gives each RTSP listener the credentials, name and cameras of the device that names its port.
// The two are matched by position alone, so this loop must visit devices in the order in which the
// constructor added listeners.
void CSimulator::RegisterRtspRecorders() {
    // The listeners were added server by server in device-list order.
    int index = 0;
    // The index runs on across servers: with dvrsPerType 1, the first RTSP server's devices take
    // listeners 0 to 3 and the next one's take 4 to 7.
    for (auto& s : m_servers) {
        Json::Value root;
        if (!Json::Reader().parse(s->DeviceListJson(), root)) continue;
        for (const Json::Value& d : root["dvr"]) {
            // A device without an RTSP port has no listener, so it must not use up an index.
            if (!d.isMember("rtsp_port")) continue;
            std::vector<std::string> cameras;
            for (const Json::Value& c : d["camera"]) cameras.push_back(c.asString());
            m_rtsp->SetRecorder(index++, d["username"].asString(), d["password"].asString(), d["name"].asString(),
                                cameras, d["dvr_id"].asInt());
        }
    }
}

// Registers the recorders of every server with the video server, using the credentials from the
// device list, so a client that read the list can open the streams with them.
void CSimulator::RegisterRecorders() {
    for (auto& s : m_servers) {
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(s->DeviceListJson(), root)) continue;
        // The device array may stand at the top of the document or inside "data"; both shapes are
        // accepted. A list with neither is skipped.
        const Json::Value* dvrs = root.isMember("dvr") ? &root["dvr"] : nullptr;
        if (!dvrs && root.isMember("data")) dvrs = &root["data"]["dvr"];
        if (!dvrs || !dvrs->isArray()) continue;
        for (const Json::Value& d : *dvrs) {
            std::vector<std::string> cameras;
            for (const Json::Value& c : d["camera"]) cameras.push_back(c.asString());
            m_video->AddRecorder(d["username"].asString(), d["password"].asString(), d["name"].asString(), cameras,
                                 d["dvr_id"].asInt());
        }
    }
}

CSimulator::~CSimulator() {
    // The servers were given the pool by reference, so they are stopped before it is shut down.
    Stop();
    m_pool->Shutdown();
}

// Brings up the servers, the control port, video and RTSP in turn, and the ticker last, so no
// events are generated until everything listens. Any failure calls Stop to take down what was
// already up. A second call while running returns true and changes nothing.
bool CSimulator::Start(std::string* error) {
    if (m_started) return true;
    for (auto& s : m_servers) {
        // A base port of 0 lets each server take any free port. Otherwise ports are consecutive:
        // base 9000 gives server 0 port 9000 and server 2 port 9002.
        int port = m_scenario.basePort == 0 ? 0 : m_scenario.basePort + s->Index();
        if (!s->Start(m_scenario.bindAddress, port)) {
            if (error)
                *error = "server " + std::to_string(s->Index()) + " cannot listen on " +
                         m_scenario.bindAddress + ":" + std::to_string(port);
            Stop();
            return false;
        }
    }
    // A negative control port means none is wanted; CControlServer is then not created and
    // ControlPort() returns -1.
    if (m_scenario.controlPort >= 0) {
        m_control = std::make_unique<CControlServer>(*this);
        if (!m_control->Start(m_scenario.controlPort)) {
            if (error) *error = "control port " + std::to_string(m_scenario.controlPort) + " is not free";
            Stop();
            return false;
        }
    }
    if (m_video && !m_video->Start()) {
        if (error) *error = "the video port cannot be served";
        Stop();
        return false;
    }
    if (m_rtspMissing || (m_rtsp && !m_rtsp->Start())) {
        if (error) *error = "RTSP recorders cannot be served (no RTSP server library, or no free port)";
        Stop();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_tickMutex);
        // Cleared before the thread exists; a flag left true by an earlier Stop would end the new
        // ticker at once.
        m_tickStop = false;
    }
    m_ticker = std::thread([this] { TickLoop(); });
    m_started = true;
    return true;
}

// Also serves as the clean-up of a half-finished Start, so it copes with a ticker or control
// server that was never created. The ticker is joined first, so no Tick can reach a server that is
// being stopped.
void CSimulator::Stop() {
    {
        // Set under the mutex so that the change cannot fall between the ticker's check of the
        // flag and its wait, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_tickMutex);
        m_tickStop = true;
    }
    m_tickWake.notify_all();
    if (m_ticker.joinable()) m_ticker.join();
    if (m_control) {
        m_control->Stop();
        m_control.reset();
    }
    for (auto& s : m_servers) s->Stop();
    if (m_video) m_video->Stop();
    if (m_rtsp) m_rtsp->Stop();
    m_started = false;
}

// Holds m_tickMutex except while the servers tick. The wait doubles as the pause between ticks and
// the stop signal, so Stop need not sit out a long eventTickMs.
void CSimulator::TickLoop() {
    pthread_setname_np(pthread_self(), "kylweb-sim-tick");
    auto last = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_tickMutex);
    while (!m_tickStop) {
        m_tickWake.wait_for(lock, std::chrono::milliseconds(m_scenario.eventTickMs),
                            [&] { return m_tickStop; });
        if (m_tickStop) break;
        auto now = std::chrono::steady_clock::now();
        // The measured time is passed on, not the nominal tick: with a tick of 100 ms and a
        // wake-up after 130 ms, the servers are told 0.13 seconds.
        double seconds = std::chrono::duration<double>(now - last).count();
        // Moved on before the pause check, so time spent paused is dropped. Otherwise the first
        // tick after resuming would cover the whole pause at once.
        last = now;
        if (m_paused) continue;
        // Released so that Stop can set the flag during a long round of ticks; the loop condition
        // sees it once the lock is taken again.
        lock.unlock();
        int64_t nowMs = RealtimeMs();
        for (auto& s : m_servers) s->Tick(nowMs, seconds);
        lock.lock();
    }
}

// The range check behind every call that takes a server index. No lock is needed because the list
// does not change after construction, and the pointer stays valid as long as the simulator does.
CVirtualServer* CSimulator::At(int server) const {
    if (server < 0 || static_cast<size_t>(server) >= m_servers.size()) return nullptr;
    return m_servers[static_cast<size_t>(server)].get();
}

int CSimulator::ServerCount() const { return static_cast<int>(m_servers.size()); }

int CSimulator::Port(int server) const {
    auto* s = At(server);
    return s ? s->Port() : -1;
}

int CSimulator::ControlPort() const { return m_control ? m_control->Port() : -1; }

// Text that does not parse, or parses to something other than an object, such as "[1]", gives -1
// just like an unknown server; the parser's message is dropped.
int CSimulator::InjectLog(int server, LogCategory cat, const std::string& jsonObject) {
    auto* s = At(server);
    if (!s) return -1;
    Json::Value v;
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    std::string errs;
    if (!reader->parse(jsonObject.data(), jsonObject.data() + jsonObject.size(), &v, &errs) || !v.isObject())
        return -1;
    return s->InjectLog(cat, v);
}

bool CSimulator::SetDeviceStatus(int server, const DeviceRef& ref, const std::vector<std::string>& words,
                                 const std::string& workMode) {
    auto* s = At(server);
    return s && s->SetStatus(ref, words, workMode);
}

// The result tells whether the server exists, nothing more; SetRates and SetFaults answer in the
// same way.
bool CSimulator::SetDirty(int server) {
    auto* s = At(server);
    if (s) s->SetDirty();
    return s != nullptr;
}

bool CSimulator::SetRates(int server, const std::array<double, kLogCategoryCount>& logRates,
                          double statusChangesPerSecond) {
    auto* s = At(server);
    if (s) s->SetLogRates(logRates, statusChangesPerSecond);
    return s != nullptr;
}

// Takes effect at the ticker's next wake-up; a round of ticks already running is finished.
// InjectLog and SetDeviceStatus do not look at this flag.
void CSimulator::PauseEvents(bool paused) { m_paused = paused; }

int CSimulator::LastLogId(int server, LogCategory cat) const {
    auto* s = At(server);
    return s ? s->LastLogId(cat) : -1;
}

int64_t CSimulator::AlarmLogsCreated(int server) const {
    CVirtualServer* s = At(server);
    return s ? s->AlarmLogsCreated() : -1;
}

// False can mean an ordinary log or an unknown server; the two are not told apart.
bool CSimulator::IsAlarmLog(int server, LogCategory cat, int logId) const {
    CVirtualServer* s = At(server);
    return s && s->Generator().IsAlarmLog(cat, logId);
}

int64_t CSimulator::LogCreatedMs(int server, LogCategory cat, int logId) const {
    auto* s = At(server);
    return s ? s->LogCreatedMs(cat, logId) : -1;
}

std::string CSimulator::DeviceListJson(int server) const {
    auto* s = At(server);
    return s ? s->DeviceListJson() : std::string();
}

bool CSimulator::SetFaults(int server, const FaultSettings& f) {
    auto* s = At(server);
    if (s) s->SetFaults(f);
    return s != nullptr;
}

// An unknown server yields default settings, which look the same as those of a server whose
// settings equal the defaults.
FaultSettings CSimulator::Faults(int server) const {
    auto* s = At(server);
    return s ? s->Faults() : FaultSettings{};
}

ServerCounters CSimulator::Counters(int server) const {
    auto* s = At(server);
    return s ? s->Counters() : ServerCounters{};
}

std::vector<OperationRecord> CSimulator::Operations(int server) const {
    auto* s = At(server);
    return s ? s->Operations() : std::vector<OperationRecord>{};
}

std::vector<std::string> CSimulator::ClientGuids(int server) const {
    auto* s = At(server);
    return s ? s->ClientGuids() : std::vector<std::string>{};
}

std::vector<int> CSimulator::ServedLogIds(int server, const std::string& clientGuid, LogCategory cat) const {
    auto* s = At(server);
    return s ? s->ServedLogIds(clientGuid, cat) : std::vector<int>{};
}

int CSimulator::PlateVariantOfLprLog(int logId) { return CLogGenerator::PlateVariantOf(logId); }

size_t CSimulator::ThreadCount() const { return m_pool->ThreadCount(); }

}  // namespace kylsim
