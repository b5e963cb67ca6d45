/*
 * Gives OpenCL buffers their memory and describes it to the GPU. A buffer gets a block of its own,
 * uses the application's memory in place, shares a parent's memory or wraps an SVM allocation. The
 * first two paths meet in RegisterHostMemory, which creates the device resource; the others reuse
 * an existing one. The initializers record in m_hostPtr and m_zeroCopy which memory backs the
 * buffer, and DescribeSurface later picks the base address from them, so one of them must have
 * succeeded first.
 */
#include "memory/buffer.h"

#include <cstring>

#include "instrumentation/debug_settings.h"
#include "memory/mem_flags.h"
#include "memory/svm_allocation.h"
#include "shared/source/context.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

// The padding behind a buffer's own block, which an image made over the buffer may reach into.
constexpr uint32_t kBufferPadding = 8192;

// Copy gives the buffer a block of its own filled from the application's memory. The other two use
// that memory in place, and DirectUnaligned also marks the resource so that it gets a different
// usage.
enum class HostMemoryUse { Copy, Direct, DirectUnaligned };

// The GPU caches whole lines, so memory that shares a line with the application's other data is either copied or
// accessed under a cache policy of its own.
HostMemoryUse ChooseHostMemoryUse(const COCLDevice& device, cl_mem_flags flags, const void* memory, size_t size) {
    const bool checksAlignment = DebugSettingsInstance.ZeroCopyAlignmentCheck == 1;
    const bool startsLine = IsAligned(memory, device.cacheLineSize);
    // The address alignment is required in any case; the start of a cache line only when the
    // setting asks for it.
    if (!IsAligned(memory, COCLBuffer::kAddressAlignment) || (checksAlignment && !startsLine)) {
        return HostMemoryUse::Copy;
    }

    // Both ends count: with lines of 64 bytes, 100 bytes from a line start still share their
    // second line with whatever follows.
    const bool fillsLines = startsLine && size % device.cacheLineSize == 0;
    // Sharing a line matters when the GPU writes it back, so a read-only buffer can be used
    // directly even if it fills its last line only in part.
    if (fillsLines || (flags & CL_MEM_READ_ONLY) || DebugSettingsInstance.ZeroCopyHostPtr != 1) {
        return HostMemoryUse::Direct;
    }
    return checksAlignment && device.kind >= DeviceKind::Kov8 ? HostMemoryUse::Copy : HostMemoryUse::DirectUnaligned;
}

}  // namespace

void COCLBuffer::SetBufferAttributes(cl_mem_flags flags, size_t size) {
    m_type = CL_MEM_OBJECT_BUFFER;
    m_flags = flags;
    m_format = kRawByteFormat;
    SetSize(size);
}

cl_int COCLBuffer::Initialize(cl_mem_flags flags, size_t size, void* hostPtr) {
    const COCLDevice& device = Context().Device();
    SetBufferAttributes(flags, size);
    m_knownAddress = device.SupportsSvm();
    const AllocationFlags access = (flags & CL_MEM_READ_ONLY) ? AllocationFlags::ReadOnly : AllocationFlags::None;

    // A host pointer without CL_MEM_USE_HOST_PTR is at most a source for the first contents, and
    // it is not kept.
    if (!hostPtr || !(flags & CL_MEM_USE_HOST_PTR)) {
        m_zeroCopy = true;
        return AllocateBacking((flags & CL_MEM_COPY_HOST_PTR) ? hostPtr : nullptr, access);
    }

    m_hostPtr = static_cast<std::byte*>(hostPtr);
    const HostMemoryUse use = ChooseHostMemoryUse(device, flags, hostPtr, size);
    // Returns before m_zeroCopy is set, so that DescribeSurface takes the shadow block although
    // m_hostPtr is set.
    if (use == HostMemoryUse::Copy) return AllocateBacking(hostPtr, access);
    m_zeroCopy = true;
    return RegisterHostMemory(m_hostPtr, size, access, use == HostMemoryUse::DirectUnaligned);
}

cl_int COCLBuffer::AllocateBacking(const void* contents, AllocationFlags extraFlags) {
    const COCLDevice& device = Context().Device();
    m_padded = device.padsBuffers;
    // Whole cache lines keep other data out of the last one. With lines of 64 bytes, 100 bytes
    // take 128, or 8320 with the padding.
    const uint64_t blockSize = AlignUp<uint64_t>(m_size, device.cacheLineSize) + (m_padded ? kBufferPadding : 0);
    std::byte* block = AllocateShadow(blockSize);
    if (!block) return CL_MEM_OBJECT_ALLOCATION_FAILURE;

    CL_TRY(RegisterHostMemory(block, static_cast<size_t>(blockSize), extraFlags, false));
    // Copies m_size bytes, not the block size, because the application's memory need not reach any
    // further.
    if (contents) std::memcpy(block, contents, m_size);
    return CL_SUCCESS;
}

