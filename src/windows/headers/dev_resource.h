// The record of one kernel-mode allocation and the requests that make one. A record belongs to the object that embeds
// it, which also serialises the calls on it; only the driver interface fills it.
#pragma once

#include <cstdint>

#include "lumo/resource.h"
#include "windows/headers/kmt.h"

namespace QUARN {

enum class AllocationFlags : uint32_t {
    None = 0,
    TiledX = 0x1,
    TiledY = 0x2,
    Linear = 0x4,
    CpuCached = 0x80,
    RawData = 0x100,
    Image = 0x200,
    GpuWritten = 0x400,
    UnpaddedState = 0x800,
    UnpaddedResults = 0x1000,
    RenderTarget = 0x2000,
    Unrestricted = 0x4000,
    SystemMemory = 0x8000,
    Reallocatable = 0x2000000,

    // These count only on an adapter with a shared address space.
    SharedVirtualMemory = 0x10000,
    ScratchSpace = 0x100000,
    InstructionHeap = 0x200000,

    // These say what the memory is for and do not reach the driver.
    Heap = 0x20000,
    Pipe = 0x40000,
    FirstPoolChunk = 0x400000,
    DebugSurface = 0x800000,
    ReadOnly = 0x80000000,
};

constexpr AllocationFlags operator|(AllocationFlags a, AllocationFlags b) {
    return static_cast<AllocationFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr AllocationFlags& operator|=(AllocationFlags& a, AllocationFlags b) { return a = a | b; }
constexpr bool HasAny(AllocationFlags flags, AllocationFlags wanted) {
    return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(wanted)) != 0;
}

// A linear buffer in memory that the driver provides, and one in system memory.
constexpr AllocationFlags kDriverMemoryBuffer = AllocationFlags::Linear | AllocationFlags::Image;
constexpr AllocationFlags kSystemMemoryBuffer =
    kDriverMemoryBuffer | AllocationFlags::CpuCached | AllocationFlags::SystemMemory;
static_assert(static_cast<uint32_t>(kSystemMemoryBuffer) == 0x8284);

enum class LockState { NeverLocked, Locked, Unlocked };

// The plain part of the record. A copy of it refers to an allocation without owning it.
struct CDevResourceState {
    // Set by the owner before the allocation is made or opened.
    void* hostPointer = nullptr;  // the memory behind the allocation; it must outlive the allocation
    uint32_t minBaseAlignment = 0;
    D3DKMT_HANDLE globalShareHandle = 0;
    UINT lockFlags = 0;

    // For the owner's own use.
    uint32_t offset = 0;  // of the data inside the allocation
    uint32_t size = 0;    // what a reference adds to a batch's residency budget
    bool unalignedHostMemory = false;

    D3DKMT_HANDLE allocationHandle = 0;
    D3DKMT_HANDLE resourceHandle = 0;  // 0 when there is no allocation
    D3DKMT_HANDLE previousAllocationHandle = 0;
    uint32_t pitch = 0;
    void* cpuAddress = nullptr;  // from the last lock
    LockState lockState = LockState::NeverLocked;
    bool hasAlias = false;
};

// Owns the allocation and its description. Declare it after the host block that backs it, so that it goes first.
struct CDevResource : CDevResourceState {
    LumoResourcePtr description;

    CDevResource() = default;
    CDevResource(CDevResource&& other) noexcept;
    CDevResource& operator=(CDevResource&& other) noexcept;
    ~CDevResource() { Reset(); }

    bool IsAllocated() const { return resourceHandle != 0; }

    // Removes the alias, unlocks and destroys the allocation once the GPU is done with it, and empties the record.
    void Reset();
};

enum class ImageKind : uint32_t { Image1D = 0, Image2D = 1, Image3D = 2, Cube = 3 };

struct CImageLayoutDesc {
    LumoFormat format = LumoFormat::None;
    uint32_t bytesPerElement = 0;
    ImageKind kind = ImageKind::Image2D;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mipCount = 0;  // becomes the description's maximum LOD
    uint32_t arraySize = 0;
    uint32_t rowPitch = 0;    // out; from Kov9 on the value passed in stays when the layout has no pitch
    uint32_t slicePitch = 0;  // out
};

}  // namespace QUARN
