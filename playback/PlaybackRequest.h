#pragma once
// The playback request of a log's playback information, built from the recorder's video-device
// record: its address, log-view port and log-in (the recorder serves its recordings there),
// its device kind as the host kind, the camera's 0-based channel and the log's time range.
#include "devicetree/HostTreeModel.h"
#include "playback/PlaybackCore.h"
#include "webclient/LogRecords.h"

// False when the camera (camId, 0-based as the device model's cam_id) is not one of the
// recorder's. The device kind goes
// into the request as it stands (DVR 0, video server 1, IP camera 2, compact DVR 3): the
// playback window decides which kinds it can play.
bool BuildPlaybackRequest(const VIDEODEVICECOPY& recorder, const KYLPLAYBACKINFO& info,
                          PLAYBACK_REQUEST& out);
