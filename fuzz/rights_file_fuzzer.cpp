// Any bytes as the rights file's text. Checks: a refused text gives a reason; an accepted one
// names an upper-case GUID and rights from 0 to 65535, and what it formats to reads back the
// same.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modules/privilege/RightsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kylprivilege::RIGHTS rights;
    std::string error;
    if (!kylprivilege::ParseRightsText(text, rights, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (rights.user.size() != 36) std::abort();
    for (char c : rights.user)
        if (std::islower(static_cast<unsigned char>(c))) std::abort();
    for (int r : rights.rights)
        if (r < 0 || r > 65535) std::abort();
    kylprivilege::RIGHTS again;
    if (!kylprivilege::ParseRightsText(kylprivilege::FormatRightsText(rights), again, error)) std::abort();
    if (again.user != rights.user || again.rights != rights.rights) std::abort();
    return 0;
}
