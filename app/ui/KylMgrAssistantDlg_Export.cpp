// The main window's evidence export: a log's recording from the list's row menu or the one the
// playback pane plays, to a file with its manifest, recorded as an operator action. Split from
// KylMgrAssistantDlg.cpp by area; the export itself is playback/Export*.
#include "app/ui/KylMgrAssistantDlg.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "app/FolderSet.h"
#include "app/ui/OperatorRights.h"
#include "language/Language.h"
#include "platform/DebugLog.h"
#include "playback/PlaybackRequest.h"
#include "playback/ui/Playback.h"

namespace {

std::string TextOr(const char* key, const char* fallback) {
    std::string text = GetLanguageString(key);
    return text.empty() || text == "??" ? std::string(fallback) : text;
}

void NameFromRecorder(const VIDEODEVICECOPY& recorder, int camera, EXPORTSUBJECT& subject) {
    subject.serverName = recorder.hostName;
    subject.serverAddress = recorder.hostAddress;
    subject.recorderName = recorder.name;
    if (camera >= 0 && camera < static_cast<int>(recorder.cameras.size()))
        subject.cameraName = recorder.cameras[size_t(camera)].name;
}

}  // namespace

void CKylMgrAssistantDlg::AddPlaybackExportButton() {
    if (!m_playback || !m_playback->ButtonRow()) return;
    // A tool button is as wide as its text (a push button is at least 80 pixels): the position
    // bar keeps the rest of a narrow pane's row.
    auto* button = new QToolButton;
    button->setText(QString::fromStdString(TextOr("IDS_EXPORT_BUTTON", "Export...")));
    button->setObjectName("PlaybackExport");
    button->setFocusPolicy(Qt::NoFocus);
    m_playback->ButtonRow()->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this] { ExportPlayingRecording(); });
}

void CKylMgrAssistantDlg::ExportLogFromList(const kyl::GUID& host, const std::string& logRef) {
    // The reference is the log's own playback text: read here, on the adapter's thread; the
    // recorder is looked up on the window thread, which owns the tree.
    KYLPLAYBACKINFO info;
    if (!ParsePlaybackInfo(logRef, info)) {
        KYL_ERR("Export: the log's playback reference does not parse (%s)", logRef.c_str());
        // The operator asked for something: a reference that names no recording is said so.
        QMetaObject::invokeMethod(
            this,
            [this] {
                ShowMessage(QString::fromStdString(
                                TextOr("IDS_EXPORT_NO_RECORDING", "This log has no recording to export.")),
                            0);
            },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, host, info, logRef] { ExportLogRecording(host, info, logRef); }, Qt::QueuedConnection);
}

bool CKylMgrAssistantDlg::ExportLogRecording(const kyl::GUID& hostGuid, const KYLPLAYBACKINFO& info,
                                             const std::string& logRef) {
    EXPORTSUBJECT subject;
    const auto recorder =
        m_hostList ? m_hostList->Model().GetVideoDevice(info.dvrId, hostGuid) : std::nullopt;
    if (!recorder || !BuildPlaybackRequest(*recorder, info, subject.request)) {
        KYL_ERR("Export: no recorder %d with camera %d on %s", info.dvrId, info.camId,
                kyl::GuidToString(hostGuid).c_str());
        ShowMessage(
            QString::fromStdString(TextOr("IDS_EXPORT_NO_RECORDING", "This log has no recording to export.")),
            0);
        return false;
    }
    NameFromRecorder(*recorder, subject.request.camera, subject);
    subject.logText = logRef;
    return OpenExportDialog(std::move(subject));
}

bool CKylMgrAssistantDlg::ExportPlayingRecording() {
    EXPORTSUBJECT subject;
    if (m_playback && m_playback->Core()) subject.request = m_playback->Core()->Request();
    if (subject.request.camera < 0 || subject.request.address.empty()) {
        ShowMessage(
            QString::fromStdString(TextOr("IDS_EXPORT_NO_RECORDING", "This log has no recording to export.")),
            0);
        return false;
    }
    const PLAYBACK_REQUEST& r = subject.request;
    if (m_hostList)
        for (const VIDEODEVICECOPY& d : m_hostList->Model().VideoDevices())
            if (d.hostGuid == r.hostGuid && d.address == r.address && d.ports[2] == r.port) {
                NameFromRecorder(d, r.camera, subject);
                break;
            }
    if (subject.serverName.empty()) subject.serverName = r.caption.server;
    if (subject.cameraName.empty()) subject.cameraName = r.caption.camera;
    subject.logText = r.caption.kind;
    return OpenExportDialog(std::move(subject));
}

bool CKylMgrAssistantDlg::OpenExportDialog(EXPORTSUBJECT subject) {
    if (m_exportFolder.empty()) m_exportFolder = DefaultExportFolder(GetFolderSet().GetDataFolder());
    const std::string user = kyl::GuidToString(kylrights::GetCurrentUserGUID());
    auto finished = [this](const EXPORTSUBJECT& s, const kylvideo::MP4EXPORTJOB& job,
                           const kylvideo::MP4EXPORTRESULT& result) {
        using Status = kylvideo::MP4EXPORTRESULT::Status;
        const size_t slash = job.path.rfind('/');
        // The next export offers the folder this one went to.
        if (slash != std::string::npos) m_exportFolder = job.path.substr(0, slash + 1);
        if (result.status == Status::cancelled) return;
        DEVOPRECORD record;
        record.fourPart = true;
        record.hostName = s.serverName;
        record.hostAddress = s.serverAddress;
        record.device1 = s.recorderName + " " + s.cameraName;
        record.user = kylrights::GetCurrentUserGUID();
        if (result.status == Status::done) {
            record.action = TextOr("IDS_EXPORT_ACTION", "Export recording");
            record.device2 = slash == std::string::npos ? job.path : job.path.substr(slash + 1);
        } else {
            record.action = TextOr("IDS_EXPORT_FAILED_ACTION", "Export recording failed");
            record.device2 = result.error;
        }
        WriteOperatorAction(record);
    };
    auto* dialog = new CExportDialog(std::move(subject), m_exportFolder, user, std::move(finished), this);
    m_lastExport = dialog;
    dialog->show();
    dialog->raise();
    return true;
}

void CKylMgrAssistantDlg::CloseExportDialogs() {
    // A file being finalised does not stop at a cancel: the window closes without waiting for
    // it, and the process's end removes what it leaves.
    for (CExportDialog* dialog : findChildren<CExportDialog*>(QString(), Qt::FindDirectChildrenOnly))
        dialog->CloseForExit();
}
