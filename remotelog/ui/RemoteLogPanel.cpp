/*
 * Takes the log list's module from loading to unloading and carries traffic between the host
 * sessions, the adapter and the main window. LoadModule comes first, because it loads the library
 * and hands over the options; the system log and the adapter are opened on top of it, SetOwner
 * installs the handlers and CreateListWindow puts the list into its zone. Logs, photos and plates
 * flow in through OnLogs, OnUsrPhoto and OnCarPlate, while the list's requests come back through
 * the OnRemoteLog_ methods to the handlers in m_owner. Teardown goes from the adapter back to the
 * module.
 */
#include "remotelog/ui/RemoteLogPanel.h"

#include <QApplication>
#include <QWidget>

#include "images/SnapshotInfo.h"
#include "language/Language.h"
#include "platform/DebugLog.h"
#include "remotelog/DataBaseLog.h"
#include "remotelog/RemoteLog.h"
#include "remotelog/RemoteLogModule.h"
#include "uikit/LogList.h"

namespace {

// The log list's own texts, which the module takes as options named by these keys.
constexpr const char* kLogListTextKeys[] = {
    "IDS_LOGLIST_TIME",       "IDS_LOGLIST_SERVER",         "IDS_LOGLIST_CATEGORY",  "IDS_LOGLIST_PLACE",
    "IDS_LOGLIST_SUBJECT",    "IDS_LOGLIST_MESSAGE",        "IDS_LOGLIST_SEARCH",    "IDS_LOGLIST_ALL_SERVERS",
    "IDS_LOGLIST_ALL_CATEGORIES", "IDS_LOGLIST_ANY_TIME",   "IDS_LOGLIST_LAST_HOUR", "IDS_LOGLIST_LAST_DAY",
    "IDS_LOGLIST_TODAY",      "IDS_LOGLIST_YESTERDAY",      "IDS_LOGLIST_LAST_WEEK", "IDS_LOGLIST_LAST_MONTH",
    "IDS_LOGLIST_ALARMS",     "IDS_LOGLIST_NO_ALARMS",      "IDS_LOGLIST_ACK",       "IDS_LOGLIST_ACK_NOTE",
    "IDS_LOGLIST_ACK_SERVER", "IDS_LOGLIST_CAMERAS",        "IDS_LOGLIST_NOTE",      "IDS_LOGLIST_UNSUPPORTED",
    "IDS_LOGLIST_CAT_ACCESS", "IDS_LOGLIST_CAT_ALARM",      "IDS_LOGLIST_CAT_EVENT", "IDS_LOGLIST_CAT_LPR",
    "IDS_LOGLIST_CAT_IOBOX",  "IDS_LOGLIST_ACKNOWLEDGED",   "IDS_LOGLIST_SNAPSHOT",  "IDS_LOGLIST_PLAYBACK",
    // The alarm band, status rows and problems view.
    "IDS_LOGLIST_CAT_STATUS", "IDS_LOGLIST_NO_ACTIVE_ALARMS", "IDS_LOGLIST_RETURNED_ALARMS",
    "IDS_LOGLIST_STATE_ACTIVE", "IDS_LOGLIST_STATE_RETURNED", "IDS_LOGLIST_STATE_ACK_ACTIVE",
    "IDS_LOGLIST_STATE_UNACK_ALARM", "IDS_LOGLIST_STATE_ACK_ALARM", "IDS_LOGLIST_AGE_SECONDS",
    "IDS_LOGLIST_AGE_MINUTES", "IDS_LOGLIST_AGE_HOURS", "IDS_LOGLIST_AGE_DAYS", "IDS_LOGLIST_ALARMS_NAME",
    "IDS_LOGLIST_PROBLEMS", "IDS_LOGLIST_PROBLEMS_NAME", "IDS_LOGLIST_PROBLEMS_HINT", "IDS_LOGLIST_PROBLEMS_KEYS",
    "IDS_LOGLIST_NEWEST_FIRST", "IDS_LOGLIST_OLDEST_FIRST", "IDS_LOGLIST_KIND", "IDS_LOGLIST_AGE",
    "IDS_LOGLIST_STATE",
    // The bar of new rows that came while the list held still.
    "IDS_LOGLIST_NEW_ROWS", "IDS_LOGLIST_NEW_ROWS_HINT",
    // The zone of a log's time that gives no UTC time.
    "IDS_LOGLIST_SERVER_TIME",
    // The row menu's export of a log's recording.
    "IDS_LOGLIST_EXPORT",
    // The alarm management widgets: shelve dialog, shelved list, instructions and journal, report.
    "IDS_LOGLIST_SHELVE_TITLE",
    "IDS_LOGLIST_SHELVE_DOOR_TITLE",
    "IDS_LOGLIST_SHELVE_WHOLE_DOOR",
    "IDS_LOGLIST_SHELVE_PERIOD",
    "IDS_LOGLIST_SHELVE_15MIN",
    "IDS_LOGLIST_SHELVE_1H",
    "IDS_LOGLIST_SHELVE_8H",
    "IDS_LOGLIST_SHELVE_SHIFT",
    "IDS_LOGLIST_SHELVE_REASON",
    "IDS_LOGLIST_SHELVE_REASON_HINT",
    "IDS_LOGLIST_SHELVE_OK",
    "IDS_LOGLIST_CANCEL",
    "IDS_LOGLIST_CLOSE",
    "IDS_LOGLIST_SHELVE_REFUSED",
    "IDS_LOGLIST_SHELVED_NAME",
    "IDS_LOGLIST_SHELVED_KEYS",
    "IDS_LOGLIST_UNSHELVE",
    "IDS_LOGLIST_UNSHELVE_DOOR",
    "IDS_LOGLIST_SHELVED_NONE",
    "IDS_LOGLIST_PRIORITY",
    "IDS_LOGLIST_PRIORITY_CRITICAL",
    "IDS_LOGLIST_PRIORITY_HIGH",
    "IDS_LOGLIST_PRIORITY_MEDIUM",
    "IDS_LOGLIST_PRIORITY_LOW",
    "IDS_LOGLIST_SHELVED_BY",
    "IDS_LOGLIST_SHELVED_WHY",
    "IDS_LOGLIST_SHELVED_UNTIL",
    "IDS_LOGLIST_SHELVED_UNTIL_LEFT",
    "IDS_LOGLIST_SHELVED_UNTIL_ENDING",
    "IDS_LOGLIST_DURATION_HOURS",
    "IDS_LOGLIST_DURATION_DAYS",
    "IDS_LOGLIST_DETAIL_NAME",
    "IDS_LOGLIST_INSTRUCTIONS",
    "IDS_LOGLIST_NO_INSTRUCTIONS",
    "IDS_LOGLIST_JOURNAL",
    "IDS_LOGLIST_NO_NOTES",
    "IDS_LOGLIST_DETAIL_NONE",
    "IDS_LOGLIST_NOTE_HINT",
    "IDS_LOGLIST_ADD_NOTE",
    "IDS_LOGLIST_REPORT_TITLE",
    "IDS_LOGLIST_REPORT_LOADING",
    "IDS_LOGLIST_REPORT_ERROR",
    "IDS_LOGLIST_REPORT_SHIFT",
    "IDS_LOGLIST_REPORT_COPY",
    "IDS_LOGLIST_REPORT_REFRESH",
    "IDS_LOGLIST_REPORT_PERIOD",
    "IDS_LOGLIST_REPORT_PER10MIN",
    "IDS_LOGLIST_REPORT_FLOOD",
    "IDS_LOGLIST_REPORT_ACK",
    "IDS_LOGLIST_REPORT_PER_DAY",
    "IDS_LOGLIST_REPORT_NOISIEST",
    "IDS_LOGLIST_REPORT_STANDING",
    "IDS_LOGLIST_REPORT_SHELVING",
    "IDS_LOGLIST_REPORT_NONE",
    "IDS_LOGLIST_REPORT_SOURCE",
    "IDS_LOGLIST_REPORT_SINCE",
    "IDS_LOGLIST_REPORT_OPERATOR",
    "IDS_LOGLIST_REPORT_SHELVINGS",
    "IDS_LOGLIST_REPORT_SHELVED_TIME",
    "IDS_LOGLIST_REPORT_PERIOD_RANGE",
    "IDS_LOGLIST_REPORT_PER10MIN_TEXT",
    "IDS_LOGLIST_REPORT_PER10MIN_NONE",
    "IDS_LOGLIST_REPORT_FLOOD_TEXT",
    "IDS_LOGLIST_REPORT_NO_FLOOD",
    "IDS_LOGLIST_REPORT_ACK_TEXT",
    "IDS_LOGLIST_REPORT_NO_ACK",
    // The alarm desk in the list: the band's counts by priority and figures, the row menu.
    "IDS_LOGLIST_COUNT_CRITICAL",
    "IDS_LOGLIST_COUNT_HIGH",
    "IDS_LOGLIST_COUNT_MEDIUM",
    "IDS_LOGLIST_COUNT_LOW",
    "IDS_LOGLIST_FLOOD",
    "IDS_LOGLIST_ESCALATED",
    "IDS_LOGLIST_SHELVED_COUNT",
    "IDS_LOGLIST_STATE_SHELVED",
    "IDS_LOGLIST_CHATTERING",
    "IDS_LOGLIST_REPORT",
    "IDS_LOGLIST_SHELVE",
    "IDS_LOGLIST_SHELVE_DOOR",
    "IDS_LOGLIST_SHELVE_CRITICAL",
    "IDS_LOGLIST_STANDING_ONLY",
    "IDS_LOGLIST_SHELVED_LIST",
};

}  // namespace

