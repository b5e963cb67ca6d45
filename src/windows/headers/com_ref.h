// References on the application's Direct3D objects. Taking and dropping one passes the allocation-tracking hooks.
#pragma once

#include <unknwn.h>

#include <memory>
#include <source_location>
#include <type_traits>

#include "instrumentation/allocation_tracking.h"
#include "shared/source/checked_math.h"

namespace QUARN {

struct ReleaseComRef {
    void operator()(IUnknown* object) const {
        Track(TrackAllocationDestroyed, AddressOf(object));
        object->Release();
    }
};

template <typename Interface>
using ComRef = std::unique_ptr<Interface, ReleaseComRef>;

// Runs `call` with the address at which it is to store a new reference. Null unless it returns S_OK, or nothing.
template <typename Interface, typename Call>
ComRef<Interface> ObtainCom(Call&& call, std::source_location site = std::source_location::current()) {
    Interface* object = nullptr;
    HRESULT result = S_OK;
    if constexpr (std::is_void_v<decltype(call(&object))>) {
        call(&object);
    } else {
        result = call(&object);
    }
    Track(TrackAllocationCreated, AddressOf(object), TrackedKind::Allocation, site);
    ComRef<Interface> reference(object);
    if (result != S_OK) reference.reset();
    return reference;
}

template <typename Interface>
ComRef<Interface> RetainCom(Interface& object, std::source_location site = std::source_location::current()) {
    return ObtainCom<Interface>([&](Interface** out) { (*out = &object)->AddRef(); }, site);
}

template <typename Interface>
ComRef<Interface> QueryCom(IUnknown& object, std::source_location site = std::source_location::current()) {
    return ObtainCom<Interface>(
        [&](Interface** out) { return object.QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(out)); },
        site);
}

}  // namespace QUARN
