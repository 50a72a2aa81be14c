#pragma once
// The alarm side of one desk: the ledger, the site's alarm settings, the flood meter, the
// escalation, the door shelves in force and, when the settings name a broker, the MQTT
// publisher. Every change the list makes or learns goes through Note, which keeps the ledger
// and turns the change into the transitions of an alarm console (raised, acknowledged,
// returned to normal, shelved, unshelved, escalated). Each desk publishes what it sees happen:
// its own acts and the alarms it raised or saw arrive; a row read back from the shared store
// (another desk's act) reaches the ledger but is not published again here.
//
// Plain C++; the window thread owns it and drives its clock (Tick, once a second), so tests
// pass the time they want.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alarms/AlarmSettings.h"
#include "alarms/AlarmShelving.h"
#include "alarms/Escalation.h"
#include "alarms/FloodMeter.h"
#include "modules/remotelog/AlarmLedger.h"
#include "modules/remotelog/AlarmSink.h"
#include "modules/remotelog/LogStore.h"

namespace kylmqtt {
class CMqttPublisher;
}

namespace rlmod {

// here: this desk raised, saw or did it; shared: read back from the shared store.
enum class AlarmOrigin { here, shared };

class CAlarmDesk {
public:
    // Receives the store operations the desk's own acts make (shelves, unshelves, notes and
    // their operator-action records), in order.
    using WRITER = std::function<void(std::vector<STOREOP> ops)>;

    CAlarmDesk(kylalarm::ALARMSETTINGS settings, WRITER writer);
    ~CAlarmDesk();
    CAlarmDesk(const CAlarmDesk&) = delete;
    CAlarmDesk& operator=(const CAlarmDesk&) = delete;

    // The settings of the data folder's KylMgrAssistant.ini; the broker when [Mqtt] names one
    // (outbox MqttOutbox-<instance>.db beside it). note: what the settings reader or the
    // publisher had to say (never the password); false when a broker was named but the
    // publisher could not start.
    bool StartPublishing(const std::string& dataFolder, const std::string& instance, std::string& note);
    void StopPublishing();
    bool Publishing() const { return m_publisher != nullptr; }
    // A sink of its own (tests): every transition goes there as well, at once.
    void SetSink(IAlarmSink* sink) { m_sink = sink; }
    // later runs a function once the caller's current turn is over (the window thread's
    // queue): the transitions of one turn then reach the publisher's outbox in one
    // transaction, so a flood costs the window thread one write a turn. None: each at once.
    void SetBatching(std::function<void(std::function<void()>)> later) { m_later = std::move(later); }

    // For tests only ([Alarms] TestShelveSeconds): the 15-minute period lasts this long instead,
    // so a test sees a shelved alarm come back without waiting a quarter of an hour. 0: off.
    void SetTestShelveMs(int64_t ms) { m_testShelveMs = ms; }

    const CAlarmLedger& Ledger() const { return m_ledger; }
    const kylalarm::ALARMSETTINGS& Settings() const { return m_settings; }

    // The store's alarms at open: no transitions (they were sent when they happened); the
    // escalation of those waiting starts again from nowMs.
    void Reset(const std::vector<LOGROW>& rows, int64_t nowMs);
    // A row as the list now has it. A row of this desk's own (a log, a status record, an
    // acknowledgement here) keeps the shelf its alarm has; a new alarm of a door shelved here
    // is shelved at once. True when the ledger changed.
    bool Note(const LOGROW& row, AlarmOrigin origin, int64_t nowMs);
    bool Forget(const std::string& key);

    // The operator's acts. A refusal (critical, no reason) changes nothing.
    kylalarm::ShelveRefusal Shelve(const std::string& key, kylalarm::ShelvePeriod period,
                                   const std::string& reason, const std::string& user, int64_t nowMs);
    // Every alarm of key's door now, and any new one of it until the period ends. Critical
    // alarms are left out unless ShelveCritical is set; key itself critical is refused.
    kylalarm::ShelveRefusal ShelveDoor(const std::string& key, kylalarm::ShelvePeriod period,
                                       const std::string& reason, const std::string& user, int64_t nowMs);
    bool Unshelve(const std::string& key, const std::string& user, int64_t nowMs);
    // Ends the shelf of key's door and unshelves its alarms.
    bool UnshelveDoor(const std::string& key, const std::string& user, int64_t nowMs);
    bool AddNote(const std::string& key, const std::string& user, const std::string& text, int64_t nowMs);

