#pragma once
// Hands a web address to the desktop's web browser.

#include <string>

namespace kyl {

// True for an "http://" or "https://" address (scheme in any case) with a host part and no
// blank or control character; nothing else is ever handed to the opener.
bool IsOpenableUrl(const std::string& url);

// Starts the opener ("xdg-open", or the program KYLMA_OPEN_COMMAND names) with the address
// as its one argument, never through a shell, and returns without waiting; the child is
// reaped in the background. False when the address is refused or the opener could not be
// started. The opener's own failure (no browser) is not seen here.
bool OpenUrl(const std::string& url);

}  // namespace kyl
