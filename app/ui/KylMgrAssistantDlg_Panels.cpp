// The main window's wiring of its panels: device operations and their failures, the log
// list's requests and reports, live-view events and playback. Split from
// KylMgrAssistantDlg.cpp by area; the panels themselves live in their own folders.
#include "app/ui/KylMgrAssistantDlg.h"

#include "devicetree/DevOpFeedback.h"
#include "devicetree/LogDeviceCameras.h"
#include "language/Language.h"
#include "liveview/LumboxLogAction.h"
#include "platform/DebugLog.h"
#include "platform/SysInfo.h"
#include "playback/PlaybackRequest.h"
#include "remotelog/DataBaseLog.h"
#include "remotelog/LogMediaIndex.h"
#include "remotelog/RemoteLog.h"
#include "uikit/FeedbackStrip.h"

namespace {

// A language text off the window thread; fallback when the language has none.
std::string TextOr(const char* key, const char* fallback) {
    std::string text = GetLanguageString(key);
    return text.empty() || text == "??" ? std::string(fallback) : text;
}

}  // namespace

void CKylMgrAssistantDlg::OnLumboxLog(const CLumboxLogThread::Record& record) {
    const auto log = lumbox::ReadLog(record.data(), record.size());
    if (!log || kyl::IsNullGuid(log->host)) return;
    const std::optional<VIDEODEVICECOPY> device = m_hostList->Model().FindVideoDevice(log->host);
    if (!device) return;
    const lumbox::LOGACTION action = lumbox::LogActionOfCode(log->code);
    if (action.languageKey)
        SystemLog_WriteLiveView(GetLanguageString(action.languageKey), device->hostName, device->name,
                                action.fixedText ? "avlh896" : "", kylrights::GetCurrentUserGUID());
    if (action.cameraState < 0) return;
    m_hostList->HostList_SetCameraViewState(log->camera, log->host, action.cameraState);
    // The event's own text says why a stream was lost (video lost, link down...).
    const std::string reason = action.languageKey ? TextOr(action.languageKey, "") : std::string();
    if (auto alarm = m_streamAlarms.OnCameraState(*device, log->camera, action.cameraState, reason,
                                                  TextOr("IDS_ALARM_STREAM_LOST", "Stream lost")))
        RemoteLog_SendStatusAlarms({std::move(*alarm)});
}

void CKylMgrAssistantDlg::WireStatusAlarms() {
    // Runs on the tree's "HostList" thread, right after the status pass or connection state
    // that found the change: a raised door flag reaches the adapter's queue without waiting
    // for the window thread or a timer.
    m_hostList->Model().SetStatusAlarmSink([](std::vector<remotelog::STATUSALARM> alarms) {
        RemoteLog_SendStatusAlarms(std::move(alarms));
    });
}

void CKylMgrAssistantDlg::PushDevOperation(const DEVOPREQUEST& op) {
    const KYLDEVOPREQ request = DevOpClientRequest(op);
    bool queued = false;
    std::string name;
    std::string address;
    // Looks the session up by its GUID text ("Host(%s) not exist!" when it is gone); queueing
    // only takes the operation client's queue lock.
    const bool found = m_control->Sessions().WithHost(op.host, [&](CKylMgrHost& host) {
        queued = host.PushOperation(request);
        if (!queued) {
            const KYLHOSTCONNINFO info = host.CopyConnInfo();
            name = info.HostName;
            address = info.Address;
        }
    });
    // A request the session could not take (gone, or between a stop and a restart) did not
    // happen: the operator is told as for a refusal.
    if (!queued) {
        KYL_ERR("Operation %d on %s not queued (%s)", op.action, kyl::GuidToString(op.host).c_str(),
                found ? "client not running" : "no session");
        KYLDEVOPRESULT result;
        result.kind = KYLDEVOPRESULT::Kind::notQueued;
        ShowDevOpResult(name, address, op, result);
    }
}

