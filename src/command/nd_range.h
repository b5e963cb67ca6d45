// Turns a global work size into what the GPU's walker can run: a local size, group counts, execution masks and, where
// the groups cannot all be alike, up to eight uniform regions. Pure arithmetic; nothing here locks.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <vector>

#include "shared/source/size3.h"

namespace QUARN {

struct DeviceProperties;
enum class DeviceKind : uint32_t;

inline constexpr uint32_t kAllChannels = 0xFFFFFFFF;

constexpr uint32_t GroupSize(const Size3& localSize) { return localSize[0] * localSize[1] * localSize[2]; }

// The values from 1 to 7 are masks of the dimensions in which a region holds the remainder (bit 0 is x).
enum class RegionId : uint32_t { Main = 0, Head = 9, Middle = 10, Tail = 11 };

// A part of an ND-range whose work-groups are all alike: one walker.
struct CNDRangeRegion {
    RegionId id = RegionId::Main;
    Size3 size = kUnitSize;
    Size3 localSize = kUnitSize;
    Size3 globalOffset{};
    Size3 groupStart{};
    Size3 groupEnd = kUnitSize;  // exclusive
    uint32_t threadsPerGroup = 1;
    uint32_t rightMask = kAllChannels;  // the live channels of a group's last thread
    uint32_t bottomMask = kAllChannels;
};

// The shape of one dispatch. The sizes are those that the kernel's work-item functions report.
struct CNDRange {
    uint32_t workDim = 1;
    Size3 globalSize = kUnitSize;
    Size3 globalOffset{};
    Size3 localSize = kUnitSize;
    Size3 groupCount = kUnitSize;
    uint32_t simdSize = 0;
    uint32_t threadsPerGroup = 1;
    bool automaticLocalSize = false;
    // At least one once ComputeRegionGroupCounts has run: a range that is not split is its own region.
    std::vector<CNDRangeRegion> regions;

    bool IsSplit() const { return regions.size() > 1; }
};

// What the choice of a local size needs to know of a kernel and its arguments.
struct KernelTraits {
    uint32_t staticLocalMemory = 0;
    bool usesBarrier = false;
    // It reads a local ID, a group ID or the global offset, and so would notice a split at an unaligned offset.
    bool seesItsGroups = false;
    bool hasImage = false;
    bool hasXMajorImage = false;
    bool hasYMajorImage = false;
};

// These take the work dimension, global size, offset and SIMD size from `range`. Each of the three sets its local size.
void ChooseLocalWorkSize(CNDRange& range, const KernelTraits& kernel, const DeviceProperties& device,
                         bool splitPermitted);
void SplitNonUniformNDRange(CNDRange& range, const Size3& localSize);
// Two dimensions, with an x offset below the local width: a narrow head lets all later groups start aligned.
void SplitNDRangeAtUnalignedOffset(CNDRange& range, const Size3& localSize);

// These two follow, in this order. CL_INVALID_GLOBAL_WORK_SIZE for more groups than a walker can count.
cl_int ComputeRegionGroupCounts(CNDRange& range);
void ComputeLastThreadMasks(CNDRange& range, DeviceKind kind);

}  // namespace QUARN
