// LUMO, the memory-management library: describes GPU resources and computes their layout and cache
// policy. It is a set of plain functions over one process-wide context that is filled when the
// adapter is opened and only read afterwards, so none of them takes a lock.
#pragma once

#include "lumo/cache_policy.h"
#include "lumo/format.h"
#include "lumo/resource.h"
#include "windows/headers/adapter_info.h"

namespace QUARN {

// Must run before any other function of the library. `libraryFlags` goes into every description.
void LumoInitGlobalContext(const CPlatformInfo& platform, const CSkuFeatureTable& skuFeatures,
                           const CWorkaroundTable& workarounds, uint32_t libraryFlags);

}  // namespace QUARN
