#pragma once
// The live streams' status alarms for the log list: a camera whose live stream a live view lost
// (its live state 2) raises bit 0 of its stream mask; back (1) or closed by the operator (0)
// clears it. A stream is its video device's GUID and the camera's number; the record names the
// site the device belongs to. Only changes go out, and the first state seen of each camera
// (zero too), so a stream alarm an earlier run left active returns to normal once the camera
// is shown again.
//
// Threads: one, the thread that reads the live-view children's log records.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "abi/remotelog/RemoteLogRecords.h"
#include "devicetree/HostTreeModel.h"

class CStreamAlarms {
public:
    // The record a camera's new live state sends, or nullopt (unchanged, a state other than
    // 0, 1 and 2, or a camera the device does not have). reason: why it was lost, "" when the
    // child did not say; lostText: the bit's own text ("Stream lost" in the language).
    std::optional<remotelog::STATUSALARM> OnCameraState(const VIDEODEVICECOPY& device, int camera, int state,
                                                        const std::string& reason,
                                                        const std::string& lostText);

private:
    std::map<std::pair<std::string, int>, uint32_t> m_masks;  // by device GUID text and camera
};
