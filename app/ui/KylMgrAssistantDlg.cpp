#include "app/ui/KylMgrAssistantDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include "alarms/AlarmSettings.h"
#include "app/FolderSet.h"
#include "app/KylMgrAssistantApp.h"
#include "app/ScreenInfomation.h"
#include "app/ui/DisplayLossClose.h"
#include "app/ui/TreeWidthGrip.h"
#include "devicetree/DevOpFeedback.h"
#include "language/Language.h"
#include "platform/DebugLog.h"
#include "platform/Profile.h"
#include "platform/SysInfo.h"
#include "uikit/2ModeBmpBtn.h"
#include "uikit/BmpBtn.h"
#include "uikit/CustomObjects.h"
#include "uikit/FeedbackStrip.h"
#include "uikit/LogList.h"
#include "uikit/MsgDlg.h"
#include "uikit/NoticeBar.h"
#include "uikit/Skin.h"

using kylma::KYLRECT;

namespace {

constexpr uint32_t kMsgBoxIconStop = 0x10;
constexpr uint32_t kMsgBoxRtlReading = 0x100000;
constexpr uint32_t kMsgBoxRight = 0x80000;
constexpr std::chrono::seconds kReleaseMemoryEvery{2};

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

QRect ToQRect(const KYLRECT& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

kylma::KYLSIZE SizeOf(const QWidget* w) { return {w->width(), w->height()}; }

}  // namespace

uint32_t NativeWindowHandle(QWidget* window) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return static_cast<uint32_t>(window->winId());
    // Without X11 there are no window ids shared between processes: a number no other process
    // of this user holds (X11 ids fit in 29 bits, the caller's stand-in uses 0x4xxxxxxx).
    return 0x60000000u | (static_cast<uint32_t>(::getpid()) & 0x0FFFFFFFu);
}

