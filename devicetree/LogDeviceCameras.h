#pragma once
// The tree node a log names, by the device and point the log list and the module read from it:
// a door of a controller, a lane of an LPR unit, or an IO box's input (or else its output).
#include <vector>

#include "abi/remotelog/LogDevice.h"
#include "devicetree/HostTreeModel.h"
#include "platform/Guid.h"

// The cameras linked to that node on host, in the tree's order; false (and none) when the log
// names no device or the host's tree has no such node. Takes the model's lock.
bool GetLogDeviceCameras(const CHostTreeModel& model, const kyl::GUID& host,
                         const remotelog::LOGDEVICE& device, std::vector<CAMERAREF>& out);
