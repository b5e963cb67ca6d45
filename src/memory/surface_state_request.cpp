#include "memory/surface_state_request.h"

#include "lumo/resource.h"

namespace QUARN {

uint32_t SurfaceCacheControl(const LumoResourceInfo* description, LumoUsage fallback) {
    const bool hasUsage = description && LumoResGetUsage(*description) != LumoUsage::None;
    return hasUsage ? LumoCachePolicyGetResourceMemoryObject(description) : CacheControlOf(fallback);
}

}  // namespace QUARN
