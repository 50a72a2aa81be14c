// A GET_LOGS reply from a broken or hostile server: no crash, no throw, and the
// last-identifier rules hold for whatever is accepted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "webclient/LogRecords.h"

namespace {

// Parses the input as one reply, starting from a fixed set of last identifiers. Anything but an
// accepted log reply must leave the identifiers and the list untouched. For an accepted one,
// CheckCategory compares each category's records with the identifier sent and the one that came
// back.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

template <class R>
void CheckCategory(const std::vector<R>& recs, int32_t sent, int32_t last, bool dedup) {
    for (const R& r : recs) {
        Check(r.log_id >= 0);
        if (dedup) Check(r.log_id != sent);
    }
    // The last record sets the new identifier, not the highest: records 9 and 7 give 7. No records
    // keep the one sent.
    Check(last == (recs.empty() ? sent : recs.back().log_id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::array<int32_t, KYLLOG_CAT_COUNT> sent = {5, 6, 7, 8, 9, -1};
    std::array<int32_t, KYLLOG_CAT_COUNT> ids = sent;
    KYLLOGLIST list;
    int errcode = 0;
    KYLLOGREPLY r =
        ParseLogReply(std::string_view(reinterpret_cast<const char*>(data), size), ids, list, errcode);
    if (r != KYLLOGREPLY::logs) {
        Check(ids == sent);
        Check(list.empty());
        return 0;
    }
    CheckCategory(list.access, sent[KYLLOG_CAT_ACCESS], ids[KYLLOG_CAT_ACCESS], true);
    // Alarm records may repeat the identifier that was sent, so that check is off here.
    CheckCategory(list.alarm, sent[KYLLOG_CAT_ALARM], ids[KYLLOG_CAT_ALARM], false);
    CheckCategory(list.event, sent[KYLLOG_CAT_EVENT], ids[KYLLOG_CAT_EVENT], true);
    CheckCategory(list.lpr, sent[KYLLOG_CAT_LPR], ids[KYLLOG_CAT_LPR], true);
    CheckCategory(list.system, sent[KYLLOG_CAT_SYSTEM], ids[KYLLOG_CAT_SYSTEM], true);
    CheckCategory(list.iobox, sent[KYLLOG_CAT_IOBOX], ids[KYLLOG_CAT_IOBOX], true);
    return 0;
}
