#pragma once
// Process and system facts that stand in for their Windows counterparts.
#include <cstdint>
#include <string>

namespace kyl {

// 32-bit millisecond count of the monotonic clock; wraps like GetTickCount.
uint32_t GetTickCount();
// Wall-clock microseconds since 1970 (CLOCK_REALTIME), for stamps compared across processes.
int64_t GetWallClockUs();
int64_t GetWallClockMs();

// Directory of /proc/self/exe with a trailing "/"; empty when it cannot be read.
std::string GetProgramFolder();
// Full path of the program file; empty when it cannot be read.
std::string GetProgramFile();
// $KYLMA_SYSTEM_DIR when set, else "/etc"; always with a trailing "/".
std::string GetSystemSettingsFolder();

// The first known language of LANGUAGE, else the locale (LC_ALL, LC_MESSAGES, LANG), mapped
// to a Windows language id:
// primary id in the low 10 bits, sub-language id above (MAKELANGID).
uint16_t GetSystemDefaultLangID();
uint16_t LangIdFromLocale(const std::string& locale);  // "zh_TW.UTF-8" -> 0x0404
constexpr uint16_t PRIMARYLANGID(uint16_t lid) { return lid & 0x3FF; }
constexpr uint16_t SUBLANGID(uint16_t lid) { return lid >> 10; }
constexpr uint16_t MAKELANGID(uint16_t p, uint16_t s) { return static_cast<uint16_t>((s << 10) | p); }

// Single-level directory create; an existing directory is no error.
bool CreateDirectoryOneLevel(const std::string& path);

}  // namespace kyl
