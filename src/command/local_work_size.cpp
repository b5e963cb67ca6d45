// The automatic choice of a work-group size.

#include <algorithm>
#include <cmath>
#include <ranges>
#include <span>
#include <tuple>

#include "command/local_ids.h"
#include "command/nd_range.h"
#include "instrumentation/debug_settings.h"
#include "shared/source/checked_math.h"
#include "shared/source/device.h"

namespace QUARN {
namespace {

// The bits of the setting LocalWorkSizeFlags.
enum class Disabled : uint32_t { PreferredMultiples = 1, RatioMode = 2, MinimumGroupSize = 4, ThreadCountSearch = 8 };

bool IsDisabled(Disabled rule) { return (DebugSettingsInstance.LocalWorkSizeFlags & static_cast<uint32_t>(rule)) != 0; }

// The logarithm of the width-to-height ratio that suits a tiled image.
constexpr float kLogRatioKov7 = -2.7725887f;  // 1 : 16
constexpr float kLogRatio = 1.3862944f;       // 4 : 1

constexpr uint32_t kSmallGroupWidth1D = 64;
constexpr uint32_t kSmallGroupEdge2D = 16;
constexpr uint32_t kAlignedGroupWidth = 16;
constexpr uint32_t kWidestUnalignedRange = 48;

// What a search minimises first.
enum class Goal { Threads, Groups, Ratio };

// Returns the divisors in ascending order, which the early exits of both searches rely on. A size
// of 12 with a limit of 8 gives 1, 2, 3, 4 and 6.
std::vector<uint32_t> ListLocalSizeCandidates(uint32_t globalSize, uint32_t limit) {
    std::vector<uint32_t> divisors;
    for (uint32_t size = 1; size <= std::min(limit, globalSize); ++size) {
        if (globalSize % size == 0) divisors.push_back(size);
    }
    return divisors;
}

// Keeps the best of the sizes offered. A later pass must beat the best of the earlier ones.
class CSizeSearch {
public:
    CSizeSearch(const Size3& globalSize, uint32_t simdSize, uint32_t maxGroupSize)
        : m_global(globalSize), m_simd(simdSize), m_maxGroupSize(maxGroupSize) {}

    const Size3& Best() const { return m_best; }

    void PickLocalWidth(uint32_t minGroupSize) {
        const std::vector<uint32_t> widths = ListLocalSizeCandidates(m_global[0], m_maxGroupSize);
        for (const uint32_t width : widths | std::views::reverse) {
            if (width < minGroupSize) break;
            OfferForThreads({width, 1, 1}, m_global[0] / width, m_simd - width % m_simd);
        }
    }

    // Widths are tried from the widest down and heights from the lowest up. Once a group is too
    // large, taller ones are too, so the loop stops; a group that is too small is skipped, because
    // a taller one may do. targetRatio is a natural logarithm and has no effect on Goal::Threads.
    void PickLocalSizePair(std::span<const uint32_t> widths, uint32_t minGroupSize, Goal goal, float targetRatio = 0) {
        const std::vector<uint32_t> heights = ListLocalSizeCandidates(m_global[1], m_maxGroupSize);
        for (const uint32_t width : widths | std::views::reverse) {
            for (const uint32_t height : heights) {
                const Size3 size{width, height, 1};
                if (GroupSize(size) > m_maxGroupSize) break;
                if (GroupSize(size) < minGroupSize) continue;
                const uint64_t groups = uint64_t{m_global[0] / width} * (m_global[1] / height);
                if (goal == Goal::Threads) {
                    // This is the number of idle lanes in the last thread plus one. The extra one
                    // favours larger groups when no lane is idle: for 64 by 64 items at SIMD16,
                    // 16x1 and 16x2 both need 256 threads, but their waste is 256 and 128.
                    OfferForThreads(size, groups, m_simd - (GroupSize(size) - 1) % m_simd);
                } else {
                    OfferForRatio(size, groups, goal, targetRatio);
                }
            }
        }
    }

private:
    // The comparison is strict, so the size offered first wins a tie. For 100 items at SIMD16 and
    // at most 64 per group, widths 50 and 25 both give 8 threads and a waste of 28, and 50 stays.
    // With the thread search disabled, the best size remains as it was.
    void OfferForThreads(const Size3& size, uint64_t groups, uint32_t wastePerGroup) {
        const uint64_t threads = DivideRoundUp(GroupSize(size), m_simd) * groups;
        const uint64_t waste = wastePerGroup * groups;
        if (IsDisabled(Disabled::ThreadCountSearch) || std::tie(threads, waste) >= std::tie(m_threads, m_waste)) return;
        std::tie(m_best, m_threads, m_waste) = std::tie(size, threads, waste);
    }

