// The main window with three simulated servers, with the device tree panel shown and hidden.
#include "tools/screenshots/MainWindowShots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/FolderSet.h"
#include "app/ui/KylMgrAssistantDlg.h"
#include "images/ImageFolders.h"
#include "session/HostListCipher.h"
#include "session/HostListKey.h"
#include "tools/kylweb-sim/Simulator.h"
#include "tools/screenshots/ShotRegistry.h"
#include "uikit/CustomObjects.h"

namespace {

// The window under the shots runs with nobody at the desk, so this override prints a message to
// stderr, where the run's output keeps it, and does not pass it on to the base class.
class CShotDlg : public CKylMgrAssistantDlg {
public:
    using CKylMgrAssistantDlg::CKylMgrAssistantDlg;

protected:
    void ShowMessage(const QString& text, uint32_t) override {
        std::fprintf(stderr, "kyl-screenshots: main window message: %s\n", qPrintable(text));
    }
};

// Writes the monitor file and the encrypted host list into data, which must exist and end in a
// slash because file names are appended directly. Both files are filled in one loop so that each
// server has the same GUID in each. Returns false when the encryption fails, before the host list
// is written.
bool WriteData(const std::string& data, const kylsim::CSimulator& sim) {
    std::string json = "{\"HostList\":[";
    std::ofstream ini(data + "Monitor-Shots.ini");
    ini << "[Monitor]\nNum=" << sim.ServerCount() << "\nName=Front desk\n";
    const char* names[] = {"Head office", "North gate", "Car park"};
    for (int i = 0; i < sim.ServerCount(); ++i) {
        // The index is the GUID's last digit, so server 2 ends in 3552. The form holds for indexes
        // 0 to 9; a two-digit index would make the last group too long.
        const std::string guid = "6FA459EA-EE8A-3CA4-894E-DB77E160355" + std::to_string(i);
        if (i) json += ",";
        // The values go into the JSON unescaped, so a name must hold no quote or backslash. Each
        // entry differs by the simulator's port, as all share one address.
        json += "{\"HostGUID\":\"" + guid + "\",\"HostName\":\"" + names[i % 3] +
                "\",\"Address\":\"127.0.0.1\",\"LoginID\":\"admin\",\"LoginPW\":\"admin\",\"wWebPort\":" +
                std::to_string(sim.Port(i)) + "}";
        ini << "[" << i << "]\nGUID=" << guid << "\nEnable=1\n";
    }
    json += "]}";
    std::vector<uint8_t> cipher;
    if (!HostListFile_Encrypt(json, HostListKey_Default(), cipher)) return false;
    std::ofstream(data + "KylMgrAssistant.rec", std::ios::binary)
        .write(reinterpret_cast<const char*>(cipher.data()), std::streamsize(cipher.size()));
    return true;
}

}  // namespace

// Runs the window against its own simulator and temporary folder. inspect, if given, is called
// after the first shot and before the tree panel is toggled, so it sees the window as that shot
// shows it.
bool ShootMainWindow(SHOTCONTEXT& ctx, const QString& name, const QString& caption, bool panelHidden,
                     const std::function<void(CKylMgrAssistantDlg&)>& inspect) {
    // Compared at the end, so failures from earlier shots don't count against this one: entering
    // with 2 and leaving with 2 returns true.
    const int failures = ctx.failures;
    kylsim::Scenario sc;
    sc.servers = 3;
    sc.seed = 42;
    sc.server.logRates.fill(0);
    kylsim::CSimulator sim(sc);
    std::string error;
    QTemporaryDir dir;
    if (!sim.Start(&error) || !dir.isValid()) {
        std::fprintf(stderr, "kyl-screenshots: no simulator for the main window: %s\n", error.c_str());
        ++ctx.failures;
        return false;
    }
    // The window takes its style from "<program folder>/KylMgrAssistant/Style1/".
    const std::string root = dir.path().toStdString() + "/";
    std::filesystem::create_directories(root + "prog/KylMgrAssistant");
    // The target is made absolute because a relative link would be resolved from the link's own
    // folder, not from the working directory.
    std::filesystem::create_directory_symlink(std::filesystem::absolute(ctx.styleFolder),
                                              root + "prog/KylMgrAssistant/Style1");
    // The program loads the log-list module from its own folder.
    std::filesystem::create_symlink(KYL_REMOTELOG_MODULE, root + "prog/RemoteLogDll.so");
    // The live-view child is started from the program folder.
    std::filesystem::create_symlink(KYL_LUMBOX_EXE, root + "prog/lumbox");
    std::filesystem::create_directories(root + "data/Photo");
    CFolderSet folders;
    folders.Build(root + "prog/", root + "data/", 1);
    const CFolderSet saved = GetFolderSet();
    SetFolderSet(folders);
    SetImageBaseFolders(root + "data/Photo/", root + "data/Photo/");
    if (!WriteData(root + "data/", sim)) {
        ++ctx.failures;
        return false;
    }
    // The operator of these shots may close the window.
    const std::string rights = root + "rights.txt";
    std::ofstream(rights) << "user=4B594C41-0000-4000-8000-000000000001\nrights=22,23\n";
    std::filesystem::permissions(rights,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ::setenv("KYLMA_RIGHTS_FILE", rights.c_str(), 1);
    {
        // The inner block destroys the window while the simulator, its folders and the rights
        // variable still exist, and before the shared state is put back below.
        CShotDlg dlg("Shots", 1, 0);
        if (dlg.OnCreate() == 0 && dlg.OnInitDialog()) {
            dlg.resize(1280, 800);
            dlg.show();
            QElapsedTimer timer;
            // One clock serves both waits: logging in may last until 5 seconds, closing until 15
            // seconds from this start. If login takes 2, about 13 remain for the shots and the
            // close.
            timer.start();
            // Every host logged in and its devices in the tree.
            auto allUp = [&] {
                CQnGroupTree* tree = dlg.HostList()->Tree();
                if (!tree || tree->topLevelItemCount() != 3) return false;
                for (int i = 0; i < 3; ++i) {
                    QTreeWidgetItem* host = tree->topLevelItem(i);
                    const auto* view = dlg.HostList()->View(CQnGroupTree::NodeDataOf(host));
                    // Being up is not enough: a host without children has no devices to show yet.
                    if (!view || view->hostState != HOSTNODESTATE::up || host->childCount() == 0) return false;
                }
                return true;
            };
            while (!allUp() && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 50);
            QApplication::processEvents();
            ctx.Save(name, caption, dlg);
            if (inspect) inspect(dlg);
            if (panelHidden) {
                dlg.HeaderButton(CKylMgrAssistantDlg::kIdTreeToggle)->click();
                QApplication::processEvents();
                ctx.Save(name + "-panel-hidden", caption + ", tree panel hidden", dlg);
            }
            dlg.RequestClose();
            // The close needs the event loop to finish, so events are pumped until the window is
            // hidden or the time is up.
            while (dlg.isVisible() && timer.elapsed() < 15000)
                QApplication::processEvents(QEventLoop::AllEvents, 50);
        } else {
            ++ctx.failures;
        }
    }
    ::unsetenv("KYLMA_RIGHTS_FILE");
    SetFolderSet(saved);
    // The window took the shared menu and tooltip objects with it; the other shots need them.
    CreateCustomObject(ctx.styleFolder, ctx.customObjectOwner);
    return ctx.failures == failures;
}

// The empty braces give an empty inspect, which is skipped. The result can be dropped because
// failures are already counted in ctx.
KYL_SHOTS(MainWindow) { ShootMainWindow(ctx, "main-window", "Main window, three servers", true, {}); }