CKylMgrAssistantDlg::CKylMgrAssistantDlg(const std::string& instanceName, int styleNumber, uint32_t callerWnd,
                                         QWidget* parent)
    : CTARNBaseDialog(parent), CKylMgrAssistant(instanceName, callerWnd), m_styleNumber(styleNumber) {
    const CFolderSet& folders = GetFolderSet();
    m_hostFilePath = folders.GetDataFolder() + "KylMgrAssistant.rec";
    m_monitorFilePath = MonitorStateFilePath(folders.GetDataFolder(), InstanceName());
    m_settingsPath = folders.GetDataFolder() + "KylMgrAssistant.ini";
    m_styleFolder = folders.GetStyleFolder();
    if (!HostListLoadOptions_Init(m_loadOptions, folders.GetDataFolder(), InstanceName()))
        KYL_ERR("HostList key setting malformed: the host list cannot be read");
    // The load runs on the control thread; its messages are shown by the window thread.
    m_loadOptions.showMessage = [this](const std::string& text, unsigned flags) {
        QMetaObject::invokeMethod(
            this, [this, t = QString::fromStdString(text), flags] { ShowMessage(t, flags); },
            Qt::QueuedConnection);
    };

    setObjectName("KylMgrAssistantDlg");
    setWindowFlag(Qt::Window, true);
    setWindowFlag(Qt::FramelessWindowHint, true);
    setMinimumSize(kylma::kMinTrackWidth, kylma::kMinTrackHeight);
    setSizeGripEnabled(false);

    m_hostList = new CHostList(this);
    m_hostList->hide();
    lumbox::CLumboxMgr::OPTIONS liveOptions;
    liveOptions.programFolder = folders.GetModuleFolder();
    if (CKylMgrAssistantApp* app = CKylMgrAssistantApp::GetApp(); app && app->GetChildProcessJob().IsOpen()) {
        CChildProcessJob* job = &app->GetChildProcessJob();
        liveOptions.jobGroup = [job] { return job->GetGroupId(); };
        liveOptions.joinJob = [job](pid_t pid) { return job->AddProcess(pid); };
    }
    m_liveView = new CLiveView(this, std::move(liveOptions));
    // Runs on the panel's "HostList" thread.
    m_hostList->SetLiveViewHostsWriter(
        [live = m_liveView](const std::vector<VIDEODEVICECOPY>& devices) { live->MakeHostListFile(devices); });
    DEVOPMENUHOOKS opHooks;
    opHooks.checkPrivilege = &kylrights::CheckPrivilegeEx;
    opHooks.currentUser = &kylrights::GetCurrentUserGUID;
    opHooks.writeAction = [this](const DEVOPRECORD& record) { WriteOperatorAction(record); };
    opHooks.showError = [this](const std::string& text) { ShowMessage(QString::fromStdString(text), 0); };
    opHooks.confirmOpen = [this] { return ReadConfirmOpenSetting(m_settingsPath); };
    opHooks.confirm = [this](const std::string& question) { return AskOperator(QString::fromStdString(question)); };
    m_hostList->SetOpMenuHooks(std::move(opHooks));
    m_hostList->SetAlarmSettings(kylalarm::ReadAlarmSettings(m_settingsPath));
    WireStatusAlarms();
    m_opFailNotice = new CNoticeBar(this);
    m_opFailNotice->setObjectName("DevOpFailNotice");
    m_opFeedback = new CFeedbackStrip(this);
    m_opFeedback->setObjectName("DevOpFeedback");
    m_closeBtn = new CBmpBtn(this);
    m_maxBtn = new C2ModeBmpBtn(this);
    m_minBtn = new CBmpBtn(this);
    // Below the toggle button, which sits on the same edge.
    m_treeGrip = new CTreeWidthGrip(this);
    m_treeWidth = kylma::ReadTreeWidth(m_settingsPath);
    connect(m_treeGrip, &CTreeWidthGrip::pressed, this,
            [this] { m_treeWidthAtPress = m_layout.tree.Width(); });
    connect(m_treeGrip, &CTreeWidthGrip::dragged, this, [this](int grow) {
        if (!m_initialised || !m_treeShown) return;
        m_treeWidth =
            kylma::ClampTreeWidth(m_treeWidthAtPress + grow, ClientRect().Width(), m_layout.zone.Width());
        if (m_treeWidth != m_layout.tree.Width()) Layout();
    });
    connect(m_treeGrip, &CTreeWidthGrip::released, this,
            [this] { kylma::SaveTreeWidth(m_settingsPath, m_treeWidth); });
    m_treeBtn = new C2ModeBmpBtn(this);
    const std::pair<QAbstractButton*, int> buttons[] = {{m_closeBtn, kIdClose},
                                                        {m_maxBtn, kIdMaxRestore},
                                                        {m_minBtn, kIdMinimize},
                                                        {m_treeBtn, kIdTreeToggle}};
    for (const auto& [button, id] : buttons) {
        button->setProperty("kylCtrlId", id);
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QAbstractButton::clicked, this, [this, id = id] { OnButton(id); });
    }
    m_closeBtn->setAccessibleName(kyl::LanguageText("IDS_CLOSE", "Close"));
    m_maxBtn->setAccessibleName(kyl::LanguageText("IDS_MAXIMIZE", "Maximize"));
    m_minBtn->setAccessibleName(kyl::LanguageText("IDS_MINIMIZE", "Minimize"));
    m_hostList->setFocusPolicy(Qt::StrongFocus);
    m_treeBtn->setAccessibleName(kyl::LanguageText("IDS_DEVICE_TREE", "Device tree"));

    m_control = std::make_unique<CSessionControl>(m_hostList, this, [this](const CSessionControl::RESULT& r) {
        QMetaObject::invokeMethod(
            this, [this, r] { OnSessionResult(r); }, Qt::QueuedConnection);
    });
    // No arena decays on its own, and the window frees far more than the sessions alone (the
    // log list's records and pictures, the trees' rebuilds): purged once a minute, its free
    // pages averaged a third again on top of the heap at a thousand busy servers. Purging
    // more often costs a few page faults per second.
    m_control->SetReleaseMemoryEvery(kReleaseMemoryEvery);
    m_icon = QIcon(QString::fromStdString(m_styleFolder + "app.png"));
}

CKylMgrAssistantDlg::~CKylMgrAssistantDlg() {
    // A dialog that never ran its modal loop to the end still leaves nothing running.
    OnDestroy();
}

QAbstractButton* CKylMgrAssistantDlg::HeaderButton(int id) const {
    switch (id) {
        case kIdClose: return m_closeBtn;
        case kIdMaxRestore: return m_maxBtn;
        case kIdMinimize: return m_minBtn;
        case kIdTreeToggle: return m_treeBtn;
    }
    return nullptr;
}

int CKylMgrAssistantDlg::DoModal() {
    if (OnCreate() != 0) {
        OnDestroy();
        return -1;
    }
    if (!OnInitDialog()) {
        OnDestroy();
        return -1;
    }
    // Not QDialog::exec: its loop ends whenever the dialog is hidden, and the caller hides and
    // shows this window while it keeps running. Only the ordered close ends this loop.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    kylma::ArmDisplayLossClose(this);
    show();
    loop.exec();
    kylma::DisarmDisplayLossClose();
    OnDestroy();
    return m_endResult;
}

