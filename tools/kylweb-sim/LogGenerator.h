#pragma once
// Writes the JSON object of a log from its category, identifier and creation time. The
// content is a pure function of the server's seed, the category and the identifier, so
// logs need no storage and the same seed always tells the same story; only the times
// follow the clock.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/kylweb-sim/DeviceModel.h"
#include "tools/kylweb-sim/JsonText.h"
#include "tools/kylweb-sim/SimTypes.h"

namespace kylsim {

struct SimCardHolder {
    int chId = 0;
    int cardId = 0;
    std::string cardNo, firstName, lastName, gender, birthday, company, department, jobTitle, photo;
};

// A plate rectangle in thousandths of the snapshot's width and height.
struct PlateRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class CLogGenerator {
public:
    static constexpr int kPlateVariants = 8;
    static constexpr int kPhotoVariants = 16;

    void Init(const CDeviceModel& model, uint64_t seed, int cardHolders, int serverIndex);

    // Appends the log's object (with `log_id`) to out.
    void Write(LogCategory cat, int logId, int64_t createdMs, CJsonText& out) const;
    // An LPR log for a given lane, as a recognition request produces; picks the plate by id.
    void WriteLpr(int logId, int64_t createdMs, int lprId, int laneId, CJsonText& out) const;

    // Whether the generated log of this category and identifier is one the operator must act
    // on: every alarm log, and the LPR logs it marks `is_alarm_msg` (a plate on the hot list).
    bool IsAlarmLog(LogCategory cat, int logId) const;

    // Image names the logs carry, and what they resolve to.
    static int PlateVariantOf(int lprLogId);
    static PlateRect PlateRectOf(int variant);
    static std::string PlateTextOf(int lprLogId);
    const std::vector<SimCardHolder>& CardHolders() const { return m_holders; }
    // Photo variant of a card holder's photo name; -1 when no holder has that photo.
    int PhotoVariantOf(const std::string& photoName) const;

private:
    void WriteAccess(int id, int64_t ms, CJsonText& out) const;
    void WriteAlarm(int id, int64_t ms, CJsonText& out) const;
    void WriteEvent(int id, int64_t ms, CJsonText& out) const;
    void WriteLprFor(int id, int64_t ms, int unitIdx, int laneIdx, CJsonText& out) const;
    void WriteSystem(int id, int64_t ms, CJsonText& out) const;
    void WriteIobox(int id, int64_t ms, CJsonText& out) const;
    uint64_t Hash(LogCategory cat, int id) const;

    struct DoorRef {
        int ctrlId, doorId;
        std::string ctrlName, doorName;
        SimCamLink cam;
    };
    struct LaneRef {
        int lprId, laneId, parking, dir;
        std::string lprName, laneName;
        SimCamLink recog, overview;
    };
    struct IoRef {
        int ioboxId, ioId, ioType;
        std::string boxName, ioName;
        SimCamLink cam;
    };
    uint64_t m_seed = 0;
    std::string m_tag;  // keeps image names of different servers apart
    std::vector<DoorRef> m_doors;
    std::vector<LaneRef> m_lanes;
    std::vector<IoRef> m_ios;
    std::vector<std::string> m_devices;
    std::vector<SimCardHolder> m_holders;
};

}  // namespace kylsim
