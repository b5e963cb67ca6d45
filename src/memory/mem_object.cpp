/*
 * Holds what the kinds of memory object have in common: their place in an allocation, their host
 * and shadow memory, their live mappings and their answers to queries. A child takes its pointers
 * from its parent in AttachToParent, and its offset in the allocation is found by walking up the
 * parents. Mappings are entered under the pointer that the application got, and are looked up and
 * removed by it. The mapping table, the list of callbacks and the creation of a shadow on demand
 * are guarded by m_lock. The destructor lets go of memory first and hands over the callbacks last.
 */
#include "memory/mem_object.h"

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>

#include <algorithm>

#include "memory/mem_flags.h"
#include "shared/source/application_calls.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

// Written as it stands into the application's buffer, so the order and size of the fields are part
// of the interface.
struct DX9SurfaceInfo {
    const void* surface;
    uint32_t sharedHandle;
};

// The query for another API's resource writes its empty answer and then fails; a query for the size alone succeeds.
template <typename Answer>
cl_int WriteResourceAnswer(const Answer& answer, bool found, cl_int refusal, const CInfoWriter& info) {
    if (found || !info.Buffer()) return info.Write<Answer>(answer);
    // If this write fails, its error is returned in place of the refusal.
    CL_TRY(CInfoWriter(info.Capacity(), info.Buffer(), nullptr).Write<Answer>(answer));
    return refusal;
}

cl_int WriteResource(const void* resource, cl_int refusal, const CInfoWriter& info) {
    return WriteResourceAnswer(resource, resource != nullptr, refusal, info);
}

}  // namespace

COCLMemObject::COCLMemObject(COCLContext& context, SharingKind sharing) : m_context(context), m_sharing(sharing) {}

// The callbacks tell the application that it may reuse its memory, so the GPU's claim on that goes first.
COCLMemObject::~COCLMemObject() {
    m_resource.Reset();
    m_parent.reset();
    m_ownShadow.reset();
    RunDestructorCallbacks();
}

// The parent must have its pointers set by now, as they are copied here. The handle is kept for
// queries, while the internal reference keeps the parent alive as long as the child.
void COCLMemObject::AttachToParent(cl_mem parent, size_t origin) {
    m_parentHandle = parent;
    m_parent = TakeInternalRef(*parent->object);
    m_inParentAllocation = true;
    m_offset = origin;

    // A null pointer stays null; adding the origin would turn it into a small address that looks
    // valid.
    const auto atOrigin = [origin](std::byte* memory) { return memory ? memory + origin : nullptr; };
    m_hostPtr = atOrigin(m_parent->m_hostPtr);
    m_shadow = atOrigin(m_parent->m_shadow);
    m_zeroCopy = m_parent->m_zeroCopy;
}

uint32_t COCLMemObject::AllocationOffset() const {
    // Offsets add up along the chain: an object at 256 in a parent that itself lies at 1024 gives
    // 1280. An object with its own allocation counts only its own offset.
    return m_inParentAllocation ? m_parent->AllocationOffset() + m_offset : m_offset;
}

// Objects over one SVM allocation have no common owner, and a shared object has no handle until it is acquired.
bool COCLMemObject::SharesAllocationWith(const COCLMemObject& other) const {
    // Parent and child, or two children of one parent, meet at the same owner, whether shared or
    // not.
    if (&AllocationOwner() == &other.AllocationOwner()) return true;
    return !IsShared() && !other.IsShared() && AllocationHandle() == other.AllocationHandle();
}

CSurfaceStateRequest COCLMemObject::DescribeAllocation(LumoUsage fallback) const {
    return {.format = m_format,
            .allocationHandle = AllocationHandle(),
            .offset = AllocationOffset(),
            .cacheControl = SurfaceCacheControl(Description(), fallback),
            .readOnly = IsReadOnly(m_flags),
            .shared = IsShared()};
}

