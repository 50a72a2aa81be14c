#include "app/KylMgrAssistantApp.h"

#include <signal.h>

#include <cstdio>

#include "app/CrashHandler.h"
#include "app/FolderSet.h"
#include "images/ImageFolders.h"
#include "language/Language.h"
#include "platform/DebugLog.h"
#include "platform/SysInfo.h"

namespace {
CKylMgrAssistantApp* g_app = nullptr;  // set and cleared on the main thread only
}  // namespace

CKylMgrAssistantApp::CKylMgrAssistantApp() {
    // The first object created stays the registered one; a second neither replaces it here nor
    // clears it in its destructor.
    if (!g_app) g_app = this;
}

CKylMgrAssistantApp::~CKylMgrAssistantApp() {
    if (g_app == this) g_app = nullptr;
}

CKylMgrAssistantApp* CKylMgrAssistantApp::GetApp() { return g_app; }

void CKylMgrAssistantApp::CreateChildProcessJob() {
    // A failure is logged and start-up goes on without the job; the limit can only be set on a job
    // that exists, hence the early return.
    if (!m_childProcessJob.Create()) {
        KYL_LOG("ChildProcessTermination Job Initialize Fail!");
        return;
    }
    if (!m_childProcessJob.SetKillOnClose())
        KYL_LOG("ChildProcessTermination Job SetInformationJobObject Fail!");
}

bool CKylMgrAssistantApp::InitInstance(int argc, const char* const* argv) {
    // Common controls, COM and the error mode have no counterpart here; the toolkit is only
    // started with the main dialog, so an early end never needs a display.
    CreateChildProcessJob();
    InstallCrashHandler();
    // A file size limit (ulimit -f) fails the write that passes it with EFBIG, which the
    // writer reports, instead of ending the program; children inherit the setting.
    ::signal(SIGXFSZ, SIG_IGN);

    m_commandLine = std::make_unique<CCommandLineHelper>();
    m_commandLine->ParseCommandLine(argc, argv);
    const KYLCOMMANDLINEVALUES values = ReadCommandLineValues(*m_commandLine);
    m_commandLine.reset();
    if (values.help) {
        PrintUsage();
        return false;
    }
    m_instanceName = values.instanceName;
    m_dataFolderArg = values.dataFolder;
    m_styleNumber = values.styleNumber;

    CFolderSet folders;
    if (!folders.Build(kyl::GetProgramFolder(), m_dataFolderArg, m_styleNumber)) return false;
    folders.CreateFolders();
    SetFolderSet(folders);
    // An installed program's own folder is not writable: crash reports go to the user's.
    if (folders.IsInstalled()) InstallCrashHandler(folders.GetCrashFolder());
    // The program runs on with what it can; every write there reports its own failure too.
    std::vector<std::string> problems = folders.UnwritableFolders();
    for (const std::string& p : problems) std::fprintf(stderr, "KylMgrAssistant: %s\n", p.c_str());
    SetFolderProblems(std::move(problems));
    // The image clients live below the application layer and take their folders from here.
    SetImageBaseFolders(folders.GetUserPhotoFolder(), folders.GetSnapshotFolder());

    if (values.foldersOnly) return false;
    m_callerWnd = values.callerWnd;
    if (m_callerWnd == 0) return false;
    if (!InitXml()) return false;
    StartMetrics();

    // The shell manager and the registry key have no counterpart here.
    RunMainDialog(m_instanceName, m_styleNumber, m_callerWnd);
    m_metrics.Stop();
    return false;
}

void CKylMgrAssistantApp::StartMetrics() {
    const std::string settings = GetFolderSet().GetDataFolder() + "KylMgrAssistant.ini";
    std::string message;
    if (m_metrics.Start(settings, message)) {
        KYL_LOG("Metrics served on port %u", m_metrics.Port());
    } else if (!message.empty()) {
        std::fprintf(stderr, "KylMgrAssistant: %s\n", message.c_str());
        KYL_ERR("%s", message.c_str());
    }
}

bool CKylMgrAssistantApp::InitXml() {
    const std::string path = GetFolderSet().GetLanguageFile();
    auto language = std::make_shared<CLanguage>();
    if (!language->Load(path)) {
        KYL_LOG("Language XML Load FAIL!!! (%s)", path.c_str());
        return false;
    }
    SetAppLanguage(std::move(language));
    return true;
}

void CKylMgrAssistantApp::RunMainDialog(const std::string& instanceName, int styleNumber,
                                        uint32_t callerWnd) {
    KYL_LOG("Start-up done: instance name(%s) style(%d) caller window(0x%X); no main dialog in this build",
            instanceName.c_str(), styleNumber, callerWnd);
}

int CKylMgrAssistantApp::ExitInstance() {
    m_metrics.Stop();
    m_childProcessJob.Close();
    SetAppLanguage(nullptr);
    return 0;
}

void CKylMgrAssistantApp::PrintUsage() const {
    std::fputs(
        "Usage: KylMgrAssistant /H <caller window, hex> [/D <instance name>] [/F <data folder/>]\n"
        "                       [/T <style number>] [/G]\n"
        "  /H  handle of the caller window (hexadecimal, 0x allowed); without it the program ends\n"
        "  /D  instance name used in messages to the caller and in \"Monitor-<name>.ini\"\n"
        "  /F  data folder, taken exactly as given; end it with \"/\"\n"
        "  /T  style number: the skin folder Style<n>/ (default 1)\n"
        "  /G  create the program's folders and end\n"
        "Switches may also start with \"-\".\n"
        "\n"
        "Installed (the program in <prefix>/bin/): the default data folder, the photos and the\n"
        "crash logs are in $XDG_DATA_HOME/KylMgrAssistant/ (~/.local/share/KylMgrAssistant/);\n"
        "the modules and the live-view child in <prefix>/lib/kylmgrassistant/; the language file\n"
        "KylMgrAssistant.xml (unless the data folder has its own) and Style<n>/ in\n"
        "<prefix>/share/kylmgrassistant/. In a build tree the modules and the child are beside\n"
        "the program and everything else in KylMgrAssistant/ beside it.\n",
        stdout);
}
