#pragma once
// File helpers shared by the kylma-caller subcommands.
#include <json/value.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// path "-" reads standard input. False when the input is larger than maxBytes.
bool ReadWholeInput(const std::string& path, size_t maxBytes, std::string& out, std::string& error);

// Writes a temporary file beside path and renames it over path, so a reader never sees a
// half-written file. The file is readable by its owner only.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string& error);

// Checks that folder is an existing directory and gives it a trailing "/".
bool CheckDataFolder(std::string& folder, std::string& error);

// A host list document: an object whose "HostList" member, when present, is an array.
bool ParseHostListJson(const std::string& text, Json::Value& root, std::string& error);
// Things the reader will quietly skip or misread, one line each.
std::vector<std::string> HostListWarnings(const Json::Value& root);

// "-12" -> -12; false on anything but an optionally signed decimal int.
bool ParseInt(const std::string& text, int& value);

// A host list text as the program reads it: no zero byte, a JSON object whose "HostList",
// when present, is an array.
bool ParseHostListText(const std::string& text, Json::Value& root, std::string& error);
// Encrypts text with the key pair of DIR/KylMgrAssistant.ini and writes it atomically as
// DIR/KylMgrAssistant.rec; bytes receives the file size.
bool WriteHostListFile(const std::string& dataFolder, const std::string& text, size_t& bytes,
                       std::string& error);

// What the monitor state file "Monitor-<instance>.ini" holds.
struct MONITORSTATE {
    std::string name;
    int pos[4] = {0, 0, 0, 0};                       // PosL, PosT, PosR, PosB
    std::vector<std::pair<std::string, int>> hosts;  // GUID text, Enable
};
// A line break would start a new key or section; the reader cuts at 259 characters and
// trims white space.
bool CheckIniText(const std::string& what, const std::string& text, std::string& error);
// "L,T,R,B" as four integers.
bool ParsePosition(const std::string& text, int pos[4], std::string& error);
// Every non-empty "HostGUID" text of a host list document, each enabled.
std::vector<std::pair<std::string, int>> HostGuidsOf(const Json::Value& root);
// Name and position of an existing file (hosts left empty); absent keys read as empty or 0.
MONITORSTATE ReadMonitorState(const std::string& path);
// Writes the file afresh: built in a scratch file and renamed into place, so a reader never
// sees it half done and sections of an earlier, longer list do not linger.
bool WriteMonitorState(const std::string& path, const MONITORSTATE& state, std::string& error);
// Writes the host list file from a host list JSON file (not "-") and the monitor state file
// with every HostGUID of it; Name and position come from state. Warnings go to standard error.
bool WriteHostFilesFromJson(const std::string& hostsPath, const std::string& dataFolder,
                            const std::string& monitorPath, MONITORSTATE state, std::string& error);
