// The adapter information that the kernel-mode driver returns at start-up. It is a wire format. The driver interface
// keeps the one copy, which is read-only once the adapter is open.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace QUARN {

// Compare with < and >=: later families behave as Kov9.
enum class RenderCoreFamily : uint32_t {
    Unknown = 0,
    Kov7 = 9,
    Kov7_5 = 10,
    Kov8 = 11,
    Kov9 = 12,
    Kov10 = 13,
    Next = 0x7FFFFFFE,
};

// Only the products that need treatment of their own have a name.
enum class ProductFamily : uint32_t {
    Unknown = 0,
    Kov7 = 13,
    Kov7_5 = 14,
    Kov7LowPower = 15,
    Kov8 = 16,
    Kov8LowPower = 17,
    Kov9 = 18,
    Kov9LowPower = 21,
};

struct CPlatformInfo {
    ProductFamily productFamily;
    uint32_t chipsetFamily;
    uint32_t displayCoreFamily;
    RenderCoreFamily renderCoreFamily;
    uint32_t platformType;
    uint16_t revisionId;
    uint16_t reserved;
    uint32_t platformWord;  // handed to the application inside the device id
};
static_assert(sizeof(CPlatformInfo) == 28 && offsetof(CPlatformInfo, renderCoreFamily) == 12 &&
              offsetof(CPlatformInfo, revisionId) == 20);

constexpr uint32_t AdapterBit(uint32_t word, uint32_t bit) { return word * 32 + bit; }

enum class SkuFeature : uint32_t {
    // The size of the GPU.
    Tier1 = AdapterBit(0, 20),
    Tier1_5 = AdapterBit(0, 22),
    Tier2 = AdapterBit(0, 25),
    Tier3 = AdapterBit(0, 28),
    Tier4 = AdapterBit(0, 30),
    Tier1Variant = AdapterBit(0, 31),
    LowPowerDualSubslice = AdapterBit(1, 21),
    LowPowerSingleSubslice = AdapterBit(1, 22),
    PooledEus = AdapterBit(4, 1),

    ComputeUnsupported = AdapterBit(2, 18),
    MidBatchPreemption = AdapterBit(6, 12),   // the batch header's flag and the driver placeholders
    MidThreadPreemption = AdapterBit(6, 13),  // needs the state-save surface and the system routine
    BatchSegments = AdapterBit(6, 18),
    SharedAddressSpace = AdapterBit(6, 21),  // SVM, the address-range escape and 32-bit aliases
    L3Coherency = AdapterBit(6, 25),
    LargeL3 = AdapterBit(6, 29),  // both together select the first table of L3 configurations
    LargeL3Banks = AdapterBit(6, 30),
    IoMmu = AdapterBit(7, 2),  // fine-grained SVM
    PatchFreeContexts = AdapterBit(7, 3),
    FixedGpuAddresses = AdapterBit(7, 6),  // the driver writes the GPU address into the description
    WorkQueues = AdapterBit(24, 1),
    SegmentScheduling = AdapterBit(25, 0),

    // Read by LUMO.
    ReducedCachePolicy = AdapterBit(1, 7),
    AlternateCachePolicyKov8 = AdapterBit(6, 31),
    ReducedCachePolicyKov7_5 = AdapterBit(7, 0),
    LowRangeAstc = AdapterBit(10, 17),
    HighRangeAstc = AdapterBit(10, 18),
    VolumeAstc = AdapterBit(10, 19),
    StackedSurfaceRegions = AdapterBit(20, 9),
};

enum class Workaround : uint32_t {
    RefuseImageWrites = AdapterBit(4, 2),
    RestrictToOpenCl12 = AdapterBit(4, 3),  // also compiles with 32-bit pointers
    DoubleMediaFlush = AdapterBit(4, 5),
    ScratchSpaceFrom2K = AdapterBit(10, 6),  // the smallest per-thread scratch size, which has code 0
    LongPerfQuery = AdapterBit(10, 27),      // the counters' fifth bytes are stored one by one
    SteppingSpecificBinaries = AdapterBit(12, 7),
    SkipMediaFlushWithBarrier = AdapterBit(12, 26),
    NoPreemptionWithBarrier = AdapterBit(12, 27),
    NoPreemptionAroundWalker = AdapterBit(12, 29),
    ForceLocalMemoryForUnevenGroups = AdapterBit(12, 30),
    ExtraMediaFlush = AdapterBit(13, 0),
    LocalMemoryModeRegister = AdapterBit(13, 19),  // register 0x7300
    GuardFenceKernels = AdapterBit(13, 20),        // register 0xB118
    SkipPerfClockCounters = AdapterBit(24, 11),
    PerfControlWithoutContext = AdapterBit(24, 12),
    SegmentMarkers = AdapterBit(25, 19),
    NoFineGrainedSvm = AdapterBit(26, 13),
    FlagWalkerInRegister = AdapterBit(27, 3),  // register 0x2600
    NotifyCpuAccess = AdapterBit(28, 27),

