// The surfaces that a kernel needs besides its arguments.
#include <algorithm>
#include <bit>

#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "memory/host_allocation.h"
#include "program/program_surface.h"
#include "shared/source/checked_math.h"
#include "shared/source/status.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr uint32_t kSurfaceAlignment = 64;

const CAdapterInfo& Adapter() { return OsInterfaceInstance.AdapterInfo(); }

uint32_t CacheControlOf(const CDevResource& resource) {
    return LumoCachePolicyGetResourceMemoryObject(resource.description.get());
}

// The GPU address of an allocation as far as the runtime knows it, else 0.
uint64_t KnownAddress(const CDevResource& resource) {
    // Memory with a host pointer is used by the GPU at that same address. For other memory the
    // driver is asked only if the adapter has fixed addresses; otherwise the state gets 0.
    if (resource.hostPointer) return SignExtendedAddress(resource.hostPointer);
    return Adapter().Has(SkuFeature::FixedGpuAddresses) ? LumoResGetGfxAddress(*resource.description) : 0;
}

// Leaves `readOnly` and `isNull` at their defaults; BindProgramSurfaces sets the former after the
// call.
SurfaceMemory MemoryOf(const CDevResource& resource, uint32_t size) {
    return {.allocationHandle = resource.allocationHandle,
            .allocationOffset = resource.offset,
            .size = size,
            .hostAddress = resource.hostPointer,
            .cacheControl = CacheControlOf(resource)};
}

// Null when the size does not fit an allocation or there is no memory.
std::unique_ptr<CHostAllocation> Allocate(uint64_t size, AllocationFlags flags, LumoUsage usage) {
    // Callers compute sizes in 64 bits and narrow them to 32 only after this has succeeded, so the
    // check has to stay ahead of both ways to allocate.
    if (!FitsIn32Bits(size)) return nullptr;
    if (HasAny(flags, AllocationFlags::SystemMemory)) return AllocateZeroedGpuBlock(size, usage, flags);
    auto allocation = std::make_unique<CHostAllocation>();
    if (!OsInterfaceInstance.AllocateDevBufferResource(allocation->resource, size, flags, usage)) return nullptr;
    return allocation;
}

}  // namespace

uint32_t COCLKernel::PrivateMemorySize() const {
    return m_patchInfo.privateSurface ? m_patchInfo.privateSurface->bytesPerThread : 0;
}

uint32_t COCLKernel::ScratchSurfaceSize() const {
    return m_patchInfo.scratchSurface ? m_patchInfo.scratchSurface->bytesPerThread : 0;
}

const CDevResource* COCLKernel::ScratchAllocation() const {
    return m_scratchSpace ? &m_scratchSpace->resource : nullptr;
}

// The base-2 logarithm of the size, counted from 1 KB, or from 2 KB under the workaround: 8 KB
// gives 3, or 2 with it. The size has to be a power of two, because countr_zero sees only the
// lowest set bit and 12 would give the same code as 4.
uint32_t COCLKernel::ComputeScratchSpaceEncoding() const {
    const uint32_t kilobytes = m_patchInfo.perThreadScratchKb;
    if (kilobytes <= 1) return 0;
    return std::countr_zero(kilobytes) - (Adapter().Has(Workaround::ScratchSpaceFrom2K) ? 1 : 0);
}

// Joins the scratch address and the size code in one word, so the address must have its low bits
// free for the code. The word is 0 for a kernel without per-thread scratch.
uint64_t COCLKernel::BlockScratchWord() const {
    if (!m_scratchSpace) return 0;
    const CDevResource& resource = m_scratchSpace->resource;
    const uint64_t address = PointerSize() == sizeof(uint32_t) ? AddressOf(resource.hostPointer)
                                                               : LumoResGetGfxAddress(*resource.description);
    return address | ScratchSpaceBits(ComputeScratchSpaceEncoding());
}

// A thread finds its share of a surface by its hardware id, and the ids are not dense.
uint32_t COCLKernel::ThreadSlotCount() const {
    // Sizes of per-thread memory are multiplied by this, so a count that is too low would put some
    // thread's share past the end. Outside Kov8, 70 hardware threads give 128 + 1 = 129 slots.
    return (IsKov8() ? Device().kov8ThreadBound : std::bit_ceil(Device().hardwareThreads)) + 1;
}

