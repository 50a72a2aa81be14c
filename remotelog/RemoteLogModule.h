#pragma once
// The loaded log-list module: its library handle and its exports as typed function pointers.
// One per process, loaded and unloaded by the main window's creation and teardown on the
// window thread while no writer runs; everything else only reads it.
#include <string>

#include "abi/remotelog/QnCmd.h"

struct REMOTELOGDLL_API {
    decltype(&RemoteLogDll_Init) Init = nullptr;
    decltype(&RemoteLogDll_Uninit) Uninit = nullptr;
    decltype(&RemoteLogDll_Execute) Execute = nullptr;
    decltype(&RemoteLogDll_SetOption) SetOption = nullptr;  // optional
    bool Complete() const { return Init && Uninit && Execute; }
};

// "RemoteLogDll.so" in folder (ending in "/"). Any module loaded earlier is unloaded first and
// every pointer cleared; true only when the library and all three exports were found.
// error receives the loader's message on failure.
bool RemoteLogDll_Load(const std::string& folder, std::string* error = nullptr);
void RemoteLogDll_Unload();
// The current exports (all null when none is loaded).
const REMOTELOGDLL_API& RemoteLogDll_Api();
