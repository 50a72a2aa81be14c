/*
 * Remembers which log a snapshot or a recording came from, so that a picture name or a playback
 * reference leads back to the log's caption data. Remember files a batch of logs through Add,
 * which fills two separately bounded stores: recordings, dropped in the order first seen, and
 * places with a queue of snapshots each, dropped by how long ago they last gained one. Find and
 * Neighbour go through m_refs, which maps a host and picture name to the place that named it last.
 * Add and the lookups take m_lock themselves; EvictPlace relies on Add holding it.
 */
#include "remotelog/LogMediaIndex.h"

#include <cstdio>

namespace {

// Part of the place key, so a door and a lane whose ids happen to match stay separate places.
enum PLACEKIND { kDoor = 0, kLane = 1, kIoPoint = 2 };

// The server writes a log's time as 14 digits (YYYYMMDDhhmmss); a caption reads it as a date and
// a time. Any other text is kept as the server wrote it.
std::string ReadableTime(const std::string& t) {
    // Only the length and the digits are checked, not the ranges. "20240305142530" becomes
    // "2024-03-05 14:25:30".
    if (t.size() != 14 || t.find_first_not_of("0123456789") != std::string::npos) return t;
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(8, 2) + ":" +
           t.substr(10, 2) + ":" + t.substr(12, 2);
}

// One constant record per log, shared by its snapshots and recordings; it lives until the last
// entry pointing to it is dropped.
std::shared_ptr<const LOGMEDIA> Media(const std::string& server, const std::string& place,
                                      const std::string& time, int category, const std::string& message) {
    auto m = std::make_shared<LOGMEDIA>();
    m->server = server;
    m->place = place;
    m->time = ReadableTime(time);
    m->category = category;
    m->message = message;
    return m;
}

}  // namespace

CLogMediaIndex& CLogMediaIndex::Global() {
    static CLogMediaIndex index;
    return index;
}

// Add and FindPlayback both build their key here, so a recording matches to the second and
// anything finer is ignored. Zero padding keeps the fields apart: 5 March 2024, 07:08:09 gives
// "20240305070809".
std::string CLogMediaIndex::StartKey(const KYLPLAYBACKINFO& info) {
    const KYLSYSTEMTIME& t = info.startTime;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04u%02u%02u%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return buf;
}

// Each Add locks on its own, so a reader may see part of a batch. The order of the calls is the
// order of the snapshots within a place, and "newest" in the lookups means added last.
void CLogMediaIndex::Remember(const kyl::GUID& host, const std::string& server, const KYLLOGLIST& logs) {
    const std::string h = kyl::GuidToString(host);
    for (const auto& l : logs.access)
        Add({h, kDoor, l.log_controller_id, l.log_door_id},
            Media(server, l.log_door, l.log_time, KYLLOG_CAT_ACCESS, l.log_msg),
            {&l.log_snapshot1, &l.log_snapshot2}, {&l.log_playback1, &l.log_playback2});
    // Access, alarm and event logs share the door kind, so the logs of one door form a single
    // sequence to step through. An alarm is captioned with its start time.
    for (const auto& l : logs.alarm)
        Add({h, kDoor, l.log_controller_id, l.log_door_id},
            Media(server, l.log_door, l.log_time_start, KYLLOG_CAT_ALARM, l.log_msg),
            {&l.log_snapshot1, &l.log_snapshot2}, {&l.log_playback1, &l.log_playback2});
    for (const auto& l : logs.event)
        Add({h, kDoor, l.log_controller_id, l.log_door_id},
            Media(server, l.log_door, l.log_time, KYLLOG_CAT_EVENT, l.log_msg),
            {&l.log_snapshot1, &l.log_snapshot2}, {&l.log_playback1, &l.log_playback2});
    for (const auto& l : logs.lpr)
        Add({h, kLane, l.log_lpr_id, l.log_lane_id},
            Media(server, l.log_lane, l.log_time, KYLLOG_CAT_LPR, l.log_msg),
            {&l.log_snapshot1, &l.log_snapshot2, &l.log_snapshot3, &l.log_snapshot4, &l.log_snapshot5,
             &l.log_snapshot6, &l.log_snapshot7},
            {&l.log_playback1, &l.log_playback2, &l.log_playback3, &l.log_playback4, &l.log_playback5,
             &l.log_playback6, &l.log_playback7});
    for (const auto& l : logs.iobox)
        Add({h, kIoPoint, l.log_iobox_id, l.log_io_id},
            Media(server, l.log_io, l.log_time, KYLLOG_CAT_IOBOX, l.log_msg),
            {&l.log_snapshot1, &l.log_snapshot2}, {&l.log_playback1, &l.log_playback2});
}

