#include "lumo/resource.h"

#include <algorithm>
#include <new>

#include "lumo/layout.h"

namespace QUARN {
namespace {

using enum LumoFlag;

constexpr uint16_t kDescriptionVersion = 4234;

// Stores start on a page, so that the resource's first byte is usually the address that the driver is given.
constexpr std::align_val_t kStoreAlignment{kPageSize};

void* PointerAt(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

void DescribeSurface(LumoSurface& surface, const LumoResCreateParams& params) {
    surface.type = params.type;
    surface.format = params.format;
    surface.bitsPerElement = LumoGetFormatEntry(params.format).bitsPerElement;
    surface.flags = params.flags;
    surface.baseWidth = params.baseWidth;
    surface.baseHeight = params.baseHeight;
    surface.depth = params.depth;
    surface.maxLod = params.maxLod;
    surface.arraySize = params.arraySize;
    surface.sampleCount = std::max(params.sampleCount, 1u);
    surface.usage = params.usage;
    surface.baseAlignment = params.minBaseAlignment;
    surface.driverSampleData = params.driverSampleData;
    surface.driverCookie = params.driverCookie;

    constexpr uint32_t kCachedSegment = 4;
    constexpr uint32_t kUncachedSegment = 1;
    if (LumoContext().workarounds.Has(Workaround::SegmentHint)) {
        surface.flags.SetSegmentHint(params.flags.Has(CpuCached) ? kCachedSegment : kUncachedSegment);
    }
    if (params.flags.Has(ImpliesControlSurface)) surface.flags.Set(ControlSurface);
}

bool ValidateAndLayOutMain(LumoResourceInfo& resource) {
    return LumoResValidateParams(resource) && LumoResCalcLayout(resource.main) == LumoLayoutResult::Success;
}

bool UseHostMemory(LumoResourceInfo& resource, uint64_t address, uint64_t size) {
    resource.main.hostMemoryAligned = address % kPageSize == 0 && size % kPageSize == 0;
    if (!ValidateAndLayOutMain(resource)) return false;

    resource.hostPointer = resource.systemMemory = resource.alignedSystemMemory = address;
    resource.systemMemorySize = size;
    if (!resource.main.hostMemoryAligned && !LumoResPlaceInHostMemory(resource)) return false;
    return RangeFits(resource.systemMemory - address, resource.main.size, size);
}

bool AllocateSystemMemory(LumoResourceInfo& resource) {
    resource.main.noHostMemory = 1;
    if (!ValidateAndLayOutMain(resource)) return false;

    const uint32_t alignment = LumoResGetRestrictions(resource.main)->baseAlignment;
    resource.systemMemorySize = alignment + resource.main.size;
    if (resource.systemMemorySize > PTRDIFF_MAX) return false;
    void* store = operator new(static_cast<size_t>(resource.systemMemorySize), kStoreAlignment, std::nothrow);
    if (!store) return false;

    resource.main.hostMemoryAligned = 1;
    resource.ownsSystemMemory = 1;
    resource.systemMemory = AddressOf(store);
    resource.alignedSystemMemory = AlignUp(resource.systemMemory, alignment);
    return true;
}

// How a resource must sit in application memory: where it may start and end, and what it is padded to.
struct HostPlacement {
    uint64_t startUnit = 1;
    uint64_t endUnit = 1;
    uint64_t sizeUnit = 1;
    uint64_t extraBytes = 0;
};

HostPlacement HostPlacementOf(const LumoSurface& surface) {
    constexpr uint64_t kCacheLine = 64;
    const CWorkaroundTable& workarounds = LumoContext().workarounds;
    HostPlacement placement;
    if (surface.flags.HasAny(Unrestricted, Linear, SharedVirtualMemory)) return placement;

    if (surface.flags.Has(DwordData)) {
        placement.startUnit = sizeof(uint32_t);
        if (workarounds.Has(Workaround::PadDwordDataToCacheLines)) placement.endUnit = kCacheLine;
    }
    if (surface.flags.Has(GpuWritten)) {
        const uint64_t groupBytes = (LumoFormatIsPackedYuv(surface.format) ? 2 : 1) * surface.bitsPerElement / 8;
        placement.startUnit = std::max(placement.startUnit, groupBytes);
        placement.sizeUnit = std::max<uint64_t>(2 * surface.rowPitch, 1);
    }
    if (surface.flags.Has(Image)) {
        if (!workarounds.Has(Workaround::PadBuffers)) {
            placement.endUnit = kCacheLine;
        } else if (!workarounds.Has(Workaround::SkipHostImagePadding)) {
            const bool kov8 = LumoContext().platform.descriptor.renderCoreFamily == RenderCoreFamily::Kov8;
            placement.sizeUnit = std::max<uint64_t>(placement.sizeUnit, kov8 ? 2 * kPageSize : kPageSize);
            placement.extraBytes = kLumoOverfetchBytes;
        }
    }
    return placement;
}

// From Kov9 on a surface state counts its alignment units in blocks.
uint32_t AlignmentInElements(const LumoSurface& surface, uint32_t pixels, uint32_t pixelsPerBlock) {
    return LumoIsAtLeast(RenderCoreFamily::Kov9) && !surface.flags.HasStandardTile() ? pixels / pixelsPerBlock : pixels;
}

}  // namespace

LumoResourcePtr LumoResCreate(const LumoResCreateParams& params) {
    const bool inSystemMemory = params.flags.Has(SystemMemory);
    if (inSystemMemory && params.flags.HasMajorTiling()) return nullptr;
    if (params.format == LumoFormat::None || static_cast<uint32_t>(params.format) >= kLumoFormatCount) return nullptr;

    LumoResourcePtr resource(new (std::nothrow) LumoResourceInfo{});
    if (!resource) return nullptr;
    resource->libraryFlags = LumoContext().libraryFlags;
    resource->version = kDescriptionVersion;
    DescribeSurface(resource->main, params);

    const bool hasAux = params.flags.Has(AuxSurface);
    if (hasAux) resource->aux = resource->main;
    if (!LumoResPrepareAuxSurface(hasAux ? resource->aux : resource->main)) return nullptr;
    resource->main.driverHint = params.driverHint;
    resource->driverTag = params.driverTag;
    resource->driverData = params.driverData;

    bool ready = true;
    if (inSystemMemory && params.hostPointer && params.hostSize != 0) {
        ready = UseHostMemory(*resource, AddressOf(params.hostPointer), params.hostSize);
    } else if (inSystemMemory) {
        ready = AllocateSystemMemory(*resource);
    } else if (params.computeLayout || params.flags.Has(ForceLayout)) {
        ready = LumoResLayOut(*resource);
    }
    return ready ? std::move(resource) : nullptr;
}

bool LumoResLayOut(LumoResourceInfo& resource) {
    if (!ValidateAndLayOutMain(resource)) return false;
    if (!resource.main.flags.Has(AuxSurface)) return true;

    if (LumoResCalcLayout(resource.aux) != LumoLayoutResult::Success) return false;
    if (!resource.main.flags.Has(UnroundedAuxSize)) {
        resource.aux.size = RoundUp(resource.aux.size, TileOf(resource.main).height * resource.main.rowPitch);
    }
    return true;
}

bool LumoResPlaceInHostMemory(LumoResourceInfo& resource) {
    LumoSurface& surface = resource.main;
    if (surface.rowPitch == 0) surface.rowPitch = surface.bitsPerElement / 8 * surface.baseWidth;
    const uint32_t rows = DivideRoundUp(surface.baseHeight, LumoFormatGetBlockDims(surface.format).height);
    const HostPlacement placement = HostPlacementOf(surface);

    uint64_t start = resource.hostPointer;
    if (start % kPageSize != 0) start = AlignUp(start, placement.startUnit);
    resource.systemMemory = start;
    resource.alignedSystemMemory = AlignUp(start, kPageSize);

    const uint64_t body = AlignUp(surface.rowPitch * rows, placement.sizeUnit) + placement.extraBytes;
    const uint64_t size = AlignUp(start + body, placement.endUnit) - start;
    if (size > resource.systemMemorySize) return false;
    surface.size = size;
    return true;
}

LumoResourcePtr LumoResCopy(const LumoResourceInfo& resource) {
    LumoResourcePtr copy(new (std::nothrow) LumoResourceInfo(resource));
    if (copy) copy->ownsSystemMemory = 0;
    return copy;
}

void LumoResFree(LumoResourceInfo* resource) {
    if (resource && resource->ownsSystemMemory) operator delete(PointerAt(resource->systemMemory), kStoreAlignment);
    delete resource;
}

LumoHwTileMode LumoResGetHwTileMode(const LumoResourceInfo& resource) {
    const LumoResourceFlags& flags = resource.main.flags;
    if (flags.Has(TiledW)) return LumoHwTileMode::WMajor;
    if (flags.Has(TiledX)) return LumoHwTileMode::XMajor;
    return flags.Has(TiledY) ? LumoHwTileMode::YMajor : LumoHwTileMode::Linear;
}

LumoTiledResourceMode LumoResGetTiledResourceMode(const LumoResourceInfo& resource) {
    if (resource.main.flags.Has(StandardTile4K)) return LumoTiledResourceMode::Tile4K;
    return resource.main.flags.Has(StandardTile64K) ? LumoTiledResourceMode::Tile64K : LumoTiledResourceMode::None;
}

uint32_t LumoResGetQPitch(const LumoResourceInfo& resource) {
    const LumoSurface& surface = resource.main;
    if (LumoIsAtLeast(RenderCoreFamily::Kov9) && LumoFormatIsBlockCompressed(surface.format)) {
        const uint32_t blockRows = surface.arrayPitch / LumoFormatGetBlockDims(surface.format).height;
        return IsTiledVolume(surface) ? static_cast<uint32_t>(RoundUp(blockRows, TileOf(surface).height)) : blockRows;
    }
    return surface.flags.Has(HierarchicalDepth) ? 2 * surface.arrayPitch : surface.arrayPitch;
}

uint32_t LumoResGetHAlign(const LumoResourceInfo& resource) {
    const LumoSurface& surface = resource.main;
    return AlignmentInElements(surface, surface.horizontalAlignment, LumoFormatGetBlockDims(surface.format).width);
}

uint32_t LumoResGetVAlign(const LumoResourceInfo& resource) {
    const LumoSurface& surface = resource.main;
    return AlignmentInElements(surface, surface.verticalAlignment, LumoFormatGetBlockDims(surface.format).height);
}

uint64_t LumoResGetGfxAddress(const LumoResourceInfo& resource) {
    constexpr int kUnusedBits = 16;
    const uint64_t address = resource.aliasGpuAddress != 0 ? resource.aliasGpuAddress : resource.gpuAddress;
    return static_cast<uint64_t>(static_cast<int64_t>(address << kUnusedBits) >> kUnusedBits);
}

void* LumoResGetSystemMemPointer(const LumoResourceInfo& resource, bool aligned) {
    return PointerAt(aligned ? resource.alignedSystemMemory : resource.systemMemory);
}

}  // namespace QUARN
