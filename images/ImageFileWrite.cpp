#include "images/ImageFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

// A photo folder that is read-only or full is named with its reason: otherwise the operator
// only sees rows without pictures.
bool Failed(const std::string& path, int err) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program_invocation_short_name, path.c_str(),
                 std::strerror(err));
    errno = err;
    return false;
}

}  // namespace

bool WriteImageFileReplacing(const std::string& path, const char* data, size_t length) {
    if (path.empty() || (!data && length > 0)) {
        errno = EINVAL;
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    // A fixed pattern rather than one derived from the name: a long server name plus a
    // suffix could pass the file system's name limit.
    std::string temp = folder + "/.kylimg-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Failed(path, errno);
    // mkstemp creates the file private; photos are ordinary readable files.
    ::fchmod(fd, 0644);
    bool ok = WriteAll(fd, data, length);
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok) return true;
    ::unlink(temp.c_str());
    return Failed(path, err);
}
