#pragma once

#include <CL/cl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "memory/geometry.h"
#include "memory/image_formats.h"
#include "memory/surface_state_request.h"
#include "shared/source/aligned_block.h"
#include "shared/source/context_ref.h"
#include "shared/source/critical_section.h"
#include "shared/source/error_strings.h"
#include "shared/source/info_writer.h"
#include "shared/source/internal_ref.h"
#include "shared/source/ref_counter.h"
#include "windows/headers/dev_resource.h"

namespace QUARN {

class COCLHostCommandQueue;
struct CCommandDescriptor;
struct CSyncObjectRecord;

enum class SharingKind { None, OpenGL, DX9, D3D10, D3D11 };

// One live mapping.
struct CMappedRegion {
    cl_mem_object_type type = 0;
    cl_map_flags flags = 0;
    size_t offset = 0;  // of the mapped pointer in the object's host memory
    size_t size = 0;    // buffers only

    // Images only. `mipCoordinate` is the index in `origin` of the mip level, or 0 when the image has no mip levels.
    size_t origin[4]{};
    size_t region[3]{};
    uint32_t mipCoordinate = 0;
};

// What lies behind every cl_mem. The object lives by its reference count, which the application, the commands that use
// it and its children share. What an initialiser sets does not change afterwards, except that a shared object opens its
// allocation anew in each acquire cycle; the object's own lock guards the rest.
class COCLMemObject {
public:
    using DestructorCallback = void(CL_CALLBACK*)(cl_mem handle, void* userData);

    virtual ~COCLMemObject();

    COCLContext& Context() const { return *m_context; }
    CRefCounter& RefCounter() { return m_refCounter; }

    cl_mem_object_type Type() const { return m_type; }
    bool IsImage() const { return IsImageType(m_type); }
    cl_mem_flags Flags() const { return m_flags; }
    const CImageFormatRecord& Format() const { return m_format; }
    // What the application asked for, and what the allocation covers after rounding.
    size_t Size() const { return m_size; }
    size_t AllocationSize() const { return m_allocationSize; }

    COCLMemObject* Parent() const { return m_parent.get(); }
    bool HasParent() const { return m_parent != nullptr; }
    bool IsImageFromBuffer() const { return IsImage() && m_parent && !m_parent->IsImage(); }
    bool AllowsSubBufferFlags(cl_mem_flags flags) const;

    cl_int GetInfo(cl_mem_info param, const CInfoWriter& info) const;
    void AddDestructorCallback(DestructorCallback callback, cl_mem handle, void* userData);

    // GPU memory. A child answers with its parent's allocation as that is now.
    uint32_t AllocationHandle() const { return AllocationOwner().m_resource.allocationHandle; }
    uint32_t AllocationOffset() const;
    bool SharesAllocationWith(const COCLMemObject& other) const;
    // Null for an OpenGL buffer in system memory until its first acquire.
    const LumoResourceInfo* Description() const { return AllocationOwner().m_resource.description.get(); }
    bool HasUnalignedHostMemory() const { return AllocationOwner().m_resource.unalignedHostMemory; }
    // The memory has room to spare behind it, or is an image's own view of its buffer.
    bool IsPadded() const { return m_padded; }
    // True on a device with shared virtual memory: unless the object is shared, its GPU address is its host address.
    bool HasKnownAddress() const { return m_knownAddress; }
    // Those of the SVM allocation that a buffer lies over, else 0.
    cl_svm_mem_flags SvmFlags() const { return m_svmFlags; }

    virtual CSurfaceStateRequest DescribeSurface() const = 0;

    // Host memory. A zero-copy object's host pointer, or failing that its shadow, is the memory that the GPU works on.
    std::byte* HostPtr() const { return m_hostPtr; }
    bool IsZeroCopy() const { return m_zeroCopy; }
    // The memory that mappings point into; null when a shadow is needed and cannot be made.
    std::byte* GetHostPtrOrShadow();
    // How much of that memory they may reach. It can be the application's, so the allocation's padding does not count.
    size_t HostSize() const { return m_hostSize; }