    // The door shelves the store holds at open; one made or ended at another desk (ended:
    // endedMs or untilMs 0). The store shelves the door's rows itself; the ledger follows as
    // those rows come back shared.
    void SetDoorShelves(std::vector<DOORSHELF> shelves);
    void NoteDoorShelf(const DOORSHELF& shelf);
    const std::vector<DOORSHELF>& DoorShelves() const { return m_doorShelves; }

    // Once a second: shelves whose time ran out come back (counted, flashing and escalated
    // again; written to the store as unshelved "expired"), escalation steps now due are sent.
    // Returns the keys that came back.
    std::vector<std::string> Tick(int64_t nowMs);

    // The figures of this desk (the flood window, chattering, escalation).
    int RecentCount(int64_t nowMs) const { return m_flood.RecentCount(nowMs); }
    bool InFlood(int64_t nowMs) const { return m_flood.InFlood(nowMs); }
    std::vector<kylalarm::CFloodMeter::SOURCECOUNT> FloodBySource(int64_t nowMs) const {
        return m_flood.FloodBySource(nowMs);
    }
    bool IsChattering(const ALARMENTRY& entry, int64_t nowMs) const;
    std::vector<std::string> Chattering(int64_t nowMs) const { return m_flood.Chattering(nowMs); }
    size_t EscalatedCount() const { return m_escalation.EscalatedCount(); }
    int EscalationStepOf(const std::string& key) const { return m_escalation.StepOf(key); }

    // The door an entry belongs to (a door flag, or a log naming controller and door).
    static bool DoorOf(const ALARMENTRY& entry, kyl::GUID& host, int32_t& deviceId, int32_t& pointId);
    // The flood meter's source: the door "host/controller/door", else the alarm's own key.
    static std::string SourceKeyOf(const ALARMENTRY& entry);
    // The action record texts' "server, place, condition".
    static std::string TargetOf(const ALARMENTRY& entry);

private:
    void Publish(kylmqtt::ALARMTRANSITION t);
    void FlushBatch();
    kylmqtt::ALARMTRANSITION TransitionOf(const ALARMENTRY& e, kylmqtt::TransitionKind kind,
                                          int64_t nowMs) const;
    void Changed(const ALARMENTRY* before, const ALARMENTRY* after, const LOGROW& row, AlarmOrigin origin,
                 int64_t nowMs);
    const DOORSHELF* DoorShelfFor(const LOGROW& row, int64_t nowMs) const;
    bool Shelvable(kylalarm::AlarmPriority priority) const;
    // Shelves or unshelves one entry in the ledger, and in the store when ops is given (a
    // door's shelf reaches its rows in the store by itself). No action record: the caller's.
    void ShelveEntry(const ALARMENTRY& e, int64_t untilMs, const std::string& reason, const std::string& user,
                     int64_t nowMs, std::vector<STOREOP>* ops);
    void UnshelveEntry(const ALARMENTRY& e, const std::string& user, const std::string& reason, int64_t nowMs,
                       std::vector<STOREOP>* ops);
    ACTIONROW Action(const std::string& user, int64_t nowMs, std::string message, std::string target) const;
    void Write(std::vector<STOREOP> ops);
    int64_t UntilMs(kylalarm::ShelvePeriod period, int64_t nowMs) const;

    kylalarm::ALARMSETTINGS m_settings;
    WRITER m_writer;
    CAlarmLedger m_ledger;
    kylalarm::CFloodMeter m_flood;
    kylalarm::CEscalation m_escalation;
    std::vector<DOORSHELF> m_doorShelves;  // in force; ended ones leave at the next tick
    std::unique_ptr<kylmqtt::CMqttPublisher> m_publisher;
    IAlarmSink* m_sink = nullptr;
    int64_t m_testShelveMs = 0;
    std::function<void(std::function<void()>)> m_later;
    std::vector<kylmqtt::ALARMTRANSITION> m_batch;  // for the publisher, until the turn is over
};

// "15 min", "1 h", "8 h", "until the end of the shift": the period in the action record.
const char* ShelvePeriodText(kylalarm::ShelvePeriod period);
// "2027-01-03 10:25:00 UTC": a time in the action records, which every desk reads alike.
std::string UtcText(int64_t ms);

}  // namespace rlmod
