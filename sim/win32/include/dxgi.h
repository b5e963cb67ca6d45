// The subset of DXGI that adapter discovery and resource sharing use, for Linux.
#pragma once

#include <unknwn.h>

#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002)
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005)

struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
};

struct DXGI_ADAPTER_DESC1 : DXGI_ADAPTER_DESC {
    UINT Flags;
};

struct IDXGIAdapter : IUnknown {
    static constexpr GUID kUuid{0x2411E7E1, 0x12AC, 0x4CCF, {0xBD, 0x14, 0x97, 0x98, 0xE8, 0x53, 0x4D, 0xC0}};

    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* description) = 0;
};

struct IDXGIAdapter1 : IDXGIAdapter {
    static constexpr GUID kUuid{0x29038F61, 0x3839, 0x4626, {0x91, 0xFD, 0x08, 0x68, 0x79, 0x01, 0x1A, 0x05}};

    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* description) = 0;
};

struct IDXGIFactory1 : IUnknown {
    static constexpr GUID kUuid{0x770AAE78, 0xF26F, 0x4DBA, {0xA8, 0x29, 0x25, 0x3C, 0x83, 0xD1, 0xB3, 0x87}};

    virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;
};

struct IDXGIDevice : IUnknown {
    static constexpr GUID kUuid{0x54EC77FA, 0x1377, 0x44E6, {0x8C, 0x32, 0x88, 0xFD, 0x5F, 0x44, 0xC8, 0x4C}};

    virtual HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) = 0;
};

struct IDXGIResource : IUnknown {
    static constexpr GUID kUuid{0x035F3AB4, 0x482E, 0x4E50, {0xB4, 0x1F, 0x8A, 0x7F, 0x8B, 0xD8, 0x96, 0x0B}};

    virtual HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* handle) = 0;
};

WINBASEAPI HRESULT WINAPI CreateDXGIFactory1(REFIID id, void** factory);
