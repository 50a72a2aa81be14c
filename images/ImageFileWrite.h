#pragma once
// Writes a downloaded image so that readers never see half of it: the bytes go to a
// temporary file in the same folder, which is then renamed over the final name.

#include <cstddef>
#include <string>

// True when path now holds exactly the given bytes; on failure path is untouched, no
// temporary file is left behind, errno holds the reason and a line on standard error names
// the file (a read-only or full photo folder, a file size limit's EFBIG).
bool WriteImageFileReplacing(const std::string& path, const char* data, size_t length);
