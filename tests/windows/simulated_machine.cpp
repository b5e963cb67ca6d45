// The C view of COM lets an object have only the methods that are called.
#define CINTERFACE
#include "simulated_machine.h"

#include <dxgi.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

template <typename Interface>
ULONG WINAPI ReleaseNothing(Interface*) {
    return 1;
}

HRESULT WINAPI GetAdapterDesc(IDXGIAdapter1*, DXGI_ADAPTER_DESC1* description) {
    *description = {.Description = L"Zorva Prism Graphics", .AdapterLuid = {1, 0}};
    return S_OK;
}

HRESULT WINAPI EnumAdapters(IDXGIFactory1*, UINT index, IDXGIAdapter1** result) {
    static IDXGIAdapter1Vtbl methods = {.Release = ReleaseNothing, .GetDesc1 = GetAdapterDesc};
    static IDXGIAdapter1 adapter = {&methods};
    *result = index == 0 ? &adapter : nullptr;
    return *result ? S_OK : DXGI_ERROR_NOT_FOUND;
}

HRESULT WINAPI CreateFactory(REFIID, void** result) {
    static IDXGIFactory1Vtbl methods = {.Release = ReleaseNothing, .EnumAdapters1 = EnumAdapters};
    static IDXGIFactory1 factory = {&methods};
    *result = &factory;
    return S_OK;
}

BOOL WINAPI EnumDisplays(LPCSTR, DWORD index, DISPLAY_DEVICEA* display, DWORD) {
    *display = {.cb = sizeof(*display), .DeviceName = "\\\\.\\DISPLAY1", .DeviceString = "Zorva Prism Graphics"};
    return index == 0;
}

HDC WINAPI CreateDisplayContext(LPCSTR, LPCSTR, LPCSTR, const DEVMODEA*) {
    static HDC__ context;
    return &context;
}

template <DWORD kMinorVersion>
BOOL WINAPI GetWindowsVersion(OSVERSIONINFOA* version) {
    version->dwMajorVersion = 6;
    version->dwMinorVersion = kMinorVersion;
    return TRUE;
}

HMODULE WINAPI LoadSimulatedLibrary(LPCSTR name) {
    return LoadLibraryA(std::strcmp(name, "gdi32.dll") == 0 ? "simgdi32.dll" : name);
}

template <typename T>
T* At(HMODULE module, DWORD relativeAddress) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(module) + relativeAddress);
}

}  // namespace

IMAGE_THUNK_DATA& FindImport(HMODULE module, const std::string& name) {
    const auto* headers = At<IMAGE_NT_HEADERS>(module, At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
    const DWORD imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (const auto* library = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports); library->Name; ++library) {
        const auto* names = At<IMAGE_THUNK_DATA>(module, library->OriginalFirstThunk);
        for (int i = 0; names[i].u1.AddressOfData; ++i) {
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
            const auto* import = At<IMAGE_IMPORT_BY_NAME>(module, names[i].u1.AddressOfData);
            if (name == reinterpret_cast<const char*>(import->Name)) {
                return At<IMAGE_THUNK_DATA>(module, library->FirstThunk)[i];
            }
        }
    }
    throw std::runtime_error("the library does not import " + name);
}

void ConnectToSimulator(HMODULE module, AdapterDiscovery discovery) {
    ReplaceImport(module, "LoadLibraryA", LoadSimulatedLibrary);
    if (discovery == AdapterDiscovery::Dxgi) {
        ReplaceImport(module, "GetVersionExA", GetWindowsVersion<2>);
        ReplaceImport(module, "CreateDXGIFactory1", CreateFactory);
    } else {
        ReplaceImport(module, "GetVersionExA", GetWindowsVersion<1>);
        ReplaceImport(module, "EnumDisplayDevicesA", EnumDisplays);
        ReplaceImport(module, "CreateDCA", CreateDisplayContext);
    }
}
