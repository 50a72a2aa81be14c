#pragma once
// Where the alarm desk sends each transition it sees happen: the MQTT publisher in the module,
// a recorder in tests. Called on the window thread; an implementation must not block on the
// network.
#include "mqtt/AlarmTransition.h"

namespace rlmod {

class IAlarmSink {
public:
    virtual ~IAlarmSink() = default;
    virtual void Publish(const kylmqtt::ALARMTRANSITION& transition) = 0;
};

}  // namespace rlmod
