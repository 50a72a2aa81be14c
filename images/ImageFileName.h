#pragma once
// Where a downloaded image goes: the per-host folder below a base folder, and the local
// name of a file the server names. Pure functions.

#include <string>
#include <string_view>

#include "platform/Guid.h"

// baseFolder (ends with "/") + the host's GUID text, no trailing separator.
std::string HostImageFolder(const std::string& baseFolder, const kyl::GUID& hostGuid);

// The last path component of a server-given image name, or empty when it cannot be saved
// (empty, "." or ".."). Both "/" and "\" separate components: the servers run on Windows,
// where either is a separator, and a "\" kept here would only end up inside a file name.
std::string LocalImageFileName(std::string_view serverName);

// folder + "/" + the local name; empty when the name cannot be saved, so nothing is ever
// written outside the host's folder.
std::string ImageFilePath(const std::string& folder, std::string_view serverName);
