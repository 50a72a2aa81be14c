#include "app/ui/KylMgrAssistantGuiApp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "app/ui/KylMgrAssistantDlg.h"
#include "app/ui/MetricsSliceTimer.h"
#include "app/ui/WindowSliceTimer.h"
#include "platform/DebugLog.h"
#include "uikit/LanguageSetup.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int sig) {
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the window the ordinary way (sessions log out, the caller hears
// it), so stopping the program from a terminal or a service manager loses nothing. So does
// SIGHUP: the terminal or the desktop session that started the program has ended, which by
// default would end it on the spot with every session still logged in.
bool InstallStopSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0 &&
           ::sigaction(SIGHUP, &sa, nullptr) == 0;
}

}  // namespace

void CKylMgrAssistantGuiApp::RunMainDialog(const std::string& instanceName, int styleNumber,
                                           uint32_t callerWnd) {
    // The toolkit sees only the program name: every switch has been read by start-up, and
    // Qt's own switches (-style, -platform) must not change what the caller asked for.
    int argc = m_argc > 0 ? 1 : 0;
    QApplication application(argc, m_argv);
    QApplication::setQuitOnLastWindowClosed(false);
    kyl::ApplyLanguageToApplication();
    const std::unique_ptr<QTimer> sliceProbe = StartWindowSliceProbe();  // off unless KYLMA_SLICE_PROBE is set
    const std::unique_ptr<QTimer> metricsSlices = StartMetricsSliceTimer(GetMetrics().IsServing());
    CKylMgrAssistantDlg dialog(instanceName, styleNumber, callerWnd);
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (InstallStopSignals()) {
        stopNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &dialog, [&dialog] {
            char byte = 0;
            while (::read(g_signalPipe[0], &byte, 1) > 0) {}
            KYL_LOG("Stop signal received: closing");
            dialog.CloseOnStopSignal();
        });
    }
    m_dialogResult = dialog.DoModal();
    KYL_LOG("Main dialog ended (%d)", m_dialogResult);
}
