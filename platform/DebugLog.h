#pragma once
// Debug lines in the program's two fixed formats, written to standard error.
// KYLMA_DEBUG=0 in the environment silences them.

namespace kyl {

enum class LogKind { none, info, error };

// prettyFunction is __PRETTY_FUNCTION__; the qualified name ("Class::Method") is cut from it.
void DebugLine(LogKind kind, const char* prettyFunction, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// "void CFoo::Bar(int) const" -> "CFoo::Bar"; exposed for tests.
const char* QualifiedFunctionName(const char* prettyFunction, char* buf, unsigned bufSize);

bool DebugLinesEnabled();

}  // namespace kyl

#define KYL_LOG(...) ::kyl::DebugLine(::kyl::LogKind::info, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)
#define KYL_ERR(...) ::kyl::DebugLine(::kyl::LogKind::error, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)
