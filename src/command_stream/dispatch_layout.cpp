#include "command_stream/dispatch_layout.h"

#include <bit>

#include "kernel/interface_descriptor.h"
#include "kernel/kernel.h"

namespace QUARN {

uint32_t DescriptorOffset(const CDispatchRecord& record, uint32_t region) {
    return record.descriptors.tableOffset + (record.descriptors.firstEntry + region) * kInterfaceDescriptorSize;
}

uint32_t CrossThreadDataOffset(const CDispatchRecord& record, uint32_t region) {
    return record.state.offset + record.kernel->GetDynamicStateHeapSize() + region * record.regionBlockSize;
}

uint32_t LocalMemorySizeCode(uint32_t bytes) {
    constexpr uint32_t kUnit = 4096;
    constexpr uint32_t kLargest = 65536;
    if (bytes == 0 || bytes > kLargest) return bytes / kUnit;
    return std::bit_ceil(DivideRoundUp(bytes, kUnit));
}

std::byte* CopyInterfaceDescriptor(const CDispatchRecord& record, uint32_t region) {
    std::byte* entry = record.descriptors.table + (record.descriptors.firstEntry + region) * kInterfaceDescriptorSize;
    std::memcpy(entry, record.state.Bytes() + record.kernel->PatchInfo().interfaceDescriptorOffset,
                kInterfaceDescriptorSize);
    return entry;
}

const SurfaceMemory* FindPrivateMemorySurface(const COCLKernel& kernel) {
    for (const auto& [stateOffset, surface] : kernel.Bindings().surfaces) {
        if (surface.kind == SurfaceKind::PrivateMemory && !surface.memory.isNull) return &surface.memory;
    }
    return nullptr;
}

std::vector<std::pair<uint32_t, QueueSurface>> PrintfAndDebugSurfacesOf(const CDispatchRecord& record) {
    const KernelPatchInfo& info = record.kernel->PatchInfo();
    std::vector<std::pair<uint32_t, QueueSurface>> surfaces;
    if (info.printfSurface && record.printfBuffer) {
        surfaces.push_back({info.printfSurface->stateOffset, {record.printfBuffer, kPrintfBufferSize}});
    }
    if (info.debugSurface && record.debugSurface.resource) {
        surfaces.push_back({info.debugSurface->stateOffset, record.debugSurface});
    }
    return surfaces;
}

}  // namespace QUARN
