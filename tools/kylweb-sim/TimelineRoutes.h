#pragma once
// The control routes of the fault timeline:
//   POST /timeline       {"steps":[…]} or {"cycle":{…}}: plays it from now (ending a play
//                        still running); answers the steps as they will be played
//   GET  /timeline       {"playing":…,"episodes":[{"server","fault","on_ms","off_ms"},…]}
//   POST /timeline/stop  ends the play; the switches stay as they are
#include <httplib.h>

namespace kylsim {

class CSimulator;
class CFaultTimeline;

void AddTimelineRoutes(httplib::Server& http, CSimulator& sim, CFaultTimeline& timeline);

}  // namespace kylsim
