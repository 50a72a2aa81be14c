#pragma once
// Writes a downloaded image so that readers never see half of it: the bytes go to a
// temporary file in the same folder, which is then renamed over the final name.

#include <cstddef>
#include <string>

// True when path now holds exactly the given bytes; on failure path is untouched and no
// temporary file is left behind.
bool WriteImageFileReplacing(const std::string& path, const char* data, size_t length);