    // Mappings, which also make the map count. The same pointer may be mapped more than once; finding and removing take
    // the oldest mapping.
    void AddMappedRegion(const void* pointer, const CMappedRegion& mapping);
    void RemoveMappedRegion(const void* pointer);
    std::optional<CMappedRegion> FindMappedRegion(const void* pointer) const;
    bool OverlapsMappedBufferRange(const void* pointer, size_t size) const;
    bool OverlapsMappedImageRegion(const size_t* origin, const size_t* region) const;

    // Sharing
    SharingKind Sharing() const { return m_sharing; }
    bool IsShared() const { return m_sharing != SharingKind::None; }
    // The application's resource is itself the object's memory, so that nothing is copied at acquire and release.
    bool IsNativelyShared() const { return m_nativelyShared; }
    uint32_t GetSharedHandle() const { return AllocationOwner().m_sharedHandle; }
    // Makes a child a shared object of its parent's kind.
    virtual void InheritSharing(const COCLMemObject& parent) { m_nativelyShared = parent.m_nativelyShared; }

    // Enqueued acquires less enqueued releases.
    std::atomic<int32_t>& ApplicationAcquireCount() { return m_applicationAcquireCount; }
    // The command stream calls these two when it submits an acquire or a release command, and the queue calls the third
    // when it retires the release. A child leaves all three to its parent.
    cl_int AcquireResource();
    cl_int ReleaseResource(const CCommandDescriptor& command);
    void RetireRelease();

    // An OpenGL release that has been enqueued and has not retired. The next acquire has to wait for it.
    struct PendingRelease {
        COCLHostCommandQueue* queue;
        std::shared_ptr<CSyncObjectRecord> record;
    };
    void AddPendingRelease(const PendingRelease& release);
    void RemovePendingRelease(const CSyncObjectRecord& record);
    std::optional<PendingRelease> OldestPendingRelease() const;

    virtual cl_int GetGLObjectInfo(cl_uint* type, cl_uint* name) const;
    virtual cl_int GetGLTextureInfo(cl_uint param, const CInfoWriter& info) const;

    // The Direct3D object that the application shared; all zero for a child and for any other kind of object.
    struct Direct3DSource {
        const void* resource = nullptr;
        uint32_t subresource = 0;  // of a DX9 surface: the plane
        cl_uint adapterType = 0;   // DX9 only
    };
    const Direct3DSource& Source() const { return m_source; }
    // Each answers 0 for an object of another API.
    const void* GetD3D10Resource() const { return SourceIn(SharingKind::D3D10).resource; }
    uint32_t GetD3D10Subresource() const { return SourceIn(SharingKind::D3D10).subresource; }
    const void* GetD3D11Resource() const { return SourceIn(SharingKind::D3D11).resource; }
    uint32_t GetD3D11Subresource() const { return SourceIn(SharingKind::D3D11).subresource; }
    const void* GetDX9Surface() const { return SourceIn(SharingKind::DX9).resource; }
    uint32_t GetDX9Plane() const { return SourceIn(SharingKind::DX9).subresource; }
    cl_uint GetDX9AdapterType() const { return m_source.adapterType; }

protected:
    COCLMemObject(COCLContext& context, SharingKind sharing);

    // Takes a reference on the parent and, from `origin` on, its allocation and its host memory.
    void AttachToParent(cl_mem parent, size_t origin);
    void SetSize(size_t size) { m_size = m_allocationSize = m_hostSize = size; }
    // Makes the shadow with `size` bytes; null when there is no memory for it.
    std::byte* AllocateShadow(uint64_t size);
    // What every surface description starts with; `fallback` is the usage of an allocation that names none.
    CSurfaceStateRequest DescribeAllocation(LumoUsage fallback) const;
    uint32_t AllocationPitch() const { return AllocationOwner().m_resource.pitch; }