// Runs the whole teardown, adapter first and module last, since the adapter works with a handle
// the module gave it. m_loaded makes the last step do nothing when the module is already unloaded.
// The zone's handle is a member, so it is released only after this body.
CRemoteLogPanel::~CRemoteLogPanel() {
    UnloadLogList();
    CloseSystemLog();
    UnloadModule();
}

// Fails only when the library or a required export is missing; the options, texts and log server
// settings that follow do not change the result. The instance name is read here, so a later
// SetInstance does not reach the module.
bool CRemoteLogPanel::LoadModule(const std::string& programFolder, const std::string& dataFolder,
                                 const std::string& styleFolder, const std::string& settingsPath,
                                 const kyl::GUID& user) {
    std::string error;
    if (!RemoteLogDll_Load(programFolder, &error)) {
        // The loader's message is an argument, not the format, so a percent sign in a path stays
        // plain text.
        KYL_ERR("%s", error.c_str());
        return false;
    }
    m_loaded = true;
    const REMOTELOGDLL_API& api = RemoteLogDll_Api();
    // SetOption is the one export that may be null; without it the whole block of options is
    // skipped and loading still succeeds.
    if (api.SetOption) {
        api.SetOption("DataFolder", dataFolder.c_str());
        api.SetOption("StyleFolder", styleFolder.c_str());
        // The string made here dies at the end of the statement, so the pointer is good only
        // during the call.
        api.SetOption("UserGuid", kyl::GuidToString(user).c_str());
        // An empty instance is not sent at all, rather than sent as an empty name.
        if (!m_instance.empty()) api.SetOption("Instance", m_instance.c_str());
        // The list shows times in the locale of the operator's language.
        if (const auto language = GetAppLanguage())
            api.SetOption("LanguageCode", language->GetLanguageCode().c_str());
        // Only the engine and the database go to the module as options; the adapter gets settings
        // of its own from the same path below.
        const LOGSERVERSETTINGS logServer = ReadLogServerOptions(settingsPath);
        api.SetOption("LogServerEngine", logServer.engine.c_str());
        api.SetOption("LogServerDatabase", logServer.database.c_str());
        // The list's status line about the log server, in the operator's language.
        for (auto [option, key] : {std::pair{"LogServerUnreachableText", "IDS_LOGSERVER_UNREACHABLE"},
                                   std::pair{"LogServerRefusedText", "IDS_LOGSERVER_REFUSED"},
                                   std::pair{"LogServerBatchRefusedText", "IDS_LOGSERVER_BATCH_REFUSED"}}) {
            const std::string text = GetLanguageString(key);
            if (!text.empty() && text != "??") api.SetOption(option, text.c_str());
        }
        // The list window's own texts go under their language keys.
        for (const char* key : kLogListTextKeys) {
            // Key and option name are the same string here: the text found for IDS_LOGLIST_TIME is
            // set as the option IDS_LOGLIST_TIME. A new text needs its key in kLogListTextKeys, or
            // this loop does not pass it on.
            const std::string text = GetLanguageString(key);
            if (!text.empty() && text != "??") api.SetOption(key, text.c_str());
        }
    }
    // Stands outside the SetOption block, so the adapter learns the log server even when the
    // module takes no options.
    RemoteLog_SetLogServer(ReadLogServerSettings(settingsPath));
    return true;
}

