/*
 * Builds and refreshes the data that lets a kernel enqueue its blocks on the device.
 * CreateDeviceEnqueueData has Init check the blocks, compute the heap sizes and lay out a
 * reflection surface, which is then copied to GPU memory. Refresh later writes the changing parts,
 * cross-thread data and images, into that same surface. Init must have succeeded first, because
 * the other methods that touch the surface use it without a null check.
 */
#include "kernel/device_enqueue_data.h"

#include <algorithm>

#include "command/device_queue.h"
#include "kernel/interface_descriptor.h"
#include "kernel/kernel.h"
#include "program/block_reflection.h"
#include "shared/source/status.h"

namespace QUARN {
namespace {

constexpr uint32_t kBindingTableAlignment = 32;
constexpr uint32_t kChildBindingTableCount = 64;

// Rounded up to whole surface states, so that the heaps placed one after another stay aligned.
uint32_t StateBytesOf(const COCLKernel& kernel) {
    return AlignUp(kernel.GetHeapInfo().surfaceState.size(), SurfaceStateSize(KernelGeneration::Kov8));
}

// The stream copies a block's descriptor, and one state and one entry for each of its bindings, unchecked.
bool HasCopyableStates(const COCLKernel& block) {
    const KernelHeapInfo heaps = block.GetHeapInfo();
    const KernelPatchInfo& info = block.PatchInfo();
    // The descriptor must lie within the dynamic-state heap, and the surface-state heap must hold
    // a state and a 4-byte entry per binding. The product saturates, so a huge count fails the
    // comparison instead of wrapping to a small number.
    return RangeFits(info.interfaceDescriptorOffset, kInterfaceDescriptorSize, heaps.dynamicState.size()) &&
           SaturatingProduct(info.bindingTable.count, SurfaceStateSize(KernelGeneration::Kov8) + sizeof(uint32_t)) <=
               heaps.surfaceState.size();
}

BlockHeapSizes ComputeBlockKernelHeapSizes(const COCLKernel& parent,
                                           std::span<const std::unique_ptr<COCLKernel>> blocks) {
    BlockHeapSizes sizes{.states = StateBytesOf(parent)};
    for (const auto& block : blocks) {
        sizes.states += StateBytesOf(*block);
        const uint32_t tableSize = block->PatchInfo().bindingTable.count * sizeof(uint32_t);
        // All tables get the size of the largest: 10 bindings take 40 bytes, rounded up to 64, and
        // the 64 tables together then take 4096.
        sizes.bindingTable = std::max(sizes.bindingTable, AlignUp(tableSize, kBindingTableAlignment));
    }
    sizes.total = sizes.states + kChildBindingTableCount * sizes.bindingTable;
    return sizes;
}

// Binds every block to the queue, and also passes the queue to each block argument that is itself
// a device queue.
void PrepareBlockKernels(std::span<const std::unique_ptr<COCLKernel>> blocks, const COCLDeviceQueue& queue) {
    for (const auto& block : blocks) {
        queue.BindTo(*block);
        for (const auto& [index, argument] : block->Bindings().arguments) {
            if (argument.kind == KernelArgKind::DeviceQueue) block->SetDeviceQueueArg(index, queue);
        }
    }
}

}  // namespace

cl_int COCLKernel::CreateDeviceEnqueueData(std::shared_ptr<const BlockKernelList> blocks) {
    auto data = std::make_unique<CDeviceEnqueueData>();
    CL_TRY(data->Init(*this, std::move(blocks)));
    // The fence guard goes around the whole run, so the parent asks for it on behalf of its blocks.
    for (const auto& block : data->BlockKernels()) {
        m_patchInfo.environment.needsFenceGuard |= block->GetExecutionEnvironment().needsFenceGuard;
    }
    // Stored only after Init has succeeded, so an error leaves the kernel's earlier data in place.
    m_deviceEnqueueData = std::move(data);
    return CL_SUCCESS;
}

CDeviceEnqueueData::CDeviceEnqueueData() = default;

CDeviceEnqueueData::~CDeviceEnqueueData() = default;

template <typename Record>
Record& CDeviceEnqueueData::At(uint32_t offset) const {
    // The offset is not checked; it has to come from the layout that LayOutReflectionSurface made.
    return *reinterpret_cast<Record*>(m_surface->Bytes() + offset);
}

cl_int CDeviceEnqueueData::Init(const COCLKernel& parent, std::shared_ptr<const BlockKernelList> blocks) {
    m_blocks = std::move(blocks);
    for (const auto& block : BlockKernels()) {
        // Caught here, as the later copying of states does not check the block's heaps.
        if (parent.IsKov8() && !HasCopyableStates(*block)) return CL_INVALID_BINARY;
    }
    m_heapSizes = ComputeBlockKernelHeapSizes(parent, BlockKernels());

    // Laid out in ordinary memory first, because the size of the GPU block is known only
    // afterwards.
    std::vector<uint8_t> content;
    CL_TRY(LayOutReflectionSurface(parent, BlockKernels(), content));
    m_surface = AllocateZeroedGpuBlock(content.size(), LumoUsage::Buffer);
    if (!m_surface) return CL_OUT_OF_HOST_MEMORY;
    std::memcpy(m_surface->Bytes(), content.data(), content.size());
    return CL_SUCCESS;
}

std::span<const std::unique_ptr<COCLKernel>> CDeviceEnqueueData::BlockKernels() const {
    // Without a list there are simply no blocks, and the loops over them do nothing.
    if (!m_blocks) return {};
    return *m_blocks;
}

const CDevResource& CDeviceEnqueueData::Surface() const { return m_surface->resource; }

ReflectionEntry& CDeviceEnqueueData::Entry(size_t block) const {
    // The entries follow the header without a gap, one per block in the order of the list.
    return At<ReflectionEntry>(sizeof(ReflectionHeader) + block * sizeof(ReflectionEntry));
}

void CDeviceEnqueueData::Refresh(const COCLKernel& parent, const COCLDeviceQueue& queue,
                                 const CDevResource* printfBuffer, std::span<const ReflectionImage> images) {
    // Binding the queue and the printf buffer comes before the copy below, which takes each
    // block's cross-thread data as it stands at that moment.
    if (parent.PatchInfo().eventPoolSurface) PrepareBlockKernels(BlockKernels(), queue);
    for (size_t index = 0; const auto& block : BlockKernels()) {
        if (printfBuffer) block->BindPrintfSurface(*printfBuffer);

        ReflectionEntry& entry = Entry(index++);
        const uint32_t recordCount = At<ReflectionBlock>(entry.blockOffset).recordCount;
        // The data starts behind the block's header and one record more than it counts: with 3
        // records, 4 are stepped over.
        entry.crossThreadDataOffset =
            entry.blockOffset + sizeof(ReflectionBlock) + (recordCount + 1) * sizeof(ReflectionRecord);
        std::ranges::copy(block->GetCrossThreadData(), m_surface->Bytes() + entry.crossThreadDataOffset);
    }
    // The images are copied whole, so there must be no more of them than the layout has room for.
    std::ranges::copy(std::as_bytes(images), m_surface->Bytes() + At<ReflectionHeader>(0).imagesOffset);
}

}  // namespace QUARN
