/*
 * Works out where the program's files live, makes the folders and tests that they accept new
 * files. Build picks the build-tree or the installed layout and derives the stored paths from it;
 * CreateFolders and UnwritableFolders then only walk those strings. CreateFolders has to run
 * before UnwritableFolders, because a missing folder is reported as unwritable too. The chosen set
 * and the list of problems sit in two process-wide objects that have no lock.
 */
#include "app/FolderSet.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/SysInfo.h"

namespace {

constexpr const char* kLanguageFileName = "KylMgrAssistant.xml";

// stat follows symbolic links, so a link to a folder counts; a path that cannot be examined counts
// as no folder.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// mkdir -p with mode 0700 for the folders it makes; existing ones keep their mode.
void CreateDirectoryWithParents(const std::string& dir) {
    // The search starts at 1 to skip the root. Each later "/" ends one level: "/home/u/x/" makes
    // "/home", "/home/u" and "/home/u/x". The last level is made only because the path ends in
    // "/".
    for (size_t pos = dir.find('/', 1); pos != std::string::npos; pos = dir.find('/', pos + 1))
        ::mkdir(dir.substr(0, pos).c_str(), 0700);
}

}  // namespace

std::string CFolderSet::InstalledPrefix(const std::string& programFolder) {
    // "<prefix>/bin/": the prefix is what is left without the last component.
    std::string dir = programFolder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // For "/opt/kyl/bin/" the trimmed text is "/opt/kyl/bin", its last slash is at 8, and the
    // prefix becomes "/opt/kyl/".
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string prefix = dir.substr(0, slash + 1);
    return IsDirectory(prefix + "lib/kylmgrassistant") ? prefix : std::string();
}

std::string CFolderSet::UserDataHome() {
    // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return WithSlash(xdg);
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        // getpwuid_r puts the strings of pw into this buffer, so the home path must be copied out
        // before the block ends.
        std::string buf(16384, '\0');
        passwd pw{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty()) return {};
    return WithSlash(home) + ".local/share/";
}

bool CFolderSet::Build(const std::string& programFolder, const std::string& dataFolderArg, int styleNumber) {
    if (programFolder.empty()) return false;
    const std::string prefix = InstalledPrefix(programFolder);
    // The folder that holds the default data folder, the photos and the crash logs: beside
    // the program in a build tree, the user's own when installed.
    std::string base = programFolder;
    std::string shipped = programFolder + "KylMgrAssistant/";
    if (!prefix.empty()) {
        const std::string home = UserDataHome();
        // Both failure returns come before the first member is assigned, so a failed Build leaves
        // the object unchanged.
        if (home.empty()) return false;
        base = home;
        shipped = prefix + "share/kylmgrassistant/";
    }
    m_installed = !prefix.empty();
    m_programFolder = programFolder;
    m_moduleFolder = m_installed ? prefix + "lib/kylmgrassistant/" : programFolder;
    m_userFolder = m_installed ? base + "KylMgrAssistant/" : std::string();
    m_crashFolder = m_installed ? m_userFolder : programFolder;
    m_dataFolder = dataFolderArg.empty() ? base + "KylMgrAssistant/" : dataFolderArg;
    m_styleFolder = shipped + "Style" + std::to_string(styleNumber) + "/";
    // The photo folders stay under the program's own folder whatever the data folder is.
    m_photoRootFolder = base + "KylMgrAssistant/Photo/";
    m_userPhotoFolder = m_photoRootFolder + "User/";
    m_snapshotFolder = m_photoRootFolder + "Snapshot/";
    m_carPlateDebugFile = m_dataFolder + "DebugDump/car_plate_log.ini";
    m_carPlateUiDebugFile = m_dataFolder + "DebugDump/car_plate_log_ui.ini";
    m_languageFile = m_dataFolder + kLanguageFileName;
    // Decided once, here: a language file put into the data folder later is not picked up until
    // Build runs again.
    if (m_installed && !IsRegularFile(m_languageFile)) m_languageFile = shipped + kLanguageFileName;
    return true;
}

void CFolderSet::CreateFolders() const {
    if (!m_userFolder.empty()) CreateDirectoryWithParents(m_userFolder);
    // The photo root must come before User/ and Snapshot/, which lie inside it, since each call
    // makes a single level.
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
        // mkstemp replaces the X's in this string with a unique name, so the probe never
        // overwrites an existing file and unlink gets the name really used.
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

// Assigns into the same object, so references handed out by GetFolderSet stay valid but show the
// new contents.
void SetFolderSet(const CFolderSet& folders) { g_folderSet = folders; }
