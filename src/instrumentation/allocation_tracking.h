#pragma once

// Hooks for a build that tracks kernel-mode allocations and graphics references. Call them after every allocation, open
// or alias and after every free. They are empty here, whatever the setting ObjectTrackingFlags says.

#include <cstdint>
#include <source_location>

namespace QUARN {

enum class TrackedKind : uint32_t { Allocation = 0, Alias32Bit = 4 };

void TrackAllocationCreated(uintptr_t handle, TrackedKind kind = TrackedKind::Allocation,
                            std::source_location site = std::source_location::current());
void TrackAllocationDestroyed(uintptr_t handle, TrackedKind kind = TrackedKind::Allocation,
                              std::source_location site = std::source_location::current());

}  // namespace QUARN
