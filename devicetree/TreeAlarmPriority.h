#pragma once
// How urgent what the tree shows in alarm is: a door by the most urgent of its set alarm flags,
// a host row by the most urgent of its doors in alarm and its own state, and the colour each
// priority is drawn in. Plain C++: the panel only paints what these decide.
#include <cstdint>
#include <optional>

#include "alarms/AlarmKind.h"
#include "alarms/AlarmSettings.h"
#include "devicetree/TreeEdits.h"

// The most urgent priority of the door flags set in mask (DoorAlarmMask's bits); nullopt for 0.
std::optional<kylalarm::AlarmPriority> DoorAlarmPriority(uint32_t mask,
                                                         const kylalarm::ALARMSETTINGS& settings);
// A host's own alarm (not answering, lost, refused); nullopt for a host that is up or connecting.
std::optional<kylalarm::AlarmPriority> HostStatePriority(HOSTNODESTATE state,
                                                         const kylalarm::ALARMSETTINGS& settings);
// The more urgent of two, either possibly missing.
std::optional<kylalarm::AlarmPriority> MoreUrgent(std::optional<kylalarm::AlarmPriority> a,
                                                  std::optional<kylalarm::AlarmPriority> b);
// The colour (0x00BBGGRR) of a priority: critical red, high orange, medium amber; low keeps
// presentAlarmColor, the colour alarms were drawn in before they had priorities.
uint32_t AlarmPriorityColor(kylalarm::AlarmPriority priority, uint32_t presentAlarmColor);
