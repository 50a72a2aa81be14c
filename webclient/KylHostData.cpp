/*
 * Resets the shared host data and copies its connection data in and out under csData.
 */
#include "webclient/KylHostData.h"

void KYLHOSTCONNINFO::Reset() { *this = KYLHOSTCONNINFO(); }

KYLHOSTDATA::KYLHOSTDATA() { Reset(); }

KYLHOSTDATA::~KYLHOSTDATA() { Reset(); }

void KYLHOSTDATA::Reset() {
    {
        std::lock_guard<std::recursive_mutex> lock(csData);
        ConnInfo.Reset();
    }
    ClearDeviceList(DevList);
    for (int32_t& id : LastLogID) id = -1;
}

KYLHOSTCONNINFO KYLHOSTDATA::CopyConnInfo() {
    std::lock_guard<std::recursive_mutex> lock(csData);
    // The return value is copied before the lock is released, so no half-written ConnInfo gets
    // out.
    return ConnInfo;
}

void KYLHOSTDATA::SetConnInfo(const KYLHOSTCONNINFO& info) {
    std::lock_guard<std::recursive_mutex> lock(csData);
    ConnInfo = info;
}
