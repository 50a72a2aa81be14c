/*
 * Reads and writes the column widths as whole numbers in a profile file. An empty path, left by an
 * empty folder, turns both off: Read then gives no widths and Write reports false. The width
 * limits are applied on reading only.
 */
#include "modules/remotelog/ColumnLayout.h"

#include "platform/Profile.h"

namespace {
constexpr const char* kSection = "Columns";
}

CColumnLayout::CColumnLayout(const std::string& folder) {
    if (folder.empty()) return;
    m_path = folder;
    if (m_path.back() != '/') m_path += '/';
    m_path += "RemoteLogLayout.ini";
}

std::map<std::string, int> CColumnLayout::Read() const {
    std::map<std::string, int> out;
    if (m_path.empty()) return out;
    for (const std::string& key : kyl::GetProfileKeyNames(kSection, m_path)) {
        // A default of 0 lies below kMinWidth, so it drops out in the same range test as a damaged
        // width.
        const int width = kyl::GetPrivateProfileInt(kSection, key.c_str(), 0, m_path.c_str());
        if (width >= kMinWidth && width <= kMaxWidth) out[key] = width;
    }
    return out;
}

bool CColumnLayout::Write(const std::map<std::string, int>& widths) const {
    if (m_path.empty()) return false;
    bool ok = true;
    // The write stands before "&& ok", so one failed column does not stop the later ones from
    // being written.
    for (const auto& [column, width] : widths)
        ok = kyl::WritePrivateProfileString(kSection, column.c_str(), std::to_string(width).c_str(),
                                            m_path.c_str()) &&
             ok;
    return ok;
}
