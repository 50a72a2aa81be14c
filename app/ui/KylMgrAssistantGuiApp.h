#pragma once
// The application object of the executable: start-up as the window-free base does it, then the
// toolkit and the main dialog, run modally.
#include "app/KylMgrAssistantApp.h"

class CKylMgrAssistantGuiApp : public CKylMgrAssistantApp {
public:
    CKylMgrAssistantGuiApp(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    // The main dialog's result: -1 when it could not be created or initialised.
    int DialogResult() const { return m_dialogResult; }

protected:
    void RunMainDialog(const std::string& instanceName, int styleNumber, uint32_t callerWnd) override;

private:
    int m_argc;
    char** m_argv;
    int m_dialogResult = 0;
};