int CKylMgrAssistantDlg::OnCreate() {
    if (!FileExists(m_hostFilePath)) {
        KYL_ERR("HostFile %s not exist. FAIL!!!", m_hostFilePath.c_str());
        return -1;
    }
    if (!FileExists(m_monitorFilePath)) {
        KYL_ERR("MonitorHostFile %s not exist. FAIL!!!", m_monitorFilePath.c_str());
        return -1;
    }
    const CFolderSet& folders = GetFolderSet();
    // The menu-window hook has no counterpart: the skinned menu is drawn through the style
    // the custom objects install.
    kyl::SetSkinStyleFolder(m_styleFolder);
    if (!CreateCustomObject(m_styleFolder, this)) {
        KYL_ERR("CreateCustomObject FAIL!!!");
        return -1;
    }
    m_customObjects = true;
    m_remoteLog.SetInstance(InstanceName());
    if (!m_remoteLog.LoadModule(folders.GetModuleFolder(), folders.GetDataFolder(), m_styleFolder,
                                m_settingsPath, kylrights::GetCurrentUserGUID())) {
        KYL_ERR("RemoteLogDll Load FAIL!!!");
        return -1;
    }
    if (!m_remoteLog.InitializeSystemLog()) {
        KYL_ERR("System Log Initial FAIL!!!");
        return -1;
    }
    if (!m_remoteLog.LoadLogList()) {
        KYL_ERR("LogList Load FAIL!!!");
        return -1;
    }
    m_remoteLog.SetOwner(LogListRequests());
    if (!CPlayback::Load(m_styleNumber)) {
        KYL_ERR("Playback Load FAIL!!!");
        return -1;
    }
    if (!m_lumboxLogThread.Create([this](const CLumboxLogThread::Record& r) { OnLumboxLog(r); })) {
        KYL_ERR("CreateLumboxLogThread FAIL!!!");
        return -1;
    }
    CLiveView::HOOKS liveHooks;
    liveHooks.titleResized = [this](const QRect& screen) { OnLiveTitleResized(screen); };
    liveHooks.postUpdateHost = [this](int index) { PostDlgMessage(kMsgUpdateHost, 0, index); };
    liveHooks.appendLog = [this](lumbox::Record r) {
        if (m_lumboxLogThread.IsRunning()) m_lumboxLogThread.Append(std::move(r));
    };
    liveHooks.visualRect = [this](const QRect& r) { return VisualRect(r); };
    if (!m_liveView->Initialize(NativeWindowHandle(this), m_styleFolder, GetFolderSet().GetDataFolder(),
                                std::move(liveHooks))) {
        KYL_ERR("LumboxMgr_Initialize FAIL!!!");
        return -1;
    }
    std::vector<KYLRECT> monitors;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        monitors.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    if (!kylma::ScreenInfomation::UpdateMonitors(monitors)) {
        KYL_ERR("ScreenInfomation::UpdateMonitors FAIL!!!");
        return -1;
    }
    SetOwnWnd(NativeWindowHandle(this));
    // Records are queued to the window thread and answered at once, so a caller that sends
    // never waits for this window's work.
    const bool open = m_endpoint.Open(
        OwnWnd(),
        [this](const kyl::COPYDATARECORD& record) -> int64_t {
            // A child's EXIT is noted before it waits in the queue: the child may be gone by
            // the time the window thread reads it, and must not be taken for dead meanwhile.
            if (record.dwData == lumbox::kTag) m_liveView->Manager().NoteChannelRecord(record);
            if (record.dwData == kylma::kCallerTag) {
                // Read here, so the caller's send hears whether its exit was refused; the close
                // right is a file read, never a wait for the window thread.
                const CALLERRECEIPT receipt = ReceiveCallerRecord(
                    record, [] { return kylrights::CheckPrivilegeEx(kylrights::kCloseRight, 0) != 0; });
                QMetaObject::invokeMethod(
                    this, [this, receipt] { OnCallerRecord(receipt); }, Qt::QueuedConnection);
                return receipt.result;
            }
            QMetaObject::invokeMethod(
                this, [this, record] { OnCopyData(record); }, Qt::QueuedConnection);
            return 1;
        },
        [](uint32_t tag) -> int64_t {
            // Live-view records differ in size by type: each is checked against its type.
            return tag == lumbox::kTag ? -1 : CKylMgrAssistant::RecordSizeForTag(tag);
        });
    if (!open) KYL_ERR("CopyData endpoint of window 0x%08X could not be opened", OwnWnd());
    m_phase = Phase::created;
    return 0;
}

