// The memory of an on-device queue, as the host, the enqueue functions of kernels and the scheduler
// kernel share it. Words that the host only initialises, and all the "scheduler" words, belong to
// the scheduler. The kernels' view of the same memory is builtins/device_queue.clh.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QUARN {

// A 64-bit value at a 4-byte boundary.
struct SplitQword {
    uint32_t low;
    uint32_t high;

    // The host sign-extends its 32-bit addresses.
    static constexpr SplitQword FromAddress(uint32_t address) {
        return {address, static_cast<uint32_t>(static_cast<int32_t>(address) >> 31)};
    }
    constexpr uint64_t Value() const { return uint64_t{high} << 32 | low; }
};

// Opens the queue storage; the command entries follow it.
struct DeviceQueueHeader {
    static constexpr uint32_t kMagic = 0x5A525641;  // "AVRZ"
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    // What `nominalSize` leaves out of the storage: less than this header, so it is no capacity.
    static constexpr uint32_t kNominalOverhead = 976;

    uint32_t magic;
    uint32_t entriesEnd;
    uint32_t nominalSize;
    uint32_t stackSize;  // both in words, less one
    uint32_t stackTop;
    uint32_t entriesStart;
    uint32_t runCounters[4];
    uint32_t profiling;
    uint32_t schedulerActivity;  // kNone while the scheduler is idle
    uint32_t batchCursor;
    uint32_t schedulerScratch;
    uint32_t schedulerCrossThreadSize;
    uint32_t schedulerCrossThreadOffset;
    uint32_t heapSize;  // of the dynamic-state heap, in which the next two lie
    uint32_t childStateStart;
    uint32_t schedulerDescriptorOffset;
    uint32_t secondStorageSize;
    uint32_t secondStorageTop;
    SplitQword endTimestampAddress;
    uint32_t nextDescriptor;
    uint32_t childStateCursor;
    uint32_t previousSecondStorageTop;
    uint32_t previousStackTop;
    uint32_t firstChildDescriptor;
    uint32_t passCounters[2];
    uint32_t atomicTarget[2];  // of the MemoryAtomic in every block of the second-level batch
    uint32_t parentRegionCount;
    uint32_t changedBlockOffset;  // the one block that the scheduler changed, or anything else for all
    uint32_t childBindingTableStart;
    uint32_t childBindingTableSize;
    uint32_t childBindingTableCursor;
    uint32_t childBindingTableCount;
    uint32_t busy;  // set by the host; the GPU clears it together with the next word
    uint32_t busyHigh;
    uint32_t schedulerWords[191];
    SplitQword endCommandsAddress;
    uint32_t endCommandsSize;
    uint32_t schedulerTail[38];
};
static_assert(sizeof(DeviceQueueHeader) == 1088);
static_assert(offsetof(DeviceQueueHeader, endTimestampAddress) == 84 &&
              offsetof(DeviceQueueHeader, atomicTarget) == 120 && offsetof(DeviceQueueHeader, busy) == 152 &&
              offsetof(DeviceQueueHeader, endCommandsAddress) == 924);

// One enqueued child. The ids of the events that it waits for follow, then its scalar values.
struct DeviceCommandEntry {
    uint32_t m_commandSize;
    uint32_t schedulerHead[2];
    uint32_t m_kernelId;
    uint32_t m_dispatchDimensions;
    SplitQword globalOffset[3];
    SplitQword globalSize[3];
    SplitQword localSize[3];
    uint32_t m_event;
    uint32_t m_numScalarArguments;
    uint32_t schedulerMiddle[4];
    uint32_t m_numDependencies;
    uint32_t m_commandState;
    uint32_t schedulerTail[2];
};
static_assert(sizeof(DeviceCommandEntry) == 132);

// Opens the event pool; the event slots follow it.
struct DeviceEventPoolHeader {
    static constexpr uint32_t kSlotSize = 56;

    uint32_t schedulerWords[2];
    uint32_t usedSlots;
    uint32_t slotCount;
};
static_assert(sizeof(DeviceEventPoolHeader) == 16);

// Opens the debug buffer when a scheduler that logs has written it; `wordCount` values follow.
struct DeviceDebugHeader {
    static constexpr uint32_t kDescriptorLog = 0x1;
    static constexpr uint32_t kTimestamps = 0x2;

    uint32_t schedulerWords[2];
    uint32_t lowestDescriptorOffset;
    uint32_t dataOffset;
    uint32_t currentDescriptorOffset;
    uint32_t descriptorStride;
    uint32_t modeFlags;
    uint32_t wordCount;
};
static_assert(sizeof(DeviceDebugHeader) == 32);

struct DeviceDebugDescriptor {
    uint32_t kind;
    uint32_t dataSize;
};

}  // namespace QUARN
