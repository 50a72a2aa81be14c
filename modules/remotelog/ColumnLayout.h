#pragma once
// The log list's column widths, kept per desk in a settings file of the desk's data folder
// ("RemoteLogLayout.ini", section "Columns", one key per column), so a column the operator
// widened comes back at the next start. Plain C++.
#include <map>
#include <string>

class CColumnLayout {
public:
    static constexpr int kMinWidth = 16;
    static constexpr int kMaxWidth = 4000;

    // folder: the data folder (empty: nothing is kept).
    explicit CColumnLayout(const std::string& folder);
    const std::string& Path() const { return m_path; }
    // The widths kept by column name; a width no window could have is left out.
    std::map<std::string, int> Read() const;
    // False when the file could not be written (the list goes on with its widths).
    bool Write(const std::map<std::string, int>& widths) const;

private:
    std::string m_path;
};