bool CKylMgrAssistantDlg::OnInitDialog() {
    const kyl::COLORREF32 bkgnd = kyl::GetSkinColor("Dlg1_Bkgnd");
    m_titleBkgnd = kyl::GetSkinColor("Dlg1_TitleBkgnd");
    if (bkgnd != kyl::kNoColor) SetBackgroundColor(bkgnd);
    SetTitleColors(m_titleBkgnd, kyl::GetSkinColor("Dlg_Text"), false);
    SetTitleHeight(kylma::kTitleBandHeight);
    SetTitleMargin(16);
    update();
    PostDlgMessage(kMsgUpdateAppTitle);
    if (auto language = GetAppLanguage(); language && language->IsLoaded())
        SetTitleFont(kyl::FontFromDesc(language->GetFont()));
    SetBorder(true, kyl::GetSkinColor("Dlg1_Border"));
    m_viewZone1 = kyl::GetSkinColor("Dlg1_ViewZone1");
    m_viewZone2 = kyl::GetSkinColor("Dlg1_ViewZone2");
    m_viewZoneLine1 = kyl::GetSkinColor("Dlg1_ViewZoneLine1");
    m_viewZoneLine2 = kyl::GetSkinColor("Dlg1_ViewZoneLine2");
    if (!m_icon.isNull()) setWindowIcon(m_icon);
    if (IsAppRightToLeft()) setLayoutDirection(Qt::RightToLeft);

    if (!InitialControls() || !m_control->Start()) {
        ShowMessage(kyl::LanguageText("IDS_KYLMGRASSISTANTDLG_INIT_FAIL_MSG", "Initialization failed."),
                    kMsgBoxIconStop);
        return false;
    }
    // The first load runs on the control thread; the caller hears that the assistant is up
    // when it has finished, and a first load that fails ends the dialog then.
    LoadHostList();
    m_initialised = true;
    m_phase = Phase::running;
    RestoreWindowPosition();
    Layout();
    // A data or photo folder start-up could not write: the program runs on with what it can,
    // and the operator learns which folder and why, not only from missing pictures.
    for (const std::string& problem : GetFolderProblems())
        m_opFailNotice->AddNotice(QString::fromStdString(problem));
    return true;
}

bool CKylMgrAssistantDlg::InitialControls() {
    const std::string& s = m_styleFolder;
    if (!m_closeBtn->LoadImageFile(s + "btn_header_close.bmp") ||
        !m_maxBtn->LoadImageFiles(s + "btn_header_max.bmp", s + "btn_header_restore.bmp") ||
        !m_minBtn->LoadImageFile(s + "btn_header_small.bmp")) {
        KYL_ERR("Images File Missing!");
        return false;
    }
    const std::string open = s + "TreeBtnOpen.bmp";
    const std::string close = s + "TreeBtnClose.bmp";
    if (!FileExists(open) || !FileExists(close)) {
        KYL_ERR("Images File Missing!");
        return false;
    }
    // The toggle shows the close image first: the panel starts open.
    if (!m_treeBtn->LoadImageFiles(close, open)) {
        KYL_ERR("LoadImage Fail!");
        return false;
    }
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(m_closeBtn), static_cast<QAbstractButton*>(m_maxBtn),
          static_cast<QAbstractButton*>(m_minBtn), static_cast<QAbstractButton*>(m_treeBtn)})
        b->resize(b->sizeHint());

    QNGROUPTREESKIN skin;
    CHostList::HostList_LoadSkin(m_styleFolder, skin);
    if (auto language = GetAppLanguage(); language && language->IsLoaded())
        skin.font = kyl::FontFromDesc(language->GetFont());
    if (!m_hostList->HostList_Create(this, m_styleFolder, skin, this)) return false;
    m_hostList->setFocus();

    m_logList = new CLogList(this);
    m_logList->Create(this, m_styleNumber,
                      [this](CLogList* zone, int value) { return m_remoteLog.CreateListWindow(zone, value); });

    const std::string& data = GetFolderSet().GetDataFolder();
    if (!m_liveView->LaunchInstance(0, m_styleFolder, data) || !m_liveView->LaunchInstance(1, m_styleFolder, data))
        return false;
    m_playback = new CPlayback(this);
    if (!m_playback->CreateWnd(this, VisualRect(ToQRect(m_layout.playback)), this)) return false;
    m_playback->PostMessage(kPlaybackMsgOpen);
    AddPlaybackExportButton();
    return true;
}

