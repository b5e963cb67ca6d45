// The references and states of a dispatch, as far as they are the same on both generations.
#include <algorithm>

#include "command/event.h"
#include "command_stream/batch_stream.h"
#include "kernel/interface_descriptor.h"
#include "kernel/kernel.h"
#include "kernel/surface_state.h"
#include "memory/geometry.h"
#include "memory/gpu_sub_allocator.h"
#include "program/program_surface.h"

namespace QUARN {
namespace {

// Counts as overlap only if the image was created on the application's memory and the staging
// resource has a host address too.
bool OverlapsHostMemory(const COCLMemObject& image, const CDevResource* staging) {
    if (!staging || !staging->hostPointer || !(image.Flags() & CL_MEM_USE_HOST_PTR)) return false;
    return RangesOverlap(AddressOf(staging->hostPointer), AddressOf(image.HostPtr()),
                         LumoResGetAllocationSize(*staging->description), image.Size());
}

}  // namespace

// The offset counts from the unit, whose own place in the shared allocation is added. The size is
// that of the whole chunk, which is what becomes resident.
CResourceReference COCLBatchCommandStream::ReferenceTo(const CGpuSubAllocation& unit, uint32_t offset) {
    return {unit.allocationHandle, unit.offset + offset, unit.chunkSize};
}

CResourceReference COCLBatchCommandStream::ReferenceTo(const CDevResource& resource, uint32_t size, bool readOnly) {
    return {resource.allocationHandle, resource.offset, size, readOnly};
}

CResourceReference COCLBatchCommandStream::ReferenceTo(const QueueSurface& surface, bool readOnly) {
    return ReferenceTo(*surface.resource, surface.size, readOnly);
}

// An object takes precedence over the handle in the record, so that shared objects pass through
// GetAllocationHandle.
CResourceReference COCLBatchCommandStream::ReferenceTo(const SurfaceMemory& memory) {
    if (!memory.object) return {memory.allocationHandle, memory.allocationOffset, memory.size, memory.readOnly};
    return {GetAllocationHandle(*memory.object), memory.object->AllocationOffset(), memory.size, memory.readOnly};
}

// Only the destination is writable, so AddAllocation does not mark the source as written. A side
// without an object, such as plain memory, uses the handle in its request.
CResourceReference COCLBatchCommandStream::ReferenceTo(const TransferSurface& surface) {
    const CSurfaceStateRequest& request = surface.request;
    return {surface.object ? GetAllocationHandle(*surface.object) : request.allocationHandle, request.offset,
            request.totalSize, surface.isSource};
}

CResourceReference COCLBatchCommandStream::InstructionsOf(const COCLKernel& kernel) {
    const KernelHeapInfo heaps = kernel.GetHeapInfo();
    return {.allocation = heaps.instructionAllocation, .size = heaps.instructions.size(), .readOnly = true};
}

// The place that receives the address, hence writable; PointeeOf gives the surface to which that
// address leads, which is only read.
CResourceReference COCLBatchCommandStream::PlaceOf(const ProgramSurfaceRelocation& relocation) {
    return {relocation.holder->resource.allocationHandle, relocation.holderOffset, relocation.holder->size};
}

CResourceReference COCLBatchCommandStream::PointeeOf(const ProgramSurfaceRelocation& relocation) {
    return {relocation.target->resource.allocationHandle, relocation.targetOffset, relocation.target->size, true};
}

// The routine starts inside its kernel's instructions, so the offset is added to the heap's start.
CResourceReference COCLBatchCommandStream::SystemRoutineOf(const CDispatchRecord& record) {
    CResourceReference reference = InstructionsOf(*record.systemRoutine);
    reference.offset = record.systemRoutine->PatchInfo().systemRoutineOffset;
    reference.driverId = PatchDriverId::BaseAddress;
    return reference;
}

CResourceReference COCLBatchCommandStream::ContextSaveAreaOf(const CDispatchRecord& record) {
    CResourceReference reference = ReferenceTo(record.stateSaveSurface, true);
    reference.driverId = PatchDriverId::BaseAddress;
    return reference;
}

// The memory must belong to an image, since its object is used without a test.
CResourceReference COCLBatchCommandStream::McsOf(const SurfaceMemory& memory) {
    return {.allocation = AsImage(memory.object)->GetMcsResourceHandle(), .size = memory.auxiliarySize};
}

// An event without a block gives handle 0, which IsComplete can then refuse. The nominal size adds
// 64 KB to the batch's resident bytes, whatever the block's real size.
CResourceReference COCLBatchCommandStream::InTimestampBlock(const CDispatchRecord& record, uint32_t offset) {
    constexpr uint32_t kNominalSize = 0x10000;
    const CDevResource* block = record.event->TimestampBlock();
    return {block ? block->allocationHandle : 0, offset, kNominalSize};
}

// With an allocation, the encoding is also the offset of the reference. The driver writes address
// plus offset over the field, so the encoded bits survive the patch. Without one, the bits stand
// alone and nothing is patched.
GpuOperand COCLBatchCommandStream::ScratchSpaceOf(const COCLKernel& kernel) {
    const uint32_t bits = ScratchSpaceBits(kernel.ComputeScratchSpaceEncoding());
    const CDevResource* scratch = kernel.ScratchAllocation();
    if (!scratch) return bits;
    return {bits, CResourceReference{scratch->allocationHandle, bits, kernel.ScratchAllocationSize()}};
}

// Objects with the same share handle all get the allocation of the one seen first, so the batch
// lists that memory once. If two objects share handle 5 and own allocations 40 and 41, the second
// is also reported as 40.
uint32_t COCLBatchCommandStream::GetAllocationHandle(const COCLMemObject& object) {
    const uint32_t shareHandle = object.GetSharedHandle();
    if (shareHandle == 0) return object.AllocationHandle();
    const auto known = std::ranges::find(m_sharedAllocations, shareHandle, &SharedAllocation::shareHandle);
    if (known != m_sharedAllocations.end()) return known->allocationHandle;
    m_sharedAllocations.push_back({shareHandle, object.AllocationHandle()});
    return object.AllocationHandle();
}

// Source and copy use the same offset, which keeps the layout of the kernel's heap.
// BeginDispatchState must have made room for it.
std::byte* COCLBatchCommandStream::CopySurfaceState(const CDispatchRecord& record, uint32_t offset, uint32_t size) {
    std::memcpy(m_out.StateAt(offset), &record.surfaceStateHeap[offset], size);
    return m_out.StateAt(offset);
}

// The entries count from the start of the kernel's heap, which now lies somewhere in the state area.
void COCLBatchCommandStream::CopyBindingTable(const CDispatchRecord& record) {
    const BindingTableToken& table = record.kernel->PatchInfo().bindingTable;
    for (uint32_t i = 0; i < table.count; ++i) {
        CStateView entry(CopySurfaceState(record, table.offset + i * sizeof(uint32_t), sizeof(uint32_t)));
        // An entry of 128 becomes 960 when the dispatch's states start at 832. The change is made
        // in the copy, so the record's own heap keeps its relative entries.
        entry.Advance(StateField<0>{}, m_out.DispatchStateOffset());
    }
}

// True for a single-sampled OpenGL depth image whose format is now plain R32 float while the
// surface state still names the format with stencil padding.
bool COCLBatchCommandStream::HasStaleDepthFormat(COCLMemObject* object, uint32_t stateFormat) {
    if (!object || !object->IsImage() || object->Sharing() != SharingKind::OpenGL) return false;
    const COCLImage& image = *AsImage(object);
    return image.IsDepthFormat() && image.GetSampleCount() == 1 &&
           image.Format().surfaceFormat == surface_format::kR32Float && stateFormat == surface_format::kR32FloatX8X24;
}

void COCLBatchCommandStream::UseImageFromBufferCaching(uint32_t stateOffset) {
    SetSurfaceCacheControl(stateOffset, CacheControlOf(LumoUsage::ImageFromBuffer));
}

// On a device that pads its buffers for image views, the sampler reads past the end of one that is not padded.
bool COCLBatchCommandStream::IsUnpaddedView(const COCLMemObject& image) const {
    // An image on a sub-buffer counts as unpadded, because the bytes behind its end belong to the
    // parent. The image must have a parent, so callers test IsImageFromBuffer first.
    return m_device.padsBuffers && (image.Parent()->HasParent() || !image.IsPadded());
}

// Compares the memory below both objects: a sub-buffer or view counts by its parent, a buffer by
// itself. Handles are compared instead of objects, so two objects over one shared allocation
// match.
bool COCLBatchCommandStream::IsSameAllocation(const COCLMemObject* other, const COCLMemObject& image) {
    if (!other || (!other->HasParent() && other->Type() != CL_MEM_OBJECT_BUFFER)) return false;
    return GetAllocationHandle(other->HasParent() ? *other->Parent() : *other) == GetAllocationHandle(*image.Parent());
}

// The binding is told from the others by its address, so the same image bound a second time counts
// as an alias. The image's object must not be null.
const KernelSurfaceBinding* COCLBatchCommandStream::FindAliasingSurface(const CDispatchRecord& record,
                                                                        const KernelSurfaceBinding& image) {
    for (const KernelSurfaceBinding& other : record.surfaces) {
        if (&other != &image && IsSameAllocation(other.memory.object, *image.memory.object)) return &other;
    }
    return nullptr;
}

void COCLBatchCommandStream::ApplyKernelImageCacheControl(const CDispatchRecord& record,
                                                          const KernelSurfaceBinding& surface) {
    const COCLMemObject* image = surface.memory.object;
    // The order of the tests matters: the object must exist and be made from a buffer before its
    // parent is read.
    if (image && image->IsImageFromBuffer() && (IsUnpaddedView(*image) || FindAliasingSurface(record, surface))) {
        UseImageFromBufferCaching(surface.stateOffset);
    }
}

void COCLBatchCommandStream::ApplyBufferImageCacheControl(const CDispatchRecord& record,
                                                          const TransferSurface& surface) {
    const COCLMemObject* image = surface.object;
    if (!image || !image->IsImageFromBuffer()) return;
    const TransferArguments& transfer = record.transfer;
    // The opposite side of the transfer is the one that may touch the same memory.
    const COCLMemObject* other = surface.isSource ? transfer.destination.object : transfer.source.object;
    // If the opposite side is no memory object, it can still alias the image through the
    // application's own memory, so the staging resource is compared by host address.
    const bool isAliased = other ? IsSameAllocation(other, *image) : OverlapsHostMemory(*image, transfer.staging);
    if (isAliased || IsUnpaddedView(*image)) UseImageFromBufferCaching(surface.binding.stateOffset);
}

}  // namespace QUARN
