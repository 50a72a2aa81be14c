#pragma once
// The rights module (libPrivilegeCheck.so) under the names the program calls it by: right 22
// closes the assistant, 23 sends device operations. No operator (no rights file, or one the
// module refused) means the all-zero GUID and no right.
#include "abi/privilege/PrivilegeRights.h"
#include "platform/Guid.h"

namespace kylrights {
int CheckPrivilegeEx(int right, int value);
kyl::GUID GetCurrentUserGUID();
}  // namespace kylrights
