// Built when GStreamer's RTSP server library is missing: no recorder speaks RTSP, and a scenario
// that asks for one fails to start, saying so.
#include "tools/kylweb-sim/RtspServer.h"

namespace kylsim {

struct CRtspServer::IMPL {};

CRtspServer::CRtspServer(VIDEOSETTINGS) {}
CRtspServer::~CRtspServer() = default;
bool CRtspServer::Available() { return false; }
int CRtspServer::AddListener(const std::string&, int*) { return -1; }
void CRtspServer::SetRecorder(int, const std::string&, const std::string&, const std::string&,
                              const std::vector<std::string>&, int) {}
bool CRtspServer::Start() { return false; }
void CRtspServer::Stop() {}
void CRtspServer::SetFault(int, VideoFault) {}
int CRtspServer::Feeds() const { return 0; }

}  // namespace kylsim