bool CRemoteLogPanel::InitializeSystemLog() { return SystemLog_Initialize(); }

bool CRemoteLogPanel::LoadLogList() { return RemoteLog_Create(); }

void CRemoteLogPanel::SetOwner(OWNER owner) {
    m_owner = std::move(owner);
    // Registered only after m_owner is filled, because a request may arrive on the adapter's
    // thread as soon as the callback is known.
    RemoteLog_SetCallback(this);
}

// Panel and module exchange windows as integer keys, not pointers: the zone's key goes in and the
// list's key comes back. A further call replaces the zone's handle, and a rejected list leaves it
// in place.
QWidget* CRemoteLogPanel::CreateListWindow(CLogList* zone, int value) {
    // The zone's handle: a key of the process's handle table, for as long as the list lives.
    m_zoneHandle = std::make_unique<kyl::CScopedHandle>(kyl::HandleKind::window, static_cast<QWidget*>(zone));
    const uint32_t list = RemoteLog_CreateUI(m_zoneHandle->Key(), value);
    // An unknown key gives null here. The check below first compares the pointer with the living
    // widgets and only then calls parentWidget on it, so that order must stay.
    auto* window = kyl::CHandleTable::Global().LookupAs<QWidget>(kyl::HandleKind::window, list);
    // Only a window of this process inside the zone is taken as the list.
    if (!window || !QApplication::allWidgets().contains(window) || window->parentWidget() != zone) return nullptr;
    return window;
}

