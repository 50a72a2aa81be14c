#include "images/ImageFileName.h"

std::string HostImageFolder(const std::string& baseFolder, const kyl::GUID& hostGuid) {
    return baseFolder + kyl::GuidToString(hostGuid);
}

std::string LocalImageFileName(std::string_view serverName) {
    // A NUL would cut the name at the file system call; the part before it is what the
    // server could have meant, but it is not what we checked.
    if (serverName.find('\0') != std::string_view::npos) return {};
    size_t sep = serverName.find_last_of("/\\");
    std::string_view name = sep == std::string_view::npos ? serverName : serverName.substr(sep + 1);
    if (name.empty() || name == "." || name == "..") return {};
    return std::string(name);
}

std::string ImageFilePath(const std::string& folder, std::string_view serverName) {
    std::string name = LocalImageFileName(serverName);
    if (name.empty()) return {};
    return folder + "/" + name;
}
