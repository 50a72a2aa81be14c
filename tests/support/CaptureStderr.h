#pragma once
// Everything written to file descriptor 2 while a function runs (debug lines included).
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kyltest {

template <typename Fn>
std::string CaptureStderr(Fn fn) {
    std::fflush(stderr);
    FILE* tmp = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(tmp), 2);
    fn();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string out;
    std::rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    std::fclose(tmp);
    return out;
}

}  // namespace kyltest