    // Read by LUMO.
    PadDwordDataToCacheLines = AdapterBit(12, 2),
    AlignWideElementsToRowPairs = AdapterBit(19, 3),
    AlignRgb8ToRowPairs = AdapterBit(19, 4),
    AlignDriverData = AdapterBit(28, 0),
    AlignRowResources = AdapterBit(28, 8),
    HonourAlignment512K = AdapterBit(28, 14),
    LimitTexturePitch = AdapterBit(28, 20),
    PadBuffers = AdapterBit(29, 8),
    SkipHostImagePadding = AdapterBit(29, 9),
    UncachedUsagesKov7_5 = AdapterBit(29, 11),
    TilePlanesInRowPairs = AdapterBit(29, 16),
    HonourAlignment32K = AdapterBit(30, 31),
    HonourAlternateAlignment32K = AdapterBit(31, 0),
    CacheLineTexturePitch = AdapterBit(32, 2),
    SegmentHint = AdapterBit(32, 10),
    PowerOfTwoScanoutPitch = AdapterBit(35, 11),
    WideControlSurfaces = AdapterBit(35, 12),
    AlignExtraTileSurfaces = AdapterBit(36, 13),
};

template <typename Bit, size_t kWordCount>
struct CAdapterBitTable {
    std::array<uint32_t, kWordCount> words;

    constexpr bool Has(Bit bit) const { return (words[Word(bit)] & Mask(bit)) != 0; }
    constexpr void Set(std::same_as<Bit> auto... bits) { ((words[Word(bits)] |= Mask(bits)), ...); }
    constexpr void Clear(std::same_as<Bit> auto... bits) { ((words[Word(bits)] &= ~Mask(bits)), ...); }

private:
    static constexpr uint32_t Word(Bit bit) { return static_cast<uint32_t>(bit) / 32; }
    static constexpr uint32_t Mask(Bit bit) { return 1u << static_cast<uint32_t>(bit) % 32; }
};

using CSkuFeatureTable = CAdapterBitTable<SkuFeature, 30>;
using CWorkaroundTable = CAdapterBitTable<Workaround, 40>;

#pragma pack(push, 1)

struct CTopologyInfo {
    struct Subslice {
        uint8_t enabled;
        uint8_t reserved[3];
        uint32_t euCount;
    };
    struct Slice {
        uint8_t enabled;
        uint8_t reserved[3];
        Subslice subslices[3];
    };

    uint32_t reserved0;
    uint32_t computeUnits;
    uint32_t hardwareThreads;
    uint32_t reserved1[2];
    uint8_t valid;
    uint8_t reserved2[3];
    Slice slices[6];
};

// Aligned as a whole so that the three tables can be handed on by reference; only kWireSize bytes travel.
struct alignas(4) CAdapterInfo {
    static constexpr uint32_t kWireSize = 1683;
    static constexpr uint8_t kMetricsFlag = 0x2;

    uint8_t reserved0[8];
    CPlatformInfo platform;
    CSkuFeatureTable sku;
    CWorkaroundTable workarounds;
    uint32_t maxClockMhz;
    uint8_t reserved1[60];
    uint32_t cacheLineSize;
    uint8_t reserved2[7];
    char registryPath[524];  // may begin with "\REGISTRY\MACHINE\"
    uint64_t memorySize;
    uint8_t reserved3[525];
    uint8_t driverFlags;
    uint8_t reserved4[26];
    CTopologyInfo topology;
    uint8_t reserved5[16];

    constexpr RenderCoreFamily Family() const { return platform.renderCoreFamily; }
    constexpr ProductFamily Product() const { return platform.productFamily; }
    constexpr bool Has(SkuFeature feature) const { return sku.Has(feature); }
    constexpr bool Has(Workaround workaround) const { return workarounds.Has(workaround); }
    constexpr bool CompilesWith32BitPointers() const {
        return Product() == ProductFamily::Kov8LowPower || Has(Workaround::RestrictToOpenCl12);
    }
};

#pragma pack(pop)

static_assert(offsetof(CAdapterInfo, platform) == 8 && offsetof(CAdapterInfo, sku) == 36 &&
              offsetof(CAdapterInfo, workarounds) == 156 && offsetof(CAdapterInfo, maxClockMhz) == 316 &&
              offsetof(CAdapterInfo, cacheLineSize) == 380 && offsetof(CAdapterInfo, registryPath) == 391 &&
              offsetof(CAdapterInfo, memorySize) == 915 && offsetof(CAdapterInfo, driverFlags) == 1448 &&
              offsetof(CAdapterInfo, topology) == 1475 && offsetof(CAdapterInfo, topology.valid) == 1495 &&
              offsetof(CAdapterInfo, reserved5) + sizeof(CAdapterInfo::reserved5) == CAdapterInfo::kWireSize);

}  // namespace QUARN
