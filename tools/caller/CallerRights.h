#pragma once
// The rights file the caller writes for the operator it has logged in: who the operator is
// and which rights they hold. The program's rights module reads it from the path in
// KYLMA_RIGHTS_FILE, which the launch sets for the program.
#include <set>
#include <string>

inline constexpr const char* kCallerDemoUser = "4B594C41-0000-4000-8000-000000000001";
// What the program asks for: 22 close the assistant, 23 send device operations.
inline constexpr const char* kCallerAllRights = "22,23";

// DIR/Rights-NAME.txt.
std::string RightsFilePath(const std::string& dataFolder, const std::string& instance);
// "all" (22 and 23), "none", or right numbers separated by commas.
bool ParseRightsOption(const std::string& value, std::set<int>& rights, std::string& error);
// Writes the file atomically with mode 0600; false with the reason.
bool WriteRightsFile(const std::string& path, const std::string& user, const std::set<int>& rights,
                     std::string& error);
