#include "instrumentation/allocation_tracking.h"

#include "instrumentation/debug_settings.h"

namespace QUARN {

void TrackAllocationCreated(uintptr_t, TrackedKind, std::source_location) {}

void TrackAllocationDestroyed(uintptr_t, TrackedKind, std::source_location) {}

void Track(TrackingHook& hook, uintptr_t handle, TrackedKind kind, std::source_location site) {
    if (DebugSettingsInstance.ObjectTrackingFlags != 0 && handle != 0) hook(handle, kind, site);
}

}  // namespace QUARN
