#pragma once
// Reading /proc/self/maps with open/read only, so the crash handler can use it: no heap,
// no stdio, no loader lock (dl_iterate_phdr takes the loader's lock, which a thread that
// crashed inside dlopen would still hold). Not reentrant: it uses static buffers, which
// is fine for the one thread that writes a crash report.
#include <cstddef>
#include <cstdint>

struct KYLMAPPING {
    uintptr_t start = 0;
    uintptr_t end = 0;
    char perms[5] = {};     // "r-xp"
    const char* path = "";  // zero-terminated; valid only during the callback
};

// One loaded file: consecutive mappings of the same path, [start, end).
struct KYLMODULERANGE {
    uintptr_t start = 0;
    uintptr_t end = 0;
    const char* path = "";  // zero-terminated; valid only during the callback
};

// Each callback returns false to stop early. The functions return false when the maps
// file cannot be read.
using MappingProc = bool (*)(const KYLMAPPING& mapping, void* context);
using ModuleProc = bool (*)(const KYLMODULERANGE& module, void* context);

bool ForEachMapping(MappingProc proc, void* context);
// Only mappings backed by a file (paths starting with "/") form modules.
bool ForEachModule(ModuleProc proc, void* context);

// The module containing address; pathBuf receives its path. False when none does.
bool FindModule(uintptr_t address, KYLMODULERANGE& module, char* pathBuf, size_t pathBufSize);
// The bounds of the readable mapping containing address. False when none does.
bool FindReadableMapping(uintptr_t address, uintptr_t& start, uintptr_t& end);
