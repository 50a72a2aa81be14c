#pragma once
// The rights file: a small text file the calling application writes for the operator it has
// logged in, read by the rights module.
//
//   # comment lines and blank lines are ignored
//   user=1B4E28BA-2FA1-11D2-883F-0016D3CCA427
//   rights=22,23
//
// Both keys exactly once; "rights=" may be empty (an operator without rights). Right numbers
// are decimal, 0 to 65535. Anything else makes the file malformed.
#include <set>
#include <string>

namespace kylprivilege {

inline constexpr const char* kRightsFileEnv = "KYLMA_RIGHTS_FILE";
inline constexpr size_t kMaxRightsFileBytes = 64 * 1024;

struct RIGHTS {
    std::string user;  // upper-case GUID text
    std::set<int> rights;
};

// Parses the text; false with the reason (and the line number) in error.
bool ParseRightsText(const std::string& text, RIGHTS& out, std::string& error);
// Formats what ParseRightsText reads back.
std::string FormatRightsText(const RIGHTS& rights);
// Opens and checks the file (a regular file of this user, not a link, no access for group or
// others, at most kMaxRightsFileBytes) and parses it; false with the reason in error. identity
// (when given) names the file version read: device, inode, change and modification times.
bool ReadRightsFile(const std::string& path, RIGHTS& out, std::string& error,
                    std::string* identity = nullptr);
// The GUID text normalised to upper case; false when it is not of the GUID form.
bool NormaliseGuidText(const std::string& text, std::string& out);

}  // namespace kylprivilege