// The order matters: the callback is removed, then Destroy ends the adapter's thread, and only
// then are the handlers cleared. Clearing m_owner earlier could destroy a std::function while that
// thread is calling it.
void CRemoteLogPanel::UnloadLogList() {
    RemoteLog_SetCallback(nullptr);
    RemoteLog_Destroy();
    m_owner = OWNER{};
}

void CRemoteLogPanel::CloseSystemLog() { SystemLog_Close(); }

void CRemoteLogPanel::UnloadModule() {
    if (!m_loaded) return;
    RemoteLogDll_Unload();
    m_loaded = false;
}

void CRemoteLogPanel::OnLogs(const kyl::GUID& host, const std::string& name, const std::string& address,
                             const KYLLOGLIST& logs) {
    RemoteLog_UpdateLogs(host, name, address, logs);
}

// A null slot is dropped, as there is no log to attach the photo to. The photo travels as a file
// path, whereas OnCarPlate passes the picture's bytes.
void CRemoteLogPanel::OnUsrPhoto(const kyl::GUID& host, const std::string& name, const std::string& address,
                                 const SNAPSHOTINFO* slot) {
    if (!slot) return;
    RemoteLog_UpdateUsrPhoto(host, name, address, slot->imageName, slot->logId, slot->filePath);
}

// The adapter takes the log id and time before the image name here, but the image name first for a
// photo; keep the two orders apart. Only slot is checked, so jpeg and length go on as they came.
void CRemoteLogPanel::OnCarPlate(const kyl::GUID& host, const std::string& name, const std::string& address,
                                 const SNAPSHOTINFO* slot, const uint8_t* jpeg, uint32_t length) {
    if (!slot) return;
    RemoteLog_UpdateLPRCarPlate(host, name, address, slot->logId, slot->logTime, slot->imageName, jpeg, length);
}

void CRemoteLogPanel::WriteQuitApp(const std::string& text, const kyl::GUID& user) {
    KYL_LOG("System log: %s (user %s)", text.c_str(), kyl::GuidToString(user).c_str());
    SystemLog_WriteText(text, user);
}

// Calling an empty std::function throws, so each of these callbacks tests its handler first; a
// request without a handler is dropped. The handler runs on the calling thread, and one that
// touches widgets has to switch to the window thread itself.
void CRemoteLogPanel::OnRemoteLog_ClickPlayback(kyl::GUID hostGuid, std::string logRef) {
    if (m_owner.clickPlayback) m_owner.clickPlayback(hostGuid, std::move(logRef));
}

void CRemoteLogPanel::OnRemoteLog_ClickSnapshot(kyl::GUID hostGuid, std::string logRef) {
    if (m_owner.clickSnapshot) m_owner.clickSnapshot(hostGuid, std::move(logRef));
}

void CRemoteLogPanel::OnRemoteLog_ClickExport(kyl::GUID hostGuid, std::string logRef) {
    if (m_owner.clickExport) m_owner.clickExport(hostGuid, std::move(logRef));
}

// The viewer is kept by a QPointer, which turns null when its parent deletes it, so the next call
// makes a new one. Closing the dialog only hides it. The parent counts only for the call that
// creates the viewer.
void CRemoteLogPanel::ShowSnapshot(QWidget* parent, const CSnapshotViewer::VIEW& view) {
    if (!m_viewer) m_viewer = new CSnapshotViewer(parent);
    m_viewer->Show(view);
}

// The log list was received by value and is moved on, so it is not copied again on its way to the
// owner.
void CRemoteLogPanel::OnRemoteLog_LogCameras(kyl::GUID hostGuid, int index, KYLLOGLIST logs) {
    if (m_owner.logCameras) m_owner.logCameras(hostGuid, index, std::move(logs));
}

void CRemoteLogPanel::OnRemoteLog_SelectDevice(remotelog::SELECTDEVICE device) {
    if (m_owner.selectDevice) m_owner.selectDevice(device);
}
