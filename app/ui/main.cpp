// The KylMgrAssistant executable: the application object does all of start-up; the
// toolkit starts only when the main dialog runs, so runs that end early (no caller
// window, /G, no language file) never need a display.
#include <unistd.h>

#include <cstdio>

#include "app/ui/KylMgrAssistantGuiApp.h"
#include "platform/Allocator.h"
#include "platform/DebugLog.h"
#include "playback/ExportStop.h"
#include "session/HostSessionMap.h"

int main(int argc, char** argv) {
    // This thread becomes the window thread: it must never wait for an allocator lock held by
    // one of the two thousand session threads, least of all one the scheduler has put aside.
    kyl::UsePrivateArena();
    int status = 0;
    {
        CKylMgrAssistantGuiApp app(argc, argv);
        app.InitInstance(argc, argv);
        status = app.ExitInstance();
    }
    // An export the close cancelled may still be finishing its file, with no window left to
    // wait: it gets a moment, then its partial file goes with the process.
    const int exports = FinishExports(2000);
    // A session stop that a server kept past the close's deadline still runs on its own
    // thread: static destructors must not pull the libraries from under it.
    if (const int running = CHostSessionMap::StopsStillRunning(); running > 0 || exports > 0) {
        KYL_ERR("%d session stop(s) and %d export(s) still running at exit", running, exports);
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}