cl_int COCLBuffer::RegisterHostMemory(std::byte* memory, size_t size, AllocationFlags extraFlags, bool unaligned) {
    m_allocationSize = size;
    // The pointer and the unaligned mark have to be in the resource before the call below, which
    // receives it.
    m_resource.hostPointer = memory;
    m_resource.unalignedHostMemory = unaligned;
    const LumoUsage usage = unaligned ? LumoUsage::UnalignedBuffer : LumoUsage::Buffer;
    const bool made =
        OsInterfaceInstance.AllocateDevBufferResource(m_resource, size, kSystemMemoryBuffer | extraFlags, usage);
    return made ? CL_SUCCESS : OutOfDeviceMemory();
}

cl_int COCLBuffer::InitializeSubBuffer(cl_mem parent, cl_mem_flags flags, const cl_buffer_region& region) {
    // The sum is tested because the parent may itself start at an offset within its allocation.
    // Testing first leaves this object untouched on failure.
    if ((parent->object->AllocationOffset() + region.origin) % kAddressAlignment != 0) {
        return CL_MISALIGNED_SUB_BUFFER_OFFSET;
    }
    SetBufferAttributes(flags, region.size);
    AttachToParent(parent, region.origin);
    m_knownAddress = Parent()->HasKnownAddress();
    return CL_SUCCESS;
}

cl_int COCLBuffer::InitializeFromSvm(cl_mem_flags flags, size_t size, void* hostPtr,
                                     const SvmAllocationRecord& allocation) {
    const size_t offset = allocation.OffsetOf(hostPtr);
    // The pointer may lie inside the allocation, so the size has to fit in what remains behind it.
    if (!RangeFits(offset, size, allocation.size)) return CL_INVALID_BUFFER_SIZE;

    // The application may free the SVM allocation first, so the buffer keeps a description of its own. Without the
    // resource handle it frees nothing else.
    m_resource.description = LumoResCopy(*allocation.resource.description);
    if (!m_resource.description) return CL_OUT_OF_HOST_MEMORY;
    m_resource.allocationHandle = allocation.resource.allocationHandle;
    m_resource.pitch = allocation.resource.pitch;
    m_resource.unalignedHostMemory = allocation.resource.unalignedHostMemory;

    SetBufferAttributes(flags, size);
    // The resource starts at the SVM base, so only the bytes from the offset on count, rounded
    // down to stay inside it.
    m_allocationSize = AlignDown(allocation.resource.size - offset, kAddressAlignment);
    m_offset = offset;
    m_hostPtr = static_cast<std::byte*>(hostPtr);
    m_zeroCopy = true;
    m_knownAddress = true;
    m_usesSvmPointer = true;
    m_svmFlags = allocation.flags;
    return CL_SUCCESS;
}

CSurfaceStateRequest COCLBuffer::DescribeSurface() const {
    CSurfaceStateRequest request = DescribeAllocation(LumoUsage::Buffer);
    request.surfaceType = SurfaceType::Buffer;
    request.width = request.totalSize = AlignUp(m_allocationSize, kAddressAlignment);
    request.rowPitch = AllocationPitch();
    // The application's pointer counts only under zero copy; after a copy the data lives in the
    // shadow block.
    request.baseAddress = AddressOf(m_hostPtr && m_zeroCopy ? m_hostPtr : m_shadow.load());
    request.structured = m_structured;
    if (Description() && Context().Device().kind >= DeviceKind::Kov9) {
        request.tiledResourceMode = static_cast<uint32_t>(LumoResGetTiledResourceMode(*Description()));
    }
    return request;
}

bool COCLBuffer::IsRectInBounds(const size_t* origin, const size_t* region, size_t rowPitch, size_t slicePitch) const {
    // Compares the end of the rectangle with the buffer's own size, not with the larger padded
    // allocation.
    return RectEnd(origin, region, rowPitch, slicePitch) <= m_size;
}

// The offsets can be compared only within one parent, so buffers with different parents, or none,
// never overlap here.
bool COCLBuffer::OverlapsSubBuffer(const COCLBuffer& other) const {
    return HasParent() && Parent() == other.Parent() && RangesOverlap(m_offset, other.m_offset, m_size, other.m_size);
}

}  // namespace QUARN
