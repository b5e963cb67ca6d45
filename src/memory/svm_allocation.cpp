#include "memory/svm_allocation.h"

#include "memory/mem_flags.h"

namespace QUARN {

CSurfaceStateRequest DescribeSvmSurface(const SvmAllocationRecord& allocation) {
    const CDevResource& resource = allocation.resource;
    const uint32_t size = AlignUp(resource.size, sizeof(uint32_t));
    return {
        .format = kRawByteFormat,
        .surfaceType = SurfaceType::Buffer,
        .allocationHandle = resource.allocationHandle,
        .offset = resource.offset,
        .totalSize = size,
        .baseAddress = AddressOf(allocation.Base()),
        .cacheControl = SurfaceCacheControl(resource.description.get(), LumoUsage::Buffer),
        .readOnly = IsReadOnly(allocation.flags),
        .width = size,
        .rowPitch = resource.pitch,
    };
}

}  // namespace QUARN
