#pragma once
// The alarm conditions the tree sees itself, as the log list's status alarm records: a door's
// eight alarm flags and a host's connection. A record is a level (the source's whole mask), so
// what goes out is decided here from what was shown before and what is shown now: nothing when
// the mask is unchanged, everything on the first device list or state, so a mask of zero
// returns to normal whatever a previous run left active. Pure functions, plus the batch the
// model fills under its lock and hands on once the lock is released.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "abi/remotelog/RemoteLogRecords.h"
#include "devicetree/DeviceStatus.h"
#include "devicetree/TreeEdits.h"
#include "platform/Guid.h"
#include "webclient/KylMgrDevStatusClientCallback.h"

// Where finished records go (the log-list adapter's queue); called on the thread that changed
// the model, never with the model's lock held.
using STATUSALARMSINK = std::function<void(std::vector<remotelog::STATUSALARM>)>;

// Host mask bits.
inline constexpr uint32_t kHostAlarmNotAnswering = 1u << 0;
inline constexpr uint32_t kHostAlarmLost = 1u << 1;
inline constexpr uint32_t kHostAlarmRefused = 1u << 2;

// The eight alarm flags as mask bits, in door table order (bit 0 alarm ... bit 7 urgent code).
uint32_t DoorAlarmMask(const DOORFLAGS& flags);

// What names a door in its records.
struct DOORALARMSOURCE {
    kyl::GUID host;
    std::string server;  // host name
    int ctrlId = -1;
    std::string controller;  // display name
    int doorId = -1;
    std::string door;  // display name
};

// The mask a status pass sends for a door: when its alarm flags changed, or on the host's first
// list (zero too); nullopt otherwise.
std::optional<uint32_t> DoorMaskToSend(const DOORFLAGS& before, const DOORFLAGS& after, bool firstList);
// The eight flags' texts (the tooltip's, in the language), looked up once per status pass.
using DOORBITTEXTS = std::array<std::string, remotelog::kDoorAlarmFlags>;
DOORBITTEXTS DoorBitTexts(const KYLTEXTFN& text);
// A door's record with this mask; every bit carries its text, so the module names a flag that
// returns to normal as well as one that is raised.
remotelog::STATUSALARM DoorAlarmRecord(const DOORALARMSOURCE& source, uint32_t mask,
                                       const DOORBITTEXTS& bitText);

// A connection state's host mask: not answering bit 0, lost (connection failed or logged out)
// bit 1, log-in refused bit 2, logged in 0. nullopt for states that say neither (connecting,
// waiting to log in again, stopped): the host keeps what it had.
std::optional<uint32_t> HostAlarmMask(KYLCONNSTATE state);
// The record a host's new state sends: when its mask differs from lastSent (-1: nothing sent
// yet, so the first state with a mask goes out even when it is zero); nullopt otherwise. The
// reason is the set bit's text, with the server's own message when it gave one.
std::optional<remotelog::STATUSALARM> HostStatusAlarm(const kyl::GUID& host, const std::string& server,
                                                      const KYLCONNSTATUS& status, int64_t lastSent,
                                                      const KYLTEXTFN& text);

// Records gathered during one model call; the destructor hands them to the sink. Declared
// before the model's lock is taken, so it runs after the lock is released.
class CStatusAlarmBatch {
public:
    explicit CStatusAlarmBatch(const STATUSALARMSINK& sink) : m_sink(sink) {}
    ~CStatusAlarmBatch();
    CStatusAlarmBatch(const CStatusAlarmBatch&) = delete;
    CStatusAlarmBatch& operator=(const CStatusAlarmBatch&) = delete;

    // Null when nobody listens: the model then builds no record at all.
    std::vector<remotelog::STATUSALARM>* Records() { return m_sink ? &m_records : nullptr; }

private:
    const STATUSALARMSINK& m_sink;
    std::vector<remotelog::STATUSALARM> m_records;
};
