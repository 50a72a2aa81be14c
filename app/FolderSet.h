#pragma once
// The program's folders. Every folder string ends with "/", so file names are appended
// directly. Two layouts: a build tree keeps the modules, the child, the language file and
// the styles beside the program; an installed package (a program folder <prefix>/bin/ with
// <prefix>/lib/kylmgrassistant/ beside it) keeps them in <prefix>/lib/kylmgrassistant/ and
// <prefix>/share/kylmgrassistant/, and the user's files in the XDG data folder, since the
// program folder there is not the user's to write.
#include <string>
#include <vector>

class CFolderSet {
public:
    // Lays the folders out from the program folder (ending in "/"), the data folder given
    // on the command line (empty for the default; used exactly as given, so a value without
    // a final "/" has file names appended to its last component) and the style number.
    // False when programFolder is empty, or when an installed program finds no home for the
    // user's folder (neither XDG_DATA_HOME nor a home folder).
    bool Build(const std::string& programFolder, const std::string& dataFolderArg, int styleNumber);
    // "<prefix>/" when programFolder is "<prefix>/bin/" of an installed package (its
    // "../lib/kylmgrassistant/" is a folder), else empty: the build tree.
    static std::string InstalledPrefix(const std::string& programFolder);
    // $XDG_DATA_HOME/ when it is an absolute path, else $HOME/.local/share/ (the password
    // database's home when HOME is unset); empty when there is none.
    static std::string UserDataHome();
    // Single-level creates of the data folder and the three photo folders; failures are
    // ignored (the file operations in those folders report their own). An installed program
    // first makes the user's folder with its parents (mode 0700, as XDG asks), since a new
    // account may not have ~/.local/share yet.
    void CreateFolders() const;
    // The data and photo folders that cannot take a new file, each as "<folder> cannot be
    // written (<reason>)"; empty when all can. A file is made and removed in each, so a
    // read-only mount or a full disk shows as surely as missing rights (which root lacks).
    std::vector<std::string> UnwritableFolders() const;

    bool IsInstalled() const { return m_installed; }
    const std::string& GetProgramFolder() const { return m_programFolder; }
    // Where RemoteLogDll.so and the live-view child are: the program folder in a build tree.
    const std::string& GetModuleFolder() const { return m_moduleFolder; }
    // The data folder's KylMgrAssistant.xml; an installed program takes the shipped one when
    // the data folder has none of its own.
    const std::string& GetLanguageFile() const { return m_languageFile; }
    // Receives the crash handler's "ErrorLog/": the program folder in a build tree, the
    // user's folder when installed.
    const std::string& GetCrashFolder() const { return m_crashFolder; }
    const std::string& GetDataFolder() const { return m_dataFolder; }
    const std::string& GetStyleFolder() const { return m_styleFolder; }
    const std::string& GetPhotoRootFolder() const { return m_photoRootFolder; }
    const std::string& GetUserPhotoFolder() const { return m_userPhotoFolder; }
    const std::string& GetSnapshotFolder() const { return m_snapshotFolder; }
    // Paths only; nothing creates their folder.
    const std::string& GetCarPlateDebugFile() const { return m_carPlateDebugFile; }
    const std::string& GetCarPlateUiDebugFile() const { return m_carPlateUiDebugFile; }

private:
    bool m_installed = false;
    std::string m_programFolder;
    std::string m_moduleFolder;
    std::string m_languageFile;
    std::string m_crashFolder;
    std::string m_userFolder;  // installed only: made with its parents by CreateFolders
    std::string m_dataFolder;
    std::string m_styleFolder;
    std::string m_photoRootFolder;
    std::string m_userPhotoFolder;
    std::string m_snapshotFolder;
    std::string m_carPlateDebugFile;
    std::string m_carPlateUiDebugFile;
};

// The process-wide folder set. Start-up writes it once, before any other thread exists;
// afterwards every thread reads it without a lock. Empty strings until start-up sets it.
const CFolderSet& GetFolderSet();
void SetFolderSet(const CFolderSet& folders);
// What start-up found of UnwritableFolders(), for the main window to show; written once,
// before other threads exist, like the folder set.
const std::vector<std::string>& GetFolderProblems();
void SetFolderProblems(std::vector<std::string> problems);
