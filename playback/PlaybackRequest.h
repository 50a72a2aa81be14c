#pragma once
// The playback request of a log's playback information, built from the recorder's video-device
// record: its address, video port and log-in (the recorder serves the recordings), the module
// host kind of its device kind, the camera's 0-based channel and the log's time range.
#include "devicetree/HostTreeModel.h"
#include "playback/PlaybackCore.h"
#include "webclient/LogRecords.h"

// The host kind the playback window maps for a video-device kind (DVR 0, video server 1,
// IP camera 2, compact DVR 3); 254 (refused) for any other.
int32_t PlaybackHostKindOfDevice(int deviceKind);
// False when the camera (camId, 1-based) is not one of the recorder's.
bool BuildPlaybackRequest(const VIDEODEVICECOPY& recorder, const KYLPLAYBACKINFO& info, PLAYBACK_REQUEST& out);