void CKylMgrAssistantDlg::LoadHostList() {
    if (m_phase == Phase::closing || m_phase == Phase::closed) return;
    const uint64_t serial = m_control->PostLoad(m_hostFilePath, m_loadOptions);
    if (m_firstLoadSerial == 0) m_firstLoadSerial = serial;
}

void CKylMgrAssistantDlg::OnSessionResult(const CSessionControl::RESULT& result) {
    if (result.request == CSessionControl::Request::stopAll) {
        if (result.serial == m_stopSerial) FinishClose();
        return;
    }
    const bool first = result.serial == m_firstLoadSerial;
    if (!result.ok)
        KYL_ERR("HostList File Fail!.........%s", m_hostFilePath.c_str());
    else
        KYL_LOG("Host list loaded: %d host(s) in %lld ms", int(result.hosts),
                static_cast<long long>(result.elapsedMs));
    emit hostListLoaded(result.ok, int(result.hosts), first);
    if (!first || m_phase != Phase::running) return;
    if (!result.ok) {
        ShowMessage(kyl::LanguageText("IDS_KYLMGRASSISTANTDLG_INIT_FAIL_MSG", "Initialization failed."),
                    kMsgBoxIconStop);
        m_endResult = -1;
        // Nothing was started, so the ordered close has nothing to stop; it still tells the
        // caller and frees what was made.
        m_phase = Phase::closing;
        m_stopSerial = m_control->PostStopAll();
        return;
    }
    if (!m_readySent) {
        m_readySent = true;
        SendAppReady();
        emit assistantReady();
    }
}

void CKylMgrAssistantDlg::PostDlgMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    QMetaObject::invokeMethod(
        this, [this, msg, wParam, lParam] { OnDlgMessage(msg, wParam, lParam); }, Qt::QueuedConnection);
}

void CKylMgrAssistantDlg::OnDlgMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case kMsgUpdateHost:
            KYL_LOG("OnMsgUpdateHost(%d, %d)", int(wParam), int(lParam));
            m_liveView->SendUpdateHost(wParam ? -1 : int(lParam));
            break;
        case kMsgLoadHostList: LoadHostList(); break;
        case kMsgShowWindow: ShowFromCaller(wParam != 0); break;
        case kMsgUpdateAppTitle: OnMsgUpdateAppTitle(); break;
        default: break;
    }
}

void CKylMgrAssistantDlg::OnCallerRecord(const CALLERRECEIPT& receipt) {
    switch (receipt.action) {
        case CallerAction::close: {
            const bool granted = receipt.closeGranted;
            QMetaObject::invokeMethod(
                this, [this, granted] { CloseIfGranted(granted); }, Qt::QueuedConnection);
            break;
        }
        case CallerAction::show: PostDlgMessage(kMsgShowWindow, 1); break;
        case CallerAction::hide: PostDlgMessage(kMsgShowWindow, 0); break;
        case CallerAction::reloadHostList: PostDlgMessage(kMsgLoadHostList); break;
        case CallerAction::updateTitle: PostDlgMessage(kMsgUpdateAppTitle); break;
        case CallerAction::none: break;
    }
}

void CKylMgrAssistantDlg::OnCopyData(const kyl::COPYDATARECORD& record) {
    if (record.dwData == kylma::kCallerTag) {
        OnCallerRecord(
            ReceiveCallerRecord(record, [] { return kylrights::CheckPrivilegeEx(kylrights::kCloseRight, 0) != 0; }));
        return;
    }
    // The channel answered the child before this runs: whatever the manager sends back now
    // never reaches a child that is still waiting for us.
    if (record.dwData == lumbox::kTag) m_liveView->OnChildRecord(record);
}

void CKylMgrAssistantDlg::OnMsgUpdateAppTitle() {
    if (!FileExists(m_monitorFilePath)) {
        KYL_ERR("Error! %s not exist!", m_monitorFilePath.c_str());
        return;
    }
    char name[260] = {};
    kyl::GetPrivateProfileString("Monitor", "Name", "", name, sizeof(name), m_monitorFilePath.c_str());
    const QString title =
        QString("%1 - [%2]").arg(QString::fromStdString(GetAppTitle()), QString::fromUtf8(name));
    SetTitleText(title);
    setWindowTitle(title);
    update(TitleRect());
}

void CKylMgrAssistantDlg::ShowFromCaller(bool show) {
    if (!show) {
        hide();
        return;
    }
    // Shown and brought to the front once, without staying on top.
    if (m_maximized)
        showMaximized();
    else
        showNormal();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
    activateWindow();
}

