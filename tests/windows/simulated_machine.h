#pragma once

#include <windows.h>

#include <string>

enum class AdapterDiscovery { Dxgi, Gdi };

// Points the module's imports for adapter discovery, and its loading of "gdi32.dll", at the simulator.
void ConnectToSimulator(HMODULE module, AdapterDiscovery discovery);

// The module's import address table entry for the function of that name, from whichever library it comes.
IMAGE_THUNK_DATA& FindImport(HMODULE module, const std::string& name);

// Points the module's calls of the imported function at `replacement`, which has the same type.
template <typename Function>
void ReplaceImport(HMODULE module, const char* name, Function* replacement) {
    IMAGE_THUNK_DATA& import = FindImport(module, name);
    DWORD protection;
    VirtualProtect(&import, sizeof(import), PAGE_READWRITE, &protection);
    import.u1.Function = reinterpret_cast<DWORD>(replacement);
    VirtualProtect(&import, sizeof(import), protection, &protection);
}
