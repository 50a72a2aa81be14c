#pragma once
// What the log list asks of its owner (the main window). Every call comes on the adapter's
// thread "RemoteLog_Input", one at a time, in the order the module sent them.
#include <string>

#include "abi/remotelog/RemoteLogRecords.h"
#include "platform/Guid.h"
#include "webclient/LogRecords.h"

class RemoteLogCallback {
public:
    // Slot 0: the "Playback" link of a log.
    virtual void OnRemoteLog_ClickPlayback(kyl::GUID hostGuid, std::string logRef) = 0;
    // Slot 1: the "Snapshot" link of a log.
    virtual void OnRemoteLog_ClickSnapshot(kyl::GUID hostGuid, std::string logRef) = 0;
    // Slot 2: the cameras of one log. index: 0 access, 1 alarm, 2 event, 3 LPR, 5 IO box;
    // logs holds that one log with only its identifiers set.
    virtual void OnRemoteLog_LogCameras(kyl::GUID hostGuid, int index, KYLLOGLIST logs) = 0;
    // The device of the alarm the operator went to (F8, the band, the problems view), to show
    // in the tree. An owner that does not care keeps this empty body.
    virtual void OnRemoteLog_SelectDevice(remotelog::SELECTDEVICE device) {}
    // A row's "Export" entry: its recording to a file, with the log's playback reference. An
    // owner that exports nothing keeps this empty body.
    virtual void OnRemoteLog_ClickExport(kyl::GUID hostGuid, std::string logRef) {}

protected:
    ~RemoteLogCallback() = default;
};