// Points the kernel's records at the global and constant memory of its program. That memory is not
// copied and stays the program's. The patch list must already have made a record for each state
// offset, as at() throws for an unknown one.
cl_int COCLKernel::BindProgramSurfaces() {
    for (const ProgramSurfaceReference& reference : m_patchInfo.programSurfaces) {
        const ProgramSurface* source = m_binaryInfo.binary->FindSurface(
            reference.isGlobal ? ProgramSurfaceKind::Global : ProgramSurfaceKind::Constant, reference.surfaceIndex);
        if (!source) return CL_INVALID_BINARY;

        KernelSurfaceRecord& surface = m_bindings.surfaces.at(reference.stateOffset);
        surface.memory = MemoryOf(source->resource, source->size);
        surface.memory.readOnly = source->readOnly;
        const uint32_t address = AddressOf(source->resource.hostPointer);
        PatchSurfaceAddress(surface, Device().SupportsSvm() ? address : 0);
        // In the normal mode the compiler's state stays, and the driver patches the address into the batch's copy.
        if (OsInterfaceInstance.IsPollingMode()) {
            EncodeBufferSurfaceState(SurfaceState(surface.stateOffset), source->size, address,
                                     CacheControlOf(LumoUsage::ProgramSurface));
        }
    }
    return CL_SUCCESS;
}

// Called by Initialize once the patch list is parsed and the heaps are copied, because it reads
// the one and writes into the other.
cl_int COCLKernel::CreateInternalSurfaces() {
    const bool isPolling = OsInterfaceInstance.IsPollingMode();
    if (const auto& info = m_patchInfo.privateSurface) {
        // Private memory is needed once per SIMD lane, scratch once per thread, hence the factor
        // of 1 below. With 256 bytes, SIMD16 and 129 slots, the private surface takes 528384
        // bytes.
        CL_TRY(CreatePerThreadSurface(*info, GetExecutionEnvironment().simdSize, LumoUsage::PrivateMemory));
    }
    if (const auto& info = m_patchInfo.scratchSurface) {
        CL_TRY(CreatePerThreadSurface(*info, 1, LumoUsage::ScratchSpace));
    }
    // In polling mode nothing is allocated here, so m_scratchSpace stays null and BlockScratchWord
    // returns 0.
    if (GetExecutionEnvironment().usesPerThreadScratch && m_patchInfo.perThreadScratchKb != 0 && !isPolling) {
        CL_TRY(AllocatePerThreadScratch());
    }

    // The printf and debug surfaces get their memory with each dispatch; only their states are written here.
    if (const auto& info = m_patchInfo.printfSurface) {
        // The address is 0 for now; BindPrintfSurface writes the state again with that of the
        // dispatch's buffer.
        EncodeBufferSurfaceState(SurfaceState(info->stateOffset), kPrintfBufferSize, 0,
                                 CacheControlOf(isPolling ? LumoUsage::Buffer : LumoUsage::PrintfBuffer));
    }
    if (const auto& info = m_patchInfo.debugSurface;
        info && DebugSettingsInstance.KernelDebugMode != 0 && Device().debugSurfaceSize != 0) {
        EncodeBufferSurfaceState(SurfaceState(info->stateOffset), Device().debugSurfaceSize, 0,
                                 isPolling ? CacheControlOf(LumoUsage::Buffer) : 0);
    }
    return CL_SUCCESS;
}

cl_int COCLKernel::CreatePerThreadSurface(const InternalSurfaceInfo& info, uint32_t lanes, LumoUsage usage) {
    KernelSurfaceRecord& surface = m_bindings.surfaces.at(info.stateOffset);
    // The first factor is widened so that the whole product is made in 64 bits. A 32-bit product
    // could wrap to a small size that Allocate would accept.
    const uint64_t size = AlignUp(uint64_t{info.bytesPerThread} * lanes * ThreadSlotCount(), kSurfaceAlignment);
    // A surface of no bytes is no error: the record is marked null, nothing is allocated and the
    // state stays as it is.
    if (size == 0) {
        surface.memory.isNull = true;
        return CL_SUCCESS;
    }
    return OsInterfaceInstance.IsPollingMode() ? EncodePollingInternalSurface(surface, size, usage)
                                               : AllocateInternalSurface(surface, size, usage);
}

cl_int COCLKernel::AllocateInternalSurface(KernelSurfaceRecord& surface, uint64_t size, LumoUsage usage) {
    const AllocationFlags flags = kDriverMemoryBuffer | (IsKov8() ? AllocationFlags::CpuCached : AllocationFlags::None);
    std::unique_ptr<CHostAllocation> allocation = Allocate(size, flags, usage);
    if (!allocation) return OutOfDeviceMemory(CL_OUT_OF_RESOURCES);
    // The kernel takes ownership before the next step can fail, so memory whose alias cannot be
    // made is still released with the kernel.
    CDevResource& resource = m_internalAllocations.emplace_back(std::move(allocation))->resource;

    // A kernel's private pointers have 32 bits, wherever in a shared address space the driver has put the memory.
    uint32_t alias = 0;
    if (surface.kind == SurfaceKind::PrivateMemory && Adapter().Has(SkuFeature::SharedAddressSpace) &&
        !OsInterfaceInstance.OCLRes32bitAlias(resource, LumoResGetAllocationSize(*resource.description), &alias)) {
        return OutOfDeviceMemory(CL_OUT_OF_RESOURCES);
    }
    BindInternalSurface(surface, resource, static_cast<uint32_t>(size));
    // An alias of 0 means that none was made. The low 32 bits of the known address then serve, and
    // these are 0 if the address is not known.
    PatchSurfaceAddress(surface, alias != 0 ? alias : static_cast<uint32_t>(KnownAddress(resource)));
    return CL_SUCCESS;
}

