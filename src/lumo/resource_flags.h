// The four flag words of a resource description. Bits without a name here are carried unchanged for
// the kernel-mode driver.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>

namespace QUARN {

constexpr uint32_t LumoFlagPosition(uint32_t word, uint32_t bit) { return word * 32 + bit; }

enum class LumoFlag : uint32_t {
    // What the GPU uses the resource for. Most of these only select limits and alignments.
    ControlSurface = LumoFlagPosition(0, 1),
    PackSlicesByFour = LumoFlagPosition(0, 2),
    PackSlicesByThree = LumoFlagPosition(0, 3),
    RawData = LumoFlagPosition(0, 4),
    Depth = LumoFlagPosition(0, 5),
    Scanout = LumoFlagPosition(0, 6),
    UnpaddedData = LumoFlagPosition(0, 7),
    HierarchicalDepth = LumoFlagPosition(0, 8),
    DwordData = LumoFlagPosition(0, 9),
    InstructionHeap = LumoFlagPosition(0, 10),
    RawInput = LumoFlagPosition(0, 11),
    ImpliesControlSurface = LumoFlagPosition(0, 12),
    ExtraTileColumn = LumoFlagPosition(0, 13),
    PitchAlignedData = LumoFlagPosition(0, 14),
    Unrestricted = LumoFlagPosition(0, 15),
    Overlay = LumoFlagPosition(0, 16),
    RenderTarget = LumoFlagPosition(0, 17),
    UnpaddedResults = LumoFlagPosition(0, 18),
    GpuWritten = LumoFlagPosition(0, 19),
    TwoRegions = LumoFlagPosition(0, 20),
    RegionsAreSlices = LumoFlagPosition(0, 21),
    ScratchSpace = LumoFlagPosition(0, 24),
    SeparateStencil = LumoFlagPosition(0, 25),
    UnpaddedState = LumoFlagPosition(0, 26),
    UnpaddedHeap = LumoFlagPosition(0, 27),
    RawOutput = LumoFlagPosition(0, 28),
    RawTable = LumoFlagPosition(0, 29),
    Image = LumoFlagPosition(0, 30),  // the runtime sets it on its buffers too
    ForceLayout = LumoFlagPosition(0, 31),

    AuxSurface = LumoFlagPosition(1, 1),
    ByteData = LumoFlagPosition(1, 2),
    ImageLimits = LumoFlagPosition(1, 3),
    WideTiledPitch = LumoFlagPosition(1, 4),
    ControlsXMajor = LumoFlagPosition(1, 5),  // the tiling of a control surface's main surface
    ControlsYMajor = LumoFlagPosition(1, 6),

    // Where the resource lives and how it is arranged.
    Reallocatable = LumoFlagPosition(2, 0),  // an image view may get an allocation of its own
    CpuCached = LumoFlagPosition(2, 3),
    SystemMemory = LumoFlagPosition(2, 4),
    GpuAddressIsCpuAddress = LumoFlagPosition(2, 5),
    MipsBelow = LumoFlagPosition(2, 14),
    MipsBeside = LumoFlagPosition(2, 16),
    Linear = LumoFlagPosition(2, 17),
    UnroundedAuxSize = LumoFlagPosition(2, 18),
    SharedVirtualMemory = LumoFlagPosition(2, 22),
    TiledW = LumoFlagPosition(2, 23),
    TiledX = LumoFlagPosition(2, 24),
    TiledY = LumoFlagPosition(2, 25),
    StandardTile4K = LumoFlagPosition(2, 26),
    StandardTile64K = LumoFlagPosition(2, 27),
    UnalignedColumns = LumoFlagPosition(2, 29),
    SeparateFields = LumoFlagPosition(2, 30),

    // Alignments that take effect only on adapters with the matching workaround.
    WantsAlignment512K = LumoFlagPosition(3, 0),
    WantsAlignment32K = LumoFlagPosition(3, 1),
    WantsAlternateAlignment32K = LumoFlagPosition(3, 2),
    NoBufferPadding = LumoFlagPosition(3, 3),
};

struct LumoResourceFlags {
    std::array<uint32_t, 4> words{};

    static constexpr LumoResourceFlags Of(std::same_as<LumoFlag> auto... flags) {
        LumoResourceFlags result;
        result.Set(flags...);
        return result;
    }

    constexpr bool Has(LumoFlag flag) const { return (words[Word(flag)] & Mask(flag)) != 0; }
    constexpr bool HasAny(std::same_as<LumoFlag> auto... flags) const { return (Has(flags) || ...); }

    constexpr void Set(std::same_as<LumoFlag> auto... flags) { (Assign(flags, true), ...); }
    constexpr void Clear(std::same_as<LumoFlag> auto... flags) { (Assign(flags, false), ...); }
    constexpr void Assign(LumoFlag flag, bool value) {
        uint32_t& word = words[Word(flag)];
        word = value ? word | Mask(flag) : word & ~Mask(flag);
    }

    constexpr bool HasPurpose() const { return words[0] != 0 || words[1] != 0; }
    constexpr bool HasMajorTiling() const { return HasAny(LumoFlag::TiledW, LumoFlag::TiledX, LumoFlag::TiledY); }
    constexpr bool HasStandardTile() const { return HasAny(LumoFlag::StandardTile4K, LumoFlag::StandardTile64K); }

    // Makes `tiling` the only one of the linear, major-tiling and standard-tile flags.
    constexpr void SelectTiling(LumoFlag tiling) {
        Clear(LumoFlag::Linear, LumoFlag::TiledW, LumoFlag::TiledX, LumoFlag::TiledY, LumoFlag::StandardTile4K,
              LumoFlag::StandardTile64K);
        Set(tiling);
    }

    // The five-bit field that some adapters need to choose the resource's memory segment.
    constexpr void SetSegmentHint(uint32_t hint) {
        constexpr uint32_t kShift = 7;
        constexpr uint32_t kMask = 0x1Fu << kShift;
        words[2] = (words[2] & ~kMask) | ((hint << kShift) & kMask);
    }

    friend constexpr bool operator==(const LumoResourceFlags&, const LumoResourceFlags&) = default;

private:
    static constexpr uint32_t Word(LumoFlag flag) { return static_cast<uint32_t>(flag) / 32; }
    static constexpr uint32_t Mask(LumoFlag flag) { return 1u << static_cast<uint32_t>(flag) % 32; }
};
static_assert(sizeof(LumoResourceFlags) == 16);

}  // namespace QUARN
