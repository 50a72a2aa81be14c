/*
 * Builds each event as one complete JSON line and writes it to standard output under a shared
 * lock. PrintCallerEvent takes the lock itself, while WriteCallerEventLocked expects the caller to
 * hold it.
 */
#include "tools/caller/CallerEvents.h"

#include <json/writer.h>

#include <cstdio>

namespace {

// Standard output; the main thread and the CopyData thread both print.
std::mutex g_outLock;

}  // namespace

std::string CallerEventLine(const CallerEventFields& fields) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string line = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ",";
        line += Json::writeString(builder, Json::Value(fields[i].first)) + ":" +
                Json::writeString(builder, fields[i].second);
    }
    return line + "}\n";
}

std::mutex& CallerEventLock() { return g_outLock; }

// Code that already holds CallerEventLock must use this and not PrintCallerEvent, since std::mutex
// cannot be locked twice by one thread.
void WriteCallerEventLocked(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void PrintCallerEvent(const CallerEventFields& fields) {
    // Formatted before locking, so other threads wait just for the write.
    const std::string line = CallerEventLine(fields);
    std::lock_guard<std::mutex> lock(g_outLock);
    WriteCallerEventLocked(line);
}

void PrintCallerError(const std::string& message) {
    PrintCallerEvent({{"event", "error"}, {"message", message}});
}

std::string CallerHex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}
