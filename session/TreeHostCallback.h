#pragma once
// What host list loading asks of the device tree: show a new host, refresh a kept one, drop
// one that is no longer listed. The device tree panel implements it; the headless monitor
// and the tests have their own small receivers. Called on the loading thread with the
// session map's lock held, so a receiver must not call back into the map.
#include <memory>
#include <vector>

#include "platform/Guid.h"
#include "session/HostInfo.h"

class CTreeHostCallback {
public:
    virtual ~CTreeHostCallback() = default;

    // Takes the record over whatever it answers.
    virtual bool HostList_AddHost(std::unique_ptr<KYLHOSTINFO> host) = 0;
    // Copies the ports and texts of the record into the stored host of the same GUID; false
    // when no host has that GUID.
    virtual bool HostList_UpdateHost(const KYLHOSTINFO& host) = 0;
    // Removes the first stored host with that GUID.
    virtual void HostList_DeleteHost(const kyl::GUID& hostGuid) = 0;
    // Removes several hosts (a stop of many sessions at once); by default one by one. A
    // receiver whose every removal rewrites a file or redraws does that once here instead.
    virtual void HostList_DeleteHosts(const std::vector<kyl::GUID>& hostGuids) {
        for (const kyl::GUID& guid : hostGuids) HostList_DeleteHost(guid);
    }
};
