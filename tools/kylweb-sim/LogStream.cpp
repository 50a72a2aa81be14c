/*
 * Keeps one creation time per log in a growing vector whose length is the newest identifier, with
 * text held aside only for logs added by AppendText.
 */
#include "tools/kylweb-sim/LogStream.h"

namespace kylsim {

int CLogStream::Append(int64_t createdMs) {
    m_createdMs.push_back(createdMs);
    return LastId();
}

int CLogStream::AppendText(int64_t createdMs, std::string objectText) {
    int id = Append(createdMs);
    m_stored.emplace(id, std::move(objectText));
    return id;
}

int64_t CLogStream::CreatedMs(int id) const {
    // Without this check id 0 would wrap to a huge index.
    if (id < 1 || id > LastId()) return -1;
    return m_createdMs[static_cast<size_t>(id - 1)];
}

const std::string* CLogStream::Stored(int id) const {
    auto it = m_stored.find(id);
    return it == m_stored.end() ? nullptr : &it->second;
}

}  // namespace kylsim
