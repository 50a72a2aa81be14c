#pragma once
// One site's hardware: controllers with doors, LPR units with lanes, IO boxes with their
// points and DVRs with cameras, each with status words that change over time. Every
// status change stamps the device with a new version, so a status poll returns exactly
// the devices changed since the version a client last saw. Not thread-safe: the owning
// server guards it.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/kylweb-sim/JsonText.h"
#include "tools/kylweb-sim/SimTypes.h"

namespace kylsim {

struct SimCamLink {
    int dvrId = 0;
    int camId = 0;
};

struct SimInput {
    int input = 0;
    int iId = 0;
    std::string name;
};

struct SimDoor {
    int id = 0;
    std::string name;
    std::string workMode;
    std::string normalMode;  // the mode a clear of forced lock or unlock returns to
    std::vector<std::string> status;
    std::vector<SimCamLink> cameras;
    std::vector<SimInput> inputs;
    uint64_t version = 0;
};

struct SimController {
    int id = 0;
    std::string name, type, syncMode, firmware;
    int priStopAlarm = 1, priClearEvents = 1, priDoorOp = 1;
    std::vector<std::string> status;
    std::vector<SimDoor> doors;
    uint64_t version = 0;
};

struct SimLane {
    int id = 0;
    std::string name, workMode;
    int dir = 0, parking = 0;
    std::vector<std::string> status;
    std::vector<SimCamLink> recog, overview;
    uint64_t version = 0;
};

struct SimLpr {
    int id = 0;
    std::string name, type, syncMode, firmware;
    int priLaneOp = 1;
    std::vector<std::string> status;
    std::vector<SimLane> lanes;
    uint64_t version = 0;
};

struct SimIo {
    int id = 0;
    int ioType = 0;  // 1: output
    std::string name;
    int triggerMode = 0;
    std::vector<std::string> status;
    std::vector<SimCamLink> cameras;
    uint64_t version = 0;
};

struct SimIobox {
    int id = 0;
    std::string name, type;
    int priIoOp = 1;
    std::vector<std::string> status;
    std::vector<SimIo> points;
    uint64_t version = 0;
};

struct SimDvr {
    int id = 0;
    std::string name, type;
    int brand = 0;
    std::string username, password, address;
    int port = 0, viewlogPort = 0, cmdPort = 0;
    int rtspPort = 0;  // 0: no RTSP
    std::vector<std::string> cameras;
};

// What an accepted operation asks the server to do beyond the status change.
enum class OperationEffect { none, lprRecognition };

class CDeviceModel {
public:
    void Generate(const ServerScenario& sc, uint64_t seed);

    uint64_t Version() const { return m_version; }
    void WriteFullList(CJsonText& out) const;
    // The status arrays of every device changed after `since`; false when none changed.
    bool WriteStatusSince(uint64_t since, CJsonText& out) const;

    // Operations as the web service receives them; false for an unknown id or name.
    bool DoorOperation(int ctrlId, int doorId, const std::string& op, int64_t nowMs);
    bool LaneOperation(int lprId, int laneId, const std::string& op, int64_t nowMs, OperationEffect& effect);
    bool IoboxOperation(int ioboxId, int ioId, int ioType, const std::string& op, int64_t nowMs);

    // Replaces a device's status words (and a door's work mode when not empty).
    bool SetStatus(const DeviceRef& ref, const std::vector<std::string>& words, const std::string& workMode);
    // Applies the delayed halves of operations (a door closing again, a reconnect completing).
    // True when something changed.
    bool ApplyDueChanges(int64_t nowMs);
    // One random status change, as a busy site produces them.
    void RandomChange(std::mt19937_64& rng);

    const std::vector<SimController>& Controllers() const { return m_ctrls; }
    const std::vector<SimLpr>& LprUnits() const { return m_lprs; }
    const std::vector<SimIobox>& Ioboxes() const { return m_ioboxes; }
    const std::vector<SimDvr>& Dvrs() const { return m_dvrs; }

private:
    struct Pending {
        int64_t dueMs = 0;
        DeviceRef ref;
        std::vector<std::string> words;  // replaces the status
        std::string removeWord;          // or: removes just this word
    };
    SimController* FindCtrl(int id);
    SimLpr* FindLpr(int id);
    SimIobox* FindIobox(int id);
    std::vector<std::string>* StatusOf(const DeviceRef& ref, uint64_t** version, std::string** workMode);
    void Touch(uint64_t& version) { version = ++m_version; }
    void Schedule(int64_t dueMs, const DeviceRef& ref, std::vector<std::string> words,
                  std::string removeWord = {});

    std::vector<SimController> m_ctrls;
    std::vector<SimLpr> m_lprs;
    std::vector<SimIobox> m_ioboxes;
    std::vector<SimDvr> m_dvrs;
    std::vector<Pending> m_pending;
    uint64_t m_version = 0;
};

}  // namespace kylsim
