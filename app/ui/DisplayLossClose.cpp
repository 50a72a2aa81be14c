#include "app/ui/DisplayLossClose.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/KylMgrAssistantApp.h"
#include "app/ui/KylMgrAssistantDlg.h"
#include "platform/DebugLog.h"

namespace kylma {
namespace {

std::atomic<CKylMgrAssistantDlg*> g_dialog{nullptr};
std::atomic<bool> g_registered{false};

// Sessions stop within their own deadline and the caller's record has a time-out of its
// own; should anything else hang, the process still ends.
constexpr std::chrono::seconds kCloseDeadline{10};

void CloseOnExit() {
    CKylMgrAssistantDlg* const dialog = g_dialog.exchange(nullptr);
    if (!dialog) return;
    const bool displayLost = DisplayConnectionBroken();
    if (displayLost)
        KYL_LOG("Display connection lost: closing");
    else
        KYL_ERR("exit() called while the main dialog runs: closing");
    std::thread([] {
        std::this_thread::sleep_for(kCloseDeadline);
        KYL_ERR("close after exit() still running after %d s: ending",
                static_cast<int>(kCloseDeadline.count()));
        std::fflush(nullptr);
        ::_exit(1);
    }).detach();

    dialog->CloseWithoutDisplay();
    if (CKylMgrAssistantApp* app = CKylMgrAssistantApp::GetApp()) app->GetChildProcessJob().Close();
    std::fflush(nullptr);
    // No static destructor may run: worker threads of the toolkit and of the modules are
    // still alive, and the display's end is an ordinary end of the program.
    ::_exit(displayLost ? 0 : 1);
}

}  // namespace

void ArmDisplayLossClose(CKylMgrAssistantDlg* dialog) {
    g_dialog.store(dialog);
    // Registered after everything the close uses was made, so it runs before their
    // destructors would.
    if (!g_registered.exchange(true) && std::atexit(&CloseOnExit) != 0) {
        KYL_ERR("exit handler not registered");
        g_registered.store(false);
    }
}

void DisarmDisplayLossClose() { g_dialog.store(nullptr); }

bool DisplayConnectionBroken() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* const connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) != 0;
}

}  // namespace kylma
