// Hooks for a build that tracks kernel-mode allocations and graphics references. They are empty here. Every allocation,
// open or alias, and every free, passes one of them through Track.
#pragma once

#include <cstdint>
#include <source_location>

namespace QUARN {

enum class TrackedKind : uint32_t { Allocation = 0, Alias32Bit = 4 };

using TrackingHook = void(uintptr_t handle, TrackedKind kind, std::source_location site);
TrackingHook TrackAllocationCreated;
TrackingHook TrackAllocationDestroyed;

// Calls the hook under the setting ObjectTrackingFlags, unless the handle is 0.
void Track(TrackingHook& hook, uintptr_t handle, TrackedKind kind = TrackedKind::Allocation,
           std::source_location site = std::source_location::current());

}  // namespace QUARN
