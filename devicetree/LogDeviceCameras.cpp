/*
 * Finds the cameras for a log entry by passing its device and point ids to the model query for its
 * kind: door, lane or IO point. Without a device, out is emptied and the result is false.
 */
#include "devicetree/LogDeviceCameras.h"

bool GetLogDeviceCameras(const CHostTreeModel& model, const kyl::GUID& host,
                         const remotelog::LOGDEVICE& device, std::vector<CAMERAREF>& out) {
    switch (device.kind) {
        case remotelog::LogDeviceKind::door:
            return model.GetDoorCameras(host, device.deviceId, device.pointId, out);
        case remotelog::LogDeviceKind::lane:
            return model.GetLaneCameras(host, device.deviceId, device.pointId, out);
        case remotelog::LogDeviceKind::io:
            return model.GetIOCameras(host, device.deviceId, device.pointId, out);
        case remotelog::LogDeviceKind::none: break;
    }
    out.clear();
    return false;
}
