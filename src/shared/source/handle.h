// The records behind the cl_* handles. A handle is valid while its owner's map holds it, never by a magic value.
#pragma once

#include <CL/cl.h>
#include <CL/cl_ext_zorva.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "shared/source/locked_map.h"

namespace QUARN {

class COCLAccelerator;
class COCLCommandQueue;
class COCLContext;
class COCLEvent;
class COCLKernel;
class COCLMemObject;
class COCLProgram;
class COCLSampler;

// Null until an ICD loader has looked up "clIcdGetPlatformIDsKHR".
extern std::atomic<const void*> IcdDispatchPointer;
extern std::atomic<const void*> VendorExtensionPointer;

// How every handle begins: the loader dispatches on the first word, vendor tools on the second.
struct COCLHandle {
    const void* dispatchTable = IcdDispatchPointer;
    const void* vendorTable = VendorExtensionPointer;
};

// An entry point reads a handle's context before it can know the handle's kind, so all kinds have one size.
inline constexpr size_t kHandleSize = 28;

template <typename Object>
struct CChildHandle : COCLHandle {
    Object* object = nullptr;
    cl_context context = nullptr;
    uint32_t padding[3]{};
};

}  // namespace QUARN

struct _cl_platform_id : QUARN::COCLHandle {};

struct _cl_device_id : QUARN::COCLHandle {
    uint32_t platformWord = 0;
    uint32_t deviceKind = 0;
};

struct _cl_context : QUARN::COCLHandle {
    // Null, so that a context passed as another kind of handle names no object.
    const void* noObject = nullptr;
    QUARN::COCLContext* object = nullptr;
    cl_device_id device = nullptr;
    cl_bool isContext = CL_TRUE;
    uint32_t padding = 0;
};

struct _cl_command_queue : QUARN::CChildHandle<QUARN::COCLCommandQueue> {};
struct _cl_sampler : QUARN::CChildHandle<QUARN::COCLSampler> {};
struct _cl_program : QUARN::CChildHandle<QUARN::COCLProgram> {};
struct _cl_accelerator_zorva : QUARN::CChildHandle<QUARN::COCLAccelerator> {};

struct _cl_kernel : QUARN::COCLHandle {
    QUARN::COCLKernel* object = nullptr;
    QUARN::COCLProgram* program = nullptr;
    cl_context context = nullptr;
    uint32_t padding[2]{};
};

struct _cl_mem : QUARN::COCLHandle {
    QUARN::COCLMemObject* object = nullptr;
    cl_context context = nullptr;
    cl_mem_object_type type = 0;
    cl_bool isDirect3DShared = CL_FALSE;
    uint32_t padding = 0;
};

struct _cl_event : QUARN::COCLHandle {
    QUARN::COCLEvent* object = nullptr;
    cl_command_queue queue = nullptr;
    cl_context context = nullptr;
    cl_bool isUserEvent = CL_FALSE;
    uint32_t padding = 0;
};

namespace QUARN {

template <typename Handle>
using HandleRecord = std::unique_ptr<std::remove_pointer_t<Handle>>;

// A handle that is not registered yet.
template <typename Handle, typename Object>
HandleRecord<Handle> MakeHandle(Object* object, cl_context context) {
    static_assert(sizeof(std::remove_pointer_t<Handle>) == kHandleSize);
    auto record = std::make_unique<std::remove_pointer_t<Handle>>();
    record->object = object;
    record->context = context;
    return record;
}

// The live handles of one kind in one context. The map owns the handle records; the objects behind them live by
// their reference counts and may outlast their handles.
template <typename Handle>
class CHandleRegistry {
public:
    using ObjectPointer = decltype(Handle {} -> object);

    Handle Insert(HandleRecord<Handle> record) {
        const Handle handle = record.get();
        m_entries.Insert(handle, {handle->object, std::move(record)});
        return handle;
    }

    // The object that the handle was registered with, or null. The handle itself is not read.
    ObjectPointer Find(Handle handle) const {
        const auto entries = m_entries.Lock();
        const auto entry = entries->find(handle);
        return entry == entries.end() ? nullptr : entry->second.object;
    }

    // The first handle that `matches`, or null.
    template <typename Matches>
    Handle FindIf(Matches matches) const {
        for (const auto& [handle, entry] : m_entries.Lock()) {
            if (std::invoke(matches, handle)) return handle;
        }
        return nullptr;
    }

    bool IsRegistered(Handle handle) const { return m_entries.Contains(handle); }

    // Unregisters the handle and frees its record; the object is untouched. False when it was not registered.
    bool EraseAndFreeKey(Handle handle) { return m_entries.Erase(handle).has_value(); }

    // Unregisters the handle, which must be registered, and hands its record over.
    HandleRecord<Handle> Extract(Handle handle) { return std::move(m_entries.Erase(handle)->record); }

    // Drops one of the application's references, for an object that needs no more than `delete`. The handle goes with
    // the last of these, the object with the last reference of any kind.
    void Release(Handle handle) {
        const ObjectPointer object = handle->object;
        const auto [apiCount, destroy] = object->RefCounter().Release();
        if (apiCount == 0) EraseAndFreeKey(handle);
        if (destroy) delete object;
    }

    // Calls `visit` with every object, under the map's lock.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (const auto& [handle, entry] : m_entries.Lock()) visit(*entry.object);
    }

private:
    struct Entry {
        ObjectPointer object;
        HandleRecord<Handle> record;
    };

    CLockedMap<Handle, Entry> m_entries;
};

}  // namespace QUARN
