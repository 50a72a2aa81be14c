#pragma once
// The operator's instructions for an alarm kind: a Markdown or plain-text file per kind in
// the data folder's AlarmInstructions/ folder, in the operator's language where there is one.
#include <string>

#include "alarms/AlarmKind.h"

namespace kylalarm {

// The largest instructions file read; a bigger one is skipped.
inline constexpr long kInstructionsMaxBytes = 64 * 1024;

// Tries "<name>.<language>.md", then "<name>.md", for the kind's name and then each shorter
// name ("log.1.2002", "log.1", "log"; "door.forcedOpen", "door"). "" when none is found.
std::string InstructionsFor(const std::string& folder, const ALARMKIND& kind,
                            const std::string& languageCode);

}  // namespace kylalarm