bool COCLMemObject::AllowsSubBufferFlags(cl_mem_flags flags) const {
    if (m_type != CL_MEM_OBJECT_BUFFER) return false;
    // The topmost buffer decides, not the nearest parent. Under a read-write buffer, a read-only
    // sub-buffer therefore answers as the buffer would. Only kernel access is compared, since the
    // mask drops the host flags.
    if (m_parent) return m_parent->AllowsSubBufferFlags(flags);
    return !WidensAccess(m_flags & kAccessFlags, flags);
}

// Hands the code back so that a caller can report and return in one statement.
cl_int COCLMemObject::NotifyContext(const char* text, cl_int code) const {
    m_context->Notify(text);
    return code;
}

cl_int COCLMemObject::GetInfo(cl_mem_info param, const CInfoWriter& info) const {
    switch (param) {
    case CL_MEM_TYPE: return info.Write<cl_mem_object_type>(m_type);
    case CL_MEM_FLAGS: return info.Write<cl_mem_flags>(m_flags);
    case CL_MEM_SIZE: return info.Write<size_t>(m_size);
    // A pipe reports null even if it has host memory of its own.
    case CL_MEM_HOST_PTR: return info.Write<void*>(m_type == CL_MEM_OBJECT_PIPE ? nullptr : m_hostPtr);
    case CL_MEM_MAP_COUNT: return info.Write<cl_uint>(MapCount());
    case CL_MEM_REFERENCE_COUNT: return info.Write<cl_uint>(m_refCounter.ApiCount());
    case CL_MEM_CONTEXT: return info.Write<cl_context>(m_context->Handle());
    case CL_MEM_ASSOCIATED_MEMOBJECT: return info.Write<cl_mem>(m_parentHandle);
    // This is the offset in the direct parent, not in the allocation, so it can differ from
    // AllocationOffset. An image reports 0 even if it has a parent.
    case CL_MEM_OFFSET: return info.Write<size_t>(m_parent && !IsImage() ? m_offset : 0);
    case CL_MEM_USES_SVM_POINTER: return info.Write<cl_bool>(m_usesSvmPointer);
    case CL_MEM_DX9_MEDIA_ADAPTER_TYPE_KHR: return info.Write<cl_dx9_media_adapter_type_khr>(GetDX9AdapterType());
    case CL_MEM_DX9_SHARED_HANDLE_ZORVA: return info.Write<uint32_t>(GetSharedHandle());
    case CL_MEM_DX9_MEDIA_SURFACE_INFO_KHR: {
        const DX9SurfaceInfo answer{GetDX9Surface(), GetSharedHandle()};
        // The surface alone decides whether there is an answer; a shared handle without one still
        // counts as not found.
        return WriteResourceAnswer(answer, answer.surface != nullptr, CL_INVALID_DX9_MEDIA_SURFACE_KHR, info);
    }
    case CL_MEM_DX9_RESOURCE_ZORVA: return WriteResource(GetDX9Surface(), CL_INVALID_DX9_MEDIA_SURFACE_KHR, info);
    case CL_MEM_D3D10_RESOURCE_KHR: return WriteResource(GetD3D10Resource(), CL_INVALID_D3D10_RESOURCE_KHR, info);
    case CL_MEM_D3D11_RESOURCE_KHR: return WriteResource(GetD3D11Resource(), CL_INVALID_D3D11_RESOURCE_KHR, info);
    default: return CL_INVALID_VALUE;
    }
}

cl_int COCLMemObject::GetGLObjectInfo(cl_uint*, cl_uint*) const { return CL_INVALID_GL_OBJECT; }

cl_int COCLMemObject::GetGLTextureInfo(cl_uint, const CInfoWriter&) const { return CL_INVALID_GL_OBJECT; }

// The handle is stored with the callback because the object is already gone, or going, when the
// callback runs. The order of entry matters, as the calls are made in reverse.
void COCLMemObject::AddDestructorCallback(DestructorCallback callback, cl_mem handle, void* userData) {
    const CScopedLock lock(m_lock);
    m_destructorCallbacks.push_back({callback, handle, userData});
}

