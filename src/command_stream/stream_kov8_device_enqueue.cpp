// What a Kov8 batch adds for a parent kernel and for the scheduler behind it. The scheduler's dispatch ends with a jump
// into the device queue's batch and never comes back, so the commands that end the run are put there. The CPU
// address of all of a device queue's memory is also its GPU address.
#include <algorithm>

#include "command/device_queue.h"
#include "command/event.h"
#include "command/local_ids.h"
#include "command_stream/scheduler_batch.h"
#include "command_stream/stream_kov8.h"
#include "kernel/device_enqueue_data.h"
#include "kernel/interface_descriptor.h"
#include "kernel/kernel.h"
#include "kernel/surface_state_kov8.h"
#include "shared/source/device.h"

namespace QUARN {
namespace {

using namespace kov8;
using Field = InterfaceDescriptorKov8;

// Prepares a run in which a parent's block kernels are started by a scheduler on the GPU. For the
// parent, the code emits writes of the blocks' addresses, copies their surface states and
// descriptors next to the parent's, and puts the closing commands into the queue's second-level
// batch. For the scheduler, it binds the queue's buffers and then jumps into that batch. Both
// halves meet in the DeviceQueueHeader: the parent's step sets the start offsets, and the launch
// derives the scheduler's cursor from them, so the parent's step must come first.
std::byte* BytesOf(const QueueSurface& surface) { return static_cast<std::byte*>(surface.resource->hostPointer); }

// Suits only memory that has the same address on the CPU and the GPU, because the result is used
// as it is, without a resource reference.
SplitQword SharedAddressOf(const void* pointer) { return SplitQword::FromAddress(GetAddressLow(pointer)); }

// The address goes into the command as a plain number, so it must already be the final GPU
// address.
PipeControl StoreAfterFlush(uint64_t address, uint64_t value) {
    return {.postSync = PostSync::WriteImmediate, .address = address, .data = value};
}

// The descriptors of the blocks follow those of the parent's regions.
uint32_t BlockDescriptorOffset(const CDispatchRecord& parent, uint32_t block) {
    // With two regions the parent's descriptors are 0 and 1, so block 0 gets descriptor 2 and
    // block 1 gets descriptor 3.
    return DescriptorOffset(parent, parent.range.regions.size() + block);
}

// Copies a block's surface states to `offset` of the run's surface-state heap, with its binding table right behind
// them, and returns the offset of that table.
uint32_t CopyBlockSurfaceStates(const COCLKernel& block, std::byte* heap, uint32_t offset) {
    const std::span<const std::byte> own = block.GetHeapInfo().surfaceState;
    const BindingTableToken& table = block.PatchInfo().bindingTable;
    // Assumes one surface state for each table entry, lying at the start of the block's heap. With
    // three entries, the copied table begins three states after `offset`.
    const uint32_t statesSize = table.count * CSurfaceStateKov8::kSize;
    std::byte* entry = std::ranges::copy(own.first(statesSize), heap + offset).out;
    for (uint32_t i = 0; i < table.count; ++i, entry += sizeof(uint32_t)) {
        std::memcpy(entry, &own[table.offset + i * sizeof(uint32_t)], sizeof(uint32_t));
        // An entry holds the offset of a state within the block's own heap and must move with the
        // states: an entry of 64 copied to offset 256 becomes 320.
        CStateView(entry).Advance(StateField<0>{}, offset);
    }
    return offset + statesSize;
}

// Starts from the block's own descriptor and replaces what depends on this run. The kernel start
// address is not set here, as the command from WriteBlockKernelStartAddress stores it when the
// batch runs.
void CopyBlockDescriptor(const CDispatchRecord& parent, uint32_t index, uint32_t surfaceStateOffset) {
    const COCLKernel& block = *parent.deviceEnqueue.blockKernels[index];
    std::byte* place = parent.state.heapBase + BlockDescriptorOffset(parent, index);
    std::memcpy(place, &block.GetHeapInfo().dynamicState[block.PatchInfo().interfaceDescriptorOffset],
                kInterfaceDescriptorSize);

    // A block has no sampler states of its own: it uses those that the parent captured for it.
    const CStateView parentDescriptor(parent.state.heapBase + DescriptorOffset(parent));
    CStateView descriptor(place);
    // Read back from the parent's descriptor in the heap, which must therefore be filled in before
    // any block is copied.
    descriptor.Set(Field::kThreadControl, parentDescriptor.Get(Field::kThreadControl));
    descriptor.Set(Field::kSamplers, parentDescriptor.Get(Field::kSamplers));
    // Relative to the block's own surface-state heap until now, so it moves by the same distance
    // as the states.
    descriptor.Advance(Field::kBindingTablePointer, surfaceStateOffset);
    // The field counts registers, not bytes.
    descriptor.Set(Field::kPerThreadRegisters,
                   ComputeThreadPayloadSize(block.GetExecutionEnvironment()) / kRegisterSize);
    descriptor.Set(Field::kBarrier, block.GetExecutionEnvironment().usesBarrier);
}

}  // namespace

bool COCLCommandStreamKov8::BindSchedulerSurfaces(const CDispatchRecord& record) {
    const DeviceEnqueueSurfaces& queue = record.deviceEnqueue;
    // The order is a contract with the scheduler kernel: entry i goes to the record's surface i.
    // The fifth entry is not a buffer of the queue but the heap of this dispatch.
    const QueueSurface arguments[] = {queue.queueStorage,
                                      queue.stack,
                                      queue.eventPool,
                                      queue.secondLevelBatch,
                                      {record.state.heap, record.state.heapSize},
                                      queue.reflectionSurface,
                                      queue.secondStorage,
                                      queue.debugBuffer};
    // Checked before the loop, so a failure leaves no surface half bound. Surfaces beyond the
    // eighth are ignored.
    if (record.surfaces.size() < std::size(arguments)) return false;
    for (size_t i = 0; i < std::size(arguments); ++i) BindSchedulerBuffer(record, record.surfaces[i], arguments[i]);
    return true;
}

void COCLCommandStreamKov8::BindSchedulerBuffer(const CDispatchRecord& record, const KernelSurfaceBinding& surface,
                                                const QueueSurface& buffer) {
    const uint32_t address = GetAddressLow(BytesOf(buffer));
    CSurfaceStateKov8 state(CopySurfaceState(record, surface.stateOffset, CSurfaceStateKov8::kSize));
    state.EncodeRawBufferSurfaceStateKov8(buffer.size,
                                          LumoCachePolicyGetResourceMemoryObject(buffer.resource->description.get()));
    state.SetAddress(address);
    // SetAddress has just stored the address, hence the `true`. The reference still ties the
    // buffer to this batch.
    ReferenceSurface(surface.stateOffset + CSurfaceStateKov8::kAddressOffset, ReferenceTo(buffer), true);

    // Without a cross-thread offset the scheduler gets the buffer through its surface state alone.
    if (!surface.crossThreadOffset) return;
    // With shared virtual memory the CPU address can be copied straight into the cross-thread
    // data. Otherwise the address is passed on as a reference to the buffer.
    if (!m_device.SupportsSvm()) {
        return WriteCrossThreadAddress(record, ReferenceTo(buffer), *surface.crossThreadOffset);
    }
    std::memcpy(record.state.heapBase + CrossThreadDataOffset(record) + *surface.crossThreadOffset, &address,
                sizeof(address));
}

void COCLCommandStreamKov8::WriteParentKernelCommands(const CDispatchRecord& record) {
    // The index advances only in the last call of the loop, so all the steps for one block see the
    // same number.
    for (uint32_t index = 0; const COCLKernel* block : record.deviceEnqueue.blockKernels) {
        WriteBlockKernelStartAddress(record, index);
        AddBlockKernelResidency(*block);
        WriteBlockKernelCrossThreadAddresses(record, index++);
    }
    // This copying is done by the CPU at once, while the writes emitted above take effect when the
    // batch runs. They therefore patch the finished descriptors and are not overwritten by the
    // copy.
    CopyBlockKernelStates(record);

    const BlockHeapSizes& heapSizes = record.kernel->GetDeviceEnqueueData().HeapSizes();
    DeviceQueueHeader& header = record.deviceQueue->Header();
    header.heapSize = record.state.size;
    header.childStateStart = CrossThreadDataOffset(record);
    header.parentRegionCount = record.range.regions.size();
    header.childBindingTableSize = heapSizes.bindingTable;
    // The cursor is set back to the start for each parent, so nothing of an earlier run's position
    // remains.
    header.childBindingTableStart = header.childBindingTableCursor = heapSizes.states;
    WriteSchedulerEndCommands(record);
}

void COCLCommandStreamKov8::WriteBlockKernelStartAddress(const CDispatchRecord& record, uint32_t index) {
    const CResourceReference startPointer = InHeap(record, BlockDescriptorOffset(record, index), false);
    const CResourceReference instructions = InstructionsOf(*record.deviceEnqueue.blockKernels[index]);
    // The width of the stored pointer follows the parent kernel, not the block.
    m_out.Emit(MemoryWrite::OfPointer(startPointer, instructions, record.kernel->PointerSize()));
}

// Without shared virtual memory a block lacks the addresses of its private memory and of the program's surfaces. They
// go into the copy of its cross-thread data from which the scheduler starts it.
void COCLCommandStreamKov8::WriteBlockKernelCrossThreadAddresses(const CDispatchRecord& record, uint32_t index) {
    const COCLKernel& block = *record.deviceEnqueue.blockKernels[index];
    for (const auto& [stateOffset, surface] : block.Bindings().surfaces) {
        if (!surface.memory.needsAddressPatch) continue;
        CResourceReference place = ReferenceTo(record.deviceEnqueue.reflectionSurface);
        // The place is the sum of three offsets: with the reflection surface at 0, the block's
        // data at 512 and the argument at 40, the pointer goes to 552. A surface that needs a
        // patch must have a cross-thread offset.
        place.offset +=
            record.kernel->GetDeviceEnqueueData().Entry(index).crossThreadDataOffset + *surface.crossThreadOffset;
        m_out.Emit(MemoryWrite::OfPointer(place, ReferenceTo(surface.memory), block.PointerSize()));
    }
}

// The scheduler starts the blocks, not a walker of this batch, so the scratch and private memory
// they use is declared here. A block that has neither adds nothing.
void COCLCommandStreamKov8::AddBlockKernelResidency(const COCLKernel& block) {
    const auto add = [&](const CResourceReference& reference) {
        // Without a patch list only the number of bytes is tracked; otherwise the resource itself
        // is recorded.
        m_batch.KmdContext().HasNoPatchList() ? m_out.CountResidentBytes(reference.size)
                                              : m_out.MakeResident(reference);
    };
    if (const CDevResource* scratch = block.ScratchAllocation()) {
        add(ReferenceTo(*scratch, block.ScratchAllocationSize()));
    }
    if (const SurfaceMemory* privateMemory = FindPrivateMemorySurface(block)) add(ReferenceTo(*privateMemory));
}

// The device queue's debug buffer is the surface-state heap of the run. A parent starts its batch, so its own states
// keep their offsets there.
void COCLCommandStreamKov8::CopyBlockKernelStates(const CDispatchRecord& record) {
    std::byte* heap = BytesOf(record.deviceEnqueue.debugBuffer);
    // Serves as the size of the parent's part and as the place of the first block. With states of
    // 64 bytes, a parent heap of 100 bytes gives 128.
    uint32_t offset = AlignUp(record.surfaceStateHeap.size(), CSurfaceStateKov8::kSize);
    // Skipped when the parent has no surface states; the blocks then begin at 0.
    if (offset != 0) std::memcpy(heap, m_out.StateAt(0), offset);

    const CDeviceEnqueueData& data = record.kernel->GetDeviceEnqueueData();
    for (uint32_t index = 0; const COCLKernel* block : record.deviceEnqueue.blockKernels) {
        // Must come before the descriptor's copy, which advances `index`. The entry belongs to the
        // parent kernel's data and is written anew for each run.
        data.Entry(index).bindingTableOffset = CopyBlockSurfaceStates(*block, heap, offset);
        CopyBlockDescriptor(record, index++, offset);
        // Steps by the size of the block's whole heap, so that there is room for its table as well
        // as its states, and rounds up to keep the next block's states aligned. With 64-byte
        // states, 200 bytes take up 256.
        offset += AlignUp(block->GetHeapInfo().surfaceState.size(), CSurfaceStateKov8::kSize);
    }
}

// Collects the commands in a local writer first, because their number depends on the fence guard,
// the event and profiling, and then copies them to the queue in one piece.
void COCLCommandStreamKov8::WriteSchedulerEndCommands(const CDispatchRecord& record) {
    DeviceQueueHeader& header = record.deviceQueue->Header();
    CCommandWriter commands;
    if (NeedsFenceGuard(record)) commands.Emit(kLowerFenceGuard);
    if (record.event) {
        commands.Emit(StoreAfterFlush(GetAddressLow(record.event->CompletionTag().cpuAddress), record.stamp));
    }
    commands.Emit(StoreAfterFlush(SharedAddressOf(record.stampSlot->cpuAddress).Value(), record.stamp));
    if (record.profiling) {
        // The extended record lies at a fixed distance behind the plain one, and the same field is
        // used in either. Profiling requires an event, whose timestamp block is used below.
        const uint32_t ticks =
            (record.extendedProfiling ? kExtendedTimestampRecordOffset : 0) + offsetof(TimestampRecord, complete);
        header.endTimestampAddress =
            SharedAddressOf(static_cast<const std::byte*>(record.event->TimestampBlock()->hostPointer) + ticks);
        commands.Emit(PipeControl{.postSync = PostSync::WriteTimestamp, .address = header.endTimestampAddress.Value()},
                      kAllowPreemption);
    }
    // The busy mark is cleared last, after the stamps and the timestamp. The batch has to end
    // here, since control does not return to the one that jumped.
    commands.Emit(StoreAfterFlush(SharedAddressOf(&header.busy).Value(), 0), BatchEnd{});

    // Placed at a fixed distance from the start of the batch, because the start is where
    // WriteSchedulerBatchStart enters it. The commands must fit in the space behind that offset.
    std::byte* place = BytesOf(record.deviceEnqueue.secondLevelBatch) + kSchedulerEndCommandsOffset;
    std::ranges::copy(commands.Bytes(), place);
    // The scheduler's side finds the commands through the header, which needs the size too because
    // it varies from run to run.
    header.endCommandsAddress = SharedAddressOf(place);
    header.endCommandsSize = commands.Bytes().size();
}

// Here `record` is the scheduler's own dispatch, so the offsets and the size stored in the header
// are those of the scheduler kernel.
void COCLCommandStreamKov8::WriteSchedulerLaunch(const CDispatchRecord& record) {
    DeviceQueueHeader& header = record.deviceQueue->Header();
    header.schedulerCrossThreadOffset = CrossThreadDataOffset(record);
    header.schedulerCrossThreadSize = record.kernel->GetCrossThreadDataSize();
    header.schedulerDescriptorOffset = kSchedulerDescriptorOffset;
    // Rewinds to the start that WriteParentKernelCommands stored, which must already be that of
    // this run.
    header.childStateCursor = header.childStateStart;
    // Both tops are saved before the launch, so the values from before this run stay available
    // when the current ones move.
    header.previousSecondStorageTop = header.secondStorageTop;
    header.previousStackTop = header.stackTop;

    WriteFlushWithoutPostSync();
    WriteMediaStateFlushForRegion(record, 0);
    // Must remain the last command, as anything emitted behind the jump would not be reached.
    WriteSchedulerBatchStart(record);
}

void COCLCommandStreamKov8::WriteSchedulerBatchStart(const CDispatchRecord& record) {
    const QueueSurface& batch = record.deviceEnqueue.secondLevelBatch;
    // Enters the batch at its first byte. The address is given together with a reference to the
    // buffer that it lies in.
    m_out.Emit(BatchStart{{GetAddressLow(BytesOf(batch)), ReferenceTo(batch)}});
}

}  // namespace QUARN
