#pragma once
// File helpers shared by the kylma-caller subcommands.
#include <json/value.h>

#include <cstddef>
#include <string>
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
