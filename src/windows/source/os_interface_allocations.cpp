// Allocations, resources of other drivers, and CPU access.

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "command/room_watch.h"
#include "instrumentation/allocation_tracking.h"
#include "instrumentation/debug_settings.h"
#include "lumo/escapes.h"
#include "shared/source/checked_math.h"
#include "shared/source/page_reserve.h"
#include "windows/headers/kmd_packets.h"
#include "windows/headers/os_interface.h"
#include "windows/source/try_twice.h"

namespace QUARN {
namespace {

struct FlagMapping {
    AllocationFlags request;
    LumoFlag flag;
};

// ConvertAllocationFlags walks these rows for every request. Flags that depend on a feature of the
// adapter don't belong here, because a row is applied unconditionally. Each output flag has one
// row: with two, the later would overwrite the earlier.
constexpr FlagMapping kFlagMappings[] = {
    {AllocationFlags::TiledX, LumoFlag::TiledX},
    {AllocationFlags::TiledY, LumoFlag::TiledY},
    {AllocationFlags::Linear, LumoFlag::Linear},
    {AllocationFlags::CpuCached, LumoFlag::CpuCached},
    {AllocationFlags::SystemMemory, LumoFlag::SystemMemory},
    {AllocationFlags::Reallocatable, LumoFlag::Reallocatable},
    {AllocationFlags::RawData, LumoFlag::RawData},
    {AllocationFlags::Image, LumoFlag::Image},
    {AllocationFlags::GpuWritten, LumoFlag::GpuWritten},
    {AllocationFlags::UnpaddedState, LumoFlag::UnpaddedState},
    {AllocationFlags::UnpaddedResults, LumoFlag::UnpaddedResults},
    {AllocationFlags::RenderTarget, LumoFlag::RenderTarget},
    {AllocationFlags::Unrestricted, LumoFlag::Unrestricted},
};

// A buffer over host memory that carries one of these isn't given shared virtual memory by
// AllocateDevBufferResource.
constexpr AllocationFlags kNeverShared =
    AllocationFlags::ScratchSpace | AllocationFlags::InstructionHeap | AllocationFlags::DebugSurface;

// The first three modes force one tiling, and AlwaysXMajor does so even for a linear request.
// Otherwise Linear is set and a tiling is added unless the caller asked for linear. With 16 bytes
// per element on Kov7_5 the result is Linear and TiledX, with 8 bytes it is Linear and TiledY.
void ApplyDefaultImageTilingPolicy(LumoResourceFlags& flags, bool linear, uint32_t bytesPerElement,
                                   RenderCoreFamily family) {
    constexpr uint32_t kWidestElement = 16;
    switch (DebugSettingsInstance.CachePolicyMode) {
    case TilingPolicy::YMajorUnlessLinear: return flags.Set(linear ? LumoFlag::Linear : LumoFlag::TiledY);
    case TilingPolicy::AlwaysXMajor: return flags.Set(LumoFlag::TiledX);
    case TilingPolicy::AlwaysLinear: return flags.Set(LumoFlag::Linear);
    default: break;
    }
    // Both are offered, and the layout lets the tiling win.
    flags.Set(LumoFlag::Linear);
    if (linear) return;
    const bool needsXMajor = bytesPerElement == kWidestElement && family <= RenderCoreFamily::Kov7_5;
    flags.Set(needsXMajor ? LumoFlag::TiledX : LumoFlag::TiledY);
}

// From Kov9 on, anything but a 2D image is linear whatever the debug setting says. So a 3D image
// on Kov9 ignores AlwaysXMajor, while a 2D image there still follows it.
void ApplyImageTilingPolicy(LumoResourceFlags& flags, const CImageLayoutDesc& layout, bool linear,
                            RenderCoreFamily family) {
    if (family >= RenderCoreFamily::Kov9 && layout.kind != ImageKind::Image2D) return flags.Set(LumoFlag::Linear);
    ApplyDefaultImageTilingPolicy(flags, linear, layout.bytesPerElement, family);
}

// None marks a kind outside the enumeration. AllocateDevImageResource and ComputeImageLayout test
// for it before they create anything.
LumoResourceType ResourceTypeOf(ImageKind kind) {
    switch (kind) {
    case ImageKind::Image1D: return LumoResourceType::Texture1D;
    case ImageKind::Image2D: return LumoResourceType::Texture2D;
    case ImageKind::Image3D: return LumoResourceType::Texture3D;
    case ImageKind::Cube: return LumoResourceType::Cube;
    }
    return LumoResourceType::None;
}

// The common start for all image descriptions. Tiling, usage, mip count and host memory are left
// to the caller.
LumoResCreateParams ImageParams(const CImageLayoutDesc& layout) {
    return {.type = ResourceTypeOf(layout.kind),
            .format = layout.format,
            .flags = LumoResourceFlags::Of(LumoFlag::Image),
            .baseWidth = layout.width,
            .baseHeight = layout.height,
            .depth = layout.depth,
            .arraySize = layout.arraySize};
}

// The measure is pixels, although the limit is a quarter of the memory in bytes.
bool IsTooLargeToTile(const LumoResourceFlags& flags, const CImageLayoutDesc& layout, uint64_t globalMemorySize) {
    // The width is padded for X tiling and the height for Y tiling before the product is compared.
    // With 1 GiB of memory the limit is 268435456: a Y-tiled image of 16384 by 16300 is padded to
    // 16384 rows and just fits, while 16385 rows become 16512 and exceed it. From 16 GiB on the
    // limit no longer fits in 32 bits and no image is too large. A memory size of 0 makes the
    // limit 0, so every tiled image that isn't empty exceeds it.
    constexpr uint64_t kXMajorWidthUnit = 512;
    constexpr uint64_t kYMajorHeightUnit = 128;
    const uint64_t limit = globalMemorySize / 4;
    const auto exceeds = [&](uint64_t width, uint64_t height) {
        return FitsIn32Bits(limit) && SaturatingProduct(width, height, layout.depth) > limit;
    };
    return (flags.Has(LumoFlag::TiledX) && exceeds(AlignUp<uint64_t>(layout.width, kXMajorWidthUnit), layout.height)) ||
           (flags.Has(LumoFlag::TiledY) && exceeds(layout.width, AlignUp<uint64_t>(layout.height, kYMajorHeightUnit)));
}

// Both pitches go into the caller's layout. The row pitch has to be settled first, because the
// first slice branch multiplies by it.
void ReadPitches(CImageLayoutDesc& layout, const LumoResourceInfo& description, RenderCoreFamily family) {
    const bool isKov9OrLater = family >= RenderCoreFamily::Kov9;
    const uint32_t pitch = LumoResGetPitch(description);
    // From Kov9 on, a pitch of 0 leaves the row pitch that the caller put into the layout. On
    // older families the 0 is stored.
    if (pitch != 0 || !isKov9OrLater) layout.rowPitch = pitch;

    const bool isFlat = layout.kind == ImageKind::Image1D || layout.kind == ImageKind::Image2D;
    // Only a lone slice is height times pitch: the next one starts a whole number of alignment units on.
    if (isKov9OrLater && layout.kind != ImageKind::Image3D && layout.arraySize <= 1) {
        // For example, 100 rows with a row pitch of 256 give a slice pitch of 25600.
        layout.slicePitch = layout.height * layout.rowPitch;
    } else if (isFlat && layout.arraySize == 1) {
        // With one flat layer the whole allocation is the slice, including its padding.
        layout.slicePitch = LumoResGetAllocationSize(description);
    } else {
        // The distance is measured by asking where the second slice begins: layer 1 of an array,
        // or slice 1 of a volume. With a pitch of 1024, a row offset of 64 and no base or X
        // offset, it is 65536 bytes.
        LumoOffsetRequest second{.render = true, .arrayIndex = layout.arraySize > 1 ? 1u : 0u, .slice = 1};
        LumoResGetOffset(description, second);
        layout.slicePitch = pitch * second.renderYOffset + GetQwordLow(second.renderBase) + second.renderXOffset;
    }
}

// A block that opening a resource fills, none for a size of 0.
template <typename T>
struct OpenBuffer {
    // A null pointer alone is ambiguous, so failed tells a block that couldn't be allocated from
    // one that was not wanted. The elements are value-initialised, so they start as zeros.
    explicit OpenBuffer(UINT count)
        : items(count != 0 ? new (std::nothrow) T[count]() : nullptr), failed(count != 0 && !items) {}

