#include "images/ImageFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace {

bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteImageFileReplacing(const std::string& path, const char* data, size_t length) {
    if (path.empty() || (!data && length > 0)) return false;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    // A fixed pattern rather than one derived from the name: a long server name plus a
    // suffix could pass the file system's name limit.
    std::string temp = folder + "/.kylimg-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp creates the file private; photos are ordinary readable files.
    ::fchmod(fd, 0644);
    bool ok = WriteAll(fd, data, length);
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}
