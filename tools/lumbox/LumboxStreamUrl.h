#pragma once
// The stream address of a camera, built from what the host list says of its recorder. The
// recorder's address and command come from the servers, so they are checked to be what they
// claim (a host name or IP address; a plain path) before they become part of a URL. The
// log-in never goes into this URL: the reader sends it as an HTTP authorisation header, or, for
// RTSP, puts it into the copy it hands FFmpeg (kylvideo::RtspUrlWithLogin).
#include <string>

#include "abi/lumbox/LumboxHostList.h"

namespace lumbox {

// rtsp://<address>:<RTSP port, else video port>/<command> when the recorder has an RTSP
// command, with a "%d" in it replaced by the camera's 0-based number; otherwise
// http://<address>:<video port>/video?channel=<camera>. False, with the reason, when the
// address, port, command or camera number is not usable.
bool BuildStreamUrl(const LUMBOXHOST& host, int camera, std::string& url, std::string* error = nullptr);

}  // namespace lumbox
