#pragma once
// The command line of a live-view child: /N index, /H owner window, /P parent (title) window,
// /F data folder. Each switch and each value is an argument of its own, so a folder with
// spaces or a leading "/" reaches the child unchanged and no shell ever reads it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumbox {

constexpr const char* kChildProgram = "lumbox";

// {program, "/N", "1", "/H", "a0b0c", "/P", "120034", "/F", folder}.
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
// The child's side: accepts a value as the next argument or attached to its switch ("/N1").
// nullopt, with the reason in *error, when a switch is unknown, a value is missing or
// malformed, or /N, /H or /F is absent.
std::optional<CHILDARGS> ParseChildArguments(const std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace lumbox
