#pragma once
// The main window's side of the log list: it loads the module from the program folder, opens
// the system log and the adapter, makes the list window inside the log zone, hands the
// session threads' logs, photos and plates to the adapter, and passes the list's requests to
// the main window. The main window only calls it at the steps of its creation and teardown.
//
// Threads: creation and teardown on the window thread; OnLogs, OnUsrPhoto and OnCarPlate on
// the session threads (they copy and queue, never wait for the window thread); the owner's
// handlers run on "RemoteLog_Input".
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/Guid.h"
#include "platform/HandleTable.h"
#include "remotelog/RemoteLogCallback.h"
#include "remotelog/ui/SnapshotViewer.h"
#include "webclient/LogRecords.h"

class CLogList;
class QWidget;
struct SNAPSHOTINFO;

class CRemoteLogPanel final : public RemoteLogCallback {
public:
    struct OWNER {
        std::function<void(kyl::GUID host, std::string logRef)> clickPlayback;
        std::function<void(kyl::GUID host, std::string logRef)> clickSnapshot;
        std::function<void(kyl::GUID host, int index, KYLLOGLIST logs)> logCameras;
        std::function<void(remotelog::SELECTDEVICE device)> selectDevice;
        std::function<void(kyl::GUID host, std::string logRef)> clickExport;
    };

    CRemoteLogPanel() = default;
    ~CRemoteLogPanel();
    CRemoteLogPanel(const CRemoteLogPanel&) = delete;
    CRemoteLogPanel& operator=(const CRemoteLogPanel&) = delete;

    // "RemoteLogDll.so" from programFolder, its settings (data and style folders, the user
    // acknowledging alarms) and the log server of settingsPath. False when the module or one
    // of its three exports is missing.
    bool LoadModule(const std::string& programFolder, const std::string& dataFolder, const std::string& styleFolder,
                    const std::string& settingsPath, const kyl::GUID& user);
    // The desk's instance (/D), given to the module before LoadModule: it names the desk's
    // MQTT topics and outbox.
    void SetInstance(std::string instance) { m_instance = std::move(instance); }
    bool InitializeSystemLog();
    // The adapter with its client handle; false when the module gave no handle.
    bool LoadLogList();
    // Under the adapter lock: the list's requests go to owner from now on.
    void SetOwner(OWNER owner);
    // The factory of the log zone: the list window the module makes inside zone, or nullptr.
    QWidget* CreateListWindow(CLogList* zone, int value);
    // Teardown, in this order: the adapter (its thread joined, then its handle closed), then
    // the system log, then the module.
    void UnloadLogList();
    void CloseSystemLog();
    void UnloadModule();

    // Session threads.
    void OnLogs(const kyl::GUID& host, const std::string& name, const std::string& address, const KYLLOGLIST& logs);
    void OnUsrPhoto(const kyl::GUID& host, const std::string& name, const std::string& address,
                    const SNAPSHOTINFO* slot);
    void OnCarPlate(const kyl::GUID& host, const std::string& name, const std::string& address,
                    const SNAPSHOTINFO* slot, const uint8_t* jpeg, uint32_t length);

    void WriteQuitApp(const std::string& text, const kyl::GUID& user);

    // Window thread: a clicked log's snapshot in the viewer (made on first use, over parent).
    void ShowSnapshot(QWidget* parent, const CSnapshotViewer::VIEW& view);
    CSnapshotViewer* SnapshotViewer() const { return m_viewer; }

    // RemoteLogCallback ("RemoteLog_Input").
    void OnRemoteLog_ClickPlayback(kyl::GUID hostGuid, std::string logRef) override;
    void OnRemoteLog_ClickSnapshot(kyl::GUID hostGuid, std::string logRef) override;
    void OnRemoteLog_LogCameras(kyl::GUID hostGuid, int index, KYLLOGLIST logs) override;
    void OnRemoteLog_SelectDevice(remotelog::SELECTDEVICE device) override;
    void OnRemoteLog_ClickExport(kyl::GUID hostGuid, std::string logRef) override;

private:
    OWNER m_owner;  // written on the window thread before the adapter may call, cleared after it stopped
    std::unique_ptr<kyl::CScopedHandle> m_zoneHandle;  // window thread
    bool m_loaded = false;                              // window thread
    std::string m_instance;                             // window thread
    QPointer<CSnapshotViewer> m_viewer;                 // window thread; a child of the main window
};
