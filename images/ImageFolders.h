#pragma once
// The base folders below which the image clients keep one folder per host. Start-up sets
// them from the program's folder set before any session starts; the images library does
// not depend on the application layer, so the values are handed in here.

#include <string>

// Each folder ends with "/" (the host's GUID text is appended directly). Thread-safe.
void SetImageBaseFolders(const std::string& userPhotoFolder, const std::string& snapshotFolder);
std::string GetUserPhotoBaseFolder();
std::string GetSnapshotBaseFolder();
