// The KylMgrAssistant executable: the application object does all of start-up; the
// toolkit starts only when the main dialog runs, so runs that end early (no caller
// window, /G, no language file) never need a display.
#include "app/dialog/KylMgrAssistantGuiApp.h"
#include "platform/Allocator.h"

int main(int argc, char** argv) {
    // This thread becomes the window thread: it must never wait for an allocator lock held by
    // one of the two thousand session threads, least of all one the scheduler has put aside.
    kyl::UsePrivateArena();
    CKylMgrAssistantGuiApp app(argc, argv);
    app.InitInstance(argc, argv);
    return app.ExitInstance();
}
