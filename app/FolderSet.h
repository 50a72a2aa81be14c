#pragma once
// The program's folders. Every folder string ends with "/", so file names are appended
// directly.
#include <string>
#include <vector>

class CFolderSet {
public:
    // Lays the folders out from the program folder (ending in "/"), the data folder given
    // on the command line (empty for the default; used exactly as given, so a value without
    // a final "/" has file names appended to its last component) and the style number.
    // False when programFolder is empty.
    bool Build(const std::string& programFolder, const std::string& dataFolderArg, int styleNumber);
    // Single-level creates of the data folder and the three photo folders; failures are
    // ignored (the file operations in those folders report their own).
    void CreateFolders() const;
    // The data and photo folders that cannot take a new file, each as "<folder> cannot be
    // written (<reason>)"; empty when all can. A file is made and removed in each, so a
    // read-only mount or a full disk shows as surely as missing rights (which root lacks).
    std::vector<std::string> UnwritableFolders() const;

    const std::string& GetProgramFolder() const { return m_programFolder; }
    const std::string& GetDataFolder() const { return m_dataFolder; }
    const std::string& GetStyleFolder() const { return m_styleFolder; }
    const std::string& GetPhotoRootFolder() const { return m_photoRootFolder; }
    const std::string& GetUserPhotoFolder() const { return m_userPhotoFolder; }
    const std::string& GetSnapshotFolder() const { return m_snapshotFolder; }
    // Paths only; nothing creates their folder.
    const std::string& GetCarPlateDebugFile() const { return m_carPlateDebugFile; }
    const std::string& GetCarPlateUiDebugFile() const { return m_carPlateUiDebugFile; }

private:
    std::string m_programFolder;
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
