/*
 * Keeps two folder strings as process-wide state behind one mutex: the setter replaces both under
 * a single lock, and the getters return copies, so no caller holds a reference into a string being
 * reassigned.
 */
#include "images/ImageFolders.h"

#include <mutex>

namespace {
std::mutex g_folderLock;
std::string g_userPhotoFolder;  // guarded by g_folderLock
std::string g_snapshotFolder;   // guarded by g_folderLock
}  // namespace

void SetImageBaseFolders(const std::string& userPhotoFolder, const std::string& snapshotFolder) {
    std::lock_guard<std::mutex> lock(g_folderLock);
    g_userPhotoFolder = userPhotoFolder;
    g_snapshotFolder = snapshotFolder;
}

std::string GetUserPhotoBaseFolder() {
    std::lock_guard<std::mutex> lock(g_folderLock);
    return g_userPhotoFolder;
}

std::string GetSnapshotBaseFolder() {
    std::lock_guard<std::mutex> lock(g_folderLock);
    return g_snapshotFolder;
}
