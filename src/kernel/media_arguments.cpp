/*
 * Lowers the argument count that a built-in media kernel reports, by the number of hidden
 * arguments listed for its name, and leaves other kernels as they are.
 */
#include "kernel/media_arguments.h"

namespace QUARN {
namespace {

constexpr std::pair<std::string_view, uint32_t> kHiddenArgumentCounts[] = {
    {"block_motion_estimate_zorva", 1},
    {"block_advanced_motion_estimate_check_zorva", 2},
    {"minmax_2d_zorva", 2},
    {"centroid_2d_zorva", 2},
    {"bool_centroid_2d_zorva", 2},
    {"bool_sum_2d_zorva", 2},
};

}  // namespace

// Must run once for a kernel, because each call subtracts again.
void COCLKernel::AdjustBuiltInArgCount() {
    for (const auto& [name, hidden] : kHiddenArgumentCounts) {
        if (name == m_name) m_reportedArgumentCount -= hidden;
    }
}

}  // namespace QUARN