    // Has to be declared before failed, whose initialiser reads it: members are initialised in the
    // order of declaration.
    std::unique_ptr<T[]> items;
    bool failed;
};

}  // namespace

// The assignment calls Reset on this new object first, so the default state must count as not
// allocated.
CDevResource::CDevResource(CDevResource&& other) noexcept { *this = std::move(other); }

// Without the test for self-assignment, Reset would free the very resource that is to be kept.
// Otherwise the old resource of this object is freed before the new one is taken over.
CDevResource& CDevResource::operator=(CDevResource&& other) noexcept {
    if (this == &other) return *this;
    Reset();
    // The exchange leaves the source with an empty state, so that two objects never free the same
    // handles. The description lies outside that base class and is moved separately.
    CDevResourceState::operator=(std::exchange<CDevResourceState>(other, {}));
    description = std::move(other.description);
    return *this;
}

// The alias and the lock go first, because both calls need the allocation handle of a resource
// that still exists. The results are ignored: a failing step doesn't keep the next one from
// running, and the state is cleared in the end either way.
void CDevResource::Reset() {
    if (IsAllocated()) {
        const COCLOSInterface& driver = OsInterfaceInstance;
        // A size of 0 asks for the alias to be removed, so there is no address to return.
        if (hasAlias) TryTwice([&] { return driver.OCLRes32bitAlias(*this, 0, nullptr); });
        if (lockState == LockState::Locked) driver.UnlockDevResource(*this);
        TryTwice([&] { return driver.FreeDevResource(*this); });
    }
    CDevResourceState::operator=({});
    description.reset();
}

// Requests for shared memory, scratch space or an instruction heap are dropped without an error
// when the adapter has no shared address space. A caller that depends on one has to look at the
// result, as AllocateDevBufferResource does in polling mode.
LumoResourceFlags COCLOSInterface::ConvertAllocationFlags(AllocationFlags request) const {
    LumoResourceFlags flags;
    for (const FlagMapping& mapping : kFlagMappings) flags.Assign(mapping.flag, HasAny(request, mapping.request));
    if (m_adapterInfo.Has(SkuFeature::SharedAddressSpace)) {
        flags.Assign(LumoFlag::SharedVirtualMemory, HasAny(request, AllocationFlags::SharedVirtualMemory));
        flags.Assign(LumoFlag::ScratchSpace, HasAny(request, AllocationFlags::ScratchSpace));
        flags.Assign(LumoFlag::InstructionHeap,
                     HasAny(request, AllocationFlags::InstructionHeap) && !DebugSettingsInstance.StandaloneBatchMode);
    }
    return flags;
}

// Makes a resource with a single allocation. The description itself travels as the private driver
// data, so it has to live through the call. The resource takes it over only on success, and a
// failure leaves the resource as it was.
bool COCLOSInterface::CreateAllocation(CDevResource& resource, LumoResourcePtr description, const void* systemMemory,
                                       std::source_location site) const {
    D3DDDI_ALLOCATIONINFO allocation{.pSystemMem = systemMemory,
                                     .pPrivateDriverData = description.get(),
                                     .PrivateDriverDataSize = LumoResGetInfoSize()};
    D3DKMT_CREATEALLOCATION create{
        .hDevice = m_device, .NumAllocations = 1, .pAllocationInfo = &allocation, .Flags = kAllocationCreateResource};
    // The pages that are kept for the next staging copy may be what the driver lacks.
    const auto made = [&] { return m_kmt.createAllocation(&create) == kKmtSuccess; };
    // The second attempt is made only if reserved pages were really given back. Otherwise nothing
    // has changed and the failure is final.
    if (!made() && !(ReleaseReservedPages() && made())) return false;

    Track(TrackAllocationCreated, create.hResource, TrackedKind::Allocation, site);
    resource.resourceHandle = create.hResource;
    resource.allocationHandle = allocation.hAllocation;
    // Has to be read before the next statement moves the description away.
    resource.pitch = LumoResGetRenderPitch(*description);
    resource.description = std::move(description);
    return true;
}

// In polling mode the caller's flags are ignored and a fixed set for shared system memory takes
// their place. In the other modes they are converted as given, with shared virtual memory added
// for host memory where that is allowed.
bool COCLOSInterface::AllocateDevBufferResource(CDevResource& resource, uint32_t size, AllocationFlags flags,
                                                LumoUsage usage) const {
    LumoResCreateParams params{.type = LumoResourceType::Buffer,
                               .format = LumoFormat::Generic8,
                               .usage = usage,
                               .baseWidth = size,
                               .baseHeight = 1,
                               .depth = 1,
                               .minBaseAlignment = resource.minBaseAlignment};
    if (resource.hostPointer) {
        params.hostPointer = resource.hostPointer;
        params.hostSize = size;
        if (m_supportsSvm && !HasAny(flags, kNeverShared)) flags |= AllocationFlags::SharedVirtualMemory;
    }
    if (IsPollingMode()) {
        params.flags = ConvertAllocationFlags(kSystemMemoryBuffer | AllocationFlags::SharedVirtualMemory);
        // The conversion may have dropped shared virtual memory, and without it the GPU can't use
        // the CPU address. So the flag is read back from the result and not assumed.
        params.flags.Assign(LumoFlag::GpuAddressIsCpuAddress, params.flags.Has(LumoFlag::SharedVirtualMemory));
    } else {
        params.flags = ConvertAllocationFlags(flags);
    }

    LumoResourcePtr description = LumoResCreate(params);
    if (!description) return false;
    // Fetched in a statement of its own, because the order in which arguments are evaluated isn't
    // fixed, and the pointer may already have been moved from.
    const void* const systemMemory = LumoResGetSystemMemPointer(*description, true);
    return CreateAllocation(resource, std::move(description), systemMemory);
}

// Settles tiling and memory, creates the description, falls back to linear if it is too large, and
// then makes the allocation. The pitches in the layout are written only on success. A cube can't
// be linear, so that request is refused at once.
bool COCLOSInterface::AllocateDevImageResource(CImageLayoutDesc& layout, CDevResource& resource, bool linear,
                                               LumoUsage usage) const {
    LumoResCreateParams params = ImageParams(layout);
    if (params.type == LumoResourceType::None || (layout.kind == ImageKind::Cube && linear)) return false;
    params.usage = usage;
    params.maxLod = layout.mipCount;
    ApplyImageTilingPolicy(params.flags, layout, linear, Family());

    // Without a patch list, commands name the image by its host address.
    const bool needsHostAddress = UsesPatchFreeContexts() || IsPollingMode();
    // Host memory needs its size stated, but the size follows from the layout. A first description
    // is therefore created just to measure it, and the real one is then created with pointer and
    // size.
    if (resource.hostPointer) {
        params.computeLayout = true;
        const LumoResourcePtr measured = LumoResCreate(params);
        if (!measured) return false;
        params.flags.Set(LumoFlag::SystemMemory);
        params.hostPointer = resource.hostPointer;
        params.hostSize = LumoResGetAllocationSize(*measured);
    } else if (needsHostAddress) {
        // Overrides the tiling that the policy chose before.
        params.flags.SelectTiling(LumoFlag::Linear);
        params.flags.Set(LumoFlag::SystemMemory, LumoFlag::GpuAddressIsCpuAddress, LumoFlag::SharedVirtualMemory);
    }

    LumoResourcePtr description = LumoResCreate(params);
    // The flags are read from the finished description and not from the parameters, since the
    // policy may have offered more than one tiling. The linear replacement isn't measured again.
    if (description && IsTooLargeToTile(LumoResGetFlags(*description), layout, m_globalMemorySize)) {
        params.flags.SelectTiling(LumoFlag::Linear);
        description = LumoResCreate(params);
    }
    if (!description) return false;

    // When a host address is needed, the description supplies the pointer, even if the caller
    // brought host memory. Otherwise it is the caller's pointer, which is null for an ordinary
    // image.
    const void* const systemMemory =
        needsHostAddress ? LumoResGetSystemMemPointer(*description, true) : resource.hostPointer;
    // This empties the local description, so what follows has to read the one in the resource.
    if (!CreateAllocation(resource, std::move(description), systemMemory)) return false;
    // Only now is the layout certain to be there: the driver computes that of an ordinary image.
    ReadPitches(layout, *resource.description, Family());
    return true;
}

// Gives the resource a new linear allocation and hands the old handle back in
// previousAllocationHandle. It doesn't destroy the old allocation. On failure the handles in the
// resource stay as they were.
bool COCLOSInterface::ReallocateDevImageResource(const CImageLayoutDesc& layout, CDevResource& resource,
                                                 LumoUsage usage) const {
    LumoResCreateParams params = ImageParams(layout);
    // Kinds other than 2D are described as a plain buffer.
    if (layout.kind != ImageKind::Image2D) params.type = LumoResourceType::Buffer;
    params.flags.Set(LumoFlag::Linear, LumoFlag::Reallocatable);
    params.usage = usage;
    params.minBaseAlignment = resource.minBaseAlignment;
    params.hostPointer = resource.hostPointer;
    params.computeLayout = true;

    // Has to be saved first, because CreateAllocation overwrites the handle.
    const D3DKMT_HANDLE previous = resource.allocationHandle;
    LumoResourcePtr description = LumoResCreate(params);
    if (!description || !CreateAllocation(resource, std::move(description), nullptr)) return false;
    resource.previousAllocationHandle = previous;
    return true;
}

// Only calculates: the description is dropped at the end and no allocation is made. The layout is
// left alone on failure.
bool COCLOSInterface::ComputeImageLayout(CImageLayoutDesc& layout) const {
    LumoResCreateParams params = ImageParams(layout);
    if (params.type == LumoResourceType::None || layout.kind == ImageKind::Cube) return false;
    params.flags.Set(LumoFlag::Linear);
    params.computeLayout = true;
    const LumoResourcePtr description = LumoResCreate(params);
    if (description) ReadPitches(layout, *description, Family());
    return description != nullptr;
}

// Works in two calls, one that asks for the sizes and one that fills buffers of those sizes. The
// pointer returned belongs to the resource and lasts only as long as its description.
const LumoResourceInfo* COCLOSInterface::OpenDevResource(CDevResource& resource) const {
    if (resource.globalShareHandle == 0) return nullptr;
    D3DKMT_QUERYRESOURCEINFO query{.hDevice = m_device, .hGlobalShare = resource.globalShareHandle};
    if (m_kmt.queryResourceInfo(&query) != kKmtSuccess) return nullptr;

    // The sizes are another driver's, so a failed allocation is that resource's failure and not the application's.
    const OpenBuffer<std::byte> allocationData(query.TotalPrivateDriverDataSize);
    // Each entry receives a pointer to its private data in the block above, so both buffers have
    // to live until the description has been copied.
    const OpenBuffer<D3DDDI_OPENALLOCATIONINFO> allocations(query.NumAllocations);
    const OpenBuffer<std::byte> resourceData(query.ResourcePrivateDriverDataSize);
    const OpenBuffer<std::byte> runtimeData(query.PrivateRuntimeDataSize);
    if (allocationData.failed || allocations.failed || resourceData.failed || runtimeData.failed) return nullptr;
    D3DKMT_OPENRESOURCE open{.hDevice = m_device,
                             .hGlobalShare = resource.globalShareHandle,
                             .NumAllocations = query.NumAllocations,
                             .pOpenAllocationInfo = allocations.items.get(),
                             .pPrivateRuntimeData = runtimeData.items.get(),
                             .PrivateRuntimeDataSize = query.PrivateRuntimeDataSize,
                             .pResourcePrivateDriverData = resourceData.items.get(),
                             .ResourcePrivateDriverDataSize = query.ResourcePrivateDriverDataSize,
                             .pTotalPrivateDriverDataBuffer = allocationData.items.get(),
                             .TotalPrivateDriverDataBufferSize = query.TotalPrivateDriverDataSize};
    if (m_kmt.openResource(&open) != kKmtSuccess) return nullptr;

    // Another driver wrote the private data, so it may be anything.
    LumoResourcePtr description;
    // The count and the size are tested before anything is read. Only the first allocation is
    // used, even if the resource has several.
    if (query.NumAllocations != 0 && allocations.items[0].PrivateDriverDataSize >= LumoResGetInfoSize()) {
        LumoResourceInfo foreign;
        std::memcpy(&foreign, allocations.items[0].pPrivateDriverData, sizeof(foreign));
        description = LumoResCopy(foreign);
    }
    // Reached when the data was too short or the copy failed. The resource is already open by now,
    // so it has to be closed here, unlike at the earlier returns.
    if (!description) {
        DestroyResource(open.hResource);
        return nullptr;
    }

    // Two entries are recorded, one for the handle and one for the address of the copied
    // description.
    Track(TrackAllocationCreated, open.hResource);
    Track(TrackAllocationCreated, AddressOf(description.get()));
    resource.resourceHandle = open.hResource;
    resource.allocationHandle = allocations.items[0].hAllocation;
    resource.description = std::move(description);
    return resource.description.get();
}

// Naming the resource instead of a list of allocations destroys all allocations that belong to it.
bool COCLOSInterface::DestroyResource(D3DKMT_HANDLE resource) const {
    D3DKMT_DESTROYALLOCATION destroy{.hDevice = m_device, .hResource = resource};
    return m_kmt.destroyAllocation(&destroy) == kKmtSuccess;
}

// A resource that isn't allocated counts as freed. The handle is cleared only after the kernel has
// agreed, so a failed call can be repeated, which Reset relies on.
bool COCLOSInterface::FreeDevResource(CDevResource& resource) const {
    if (!resource.IsAllocated()) return true;
    if (!DestroyResource(resource.resourceHandle)) return false;
    Track(TrackAllocationDestroyed, std::exchange(resource.resourceHandle, 0));
    RoomWatch().NoteGivenBack();
    return true;
}

// A size other than 0 creates the alias and 0 removes it. Without an allocation it reports success
// and doesn't write the address.
bool COCLOSInterface::OCLRes32bitAlias(CDevResource& resource, uint32_t size, uint32_t* address) const {
    if (resource.allocationHandle == 0) return true;
    if (!resource.description ||
        !LumoEscapeRes32bitAlias(Escapes(), resource.allocationHandle, *resource.description, size, address)) {
        return false;
    }
    // With a size of 4096 the flag becomes true and a creation is tracked, with 0 it becomes false
    // and a destruction is tracked. Reset reads the flag to know whether there is an alias to
    // remove.
    resource.hasAlias = size != 0;
    Track(resource.hasAlias ? TrackAllocationCreated : TrackAllocationDestroyed, resource.allocationHandle,
          TrackedKind::Alias32Bit);
    return true;
}

// The address is cleared first, so that a failed lock leaves null and not the address of an
// earlier one. The notice of CPU access goes out before the lock.
bool COCLOSInterface::LockDevResource(CDevResourceState& resource) const {
    resource.cpuAddress = nullptr;
    if (resource.allocationHandle == 0) return false;
    BeginCpuAccess(resource);
    D3DKMT_LOCK lock{.hDevice = m_device, .hAllocation = resource.allocationHandle, .Flags = resource.lockFlags};
    if (m_kmt.lock(&lock) != kKmtSuccess) return false;
    resource.cpuAddress = lock.pData;
    resource.lockState = LockState::Locked;
    return true;
}

// Unlocking twice is harmless, as the second call finds nothing to do. The state changes only on
// success, so a failed unlock can be tried again.
bool COCLOSInterface::UnlockDevResource(CDevResourceState& resource) const {
    if (resource.lockState == LockState::Unlocked) return true;
    if (resource.allocationHandle == 0) return false;
    NotifyCpuAccess(resource.allocationHandle, false);
    D3DKMT_UNLOCK unlock{m_device, 1, &resource.allocationHandle};
    if (m_kmt.unlock(&unlock) != kKmtSuccess) return false;
    resource.lockState = LockState::Unlocked;
    return true;
}

void COCLOSInterface::BeginCpuAccess(const CDevResourceState& resource) const {
    NotifyCpuAccess(resource.allocationHandle, true);
}

// Does nothing unless the adapter has the workaround, so callers needn't test for it. The result
// of the escape is ignored, and a failed notice doesn't stop the lock or unlock around it.
void COCLOSInterface::NotifyCpuAccess(D3DKMT_HANDLE allocation, bool beginsAccess) const {
    if (!m_adapterInfo.Has(Workaround::NotifyCpuAccess) || allocation == 0) return;
    CpuAccessPacket packet{.allocation = allocation, .beginsAccess = beginsAccess};
    Escapes().Send(packet, kEscapeHardwareAccess);
}

}  // namespace QUARN
