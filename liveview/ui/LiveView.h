#pragma once
// The live-view wiring of the main window: the manager, its two title windows and the
// placing of the children's windows, the routing of the children's records and the device
// tree's view and drop commands. The main window only forwards to it.
//
// Threads: the window thread runs everything except MakeHostListFile (the "HostList" thread)
// and OnChannelRecord (the main window's "CopyData" thread), which only queues.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "liveview/LumboxMgr.h"
#include "liveview/ui/FakeWnd.h"

class QWindow;

class CLiveView : public QObject, public lumbox::CLumboxMgrWindows {
    Q_OBJECT

public:
    struct HOOKS {
        // The title window's new rectangle (screen coordinates) after a size change.
        std::function<void(const QRect& screen)> titleResized;
        // Post the main window's update-host message (0x2B11) for index (-1: both).
        std::function<void(int index)> postUpdateHost;
        // A log record for the live-view log thread.
        std::function<void(lumbox::Record record)> appendLog;
        // Logical client rectangle -> the rectangle to place (right-to-left mirroring).
        std::function<QRect(const QRect&)> visualRect;
    };

    CLiveView(QWidget* mainWindow, lumbox::CLumboxMgr::OPTIONS options);
    ~CLiveView() override;

    bool Initialize(uint32_t mainWnd, const std::string& styleFolder, const std::string& dataFolder, HOOKS hooks);
    void Uninitialize();
    // Deletes an old host list, writes the instance's configuration and starts its child.
    bool LaunchInstance(int index, const std::string& styleFolder, const std::string& dataFolder);
    // The close: configuration files removed, every ready child asked to exit.
    void CloseInstances() { m_mgr.CloseInstances(); }
    void MoveView(int index, int left, int top, int right, int bottom);
    void SendUpdateHost(int index) { m_mgr.LumboxMgr_SendUpdateHost(index); }
    void RedrawViews() { m_mgr.RedrawReadyViews(); }
    // A record of tag "LMBX" (window thread, after the sender's call was answered).
    void OnChildRecord(const kyl::COPYDATARECORD& record) { m_mgr.Lumbox_RecvMsg(record); }
    // Tree commands 2 (a camera dropped) and 3 (cameras to view).
    void OnTreeDrop(int camera, int x, int y, const kyl::GUID& owner) {
        m_mgr.LumboxMgr_BroadcastDrop(camera, x, y, owner);
    }
    void OnTreeView(const HOSTLISTVIEW& view) { m_mgr.ViewCameras(view); }
    // Up to two cameras opened from elsewhere (the log list): first in view 0, second in 1.
    void DropCameras(const std::vector<std::pair<kyl::GUID, int>>& cameras);
    // Any thread.
    bool MakeHostListFile(const std::vector<VIDEODEVICECOPY>& devices) {
        return m_mgr.LumboxMgr_MakeHostListFile(devices);
    }

    lumbox::CLumboxMgr& Manager() { return m_mgr; }
    CFakeWnd* TitleWindow(int index) const { return m_titles[index & 1]; }

    // CLumboxMgrWindows (window thread).
    bool CreateTitleWindows() override;
    void DestroyTitleWindows() override;
    uint32_t TitleWindowHandle(int index) const override;
    void PlaceView(int index, const lumbox::LUMBOXRECT& rect, uint32_t childWnd) override;
    lumbox::LUMBOXRECT TitleScreenRect(int index) const override;
    void InvalidateTitle(int index) override;

private:
    void PlaceChild(int index);

    QWidget* m_mainWindow;
    uint32_t m_mainWnd = 0;  // the main window's handle: /H of the children
    std::string m_styleFolder;
    HOOKS m_hooks;
    QPointer<CFakeWnd> m_titles[2];
    uint32_t m_childWnd[2] = {0, 0};
    std::atomic<uint32_t> m_titleHandle[2] = {0, 0};  // any thread: read by relaunches
    QWindow* m_foreign[2] = {nullptr, nullptr};  // the children's windows, to size them
    lumbox::CLumboxMgr m_mgr;
};
