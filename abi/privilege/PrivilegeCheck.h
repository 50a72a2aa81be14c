#pragma once
// The rights module: what the operator logged in to the calling application may do, and who
// that operator is. Both calls read the rights file named by KYLMA_RIGHTS_FILE each time, so
// a caller that logs its operator out (and rewrites the file) takes the rights away at once.
// No file, an unsafe file (not a regular file of this user, or open to group or others) or a
// malformed one: no operator and no rights, with one debug line saying why.

#include "abi/privilege/PrivilegeRights.h"

#define PRIVILEGECHECK_API extern "C" __attribute__((visibility("default")))

// Non-zero when the operator holds the right. The argument is accepted for callers that pass
// an object; rights here are not per object.
PRIVILEGECHECK_API int CheckPrivilegeEx(int right, int argument);

// Writes the operator's GUID as upper-case text without braces ("%08lX-%04X-...") and its
// terminating zero into buffer; returns the text's length, or 0 when there is no operator
// (or the buffer is too small, or null).
PRIVILEGECHECK_API int GetCurrentUserGUID(char* buffer, int size);