void CKylMgrAssistantDlg::ShowDevOpResult(const std::string& hostName, const std::string& address,
                                          const DEVOPREQUEST& request, const KYLDEVOPRESULT& result) {
    CHostTreeModel& model = m_hostList->Model();
    const DEVOPFEEDBACK feedback = DescribeDevOpResult(
        hostName, address, request, result,
        [&model, host = request.host](int kind, int dev, int sub) {
            return model.DeviceText(host, kind, dev, sub);
        },
        &DeviceOpLanguageText, kylrights::GetCurrentUserGUID());
    if (feedback.ok) {
        KYL_LOG("Operation done: %s", feedback.notice.c_str());
        m_opFeedback->AddConfirmation(QString::fromStdString(feedback.notice));
        return;
    }
    KYL_ERR("Operation failed: %s", feedback.notice.c_str());
    m_opFeedback->AddFailure(QString::fromStdString(feedback.notice));
    if (feedback.record) WriteOperatorAction(*feedback.record);
}

void CKylMgrAssistantDlg::WriteOperatorAction(const DEVOPRECORD& r) {
    if (r.fourPart)
        SystemLog_WriteActionEx(r.action, r.hostName, r.hostAddress, r.device1, r.device2,
                                            r.user);
    else
        SystemLog_WriteAction(r.action, r.hostName, r.hostAddress, r.device1, r.user);
}

int32_t CKylMgrAssistantDlg::OnLogs(kyl::GUID hostGuid, std::string hostName, std::string address, KYLLOGLIST logs) {
    m_remoteLog.OnLogs(hostGuid, hostName, address, logs);
    return 0;
}

int32_t CKylMgrAssistantDlg::OnCarPlate(kyl::GUID hostGuid, std::string hostName, std::string address,
                                        SNAPSHOTINFO* slot, const uint8_t* jpeg, uint32_t length) {
    m_remoteLog.OnCarPlate(hostGuid, hostName, address, slot, jpeg, length);
    return 0;
}

int32_t CKylMgrAssistantDlg::OnUsrPhoto(kyl::GUID hostGuid, std::string hostName, std::string address,
                                        SNAPSHOTINFO* slot) {
    m_remoteLog.OnUsrPhoto(hostGuid, hostName, address, slot);
    return 0;
}

CRemoteLogPanel::OWNER CKylMgrAssistantDlg::LogListRequests() {
    // These run on the adapter's thread: a session look-up takes only the session map's lock.
    CRemoteLogPanel::OWNER owner;
    owner.clickPlayback = [this](kyl::GUID host, std::string ref) {
        m_control->Sessions().WithHost(host, [&](CKylMgrHost& h) { h.GetLogPlayback(ref); });
    };
    owner.clickExport = [this](kyl::GUID host, std::string ref) { ExportLogFromList(host, ref); };
    owner.clickSnapshot = [this](kyl::GUID host, std::string ref) {
        bool queued = false;
        m_control->Sessions().WithHost(host, [&](CKylMgrHost& h) { queued = h.GetLogSnapshot(ref); });
        // A host without a running session fetches nothing; the operator still hears so.
        if (!queued) {
            const CSnapshotViewer::VIEW view = CSnapshotViewer::NotFetched(ref, host);
            QMetaObject::invokeMethod(
                this, [this, view] { m_remoteLog.ShowSnapshot(this, view); }, Qt::QueuedConnection);
        }
    };
    owner.selectDevice = [this](remotelog::SELECTDEVICE device) {
        // The operator went to an alarm in the list: its host, door, lane, IO point or camera
        // is selected in the tree, on the window thread, from the values alone.
        QMetaObject::invokeMethod(
            this,
            [this, device] {
                if (!m_hostList->SelectDevice(device.host, device.statusKind, device.category, device.deviceId,
                                              device.pointId, device.deviceGuid))
                    KYL_LOG("No tree node for the alarm's device (%s, kind %d, category %d, %d/%d)",
                            kyl::GuidToString(device.host).c_str(), device.statusKind, device.category,
                            device.deviceId, device.pointId);
            },
            Qt::QueuedConnection);
    };
    owner.logCameras = [this](kyl::GUID host, int index, KYLLOGLIST logs) {
        const remotelog::LOGDEVICE named = remotelog::LogDevice(logs);
        if (named.kind == remotelog::LogDeviceKind::none) return;
        // The tree's cameras of that device open in the live views, on the window thread.
        QMetaObject::invokeMethod(
            this,
            [this, host, index, named] {
                std::vector<CAMERAREF> refs;
                const bool found = GetLogDeviceCameras(m_hostList->Model(), host, named, refs);
                KYL_LOG("Cameras of list %d, device %d/%d on %s: %d", index, named.deviceId, named.pointId,
                        kyl::GuidToString(host).c_str(), found ? int(refs.size()) : -1);
                std::vector<std::pair<kyl::GUID, int>> cameras;
                for (const CAMERAREF& r : refs) cameras.emplace_back(r.deviceGuid, r.number);
                if (!cameras.empty()) m_liveView->DropCameras(cameras);
            },
            Qt::QueuedConnection);
    };
    return owner;
}

