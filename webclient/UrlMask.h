#pragma once
// Request addresses carry the session token and, at log-in, the password; every log line
// that shows an address passes it through here first.

#include <string>

// "/a?user=x&password=p&token=t" -> "/a?user=x&password=***&token=***". Names match
// case-insensitively; only query parameters are touched.
std::string MaskSecretsInUrl(const std::string& url);