void CKylMgrAssistantDlg::OnButton(int id) {
    switch (id) {
        case kIdClose: close(); break;
        case kIdMaxRestore:
            if (m_maximized)
                showNormal();
            else
                showMaximized();
            m_maxBtn->SwapImages();
            m_maximized = !m_maximized;
            break;
        case kIdMinimize:
            if (CallerWnd() != 0)
                hide();
            else
                showMinimized();
            break;
        case kIdTreeToggle:
            m_treeShown = !m_treeShown;
            Layout();
            m_treeBtn->SwapImages();
            break;
        default: break;
    }
}

void CKylMgrAssistantDlg::OnTitleDblClk(Qt::KeyboardModifiers, int, int) { OnButton(kIdMaxRestore); }

KYLRECT CKylMgrAssistantDlg::ClientRect() const { return {0, 0, width(), height()}; }

void CKylMgrAssistantDlg::Layout() {
    kylma::MAINDLGLAYOUTINPUT in;
    in.client = ClientRect();
    in.treeShown = m_treeShown;
    in.first = m_firstLayout;
    in.tree = m_layout.tree;
    in.zone = m_layout.zone;
    if (m_treeWidth > 0) {
        // The width the operator gave the tree panel, as far as this window has room for it.
        const int zone = m_firstLayout ? kylma::kViewZoneFirstWidth : m_layout.zone.Width();
        in.treeFirstWidth = kylma::ClampTreeWidth(m_treeWidth, in.client.Width(), zone);
        in.tree.right = in.tree.left + in.treeFirstWidth;
    }
    in.toggleSize = SizeOf(m_treeBtn);
    in.closeSize = SizeOf(m_closeBtn);
    in.maxSize = SizeOf(m_maxBtn);
    in.minSize = SizeOf(m_minBtn);
    m_layout = kylma::ComputeMainDlgLayout(in);
    m_firstLayout = false;

    m_hostList->setGeometry(VisualRect(ToQRect(m_layout.tree)));
    m_treeGrip->setGeometry(
        VisualRect(QRect(m_layout.tree.right, m_layout.tree.top, 8, m_layout.tree.Height())));
    m_treeGrip->setVisible(m_treeShown);
    m_treeBtn->setGeometry(VisualRect(ToQRect(m_layout.toggle)));
    m_treeBtn->raise();
    m_treeBtn->update();
    for (int i = 0; i < 2; ++i) {
        const KYLRECT& a = m_layout.live[i];
        m_liveView->MoveView(i, a.left, a.top, a.right, a.bottom);
    }
    if (m_playback) m_playback->setGeometry(VisualRect(ToQRect(m_layout.playback)));
    if (m_logList) m_logList->setGeometry(VisualRect(ToQRect(m_layout.logList)));
    m_opFailNotice->PlaceIn(VisualRect(ToQRect(m_layout.zone)));
    m_opFeedback->PlaceIn(OpFeedbackArea());
    m_opFeedback->raise();
    for (auto [button, rect] : {std::pair{static_cast<QWidget*>(m_closeBtn), m_layout.closeBtn},
                                std::pair{static_cast<QWidget*>(m_maxBtn), m_layout.maxBtn},
                                std::pair{static_cast<QWidget*>(m_minBtn), m_layout.minBtn}}) {
        button->setGeometry(VisualRect(ToQRect(rect)));
        button->update();
    }
    update();
}

void CKylMgrAssistantDlg::resizeEvent(QResizeEvent* event) {
    CTARNBaseDialog::resizeEvent(event);
    if (m_initialised) Layout();
}

void CKylMgrAssistantDlg::paintEvent(QPaintEvent* event) {
    CTARNBaseDialog::paintEvent(event);
    if (!m_initialised) return;
    if (!m_firstFrameDrawn) {
        // The start-up benchmark and the end-to-end tests wait for this line.
        m_firstFrameDrawn = true;
        KYL_LOG("First frame drawn");
    }
    QPainter p(this);
    const kylma::VIEWZONEBANDS bands = kylma::ViewZoneBands(m_layout.zone);
    const QRect zone1 = VisualRect(ToQRect(bands.zone1));
    const QRect zone2 = VisualRect(ToQRect(bands.zone2));
    p.fillRect(VisualRect(ToQRect(bands.line1)), kyl::ColorFromRef(m_viewZoneLine1));
    p.fillRect(zone1, kyl::ColorFromRef(m_viewZone1));
    p.fillRect(VisualRect(ToQRect(bands.line2)), kyl::ColorFromRef(m_viewZoneLine2));
    p.fillRect(zone2, kyl::ColorFromRef(m_viewZone2));
    p.fillRect(ToQRect(kylma::BottomStrip(ClientRect())), kyl::ColorFromRef(m_titleBkgnd));
    // The live views are told to redraw only when their zone was painted over. Qt paints
    // this window under any child that repaints (the log list, dozens of times a second in
    // a busy site), and every redraw waits for both children's answers.
    if (event->region().intersects(QRegion(zone1) + QRegion(zone2))) m_liveView->RedrawViews();
}

