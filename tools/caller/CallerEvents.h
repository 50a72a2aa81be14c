#pragma once
// The events of kylma-caller launch: one JSON object per line on standard output, each line
// written whole and flushed at once, from whichever thread reports it.
#include <json/value.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using CallerEventFields = std::vector<std::pair<std::string, Json::Value>>;

// {"key":value,...} with the keys in the order given (a Json::Value object would sort them)
// and the values escaped by JsonCpp; ends in a line break.
std::string CallerEventLine(const CallerEventFields& fields);
void PrintCallerEvent(const CallerEventFields& fields);
void PrintCallerError(const std::string& message);

// The lock that keeps lines whole; held across a step whose line must come first.
std::mutex& CallerEventLock();
// Writes a line while the caller holds CallerEventLock().
void WriteCallerEventLocked(const std::string& line);

// "0x" and 8 lower-case hex digits, as handles and types are printed.
std::string CallerHex32(uint32_t v);
