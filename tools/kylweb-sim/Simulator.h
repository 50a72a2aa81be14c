#pragma once
// The simulated access-control web service: N virtual servers, each on its own port with
// its own accounts, devices, clients, logs and fault switches, plus an optional control
// port. Tests and benchmarks run it in-process; the kylweb-sim executable wraps it.
//
//   kylsim::Scenario sc;            // 1 server, seed 1, any free port
//   kylsim::CSimulator sim(sc);
//   sim.Start();
//   int port = sim.Port(0);         // http://127.0.0.1:<port>/KylWeb/WebService.srf?action=LOGIN&...
//
// Every call is thread-safe. Server indexes outside 0..ServerCount()-1 make the calls
// return false, -1 or empty results.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/kylweb-sim/ImageStore.h"
#include "tools/kylweb-sim/SimTypes.h"

namespace kylsim {

class CVirtualServer;
class CSimThreadPool;
class CControlServer;
class CVideoServer;
class CRtspServer;

class CSimulator {
public:
    explicit CSimulator(const Scenario& sc);
    ~CSimulator();
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // Binds every server (and the control port when asked for) and starts generating events.
    bool Start(std::string* error = nullptr);
    void Stop();

    const Scenario& GetScenario() const { return m_scenario; }
    int ServerCount() const;
    int Port(int server) const;
    int ControlPort() const;

    // Logs and status.
    // Adds a log built from a JSON object text; log_id is the next identifier unless the
    // object carries its own. Returns the identifier, or -1.
    int InjectLog(int server, LogCategory cat, const std::string& jsonObject);
    bool SetDeviceStatus(int server, const DeviceRef& ref, const std::vector<std::string>& words,
                         const std::string& workMode = {});
    bool SetDirty(int server);  // the next status reply of every client carries dirty 1
    bool SetRates(int server, const std::array<double, kLogCategoryCount>& logRates,
                  double statusChangesPerSecond);
    // Stops or resumes the generated logs and status changes of every server.
    void PauseEvents(bool paused);
    int LastLogId(int server, LogCategory cat) const;
    int64_t LogCreatedMs(int server, LogCategory cat, int logId) const;  // CLOCK_REALTIME ms, -1 when unknown
    // The simulator's own record of the alarm logs it made for a server (every alarm log, and
    // the LPR logs marked as alarms), so a test can set a desk's alarm count against it.
    int64_t AlarmLogsCreated(int server) const;
    bool IsAlarmLog(int server, LogCategory cat, int logId) const;
    std::string DeviceListJson(int server) const;

    // Faults.
    bool SetFaults(int server, const FaultSettings& f);
    FaultSettings Faults(int server) const;

    // What clients did.
    ServerCounters Counters(int server) const;
    std::vector<OperationRecord> Operations(int server) const;
    std::vector<std::string> ClientGuids(int server) const;  // every registration, oldest first
    std::vector<int> ServedLogIds(int server, const std::string& clientGuid, LogCategory cat) const;

    // Images: the snapshot of an LPR log and where its plate lies in it.
    CImageStore& Images() { return *m_images; }
    static int PlateVariantOfLprLog(int logId);
    size_t ThreadCount() const;
    // The recorders' video streams; nullptr when the scenario has none.
    CVideoServer* Video() const { return m_video.get(); }
    // The RTSP recorders of servers whose scenario asks for them; nullptr when none does.
    CRtspServer* Rtsp() const { return m_rtsp.get(); }

private:
    CVirtualServer* At(int server) const;
    void RegisterRecorders();
    void RegisterRtspRecorders();
    void TickLoop();

    const Scenario m_scenario;
    std::unique_ptr<CSimThreadPool> m_pool;
    std::unique_ptr<CImageStore> m_images;
    std::vector<std::unique_ptr<CVirtualServer>> m_servers;  // fixed after construction
    std::unique_ptr<CControlServer> m_control;
    std::unique_ptr<CVideoServer> m_video;
    std::unique_ptr<CRtspServer> m_rtsp;
    bool m_rtspMissing = false;  // a server asked for RTSP that could not be given
    std::thread m_ticker;
    std::mutex m_tickMutex;
    std::condition_variable m_tickWake;  // guarded by m_tickMutex
    bool m_tickStop = false;             // guarded by m_tickMutex
    std::atomic<bool> m_paused{false};
    bool m_started = false;  // Start and Stop run on one thread
};

}  // namespace kylsim
