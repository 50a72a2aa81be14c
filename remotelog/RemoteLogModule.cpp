#include "remotelog/RemoteLogModule.h"

#include <dlfcn.h>

#include "platform/DebugLog.h"

namespace {

void* g_library = nullptr;      // window thread
REMOTELOGDLL_API g_api;         // written by the window thread while no writer runs

template <class F>
F Resolve(void* lib, const char* name) {
    return reinterpret_cast<F>(::dlsym(lib, name));
}

}  // namespace

bool RemoteLogDll_Load(const std::string& folder, std::string* error) {
    RemoteLogDll_Unload();
    const std::string path = folder + "RemoteLogDll.so";
    // RTLD_LOCAL: the module's own symbols never stand in for the program's. RTLD_NODELETE: a
    // module that made Qt objects keeps its code mapped after the unload, so an event Qt still
    // holds for one of them never jumps into unmapped memory at the program's exit.
    void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) {
        const char* e = ::dlerror();
        if (error) *error = e ? e : "dlopen failed";
        return false;
    }
    REMOTELOGDLL_API api;
    api.Init = Resolve<decltype(api.Init)>(lib, "RemoteLogDll_Init");
    api.Uninit = Resolve<decltype(api.Uninit)>(lib, "RemoteLogDll_Uninit");
    api.Execute = Resolve<decltype(api.Execute)>(lib, "RemoteLogDll_Execute");
    api.SetOption = Resolve<decltype(api.SetOption)>(lib, "RemoteLogDll_SetOption");
    if (!api.Complete()) {
        if (error) *error = path + ": an export is missing";
        ::dlclose(lib);
        return false;
    }
    g_library = lib;
    g_api = api;
    return true;
}

void RemoteLogDll_Unload() {
    g_api = REMOTELOGDLL_API{};
    if (g_library) ::dlclose(g_library);
    g_library = nullptr;
}

const REMOTELOGDLL_API& RemoteLogDll_Api() { return g_api; }
