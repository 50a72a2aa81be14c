#pragma once
// Hands a web address to the desktop's web browser.

#include <string>

namespace kyl {

// True for an "http://" or "https://" address (scheme in any case) with a host part, no
// blank or control character and no secret: a query parameter named "token" or "password"
// (any case) would sit on the opener's command line, where every local user can read it,
// and in the browser's history. Nothing else is ever handed to the opener.
bool IsOpenableUrl(const std::string& url);

// Starts the opener ("xdg-open", or the program KYLMA_OPEN_COMMAND names) with the address
// as its one argument, never through a shell, and returns without waiting; the child is
// reaped in the background. False when the address is refused or the opener could not be
// started. The opener's own failure (no browser) is not seen here.
bool OpenUrl(const std::string& url);

}  // namespace kyl
