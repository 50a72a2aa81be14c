#include "app/dialog/KylMgrAssistantGuiApp.h"

#include <QApplication>

#include "app/dialog/KylMgrAssistantDlg.h"
#include "platform/DebugLog.h"

void CKylMgrAssistantGuiApp::RunMainDialog(const std::string& instanceName, int styleNumber,
                                           uint32_t callerWnd) {
    // The toolkit sees only the program name: every switch has been read by start-up, and
    // Qt's own switches (-style, -platform) must not change what the caller asked for.
    int argc = m_argc > 0 ? 1 : 0;
    QApplication application(argc, m_argv);
    QApplication::setQuitOnLastWindowClosed(false);
    CKylMgrAssistantDlg dialog(instanceName, styleNumber, callerWnd);
    m_dialogResult = dialog.DoModal();
    KYL_LOG("Main dialog ended (%d)", m_dialogResult);
}
