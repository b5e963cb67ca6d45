// The root of the COM interfaces, for Linux. Interfaces here declare only the methods that are used, so they match the
// platform's in source, not in binary form.
#pragma once

#include <windows.h>

#include <type_traits>

#define STDMETHODCALLTYPE __stdcall

// Every interface names its identifier in a member kUuid.
#define __uuidof(type) (std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<__typeof__(type)>>>::kUuid)

struct IUnknown {
    static constexpr GUID kUuid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