    // With logarithms, twice too wide is as far from the target as twice too narrow. Goal::Ratio
    // uses the number of groups as the tie-breaker, and Goal::Groups the distance: at a target of
    // 4 : 1, 16x4 beats 8x8 although both make equally many groups.
    void OfferForRatio(const Size3& size, uint64_t groups, Goal goal, float targetRatio) {
        const float ratio = std::log(static_cast<float>(size[0])) - std::log(static_cast<float>(size[1]));
        const float distance = std::abs(targetRatio - ratio);
        const bool better = goal == Goal::Ratio ? std::tie(distance, groups) < std::tie(m_distance, m_groups)
                                                : std::tie(groups, distance) < std::tie(m_groups, m_distance);
        if (better) std::tie(m_best, m_groups, m_distance) = std::tie(size, groups, distance);
    }

    const Size3 m_global;
    const uint32_t m_simd;
    const uint32_t m_maxGroupSize;

    Size3 m_best = kUnitSize;
    // The thread goal compares m_threads and m_waste, the other goals m_groups and m_distance.
    // Passes on one object must stay within one of these pairs, or a later pass would not see the
    // earlier result.
    uint64_t m_threads = UINT32_MAX;
    uint64_t m_waste = UINT32_MAX;
    uint64_t m_groups = UINT32_MAX;
    float m_distance = 4294967296.0f;
};

class CLocalSizeChoice {
public:
    CLocalSizeChoice(CNDRange& range, const KernelTraits& kernel, const DeviceProperties& device)
        : m_range(range),
          m_global(range.globalSize),
          m_simd(range.simdSize),
          m_kernel(kernel),
          m_device(device),
          m_maxGroupSize(device.maxWorkGroupSize),
          m_canSplit(device.kind >= DeviceKind::Kov8) {}

    void Run(bool splitPermitted) {
        // The product saturates because a wrapped one could look small enough for a single group.
        if (SaturatingProduct(m_global[0], m_global[1], m_global[2]) <= m_maxGroupSize) {
            m_range.localSize = m_global;
            return;
        }
        // A range of three dimensions takes the 2D search as well and gets groups of depth 1.
        if (!TryPreferredMultiples()) m_range.localSize = m_range.workDim == 1 ? Search1D() : Search2D();

        if (!m_canSplit || !splitPermitted || DebugSettingsInstance.LocalWorkSizeSwitchA != 0) return;
        if (GroupSize(m_range.localSize) < m_simd) {
            SplitIntoFullGroups();
        } else {
            AlignGroups();
        }
    }

private:
    // The most hardware threads that a preferred group has; half as many are tried next, and so on.
    uint32_t LargestMultiplier() const {
        if (m_device.kind < DeviceKind::Kov8) return 1;
        switch (m_device.eusPerSubslice) {
        case 2: return 1;
        case 4: return 2;
        case 6: return 4;
        default: return 8;
        }
    }

    bool UsesFourRowGroups() const {
        // Four rows of a SIMD8 thread are two items wide, hence the weaker condition on the width;
        // at SIMD16 they are four wide.
        return m_range.workDim > 1 && DebugSettingsInstance.LocalWorkSizeSwitchB != 0 && m_kernel.hasImage &&
               m_global[1] % kTileRows == 0 && (m_global[0] % 4 == 0 || (m_global[0] % 2 == 0 && m_simd == 8));
    }

    bool TryPreferredMultiples() {
        if (IsDisabled(Disabled::PreferredMultiples) || m_kernel.staticLocalMemory != 0 || m_kernel.usesBarrier) {
            return false;
        }
        const uint32_t height = UsesFourRowGroups() ? kTileRows : 1;
        // With eight threads at SIMD16 and one row, the widths tried are 128, 64, 32 and 16. A
        // range 96 wide takes 32, if the group limit allows it.
        for (uint32_t threads = LargestMultiplier(); threads != 0; threads /= 2) {
            const uint32_t width = threads * m_simd / height;
            if (m_global[0] % width != 0 || width * height > m_maxGroupSize) continue;
            m_range.localSize = {width, height, 1};
            return true;
        }
        return false;
    }

    // Smaller groups would run out of a subslice's barriers or local memory before they fill its threads.
    uint32_t MinimumGroupSize() const {
        if (IsDisabled(Disabled::MinimumGroupSize)) return 0;
        uint32_t minimum = 0;
        if (m_kernel.usesBarrier) {
            const uint32_t barriers = m_device.kind == DeviceKind::Kov9 ? 32 : 16;
            // Seven threads on each of 8 EUs at SIMD16 hold 896 items; shared among 16 barriers,
            // that makes at least 56 items per group.
            minimum = m_device.threadsPerEu * m_device.eusPerSubslice * m_simd / barriers;
        }
        // A kernel that needs more local memory than the device has would make the number of
        // groups zero, and the division below would fail.
        if (m_kernel.staticLocalMemory != 0 && m_kernel.staticLocalMemory <= m_device.localMemorySize) {
            const auto groups = static_cast<uint32_t>(m_device.localMemorySize / m_kernel.staticLocalMemory);
            minimum = std::max(minimum, m_maxGroupSize / groups);
        }
        return minimum;
    }

