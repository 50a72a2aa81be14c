#pragma once
// The program's one top-level window and the hub of everything else: it loads and reloads the
// host sessions through the session-control thread, shows the device tree, the log list, the
// two live-view areas and the playback area, talks to the caller through the copy-data
// channel, and takes it all down in a fixed order when it closes.
//
// Threads: the window thread runs every method here except the host callbacks, which run on
// the session worker threads and never take the dialog lock (the session map's lock): they
// hand values to the panels' own queues. The session-control thread reports back through
// queued calls; so does the copy-data thread.
#include <QIcon>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/KylMgrAssistant.h"
#include "app/LumboxLogThread.h"
#include "app/MainDlgLayout.h"
#include "app/ui/OperatorRights.h"
#include "devicetree/ui/HostList.h"
#include "liveview/StreamAlarms.h"
#include "liveview/ui/LiveView.h"
#include "platform/CopyDataChannel.h"
#include "playback/PlaybackGate.h"
#include "playback/ui/ExportDialog.h"
#include "playback/ui/Playback.h"
#include "remotelog/ui/RemoteLogPanel.h"
#include "session/SessionControl.h"
#include "uikit/TARNBaseDialog.h"
#include "webclient/KylMgrHostCallback.h"

class QAbstractButton;
class CBmpBtn;
class C2ModeBmpBtn;
class CLogList;
class CNoticeBar;
class CTreeWidthGrip;
class CFeedbackStrip;