void CKylMgrAssistantDlg::showEvent(QShowEvent* event) {
    CTARNBaseDialog::showEvent(event);
    // The off-screen platform has no stacking order to raise in.
    if (!event->spontaneous() && QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
}

void CKylMgrAssistantDlg::RestoreWindowPosition() {
    const kylma::MONITORPOS pos = kylma::ReadMonitorPos(m_monitorFilePath);
    std::optional<KYLRECT> parentClient;
    if (QWidget* p = parentWidget()) parentClient = KYLRECT{0, 0, p->width(), p->height()};
    const kylma::WINDOWPLACE place = kylma::RestoreWindowPlace(pos, kylma::ScreenInfomation::Screens(),
                                                               parentClient ? &*parentClient : nullptr);
    setGeometry(place.x, place.y, place.width, place.height);
}

void CKylMgrAssistantDlg::SaveWindowPosition() {
    const QRect g = frameGeometry();
    kylma::SaveWindowPos(m_settingsPath, {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
}

void CKylMgrAssistantDlg::closeEvent(QCloseEvent* event) {
    if (m_phase == Phase::closed) {
        event->accept();
        return;
    }
    event->ignore();
    RequestClose();
}

void CKylMgrAssistantDlg::RequestClose() {
    CloseIfGranted(kylrights::CheckPrivilegeEx(kylrights::kCloseRight, 0) != 0);
}

void CKylMgrAssistantDlg::CloseIfGranted(bool granted) {
    if (m_phase != Phase::running) return;
    if (!granted) {
        uint32_t flags = kMsgBoxIconStop;
        if (IsAppRightToLeft()) flags |= kMsgBoxRtlReading | kMsgBoxRight;
        ShowMessage(kyl::LanguageText("IDS_NO_PRIVILEGE", "You have no privilege for this operation."),
                    flags);
        return;
    }
    StartClose();
}

void CKylMgrAssistantDlg::CloseOnStopSignal() {
    if (m_phase != Phase::running) return;
    StartClose();
}

void CKylMgrAssistantDlg::StartClose() {
    KYL_LOG("\n--------------------\n\nTime=%d(ms)\n--------------------\n\n", int(kyl::GetTickCount()));
    m_phase = Phase::closing;
    // Exports end while the servers are logged out of.
    CloseExportDialogs();
    // With servers that do not answer the stop takes its whole deadline: the operator sees
    // why the window is still there.
    m_opFailNotice->AddNotice(kyl::LanguageText("IDS_CLOSING", "Closing: logging out of every server…"));
    setCursor(Qt::WaitCursor);
    // Stopping may wait the log-out time-out for a server that does not answer; it runs on the
    // control thread and the close goes on when it reports back.
    m_stopSerial = m_control->PostStopAll();
    if (m_stopSerial == 0) FinishClose();
}

void CKylMgrAssistantDlg::FinishClose() {
    if (m_phase == Phase::closed) return;
    KYL_LOG("Host sessions stopped");
    SaveWindowPosition();
    m_liveView->CloseInstances();
    if (m_playback) m_playback->DestroyWnd();
    SendAppExit();
    // Every session has stopped; the panel joins its thread, then drops every host.
    m_hostList->Clear();
    m_remoteLog.WriteQuitApp(GetLanguageString("IDS_QUITAPP"), kylrights::GetCurrentUserGUID());
    m_phase = Phase::closed;
    done(m_endResult);
}

void CKylMgrAssistantDlg::CloseWithoutDisplay() {
    if (m_phase == Phase::constructed || m_phase == Phase::closed) return;
    KYL_LOG("\n--------------------\n\nTime=%d(ms)\n--------------------\n\n", int(kyl::GetTickCount()));
    m_phase = Phase::closing;
    CloseExportDialogs();
    // Joins the control thread (a stop it is running keeps its deadline), then stops every
    // session it left running, all at once.
    if (m_control) m_control->Shutdown();
    KYL_LOG("Host sessions stopped");
    // The geometry the window last had is kept by the toolkit; reading it asks no server.
    SaveWindowPosition();
    m_liveView->CloseInstances();
    SendAppExit();
    m_lumboxLogThread.Stop();
    m_remoteLog.WriteQuitApp(GetLanguageString("IDS_QUITAPP"), kylrights::GetCurrentUserGUID());
    m_remoteLog.CloseSystemLog();
    m_phase = Phase::closed;
}

void CKylMgrAssistantDlg::OnDestroy() {
    // No caller record may arrive while the window is taken apart.
    m_endpoint.Close();
    if (m_control) m_control->Shutdown();
    // Every child ends here, also after a start-up that failed half way.
    m_liveView->Uninitialize();
    if (m_playback) m_playback->DestroyWnd();
    CPlayback::Unload();
    // The adapter's thread is joined before its handle closes.
    m_remoteLog.UnloadLogList();
    // The live-view log thread writes system-log entries: it ends before the system log does
    // and before the module is unloaded.
    m_lumboxLogThread.Stop();
    m_remoteLog.CloseSystemLog();
    m_remoteLog.UnloadModule();
    if (m_customObjects) {
        DeleteCustomObject();
        m_customObjects = false;
    }
}

void CKylMgrAssistantDlg::ShowMessage(const QString& text, uint32_t flags) { ShowMsgDlg(text, flags); }

bool CKylMgrAssistantDlg::AskOperator(const QString& question) {
    // No has the focus: a door does not open on a stray Enter.
    CMsgDlg dlg(question, kyl::MB_YESNO | kyl::MB_ICONQUESTION | kyl::MB_DEFBUTTON2, QString(), QIcon(), this);
    return dlg.DoModal() == int(kyl::MsgDlgResult::yes);
}

QRect CKylMgrAssistantDlg::OpFeedbackArea() const {
    // Inside the tree panel's ring, above its lower edge.
    if (m_treeShown && m_layout.tree.Width() > 40)
        return VisualRect(ToQRect(m_layout.tree).adjusted(8, 8, -8, -10));
    const QRect list = ToQRect(m_layout.logList).adjusted(8, 8, -8, -24);
    return VisualRect(QRect(list.left(), list.top(), std::min(list.width(), 360), list.height()));
}

void CKylMgrAssistantDlg::OnLiveTitleResized(const QRect& screen) {
    if (!m_initialised) return;
    // The layout is kept in left-to-right places; a right-to-left window shows them mirrored.
    const QPoint tl = VisualRect(QRect(mapFromGlobal(screen.topLeft()), screen.size())).topLeft();
    if (tl.x() == m_layout.zone.left + 9) return;
    m_layout.zone.left = tl.x();
    Layout();
}

int32_t CKylMgrAssistantDlg::OnDeviceList(kyl::GUID hostGuid, std::string, std::string,
                                          KYLDEVICELIST devList) {
    m_hostList->HostList_PushDeviceList(std::move(devList), hostGuid);
    return 0;
}

int32_t CKylMgrAssistantDlg::OnConnState(kyl::GUID hostGuid, std::string, std::string, KYLCONNSTATUS status) {
    m_hostList->HostList_PushConnState(hostGuid, status);
    return 0;
}

void CKylMgrAssistantDlg::OnHostList_Command(const HOSTLISTCOMMAND& command) {
    if (std::holds_alternative<HOSTLISTREBUILT>(command)) {
        // Both live-view instances read the live-view host list again.
        PostDlgMessage(kMsgUpdateHost, 1);
    } else if (const auto* drop = std::get_if<HOSTLISTDROP>(&command)) {
        if (drop->kind == 13) m_liveView->OnTreeDrop(drop->camera, drop->x, drop->y, drop->device);
    } else if (const auto* view = std::get_if<HOSTLISTVIEW>(&command)) {
        // One camera: the live views take turns; two: one each, and the turn starts over.
        m_liveView->OnTreeView(*view);
    } else if (const auto* r = std::get_if<HOSTLISTRECT>(&command)) {
        if (!m_initialised) return;
        const QPoint tl = VisualRect(QRect(mapFromGlobal(QPoint(r->left, r->top)),
                                           QSize(r->right - r->left, r->bottom - r->top)))
                              .topLeft();
        const KYLRECT client{tl.x(), tl.y(), tl.x() + (r->right - r->left), tl.y() + (r->bottom - r->top)};
        if (client == m_layout.tree) return;
        m_layout.tree = client;
        Layout();
    } else if (const auto* guid = std::get_if<HOSTLISTDEVICEGUID>(&command)) {
        if (!kyl::IsNullGuid(guid->device)) SendDeviceGuid(guid->device);
    } else if (const auto* request = std::get_if<DEVOPREQUEST>(&command)) {
        PushDevOperation(*request);
    }
}