    // Sends `text` to the context's notify callback and hands `code` back.
    cl_int NotifyContext(const char* text, cl_int code) const;
    cl_int OutOfDeviceMemory() const { return NotifyContext(kOutOfDeviceMemoryText, CL_OUT_OF_RESOURCES); }
    cl_int OpenResourceFailed(cl_int code) const { return NotifyContext(kOpenResourceFailedText, code); }

    // What a sharing class does in the first acquire of a cycle, in every release, and when the last release has
    // retired.
    virtual cl_int OpenSharedResource() { return CL_INVALID_MEM_OBJECT; }
    virtual cl_int ReturnSharedResource(const CCommandDescriptor&) { return CL_INVALID_MEM_OBJECT; }
    virtual void CloseSharedResource();
    bool IsSharedResourceOpen() const { return m_sharedResourceOpen; }

    // Each of these gives a record a new allocation and frees the one that it still had. The new description, or null
    // after a failure, goes to the caller, which decides whether the record is to have it.
    static LumoResourcePtr ReplaceAllocation(CDevResource& record, CDevResource fresh);
    static LumoResourcePtr OpenAllocation(CDevResource& record, uint32_t shareHandle);
    LumoResourcePtr OpenSharedAllocation(uint32_t shareHandle);
    // Frees the kernel-mode resource and keeps its description.
    virtual bool FreeAllocation();
    // A creation opens a graphics resource only to read its description, and closes it again whatever `result` it
    // comes to. A close that fails outweighs that result.
    cl_int CloseAfterCreation(cl_int result) { return FreeAllocation() ? result : CL_OUT_OF_RESOURCES; }
    // On a device with shared virtual memory, kernels with 32-bit pointers reach a shared buffer through an alias.
    bool MapRes32bitAlias(const LumoResourceInfo& description);
    void UnmapRes32bitAlias();

private:
    CContextRef m_context;

protected:
    mutable CCriticalSection m_lock;

    cl_mem_object_type m_type = 0;
    cl_mem_flags m_flags = 0;
    CImageFormatRecord m_format;
    size_t m_size = 0;
    size_t m_allocationSize = 0;
    size_t m_hostSize = 0;

    CDevResource m_resource;
    // Where the object starts: in its parent while it lives in the parent's allocation, else in its own allocation.
    uint32_t m_offset = 0;
    bool m_inParentAllocation = false;
    bool m_padded = false;
    bool m_knownAddress = false;

    std::byte* m_hostPtr = nullptr;
    std::atomic<std::byte*> m_shadow = nullptr;
    bool m_zeroCopy = false;
    bool m_usesSvmPointer = false;
    cl_svm_mem_flags m_svmFlags = 0;

    bool m_nativelyShared = false;
    uint32_t m_sharedHandle = 0;
    Direct3DSource m_source;

private:
    struct RegisteredCallback {
        DestructorCallback callback;
        cl_mem handle;
        void* userData;
    };

    const COCLMemObject& AllocationOwner() const { return m_inParentAllocation ? m_parent->AllocationOwner() : *this; }
    Direct3DSource SourceIn(SharingKind kind) const { return m_sharing == kind ? m_source : Direct3DSource{}; }
    cl_uint MapCount() const;
    void RunDestructorCallbacks();

    CRefCounter m_refCounter;
    const SharingKind m_sharing;
    cl_mem m_parentHandle = nullptr;  // only ever reported: the application may have released it
    InternalRef<COCLMemObject> m_parent;
    AlignedBlock m_ownShadow;
    std::multimap<const void*, CMappedRegion> m_mappedRegions;
    std::vector<RegisteredCallback> m_destructorCallbacks;

    std::atomic<int32_t> m_applicationAcquireCount = 0;
    // Submitted acquires, the children's included, that no retired release has matched yet.
    uint32_t m_sharedAcquireCount = 0;
    bool m_sharedResourceOpen = false;
    std::vector<PendingRelease> m_pendingReleases;
};

}  // namespace QUARN