class CKylMgrAssistantDlg : public CTARNBaseDialog,
                            public CKylMgrAssistant,
                            public CKylMgrHostCallback,
                            public CHostListCallBack,
                            public CPlaybackCallback {
    Q_OBJECT

public:
    // Messages the dialog posts to itself (WM_USER + 10001 ... 10004).
    static constexpr uint32_t kMsgUpdateHost = 0x2B11;
    static constexpr uint32_t kMsgLoadHostList = 0x2B12;
    static constexpr uint32_t kMsgShowWindow = 0x2B13;
    static constexpr uint32_t kMsgUpdateAppTitle = 0x2B14;

    static constexpr int kIdClose = 1000;
    static constexpr int kIdMaxRestore = 1001;
    static constexpr int kIdMinimize = 1002;
    static constexpr int kIdTreeToggle = 1003;

    CKylMgrAssistantDlg(const std::string& instanceName, int styleNumber, uint32_t callerWnd,
                        QWidget* parent = nullptr);
    ~CKylMgrAssistantDlg() override;

    // The modal run: OnCreate, OnInitDialog, the event loop, OnDestroy. -1 when creation or
    // initialisation failed.
    int DoModal();

    // Window creation in its fixed order: 0, or -1 after the failing step's error line.
    int OnCreate();
    // False after the init-failure message (the dialog then ends with -1).
    bool OnInitDialog();
    bool InitialControls();
    // Queues a load of the host list file on the session-control thread (first load or
    // reload); the window thread never waits for it.
    void LoadHostList();
    void Layout();
    void PostDlgMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
    // The close of the header button: rights check, then the ordered stop.
    void RequestClose();
    // A close whose right was asked (for the caller's exit, when its record came in and the
    // caller heard the answer): the ordered stop, or the no-privilege message and the window
    // stays.
    void CloseIfGranted(bool granted);
    // SIGTERM or SIGINT: the system stops the program, which is no operator's choice, so no
    // right is asked; without this a desk with no close right could only be killed, and its
    // sessions would stay logged in on the servers.
    void CloseOnStopSignal();
    // The display went away and the window thread's event loop will not run again: the
    // window-free half of the ordered close, done on the calling thread. Every session stops
    // (and logs out) within the stop's deadline, the live-view children are told to exit, the
    // caller hears the closing record and the quit entry is written. No window is touched.
    void CloseWithoutDisplay();

    // What tests and the screenshot tool look at.
    const kylma::MAINDLGLAYOUT& CurrentLayout() const { return m_layout; }
    bool IsTreeShown() const { return m_treeShown; }
    bool IsMaximizedFlag() const { return m_maximized; }
    CHostList* HostList() const { return m_hostList; }
    CLiveView* LiveView() const { return m_liveView; }
    CSessionControl& Control() { return *m_control; }
    const std::string& HostFilePath() const { return m_hostFilePath; }
    const std::string& MonitorFilePath() const { return m_monitorFilePath; }
    QAbstractButton* HeaderButton(int id) const;
    // The notice over the view zone: folders that cannot be written, the close in progress.
    CNoticeBar* OpFailNotice() const { return m_opFailNotice; }
    // How the operator's door, lane and output commands ended, beside the device tree.
    CFeedbackStrip* OpFeedback() const { return m_opFeedback; }
    // Handles one copy-data record as the window thread does after the channel queued it.
    void OnCopyData(const kyl::COPYDATARECORD& record);
    // Acts on a caller record the channel's thread has read and answered.
    void OnCallerRecord(const CALLERRECEIPT& receipt);

    // Host callbacks (session worker threads).
    int32_t OnDeviceList(kyl::GUID hostGuid, std::string hostName, std::string address,
                         KYLDEVICELIST devList) override;
    int32_t OnConnState(kyl::GUID hostGuid, std::string hostName, std::string address,
                        KYLCONNSTATUS status) override;
    int32_t OnLogs(kyl::GUID hostGuid, std::string hostName, std::string address, KYLLOGLIST logs) override;
    int32_t OnCarPlate(kyl::GUID hostGuid, std::string hostName, std::string address, SNAPSHOTINFO* slot,
                       const uint8_t* jpeg, uint32_t length) override;
    int32_t OnUsrPhoto(kyl::GUID hostGuid, std::string hostName, std::string address,
                       SNAPSHOTINFO* slot) override;
    int32_t OnPlaybackInfo(kyl::GUID hostGuid, std::string hostName, std::string address,
                           KYLPLAYBACKINFO info) override;
    // A clicked log's snapshot, fetched by its session: decoded here, shown in the viewer.
    int32_t OnSnapshot(kyl::GUID hostGuid, std::string hostName, std::string address,
                       KYLSNAPSHOTIMAGE image) override;
    // The log list's snapshot viewer (null before the first snapshot); for tests.
    CSnapshotViewer* SnapshotViewer() const { return m_remoteLog.SnapshotViewer(); }
    int32_t OnDevOpResult(kyl::GUID hostGuid, std::string hostName, std::string address, KYLDEVOPREQ request,
                          KYLDEVOPRESULT result) override;

    // Playback (window thread): a log's playback from its host and playback information, and
    // the playback window's camera texts.
    bool OnLogPlayback(const kyl::GUID& hostGuid, const KYLPLAYBACKINFO& info);
    bool GetPlaybackCameraTexts(const kyl::GUID& host, int cameraIndex, std::string& text1, std::string& text2,
                                std::string& text3) override;
    CPlayback* Playback() const { return m_playback; }

    // Evidence export (window thread; KylMgrAssistantDlg_Export.cpp): a log's recording, from
    // its host and playback information or the one the playback pane plays, through the export
    // dialog. The last export dialog opened, for tests (null once it closed).
    bool ExportLogRecording(const kyl::GUID& hostGuid, const KYLPLAYBACKINFO& info, const std::string& logRef);
    bool ExportPlayingRecording();
    CExportDialog* LastExportDialog() const { return m_lastExport; }

    // Device tree commands (window thread).
    void OnHostList_Command(const HOSTLISTCOMMAND& command) override;

signals:
    // After every host list load the control thread finished (ok: the file was read).
    void hostListLoaded(bool ok, int hosts, bool first);
    // After the caller was told that the assistant is up.
    void assistantReady();

protected:
    // Message dialogs go through here so tests can watch them instead of running them.
    virtual void ShowMessage(const QString& text, uint32_t flags);
    // Operator-action entries of the operation menus and of failed operations go through here
    // to the system log, so tests can watch them.
    virtual void WriteOperatorAction(const DEVOPRECORD& record);
    // The question before a command that opens a door (Yes sends); the skinned message
    // dialog, run on the window thread. Tests answer it themselves.
    virtual bool AskOperator(const QString& question);

    void OnTitleDblClk(Qt::KeyboardModifiers modifiers, int x, int y) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Enter and Escape do not end the console: closing always goes through the ordered stop.
    void accept() override {}
    void reject() override {}

private:
    void OnDlgMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void OnSessionResult(const CSessionControl::RESULT& result);
    void OnMsgUpdateAppTitle();
    void ShowFromCaller(bool show);
    void OnButton(int id);
    void StartClose();
    void FinishClose();
    void OnDestroy();
    void RestoreWindowPosition();
    void SaveWindowPosition();
    void OnLumboxLog(const CLumboxLogThread::Record& record);
    // The tree's door and host alarms go to the log list as they are found (before hosts load).
    void WireStatusAlarms();
    void PushDevOperation(const DEVOPREQUEST& request);
    void ShowDevOpResult(const std::string& hostName, const std::string& address, const DEVOPREQUEST& request,
                         const KYLDEVOPRESULT& result);
    // Beside the tree; over the log list's corner while the tree is hidden (never over a
    // live view).
    QRect OpFeedbackArea() const;
    CRemoteLogPanel::OWNER LogListRequests();
    // The adapter's thread: a row's export, handed to the window thread.
    void ExportLogFromList(const kyl::GUID& host, const std::string& logRef);
    void AddPlaybackExportButton();
    bool OpenExportDialog(EXPORTSUBJECT subject);
    // The close: every export still running is cancelled and left to end on its own.
    void CloseExportDialogs();
    void OnLiveTitleResized(const QRect& screen);
    kylma::KYLRECT ClientRect() const;

    const int m_styleNumber;
    QIcon m_icon;
    bool m_initialised = false;
    std::string m_hostFilePath;
    std::string m_monitorFilePath;
    std::string m_settingsPath;
    std::string m_styleFolder;

    // Everything below is window-thread only unless its comment says otherwise.
    std::unique_ptr<CSessionControl> m_control;  // owns the session map and the dialog lock
    HOSTLISTLOADOPTIONS m_loadOptions;
    uint64_t m_firstLoadSerial = 0;
    bool m_readySent = false;
    uint64_t m_stopSerial = 0;

    CHostList* m_hostList = nullptr;
    CLogList* m_logList = nullptr;
    CNoticeBar* m_opFailNotice = nullptr;
    CFeedbackStrip* m_opFeedback = nullptr;
    CRemoteLogPanel m_remoteLog;  // the log list and the system log; the host callbacks queue to it
    CPlayback* m_playback = nullptr;
    QPointer<CExportDialog> m_lastExport;
    std::string m_exportFolder;  // the folder the next export offers; the data folder's Export/ at first
    CLiveView* m_liveView = nullptr;  // the live-view children, their frames and their records
    CLumboxLogThread m_lumboxLogThread;
    CStreamAlarms m_streamAlarms;  // the live-view log thread
    kyl::CCopyDataEndpoint m_endpoint;

    CBmpBtn* m_closeBtn = nullptr;
    C2ModeBmpBtn* m_maxBtn = nullptr;
    CBmpBtn* m_minBtn = nullptr;
    C2ModeBmpBtn* m_treeBtn = nullptr;
    CTreeWidthGrip* m_treeGrip = nullptr;
    // The tree panel's width the operator dragged it to (kept per desk; 0: the first width),
    // as far as the window has room; and its width when the drag began.
    int m_treeWidth = 0;
    int m_treeWidthAtPress = 0;
    bool m_treeShown = true;
    bool m_maximized = false;
    bool m_firstLayout = true;
    bool m_firstFrameDrawn = false;
    kylma::MAINDLGLAYOUT m_layout;

    kyl::COLORREF32 m_titleBkgnd = 0xA3A3A3;
    kyl::COLORREF32 m_viewZone1 = 0xFFFFFF;
    kyl::COLORREF32 m_viewZone2 = 0xFFFFFF;
    kyl::COLORREF32 m_viewZoneLine1 = 0xA3A3A3;
    kyl::COLORREF32 m_viewZoneLine2 = 0xA3A3A3;

    enum class Phase { constructed, created, running, closing, closed };
    Phase m_phase = Phase::constructed;
    bool m_customObjects = false;
    int m_endResult = 0;

    CPlaybackGate m_playbackGate;  // session threads; takes no lock
};

// The window handle of a top-level window as the copy-data channel names it: the X11 window id
// on X11, otherwise a number unique to this process.
uint32_t NativeWindowHandle(QWidget* window);
