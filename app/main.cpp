// The KylMgrAssistant executable: the application object does all of start-up; the
// toolkit starts only when the main dialog runs, so runs that end early (no caller
// window, /G, no language file) never need a display.
#include "app/dialog/KylMgrAssistantGuiApp.h"

int main(int argc, char** argv) {
    CKylMgrAssistantGuiApp app(argc, argv);
    app.InitInstance(argc, argv);
    return app.ExitInstance();
}