    Size3 Search1D() const {
        CSizeSearch search(m_global, m_simd, m_maxGroupSize);
        search.PickLocalWidth(MinimumGroupSize());
        // Without splitting, a group below the minimum is still better than single items. A device
        // that can split keeps the unit size here, which sends Run to SplitIntoFullGroups if
        // splitting is permitted.
        if (search.Best() == kUnitSize && !m_canSplit) search.PickLocalWidth(0);
        return search.Best();
    }

    std::pair<Goal, float> GoalOf2DSearch() const {
        if (IsDisabled(Disabled::RatioMode)) return {Goal::Threads, 0};
        if (m_kernel.staticLocalMemory != 0) {
            return {Goal::Groups,
                    std::log(static_cast<float>(m_global[0])) - std::log(static_cast<float>(m_global[1]))};
        }
        const float ratio = m_device.kind == DeviceKind::Kov7 ? kLogRatioKov7 : kLogRatio;
        // The order of the tests matters: local memory comes before images, and a Y-major image
        // before an X-major one.
        if (m_kernel.hasYMajorImage) return {Goal::Ratio, ratio};
        return {m_kernel.hasXMajorImage ? Goal::Groups : Goal::Threads, ratio};
    }

    Size3 Search2D() const {
        const auto [goal, ratio] = GoalOf2DSearch();
        const std::vector<uint32_t> widths = ListLocalSizeCandidates(m_global[0], m_maxGroupSize);
        uint32_t minimum = MinimumGroupSize();

        CSizeSearch search(m_global, m_simd, m_maxGroupSize);
        search.PickLocalSizePair(widths, minimum, goal, ratio);
        if (search.Best() == kUnitSize && minimum != 0 && !m_canSplit) {
            minimum = 0;
            search.PickLocalSizePair(widths, minimum, goal, ratio);
        }
        // The right shape is not worth a thread that is half empty.
        if (goal == Goal::Ratio && 2 * GroupSize(search.Best()) <= m_simd) {
            // The search still holds the first pass's result, so a size replaces it only with
            // fewer groups, or with as many and a closer ratio. At SIMD16 this pass runs when the
            // best group has 8 items or fewer.
            search.PickLocalSizePair(widths, minimum, Goal::Groups, ratio);
        }
        return search.Best();
    }

    // For a range without a divisor that fills even one thread.
    void SplitIntoFullGroups() {
        const bool flat = m_range.workDim == 1;
        // The limits keep a group inside both the range and the maximum size, so at least one full
        // group exists. In one dimension, 1009 items with a maximum of 256 become 15 groups of 64
        // and one of 49.
        const uint32_t width = std::min({flat ? kSmallGroupWidth1D : kSmallGroupEdge2D, m_global[0], m_maxGroupSize});
        const uint32_t height = std::min({kSmallGroupEdge2D, m_global[1], m_maxGroupSize / width});
        SplitNonUniformNDRange(m_range, {width, height, 1});
    }

    // Cuts a narrow head off the range so that the following groups start at a multiple of the
    // width. The offset must lie below the width, because the split subtracts it from the width.
    // Kernels that can see their groups are left out, since the head and tail groups differ in
    // size.
    void AlignGroups() {
        const uint32_t width = std::min(kAlignedGroupWidth, m_simd);
        const uint32_t offset = m_range.globalOffset[0];
        if (m_range.workDim != 2 || offset == 0 || offset >= width || m_global[0] <= kWidestUnalignedRange ||
            m_kernel.seesItsGroups) {
            return;
        }
        // The width is fixed, so the search runs on a single column of groups and picks just the
        // height.
        CSizeSearch search({width, m_global[1], 1}, m_simd, m_maxGroupSize);
        search.PickLocalSizePair({&width, 1}, 1, Goal::Threads);
        SplitNDRangeAtUnalignedOffset(m_range, {width, search.Best()[1], 1});
    }

    CNDRange& m_range;
    const Size3 m_global;
    const uint32_t m_simd;
    const KernelTraits& m_kernel;
    const DeviceProperties& m_device;
    const uint32_t m_maxGroupSize;
    const bool m_canSplit;
};

}  // namespace

void ChooseLocalWorkSize(CNDRange& range, const KernelTraits& kernel, const DeviceProperties& device,
                         bool splitPermitted) {
    // This is set even for an unknown device, whose local size is left untouched.
    range.automaticLocalSize = true;
    if (device.kind != DeviceKind::Unknown) CLocalSizeChoice(range, kernel, device).Run(splitPermitted);
}

}  // namespace QUARN
