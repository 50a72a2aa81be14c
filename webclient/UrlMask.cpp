/*
 * Copies an address and puts *** in place of secret query values, walking the query one
 * &-separated piece at a time; the path and the fragment are copied unchanged.
 */
#include "webclient/UrlMask.h"

#include <strings.h>

namespace {

bool IsSecretName(const std::string& s, size_t begin, size_t end) {
    static const char* const kNames[] = {"password", "token"};
    for (const char* name : kNames) {
        const size_t n = std::char_traits<char>::length(name);
        if (end - begin == n && strncasecmp(s.c_str() + begin, name, n) == 0) return true;
    }
    return false;
}

}  // namespace

std::string MaskSecretsInUrl(const std::string& url) {
    const size_t query = url.find('?');
    if (query == std::string::npos) return url;
    const size_t fragment = url.find('#', query);
    const size_t queryEnd = fragment == std::string::npos ? url.size() : fragment;

    std::string out = url.substr(0, query + 1);
    size_t pos = query + 1;
    while (pos <= queryEnd) {
        size_t amp = url.find('&', pos);
        if (amp == std::string::npos || amp > queryEnd) amp = queryEnd;
        const size_t eq = url.find('=', pos);
        // The '=' must lie inside this piece: in "a&token=x" the first '=' found from a belongs to
        // the next piece.
        if (eq != std::string::npos && eq < amp && IsSecretName(url, pos, eq)) {
            out.append(url, pos, eq + 1 - pos);
            // An empty value stays empty, so "token=" does not read as if a token had been sent.
            if (eq + 1 < amp) out += "***";
        } else {
            out.append(url, pos, amp - pos);
        }
        if (amp == queryEnd) break;
        out += '&';
        pos = amp + 1;
    }
    out.append(url, queryEnd, std::string::npos);
    return out;
}
