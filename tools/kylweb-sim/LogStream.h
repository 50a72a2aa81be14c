#pragma once
// The logs of one category of one server: identifiers 1, 2, 3, ... with their creation
// times. Generated logs are rebuilt from their identifier when served; logs injected
// from outside keep their text here. Not thread-safe: the owning server guards it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kylsim {

class CLogStream {
public:
    int Append(int64_t createdMs);
    int NextId() const { return LastId() + 1; }
    int AppendText(int64_t createdMs, std::string objectText);
    int LastId() const { return static_cast<int>(m_createdMs.size()); }
    // -1 for an identifier never created.
    int64_t CreatedMs(int id) const;
    // The stored object text, or null for a generated log.
    const std::string* Stored(int id) const;

private:
    std::vector<int64_t> m_createdMs;  // index id - 1
    std::unordered_map<int, std::string> m_stored;
};

}  // namespace kylsim
