/*
 * Turns a camera's live state into a log status alarm by comparing a one-bit mask with the one
 * last stored for that camera, so a repeated state yields nothing.
 */
#include "liveview/StreamAlarms.h"

std::optional<remotelog::STATUSALARM> CStreamAlarms::OnCameraState(const VIDEODEVICECOPY& device, int camera,
                                                                   int state, const std::string& reason,
                                                                   const std::string& lostText) {
    if (state < 0 || state > 2 || camera < 0 || camera >= int(device.cameras.size())) return std::nullopt;
    const uint32_t mask = state == 2 ? 1u : 0u;
    const auto key = std::make_pair(kyl::GuidToString(device.guid), camera);
    auto it = m_masks.find(key);
    // States 0 and 1 both give mask 0, so going from 1 to 0 sends nothing. A camera not yet in the
    // map gets through even with mask 0.
    if (it != m_masks.end() && it->second == mask) return std::nullopt;
    m_masks[key] = mask;
    remotelog::STATUSALARM a;
    a.kind = remotelog::StatusAlarmKind::stream;
    a.host = device.hostGuid;
    a.deviceId = camera;
    a.pointId = -1;
    a.mask = mask;
    a.deviceGuid = device.guid;
    a.server = device.hostName;
    a.device = device.name;
    a.point = device.cameras[size_t(camera)].name;
    a.bitText[0] = lostText;
    if (mask) a.reason = reason.empty() ? lostText : reason;
    return a;
}
