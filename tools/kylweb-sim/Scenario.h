#pragma once
// Scenario settings from a JSON file and from the command line.
#include <json/json.h>

#include <string>

#include "tools/kylweb-sim/SimTypes.h"

namespace kylsim {

// Fills sc from a JSON scenario text; keys that are absent keep their current value.
bool LoadScenarioJson(const std::string& text, Scenario& sc, std::string& error);
bool LoadScenarioFile(const std::string& path, Scenario& sc, std::string& error);
// Command line; "--scenario FILE" is read first, the other switches then override it.
// help is set for "--help".
bool ParseScenarioArgs(int argc, const char* const* argv, Scenario& sc, std::string& error, bool& help);
const char* ScenarioUsage();
// The settings of server `index` (the per-server override when there is one).
const ServerScenario& ServerSettings(const Scenario& sc, int index);
// Applies the members of a "server" object to ss.
bool ApplyServerJson(const Json::Value& v, ServerScenario& ss, std::string& error);
// Changes only the fault switches the object names ("clear": true turns every one off
// first); false with an error for an unknown key or a value of the wrong type or range.
bool ApplyFaultsJson(const Json::Value& v, FaultSettings& f, std::string& error);
Json::Value FaultsToJson(const FaultSettings& f);

}  // namespace kylsim