// The driver patches nothing in polling mode, so the memory is the host's and the state holds its address.
cl_int COCLKernel::EncodePollingInternalSurface(KernelSurfaceRecord& surface, uint64_t size, LumoUsage usage) {
    std::unique_ptr<CHostAllocation> allocation = Allocate(size, kSystemMemoryBuffer, usage);
    if (!allocation) return OutOfDeviceMemory(CL_OUT_OF_HOST_MEMORY);
    const CDevResource& resource = m_internalAllocations.emplace_back(std::move(allocation))->resource;

    const uint32_t address = AddressOf(resource.hostPointer);
    surface.memory = MemoryOf(resource, static_cast<uint32_t>(size));
    EncodeBufferSurfaceState(SurfaceState(surface.stateOffset), surface.memory.size, address, CacheControlOf(usage));
    PatchSurfaceAddress(surface, Device().SupportsSvm() ? address : 0);
    return CL_SUCCESS;
}

cl_int COCLKernel::AllocatePerThreadScratch() {
    // A reference, so that the raised size stays in m_patchInfo, where ComputeScratchSpaceEncoding
    // reads it. Under the workaround a request for 1 KB becomes 2 KB, and its code is 0.
    uint32_t& kilobytes = m_patchInfo.perThreadScratchKb;
    if (!IsKov8() || Adapter().Has(Workaround::ScratchSpaceFrom2K)) kilobytes = std::max(kilobytes, 2u);

    AllocationFlags flags = IsKov8() ? kSystemMemoryBuffer : kDriverMemoryBuffer;
    // Goes with BlockScratchWord, which uses the host pointer in a 32-bit process but asks the
    // driver for the address in a 64-bit one.
    if (IsKov8() && PointerSize() != sizeof(uint32_t)) flags |= AllocationFlags::ScratchSpace;
    const uint64_t size = uint64_t{kilobytes} * kKilobyte * ThreadSlotCount();
    m_scratchSpace = Allocate(size, flags, LumoUsage::ScratchSpace);
    if (!m_scratchSpace) return OutOfDeviceMemory(CL_OUT_OF_RESOURCES);
    m_scratchAllocationSize = static_cast<uint32_t>(size);
    return CL_SUCCESS;
}

// Keeps the record and the encoded state in step. The pointer in the cross-thread data is left to
// the caller, since its value differs: an alias, a GPU address or a host address.
void COCLKernel::BindInternalSurface(KernelSurfaceRecord& surface, const CDevResource& resource, uint32_t size) {
    surface.memory = MemoryOf(resource, size);
    EncodeBufferSurfaceState(SurfaceState(surface.stateOffset), size, KnownAddress(resource), CacheControlOf(resource));
}

// Every kind but EventPool is taken for the queue storage. A kernel that does not use the surface
// ignores the call, so callers need not ask first.
void COCLKernel::BindDeviceQueueSurface(SurfaceKind kind, const CDevResource& buffer, uint32_t size) {
    const auto& info = kind == SurfaceKind::EventPool ? m_patchInfo.eventPoolSurface : m_patchInfo.queueStorageSurface;
    if (!info) return;
    BindInternalSurface(m_bindings.surfaces.at(info->stateOffset), buffer, size);
    // The kernel gets the host address as its pointer, so the buffer has to be one that the GPU
    // sees at that address.
    PatchAddress(info->crossThreadOffset, AddressOf(buffer.hostPointer));
}

// Needed for each dispatch that brings its own buffer. Unlike BindInternalSurface it leaves the
// surface record alone and changes only the pointer and the state.
void COCLKernel::BindPrintfSurface(const CDevResource& buffer) {
    const auto& info = m_patchInfo.printfSurface;
    if (!info) return;
    PatchAddress(info->crossThreadOffset, AddressOf(buffer.hostPointer));
    EncodeBufferSurfaceState(SurfaceState(info->stateOffset), kPrintfBufferSize, KnownAddress(buffer),
                             CacheControlOf(LumoUsage::PrintfBuffer));
}

}  // namespace QUARN
