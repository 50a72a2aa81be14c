#include "playback/PlaybackRequest.h"

#include <cstdio>

namespace {
QNSPSYSTEMTIME TimeOf(const KYLSYSTEMTIME& t) {
    QNSPSYSTEMTIME r;
    r.year = t.wYear;
    r.month = t.wMonth;
    r.dayOfWeek = t.wDayOfWeek;
    r.day = t.wDay;
    r.hour = t.wHour;
    r.minute = t.wMinute;
    r.second = t.wSecond;
    r.milliseconds = t.wMilliseconds;
    return r;
}
}  // namespace

bool BuildPlaybackRequest(const VIDEODEVICECOPY& recorder, const KYLPLAYBACKINFO& info,
                          PLAYBACK_REQUEST& out) {
    // The log's camera id is the camera's position in the recorder's list, as a door's cam_id.
    const int channel = info.camId;
    if (channel < 0 || channel >= static_cast<int>(recorder.cameras.size())) return false;
    PLAYBACK_REQUEST r;
    r.address = recorder.address;
    r.port = recorder.ports[2];  // the log-view port: recordings, not live video
    r.loginId = recorder.user;
    r.password = recorder.password;
    r.hostGuid = recorder.hostGuid;
    r.hostKind = recorder.kind;
    r.camera = channel;
    r.start = TimeOf(info.startTime);
    r.end = TimeOf(info.endTime);
    // The caption names the recorder's camera; the server and the log come from the caller.
    const std::string& camera = recorder.cameras[size_t(channel)].name;
    r.caption.camera = recorder.name.empty() ? camera
                       : camera.empty()      ? recorder.name
                                             : recorder.name + " / " + camera;
    char when[48];
    std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", r.start.year, r.start.month,
                  r.start.day, r.start.hour, r.start.minute, r.start.second);
    r.caption.time = when;
    out = std::move(r);
    return true;
}