// Retirement drops the last reference under the queue's locks, and a release may come under ApiLock: the callbacks run
// once the thread has let go of them, on the same thread, before its call into the runtime returns.
void COCLMemObject::RunDestructorCallbacks() {
    if (m_destructorCallbacks.empty()) return;
    // The list is moved into the closure, which may run after this object's memory has been freed
    // and so must not refer to it.
    RunOutsideLocks([callbacks = std::move(m_destructorCallbacks)] {
        // The last callback registered runs first: A, B, C are called as C, B, A.
        for (auto entry = callbacks.rbegin(); entry != callbacks.rend(); ++entry) {
            entry->callback(entry->handle, entry->userData);
        }
    });
}

// Takes no lock itself; GetHostPtrOrShadow calls it with m_lock held. m_ownShadow owns the memory
// and m_shadow only points to it, as a child's m_shadow may point into its parent's memory. A
// second call frees the earlier shadow.
std::byte* COCLMemObject::AllocateShadow(uint64_t size) {
    m_ownShadow = AllocateAligned(size);
    m_shadow = m_ownShadow.get();
    return m_ownShadow.get();
}

std::byte* COCLMemObject::GetHostPtrOrShadow() {
    // A shared object's host pointer is the graphics driver's memory, which may come and go with each acquire.
    if (m_hostPtr && !IsShared()) return m_hostPtr;
    // The test and the allocation share one lock, so two threads cannot each create a shadow and
    // leave one of them with freed memory.
    const CScopedLock lock(m_lock);
    return m_shadow ? m_shadow.load() : AllocateShadow(m_hostSize);
}

void COCLMemObject::AddMappedRegion(const void* pointer, const CMappedRegion& mapping) {
    const CScopedLock lock(m_lock);
    // One pointer may have several entries, since the same place can be mapped more than once.
    m_mappedRegions.emplace(pointer, mapping);
}

void COCLMemObject::RemoveMappedRegion(const void* pointer) {
    const CScopedLock lock(m_lock);
    const auto [first, last] = m_mappedRegions.equal_range(pointer);
    // Just one entry goes for each call, so a pointer mapped twice needs two removals. An unknown
    // pointer changes nothing.
    if (first != last) m_mappedRegions.erase(first);
}

std::optional<CMappedRegion> COCLMemObject::FindMappedRegion(const void* pointer) const {
    const CScopedLock lock(m_lock);
    const auto [first, last] = m_mappedRegions.equal_range(pointer);
    if (first == last) return std::nullopt;
    // Returns a copy, which stays valid after the lock is released even if another thread removes
    // the entry.
    return first->second;
}

cl_uint COCLMemObject::MapCount() const {
    const CScopedLock lock(m_lock);
    // Counts mappings, not distinct pointers: one place mapped twice counts as 2.
    return m_mappedRegions.size();
}

bool COCLMemObject::OverlapsMappedBufferRange(const void* pointer, size_t size) const {
    const CScopedLock lock(m_lock);
    return std::ranges::any_of(m_mappedRegions, [&](const auto& entry) {
        const auto& [mapped, mapping] = entry;
        // Image mappings are passed over here, as they are compared by origin and region and not
        // by a run of bytes.
        return mapping.type == CL_MEM_OBJECT_BUFFER &&
               RangesOverlap(AddressOf(pointer), AddressOf(mapped), size, mapping.size);
    });
}

bool COCLMemObject::OverlapsMappedImageRegion(const size_t* origin, const size_t* region) const {
    const CScopedLock lock(m_lock);
    return std::ranges::any_of(m_mappedRegions, [&](const auto& entry) {
        const CMappedRegion& mapping = entry.second;
        // Buffer mappings are left to OverlapsMappedBufferRange, so each entry is tested by just
        // one of the two methods.
        return mapping.type != CL_MEM_OBJECT_BUFFER &&
               ImageRegionsOverlap(origin, region, mapping.origin, mapping.region, mapping.mipCoordinate);
    });
}

}  // namespace QUARN