// Recordings are filed first and on their own: a log without snapshots still gets its recordings
// indexed, but creates no place.
void CLogMediaIndex::Add(const PLACEKEY& key, std::shared_ptr<const LOGMEDIA> log,
                         std::initializer_list<const std::string*> refs,
                         std::initializer_list<const std::string*> playbacks) {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string& host = std::get<0>(key);
    for (const std::string* text : playbacks) {
        KYLPLAYBACKINFO info;
        if (text->empty() || !ParsePlaybackInfo(*text, info)) continue;
        const PLAYKEY pk{host, info.dvrId, info.camId, StartKey(info)};
        // The key is queued only when it is new, so the queue and the map hold the same keys, once
        // each. A repeated key takes the newer log but keeps its old turn to be dropped.
        if (m_playbacks.insert_or_assign(pk, log).second) m_playbackOrder.push_back(pk);
        while (m_playbackOrder.size() > kPlaybacks) {
            m_playbacks.erase(m_playbackOrder.front());
            m_playbackOrder.pop_front();
        }
    }
    bool any = false;
    for (const std::string* r : refs) any = any || !r->empty();
    if (!any) return;
    auto it = m_places.find(key);
    if (it == m_places.end()) {
        // Makes room before the insert. The new place isn't in the map yet, so it needs no
        // protection from eviction.
        if (m_places.size() >= kPlaces) EvictPlace();
        it = m_places.emplace(key, PLACE{}).first;
        // The place keeps its own position in m_order, so moving or removing it later needs no
        // search.
        it->second.order = m_order.insert(m_order.end(), key);
    } else {
        // Moves the place to the back as the most recently filled. splice relinks the node, so the
        // stored iterator stays valid.
        m_order.splice(m_order.end(), m_order, it->second.order);
    }
    PLACE& place = it->second;
    for (const std::string* r : refs) {
        if (r->empty()) continue;
        place.shots.push_back({*r, log});
        ++m_shots;
        // Overwrites an earlier owner: when two places name the same picture, lookups go to the
        // later one.
        m_refs[{host, *r}] = key;
    }
    while (place.shots.size() > kSnapshotsPerPlace) {
        auto ref = m_refs.find({host, place.shots.front().ref});
        // The name may have moved on to a newer log elsewhere; only this place's entry goes.
        if (ref != m_refs.end() && ref->second == key) {
            // The name entry must stay while a later shot here still uses it. With a limit of 3
            // and shots a, b, a, c, the first a is dropped but its entry is kept for the second.
            bool later = false;
            for (size_t i = 1; i < place.shots.size() && !later; ++i)
                later = place.shots[i].ref == ref->first.second;
            if (!later) m_refs.erase(ref);
        }
        place.shots.pop_front();
        --m_shots;
    }
    while (m_shots > kSnapshots && m_places.size() > 1) EvictPlace(&key);
}

// Drops the place that has gone longest without a new snapshot; lookups don't count as use. keep
// shields the place Add has just filled when the total is over its limit.
void CLogMediaIndex::EvictPlace(const PLACEKEY* keep) {
    auto first = m_order.begin();
    if (first != m_order.end() && keep && *first == *keep) ++first;
    if (first == m_order.end()) return;
    auto oldest = m_places.find(*first);
    if (oldest == m_places.end()) return;
    m_shots -= oldest->second.shots.size();
    // A reference into the map entry, which is why the entry itself is erased last.
    const std::string& host = std::get<0>(oldest->first);
    for (const SHOT& s : oldest->second.shots) {
        auto ref = m_refs.find({host, s.ref});
        // A name since taken over by another place keeps its entry, which now leads there.
        if (ref != m_refs.end() && ref->second == oldest->first) m_refs.erase(ref);
    }
    m_order.erase(oldest->second.order);
    m_places.erase(oldest);
}

// Copies the log out under the lock, so the result stays valid if the entry is evicted afterwards.
// out is left untouched when nothing is found.
bool CLogMediaIndex::Find(const kyl::GUID& host, const std::string& snapshot, LOGMEDIA& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string h = kyl::GuidToString(host);
    auto ref = m_refs.find({h, snapshot});
    if (ref == m_refs.end()) return false;
    auto place = m_places.find(ref->second);
    if (place == m_places.end()) return false;
    // The newest log that named it.
    for (auto s = place->second.shots.rbegin(); s != place->second.shots.rend(); ++s) {
        if (s->ref != snapshot) continue;
        out = *s->log;
        return true;
    }
    return false;
}

// Steps from the newest use of the picture within its place: a negative step goes to older shots,
// a positive one to newer. With shots a, b, b, c and snapshot b, step -1 starts at the second b,
// passes the first and returns a; step 1 returns c.
std::string CLogMediaIndex::Neighbour(const kyl::GUID& host, const std::string& snapshot, int step) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string h = kyl::GuidToString(host);
    auto ref = m_refs.find({h, snapshot});
    if (ref == m_refs.end()) return {};
    auto place = m_places.find(ref->second);
    if (place == m_places.end()) return {};
    const std::deque<SHOT>& shots = place->second.shots;
    for (size_t i = shots.size(); i-- > 0;) {
        if (shots[i].ref != snapshot) continue;
        // Past the same picture named twice in a row (two links of one log to one file).
        for (int64_t j = int64_t(i) + step; j >= 0 && j < int64_t(shots.size()); j += step)
            if (shots[size_t(j)].ref != snapshot) return shots[size_t(j)].ref;
        // No different picture in that direction, as at either end of the queue; the empty result
        // tells the caller so.
        return {};
    }
    return {};
}

// Doesn't go through the places, so a recording can still be found after the snapshots of its log
// are gone.
bool CLogMediaIndex::FindPlayback(const kyl::GUID& host, const KYLPLAYBACKINFO& info, LOGMEDIA& out) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_playbacks.find({kyl::GuidToString(host), info.dvrId, info.camId, StartKey(info)});
    if (it == m_playbacks.end()) return false;
    out = *it->second;
    return true;
}

// A running total kept by Add and EvictPlace; a picture named twice counts twice.
size_t CLogMediaIndex::SnapshotCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_shots;
}

size_t CLogMediaIndex::PlaceCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_places.size();
}
