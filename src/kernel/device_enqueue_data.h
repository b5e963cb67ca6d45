// What a parent kernel needs to enqueue on the device: its program's block kernels and the reflection
// surface that describes them. The parent owns it. The block kernels are shared by all parents of the
// program, so a submission changes them, and the surface, only under the platform's event-map lock.
#pragma once

#include <CL/cl.h>

#include <memory>
#include <span>
#include <vector>

#include "program/formats/reflection_surface.h"

namespace QUARN {

class CDeviceEnqueueRun;
class CHostAllocation;
class COCLDeviceQueue;
class COCLKernel;
struct CDevResource;

// The kernels that a program's parent kernels can enqueue, by block index.
using BlockKernelList = std::vector<std::unique_ptr<COCLKernel>>;

// The surface-state heap of a run: the states of the parent and of every block, then room for the
// binding tables of the children that run side by side.
struct BlockHeapSizes {
    uint32_t states = 0;
    uint32_t bindingTable = 0;
    uint32_t total = 0;
};

class CDeviceEnqueueData {
public:
    CDeviceEnqueueData();
    ~CDeviceEnqueueData();

    // `blocks` is null for a program that was not searched for them.
    cl_int Init(const COCLKernel& parent, std::shared_ptr<const BlockKernelList> blocks);

    std::span<const std::unique_ptr<COCLKernel>> BlockKernels() const;
    const BlockHeapSizes& HeapSizes() const { return m_heapSizes; }
    const CDevResource& Surface() const;
    ReflectionEntry& Entry(size_t block) const;

    // Wires the block kernels to a run's queue and printf buffer, and copies what the scheduler needs
    // of them and of the parent's images into the surface.
    void Refresh(const COCLKernel& parent, const COCLDeviceQueue& queue, const CDevResource* printfBuffer,
                 std::span<const ReflectionImage> images);

    // The run that refreshed the surface last, while it exists.
    const CDeviceEnqueueRun* lastRun = nullptr;

private:
    template <typename Record>
    Record& At(uint32_t offset) const;

    std::shared_ptr<const BlockKernelList> m_blocks;
    BlockHeapSizes m_heapSizes;
    std::unique_ptr<CHostAllocation> m_surface;
};

}  // namespace QUARN
