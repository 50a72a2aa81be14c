/*
 * Turns system log entries into debug lines and answers rights questions through the privilege
 * module. The log methods hold no state: the caller passes the texts and the operator's GUID,
 * which ends each line. With no operator GetCurrentUserGUID gives the all-zero GUID, which is
 * logged like any other.
 */
#include "app/dialog/PanelStandIns.h"

#include <QPainter>

#include "language/Language.h"
#include "modules/privilege/PrivilegeCheck.h"
#include "platform/DebugLog.h"
#include "uikit/Skin.h"

void CSystemLogStandIn::WriteQuitApp(const kyl::GUID& userGuid) {
    KYL_LOG("System log: %s (user %s)", GetLanguageString("IDS_QUITAPP").c_str(),
            kyl::GuidToString(userGuid).c_str());
}

void CSystemLogStandIn::WriteLiveView(const std::string& text, const std::string& text2, const std::string& text3,
                                      const std::string& text4, const kyl::GUID& userGuid) {
    // Brackets keep the three texts apart, so an empty one still shows as [] in its place.
    KYL_LOG("System log: %s [%s][%s][%s] (user %s)", text.c_str(), text2.c_str(), text3.c_str(), text4.c_str(),
            kyl::GuidToString(userGuid).c_str());
}

void CSystemLogStandIn::SystemLog_WriteAction(const std::string& action, const std::string& hostName,
                                              const std::string& hostAddress, const std::string& device,
                                              const kyl::GUID& userGuid) {
    KYL_LOG("System log: %s | %s (%s), %s (user %s)", action.c_str(), hostName.c_str(), hostAddress.c_str(),
            device.c_str(), kyl::GuidToString(userGuid).c_str());
}

void CSystemLogStandIn::SystemLog_WriteActionEx(const std::string& action, const std::string& hostName,
                                                const std::string& hostAddress, const std::string& device1,
                                                const std::string& device2, const kyl::GUID& userGuid) {
    KYL_LOG("System log: %s | %s (%s), %s, %s (user %s)", action.c_str(), hostName.c_str(),
            hostAddress.c_str(), device1.c_str(), device2.c_str(), kyl::GuidToString(userGuid).c_str());
}


namespace kylrights {
// The leading :: picks the module's function; without it this one would call itself without end.
int CheckPrivilegeEx(int right, int value) { return ::CheckPrivilegeEx(right, value); }

kyl::GUID GetCurrentUserGUID() {
    char text[260] = {};
    kyl::GUID guid{};
    // The text is parsed only after the module returns at least 1; if parsing fails, whatever it
    // left in guid is dropped.
    if (::GetCurrentUserGUID(text, sizeof text) < 1 || !kyl::GuidFromString(text, guid)) return {};
    return guid;
}
}  // namespace kylrights
