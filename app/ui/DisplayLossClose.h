#pragma once
// The close that runs when the display goes away. The toolkit ends the process with exit()
// from the window thread once its X11 connection breaks (the X server ended, the desktop
// session closed); left alone, that runs static destructors under running worker threads and
// aborts, and no server hears a log-out. An exit handler armed while the main dialog runs
// does the window-free half of the ordinary close instead and ends the process at once.
class CKylMgrAssistantDlg;

namespace kylma {

// Window thread, once the dialog has been created; Disarm once its modal run has returned
// (the handler stays registered, but does nothing then).
void ArmDisplayLossClose(CKylMgrAssistantDlg* dialog);
void DisarmDisplayLossClose();

// True when the application's X11 connection has failed (false on other platforms).
bool DisplayConnectionBroken();

}  // namespace kylma
