#include "app/FolderSet.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/SysInfo.h"

bool CFolderSet::Build(const std::string& programFolder, const std::string& dataFolderArg, int styleNumber) {
    if (programFolder.empty()) return false;
    m_programFolder = programFolder;
    m_dataFolder = dataFolderArg.empty() ? programFolder + "KylMgrAssistant/" : dataFolderArg;
    m_styleFolder = programFolder + "KylMgrAssistant/Style" + std::to_string(styleNumber) + "/";
    // The photo folders stay under the program folder whatever the data folder is.
    m_photoRootFolder = programFolder + "KylMgrAssistant/Photo/";
    m_userPhotoFolder = m_photoRootFolder + "User/";
    m_snapshotFolder = m_photoRootFolder + "Snapshot/";
    m_carPlateDebugFile = m_dataFolder + "DebugDump/car_plate_log.ini";
    m_carPlateUiDebugFile = m_dataFolder + "DebugDump/car_plate_log_ui.ini";
    return true;
}

void CFolderSet::CreateFolders() const {
    for (const std::string* dir :
         {&m_dataFolder, &m_photoRootFolder, &m_userPhotoFolder, &m_snapshotFolder}) {
        if (!dir->empty()) kyl::CreateDirectoryOneLevel(*dir);
    }
}

std::vector<std::string> CFolderSet::UnwritableFolders() const {
    std::vector<std::string> problems;
    for (const std::string* dir :
         {&m_dataFolder, &m_photoRootFolder, &m_userPhotoFolder, &m_snapshotFolder}) {
        if (dir->empty()) continue;
        std::string probe = *dir + ".kylprobe-XXXXXX";
        const int fd = ::mkstemp(probe.data());
        if (fd < 0) {
            problems.push_back(*dir + " cannot be written (" + std::strerror(errno) + ")");
            continue;
        }
        ::close(fd);
        ::unlink(probe.c_str());
    }
    return problems;
}

namespace {
CFolderSet g_folderSet;                     // written by start-up only, before other threads exist
std::vector<std::string> g_folderProblems;  // likewise
}  // namespace

const std::vector<std::string>& GetFolderProblems() { return g_folderProblems; }

void SetFolderProblems(std::vector<std::string> problems) { g_folderProblems = std::move(problems); }

const CFolderSet& GetFolderSet() { return g_folderSet; }

void SetFolderSet(const CFolderSet& folders) { g_folderSet = folders; }
