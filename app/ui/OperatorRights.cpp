/*
 * Forwards to the rights module's global functions, and parses the GUID text one of them writes
 * into a kyl::GUID.
 */
#include "app/ui/OperatorRights.h"

#include "abi/privilege/PrivilegeCheck.h"

namespace kylrights {
int CheckPrivilegeEx(int right, int value) { return ::CheckPrivilegeEx(right, value); }

kyl::GUID GetCurrentUserGUID() {
    char text[260] = {};
    kyl::GUID guid{};
    if (::GetCurrentUserGUID(text, sizeof text) < 1 || !kyl::GuidFromString(text, guid)) return {};
    return guid;
}
}  // namespace kylrights