int32_t CKylMgrAssistantDlg::OnSnapshot(kyl::GUID hostGuid, std::string, std::string, KYLSNAPSHOTIMAGE image) {
    // Decoded on the session's thread; the window thread only shows the picture.
    const CSnapshotViewer::VIEW view = CSnapshotViewer::Decode(image, hostGuid);
    QMetaObject::invokeMethod(
        this, [this, view] { m_remoteLog.ShowSnapshot(this, view); }, Qt::QueuedConnection);
    return 0;
}

int32_t CKylMgrAssistantDlg::OnPlaybackInfo(kyl::GUID hostGuid, std::string, std::string, KYLPLAYBACKINFO info) {
    if (!m_playbackGate.TryPass()) return 0;
    // Playback state belongs to the window thread: the information goes there as a copy.
    QMetaObject::invokeMethod(
        this, [this, hostGuid, info] { OnLogPlayback(hostGuid, info); }, Qt::QueuedConnection);
    return 0;
}

bool CKylMgrAssistantDlg::OnLogPlayback(const kyl::GUID& hostGuid, const KYLPLAYBACKINFO& info) {
    // Address, ports and log-in come from the recorder's own record: the host record is the
    // management server, not a recorder.
    PLAYBACK_REQUEST request;
    const auto recorder = m_hostList ? m_hostList->Model().GetVideoDevice(info.dvrId, hostGuid) : std::nullopt;
    const bool built = m_playback && recorder && BuildPlaybackRequest(*recorder, info, request);
    // The log's own words over its video: its server, time and kind, as the list was given them.
    LOGMEDIA log;
    if (built && CLogMediaIndex::Global().FindPlayback(hostGuid, info, log)) {
        request.caption.server = log.server;
        if (!log.time.empty()) request.caption.time = log.time;
        request.caption.kind = CSnapshotViewer::KindOf(log).toStdString();
    }
    if (!built || !m_playback->PlayNow(request)) {
        KYL_ERR("OnLogPlayback Fail!");
        return false;
    }
    return true;
}

bool CKylMgrAssistantDlg::GetPlaybackCameraTexts(const kyl::GUID& host, int cameraIndex, std::string& text1,
                                                 std::string& text2, std::string& text3) {
    if (!m_hostList) return false;
    for (const VIDEODEVICECOPY& d : m_hostList->Model().VideoDevices()) {
        if (d.guid != host) continue;
        if (cameraIndex < 1 || cameraIndex >= static_cast<int>(d.cameras.size())) return false;
        text1 = d.name;
        text2 = d.address;
        text3 = d.cameras[size_t(cameraIndex)].name;
        return true;
    }
    return false;
}

int32_t CKylMgrAssistantDlg::OnDevOpResult(kyl::GUID hostGuid, std::string hostName, std::string address,
                                           KYLDEVOPREQ request, KYLDEVOPRESULT result) {
    const DEVOPREQUEST op = DevOpTreeRequest(request, hostGuid);
    // A worker never touches a window: the notice is shown by the window thread, from values.
    QMetaObject::invokeMethod(
        this,
        [this, hostName = std::move(hostName), address = std::move(address), op, result = std::move(result)] {
            ShowDevOpResult(hostName, address, op, result);
        },
        Qt::QueuedConnection);
    return 0;
}
