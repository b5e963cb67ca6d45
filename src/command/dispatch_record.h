// One GPU dispatch of a command: a kernel launch, one piece of a transfer, or the bare stamp write of a marker. The
// record owns no object and no GPU memory; its command does.
#pragma once

#include <CL/cl.h>

#include <array>
#include <span>
#include <vector>

#include "command/heap_reservation.h"
#include "command/nd_range.h"
#include "kernel/kernel_records.h"
#include "memory/image.h"

namespace QUARN {

class COCLDeviceQueue;
class COCLEvent;
class COCLKernel;
struct CGpuSubAllocation;
struct SvmAllocationRecord;

// Laid out as the uint2 argument of the built-in kernels.
struct TransferPitch {
    uint32_t row = 0;
    uint32_t slice = 0;
};

// What a transfer reads, or what it writes. A side with neither an object nor an SVM allocation is host memory.
struct TransferSide {
    COCLMemObject* object = nullptr;
    const SvmAllocationRecord* svm = nullptr;
    uint32_t offset = 0;  // in the unit of the piece's kernel
    // Of a rectangle, and of the linear side of an image transfer.
    TransferPitch pitch;
    std::array<uint32_t, 4> rectOrigin{};
    // Of an image. Its element size is the one with which the piece's kernel views the image.
    CImageTransferLayout image;
};

// What the built-in kernel of one piece gets.
struct TransferArguments {
    cl_kernel builtInKernel = nullptr;
    Size3 workItems = kUnitSize;  // element count, height and depth
    uint32_t argumentCount = 0;
    TransferSide source;
    TransferSide destination;

    // The host memory's allocation and its size.
    const CDevResource* staging = nullptr;
    uint32_t stagingSize = 0;

    // For a copy whose source is misaligned by `byteOffset` bits.
    uint32_t byteOffset = 0;
    uint32_t mask = 0;
    uint32_t bitShift = 0;

    uint32_t region = 0;    // the kernels' Region and Middle arguments
    uint32_t headSize = 0;  // their LSize argument
    uint32_t bytesPerElement = 0;
    bool extraElement = false;  // the view of the source image is one element wider

    std::span<const std::byte> pattern;  // the fill pattern or colour, within the command's copy
};

// A surface that belongs to the queue.
struct QueueSurface {
    const CDevResource* resource = nullptr;
    uint32_t size = 0;
};

// What the streams bind for a kernel that enqueues on the device, and for its scheduler.
struct DeviceEnqueueSurfaces {
    QueueSurface queueStorage;
    QueueSurface stack;
    QueueSurface eventPool;
    QueueSurface secondLevelBatch;
    QueueSurface secondStorage;
    QueueSurface debugBuffer;  // on Kov8 also the surface-state heap of the parent and its blocks
    QueueSurface reflectionSurface;
    std::vector<const COCLKernel*> blockKernels;
};

struct CDispatchRecord {
    // From the enqueue method
    cl_command_type commandType = 0;
    COCLKernel* kernel = nullptr;
    CNDRange range;
    bool usesBarrier = false;
    const CDevResource* printfBuffer = nullptr;
    COCLDeviceQueue* deviceQueue = nullptr;  // of a kernel that enqueues on the device, and of its scheduler
    DeviceEnqueueSurfaces deviceEnqueue;
    TransferArguments transfer;

    // From the queue: the record's place in its command and in the queue
    COCLEvent* event = nullptr;
    bool isFirst = true;
    bool isLast = true;
    uint64_t stamp = 0;
    const CGpuSubAllocation* stampSlot = nullptr;
    bool profiling = false;
    bool extendedProfiling = false;
    // The dispatch gets a batch of its own.
    bool coherent = false;

    // From the queue: what the device and the settings ask for, else null
    const COCLKernel* systemRoutine = nullptr;  // the dummy kernel
    QueueSurface stateSaveSurface;
    QueueSurface debugSurface;

    // From the queue: the kernel as it was at enqueue. `state` holds a copy of the dynamic-state heap and then, for
    // each region, a block of `regionBlockSize` bytes: the cross-thread data and the payload of each thread.
    HeapReservation state;
    DescriptorReservation descriptors;
    uint32_t regionBlockSize = 0;
    uint32_t threadPayloadSize = 0;
    uint32_t localMemorySize = 0;
    std::vector<std::byte> surfaceStateHeap;
    std::vector<KernelSurfaceBinding> surfaces;
    std::vector<ExecInfoSvmRecord> execInfoSvm;

    // Polling mode only: where the surface states go, and the part of the command block that does the work
    HeapReservation surfaceStates;
    std::span<std::byte> queuedWork;
};

}  // namespace QUARN
