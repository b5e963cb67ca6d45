#include "instrumentation/allocation_tracking.h"

namespace QUARN {

void TrackAllocationCreated(uintptr_t, TrackedKind, std::source_location) {}

void TrackAllocationDestroyed(uintptr_t, TrackedKind, std::source_location) {}

}  // namespace QUARN
