#pragma once
// What the program passed to the log list about each recent log's snapshots and recordings, by
// the place the log happened (host, device, door / lane / IO point): so a snapshot window can
// name its log (server, place, time, kind) and step to the previous and next snapshot of the
// same place, and a playback can name the log it plays. Bounded: a place keeps its newest
// snapshots, the least recently fed places go first. Plain C++, thread-safe.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/Guid.h"
#include "webclient/LogRecords.h"

struct LOGMEDIA {
    std::string server;
    std::string place;  // the door, lane or IO point as the log names it
    std::string time;   // the log's time, "YYYY-MM-DD hh:mm:ss" when the server wrote it as 14 digits
    int category = -1;  // KYLLOGCATEGORY
    std::string message;
};

class CLogMediaIndex {
public:
    static constexpr size_t kSnapshotsPerPlace = 64;
    static constexpr size_t kPlaces = 4096;
    // All places together: a site of thousands of busy doors keeps a few megabytes, not a
    // place's full history for each of them.
    static constexpr size_t kSnapshots = 16384;
    static constexpr size_t kPlaybacks = 2048;

    // The one index the adapter feeds as logs go to the list module.
    static CLogMediaIndex& Global();

    // Every snapshot and playback of every log of the list, in list order (oldest first).
    void Remember(const kyl::GUID& host, const std::string& server, const KYLLOGLIST& logs);
    // The log of a snapshot; false when it is not (or no longer) known.
    bool Find(const kyl::GUID& host, const std::string& snapshot, LOGMEDIA& out) const;
    // The snapshot step places away (-1 the one before, +1 the one after) among the snapshots
    // of the same place; empty when there is none.
    std::string Neighbour(const kyl::GUID& host, const std::string& snapshot, int step) const;
    // The log whose playback text gave this range of this recorder's camera.
    bool FindPlayback(const kyl::GUID& host, const KYLPLAYBACKINFO& info, LOGMEDIA& out) const;

    size_t PlaceCount() const;
    size_t SnapshotCount() const;

private:
    using PLACEKEY = std::tuple<std::string, int, int32_t, int32_t>;  // host, kind, device, point
    struct SHOT {
        std::string ref;
        std::shared_ptr<const LOGMEDIA> log;
    };
    struct PLACE {
        std::deque<SHOT> shots;               // oldest first
        std::list<PLACEKEY>::iterator order;  // its entry in m_order
    };
    using PLAYKEY = std::tuple<std::string, int32_t, int32_t, std::string>;  // host, dvr, cam, start

    void Add(const PLACEKEY& place, std::shared_ptr<const LOGMEDIA> log,
             std::initializer_list<const std::string*> refs,
             std::initializer_list<const std::string*> playbacks);
    // The place fed least recently, other than keep.
    void EvictPlace(const PLACEKEY* keep = nullptr);
    static std::string StartKey(const KYLPLAYBACKINFO& info);

    mutable std::mutex m_lock;
    std::list<PLACEKEY> m_order;         // guarded by m_lock; least recently fed first
    size_t m_shots = 0;                  // guarded by m_lock; in all places
    std::map<PLACEKEY, PLACE> m_places;  // guarded by m_lock
    std::map<std::pair<std::string, std::string>, PLACEKEY> m_refs;  // guarded by m_lock
    std::map<PLAYKEY, std::shared_ptr<const LOGMEDIA>> m_playbacks;  // guarded by m_lock
    std::deque<PLAYKEY> m_playbackOrder;                             // guarded by m_lock; oldest first
};
