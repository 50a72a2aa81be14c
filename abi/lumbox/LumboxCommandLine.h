#pragma once
// The command line of a live-view child: /N index, /H owner window, /P parent (title) window,
// /F data folder, each value attached to its switch in one argument ("/N1", "/F/data/").
// The arguments go to execv as they are and no shell ever reads them, so a folder with spaces
// reaches the child whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumbox {

constexpr const char* kChildProgram = "lumbox";

// {program, "/N1", "/Ha0b0c", "/P120034", "/F" + folder}.
std::vector<std::string> ChildArguments(int index, uint32_t ownerWnd, uint32_t parentWnd,
                                        const std::string& dataFolder, const std::string& program = kChildProgram);
// The same as one line, "lumbox /N1 /Ha0b0c /P120034 /F<folder>", for the debug line.
std::string ChildCommandText(int index, uint32_t ownerWnd, uint32_t parentWnd, const std::string& dataFolder);

struct CHILDARGS {
    int index = -1;
    uint32_t ownerWnd = 0;
    uint32_t parentWnd = 0;
    std::string dataFolder;
};
// The child's side: reads exactly that form, every argument a switch with its value attached.
// nullopt, with the reason in *error, when an argument is not a switch, a switch is unknown or
// repeated, a value is missing or malformed, or /N, /H or /F is absent.
std::optional<CHILDARGS> ParseChildArguments(const std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace lumbox
