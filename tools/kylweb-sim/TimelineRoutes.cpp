/*
 * Adds the HTTP routes that play, report and stop a fault timeline, answering in JSON. A posted
 * body is parsed and checked against the server count before anything is handed to the timeline,
 * so a bad request leaves a running play alone.
 */
#include "tools/kylweb-sim/TimelineRoutes.h"

#include <json/json.h>

#include <memory>

#include "tools/kylweb-sim/FaultTimeline.h"
#include "tools/kylweb-sim/Simulator.h"

namespace kylsim {
namespace {

void Send(httplib::Response& res, const Json::Value& v, int status = 200) {
    Json::StreamWriterBuilder wb;
    // An empty indentation makes the writer put the whole value on one line.
    wb["indentation"] = "";
    res.status = status;
    res.set_content(Json::writeString(wb, v) + "\n", "application/json");
}

void SendError(httplib::Response& res, const std::string& message) {
    Json::Value v;
    v["error"] = message;
    Send(res, v, 400);
}

}  // namespace

// The handlers keep references to sim and timeline, so both must outlive the routes on http.
void AddTimelineRoutes(httplib::Server& http, CSimulator& sim, CFaultTimeline& timeline) {
    http.Post("/timeline", [&sim, &timeline](const httplib::Request& req, httplib::Response& res) {
        Json::CharReaderBuilder rb;
        std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
        Json::Value body;
        std::string errs;
        if (!reader->parse(req.body.data(), req.body.data() + req.body.size(), &body, &errs) ||
            !body.isObject())
            return SendError(res, "body is not a JSON object");
        std::vector<TimelineStep> steps;
        std::string error;
        if (!ParseTimelineJson(body, sim.ServerCount(), steps, error)) return SendError(res, error);
        // Built before Play, because the steps are moved away there.
        const Json::Value answer = TimelineToJson(steps);
        timeline.Play(std::move(steps));
        Send(res, answer);
    });
    http.Get("/timeline", [&timeline](const httplib::Request&, httplib::Response& res) {
        Json::Value v;
        v["playing"] = timeline.Playing();
        v["episodes"] = EpisodesToJson(timeline.Episodes());
        Send(res, v);
    });
    http.Post("/timeline/stop", [&timeline](const httplib::Request&, httplib::Response& res) {
        timeline.Stop();
        // An explicit object, so the answer is {} and not null, which a default Value would give.
        Send(res, Json::Value(Json::objectValue));
    });
}

}  // namespace kylsim
