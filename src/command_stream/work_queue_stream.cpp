/*
 * Turns each dispatch of a command into a block of GPU commands and puts the block's address on a
 * work queue. A block waits for events, does its work, drops references and writes its stamp, in
 * that order; a state block goes ahead of it when the heap bases change. SubmitCommand collects
 * the blocks, counters and new bases in a Submission, and touches the stream's bases, the counters
 * and the queue only after all blocks have been built. The stamps also tell the block heap which
 * blocks the GPU has finished with.
 */
#include "command_stream/work_queue_stream.h"

#include <algorithm>

#include "command/command_descriptor.h"
#include "command/event.h"
#include "command_stream/stream_kov8.h"
#include "command_stream/work_queue_bindings.h"
#include "instrumentation/debug_settings.h"
#include "kernel/accelerator.h"
#include "kernel/kernel.h"
#include "kernel/state_view.h"
#include "memory/sampler.h"
#include "shared/source/status.h"

namespace QUARN {
namespace {

using namespace kov8;

// No block sets the L3 cache up for its own kernel, so all get the configuration that has local memory.
constexpr uint32_t kL3Configuration = 0x60000121;

PipeControl PostSyncWrite(const void* address, uint64_t value) {
    return {.postSync = PostSync::WriteImmediate, .address = AddressOf(address), .data = value};
}

// With extended profiling the record starts further into the event's timestamp block, so the
// offset within the record is shifted by a constant. The event must have such a block, as it is
// read unchecked.
PipeControl Timestamp(const CDispatchRecord& record, uint32_t offsetInRecord) {
    const uint32_t offset = offsetInRecord + (record.extendedProfiling ? kExtendedTimestampRecordOffset : 0);
    return {.postSync = PostSync::WriteTimestamp,
            .address = AddressOf(record.event->TimestampBlock()->hostPointer) + offset};
}

PipeControl StatusWrite(const COCLEvent& event, cl_int status) {
    return PostSyncWrite(event.CompletionTag().cpuAddress, status);
}

// The instruction base is null, so the descriptors need full instruction addresses, as
// WriteNDRange stores them; surface states and dynamic state count from the record's two heaps.
StateBlock WriteDefaultState(const CDispatchRecord& record) {
    const uint32_t cacheControl = CacheControlOf(LumoUsage::StateHeap);
    const auto base = [&](const std::byte* heap) { return BaseAddress{AddressOf(heap), cacheControl, true}; };
    const HeapBound heapBound{record.state.heapSize, true};
    return {.l3Configuration = kL3Configuration,
            .enablesLocalMemoryMode = OsInterfaceInstance.AdapterInfo().Has(Workaround::LocalMemoryModeRegister),
            .bases = {.generalState = base(nullptr),
                      .modifiesStatelessCacheControl = true,
                      .surfaceState = base(record.surfaceStates.heapBase),
                      .dynamicState = base(record.state.heapBase),
                      .indirectObject = base(record.state.heapBase),
                      .instructions = base(nullptr),
                      .generalStateBound = {0, true},
                      .dynamicStateBound = heapBound,
                      .indirectObjectBound = heapBound,
                      .instructionBound = {.modify = true}}};
}

// The references that the GPU drops at the end of a record's block.
std::vector<CRefCounter*> ReferencesOf(const CCommandDescriptor& command, const CDispatchRecord& record) {
    std::vector<CRefCounter*> counters;
    const auto add = [&](const auto& object) {
        if (object) counters.push_back(&object->RefCounter());
    };
    if (command.kernel) {
        add(command.kernel);
        std::ranges::for_each(command.memObjects, add);
        std::ranges::for_each(command.samplers, add);
        std::ranges::for_each(command.accelerators, add);
    } else if (record.kernel) {
        add(record.transfer.source.object);
        add(record.transfer.destination.object);
    }
    // The wait list and the event belong to the whole command, so only its last block drops them,
    // whereas the objects above are counted once for every block.
    if (record.isLast) {
        std::ranges::for_each(command.waitList, add);
        add(command.event);
    }
    return counters;
}

}  // namespace

COCLWorkQueueCommandStream::COCLWorkQueueCommandStream(COCLContext& context)
    : COCLCommandStream(context, COCLCommandStreamKov8::kMaxInterfaceDescriptors) {}

COCLWorkQueueCommandStream::~COCLWorkQueueCommandStream() { OsInterfaceInstance.DestroyWorkQueue(m_workQueue); }

bool COCLWorkQueueCommandStream::Init() {
    return m_blockHeap.Init(0) && OsInterfaceInstance.CreateWorkQueue(m_workQueue);
}

// Each dispatch may need a state block besides its own.
bool COCLWorkQueueCommandStream::HasRoomFor(const CCommandDescriptor& command) const {
    // This allows for heap bases that change with every dispatch: three dispatches of a kernel
    // need six free items, while a command without a kernel needs one per dispatch.
    const size_t items = command.dispatches.size() * (command.First().kernel ? 2 : 1);
    return items <= OsInterfaceInstance.CountFreeWorkItems(m_workQueue);
}

bool COCLWorkQueueCommandStream::IsWorkQueueEmpty() const { return OsInterfaceInstance.IsWorkQueueEmpty(m_workQueue); }

bool COCLWorkQueueCommandStream::FlushBatch() {
    OsInterfaceInstance.CommitWorkItems(m_workQueue);
    return true;
}

bool COCLWorkQueueCommandStream::SubmitCommand(CCommandDescriptor& command) {
    if (!RecordSubmitTime(command)) return false;

    Submission submission{.bases = m_bases};
    for (CDispatchRecord& record : command.dispatches) {
        if (record.kernel && !SetupState(record, submission)) return false;
        if (!WriteBlock(command, record, submission)) return false;
    }
    // An acquire or release that fails has counted all the same, so it has to retire in its turn.
    const auto handOver = [&] { return AcquireOrReleaseSharedObjects(command) ? CL_SUCCESS : CL_OUT_OF_RESOURCES; };
    // A command that has already failed takes no part in the handover, but it is still queued,
    // with its work blanked.
    if (command.status == CL_SUCCESS && CatchOutOfMemory(handOver) != CL_SUCCESS) command.status = kEventStatusFailed;
    if (command.status != CL_SUCCESS) CancelWork(command);

    m_bases = submission.bases;
    // The references are added before the blocks are queued, since the GPU drops them at the end
    // of each block and could otherwise get there first.
    for (CRefCounter* counter : submission.references) counter->AddInternalRef();
    for (const std::byte* block : submission.blocks) OsInterfaceInstance.WriteWorkItem(m_workQueue, AddressOf(block));
    // Other commands leave their items uncommitted until a later FlushBatch.
    const bool commits = IsCommandWithoutGpuWork(command.Type()) ||
                         (IsKernelCommand(command.Type()) && DebugSettingsInstance.CommitEachWorkItem == 1);
    return !commits || FlushBatch();
}

void COCLWorkQueueCommandStream::CancelWork(const CCommandDescriptor& command) {
    // The range covers only what lies between the waits and the completion, so a cancelled block
    // still waits, drops its references and writes its stamp. It is set by WriteBlock and has to
    // be cleared before the block is queued.
    for (const CDispatchRecord& record : command.dispatches) std::ranges::fill(record.queuedWork, std::byte{});
}

bool COCLWorkQueueCommandStream::SetupState(const CDispatchRecord& record, Submission& submission) {
    const HeapBases bases{record.state.heapBase, record.surfaceStates.heapBase};
    // The exchange returns the bases in force before this dispatch, so a state block is built only
    // when one of the heaps differs. The new value stays in the submission, and a later failure
    // leaves m_bases as it was.
    if (std::exchange(submission.bases, bases) == bases) return true;

    m_out.Restart(0);
    m_out.Emit(WriteDefaultState(record));
    if (record.stateSaveSurface.resource) {
        const COCLKernel& routine = *record.systemRoutine;
        const std::byte* entry = routine.GetHeapInfo().instructions.data() + routine.PatchInfo().systemRoutineOffset;
        m_out.Emit(SystemRoutinePointer{AddressOf(entry)},
                   ContextSaveBase{AddressOf(record.stateSaveSurface.resource->hostPointer)});
    }
    return StoreBlock(record, submission) != nullptr;
}

bool COCLWorkQueueCommandStream::WriteBlock(const CCommandDescriptor& command, CDispatchRecord& record,
                                            Submission& submission) {
    m_out.Restart(0);
    WriteSemaphoreWaits(command);
    const uint32_t workStart = m_out.Position();
    if (!record.kernel) {
        WriteMarker(record);
    } else if (!WriteNDRange(record)) {
        return false;
    }
    const uint32_t workEnd = m_out.Position();
    WriteCompletion(command, record, submission);

    std::byte* block = StoreBlock(record, submission);
    // The block is an exact copy of the restarted output, so positions taken there hold in the
    // block too.
    if (block) record.queuedWork = {block + workStart, block + workEnd};
    return block != nullptr;
}

// Ends the commands written so far and copies them to where the GPU can reach them. Null when there is no room.
std::byte* COCLWorkQueueCommandStream::StoreBlock(const CDispatchRecord& record, Submission& submission) {
    m_out.Emit(BatchEnd{});
    // The GPU still reads the end of a block after it has written the block's stamp.
    const uint64_t completed = std::max<uint64_t>(record.stampSlot->Value(), 1) - 1;
    const auto block = m_blockHeap.Allocate(m_out.Bytes().size(), {record.stamp, completed});
    if (!block) return nullptr;
    std::ranges::copy(m_out.Bytes(), block->Bytes());
    submission.blocks.push_back(block->Bytes());
    return block->Bytes();
}

void COCLWorkQueueCommandStream::WriteSemaphoreWaits(const CCommandDescriptor& command) {
    for (const InternalRef<COCLEvent>& event : command.waitList) {
        if (!event->IsGLSyncEvent()) {
            m_out.Emit(SemaphoreWait{AddressOf(event->CompletionTag().cpuAddress), CL_COMPLETE});
        }
    }
}

// A marker has no work to measure, so its start and end times are taken back to back.
void COCLWorkQueueCommandStream::WriteMarker(const CDispatchRecord& record) {
    if (!record.profiling) return;
    m_out.Emit(Timestamp(record, offsetof(TimestampRecord, start)), Timestamp(record, offsetof(TimestampRecord, end)));
}

bool COCLWorkQueueCommandStream::WriteNDRange(CDispatchRecord& record) {
    // Only the first dispatch reports that the command runs and takes the start time, and only the
    // last takes the end time, so the two span all dispatches. Preemption is held from one to the
    // other.
    if (record.event && record.isFirst) {
        m_out.Emit(StatusWrite(*record.event, CL_RUNNING));
        if (record.profiling) m_out.Emit(kHoldPreemption, Timestamp(record, offsetof(TimestampRecord, start)));
    }
    if (!WriteWorkQueueBindings(record, m_out)) return false;

    // An instruction address takes the canonical form, in which the high dword repeats the top bit.
    const int64_t instructions = static_cast<int32_t>(AddressOf(record.kernel->GetHeapInfo().instructions.data()));
    for (uint32_t region = 0; region < record.range.regions.size(); ++region) {
        std::byte* descriptor = CopyInterfaceDescriptor(record, region);
        COCLCommandStreamKov8::CompleteInterfaceDescriptor(CStateView(descriptor), record, region,
                                                           record.surfaceStates.offset);
        // The GPU itself writes the first 64 bits of the descriptor and reads them back, ahead of
        // the DescriptorLoad in WriteWalkers.
        m_out.Emit(PostSyncWrite(descriptor, instructions),
                   RegisterLoadFromMemory{Register::DescriptorReadBackKov8, AddressOf(descriptor)});
    }
    WriteWalkers(record);

    if (record.profiling && record.isLast) {
        m_out.Emit(Timestamp(record, offsetof(TimestampRecord, end)), kAllowPreemption);
    }
    return true;
}

void COCLWorkQueueCommandStream::WriteWalkers(const CDispatchRecord& record) {
    const auto flushFor = [&](uint32_t region) { return MediaFlush{record.descriptors.firstEntry + region, true}; };
    // The increments go to the qword behind the stamp, so they leave the stamp itself alone.
    const MemoryAtomic awaitFlush{AtomicOperation::Increment64,
                                  AddressOf(record.stampSlot->cpuAddress) + sizeof(uint64_t)};
    // Preemption is held while a dispatch is profiled, so it gets no arbitration points.
    const bool yields = !record.profiling && DebugSettingsInstance.EmitMediaStateFlush == 1;

    m_out.Emit(flushFor(0), awaitFlush, DescriptorLoad{record.descriptors.tableOffset});
    for (uint32_t region = 0; region < record.range.regions.size(); ++region) {
        if (region > 0) m_out.Emit(flushFor(region));
        // Each region has constant data of its own, so it is loaded anew, after a flush, ahead of
        // that region's walker.
        if (!record.kernel->GetExecutionEnvironment().usesIndirectPayload) {
            m_out.Emit(flushFor(region), awaitFlush,
                       ConstantDataLoad{CrossThreadDataOffset(record, region), record.regionBlockSize});
        }
        m_out.Emit(COCLCommandStreamKov8::EncodeWalkerDispatch(record, region));
        if (yields) m_out.Emit(flushFor(region), ArbitrationPoint{});
    }
}

// The stamp comes last: the host takes it to mean that the GPU is done with the command's objects.
void COCLWorkQueueCommandStream::WriteCompletion(const CCommandDescriptor& command, const CDispatchRecord& record,
                                                 Submission& submission) {
    if (record.event && record.isLast) m_out.Emit(StatusWrite(*record.event, CL_COMPLETE));
    for (CRefCounter* counter : ReferencesOf(command, record)) {
        m_out.Emit(MemoryAtomic{AtomicOperation::Decrement64, AddressOf(counter->SharedSlot()->cpuAddress)});
        // SubmitCommand adds one reference for each counter noted here, so every decrement by the
        // GPU has its increment, even when a counter occurs twice.
        submission.references.push_back(counter);
    }
    m_out.Emit(PostSyncWrite(record.stampSlot->cpuAddress, record.stamp));
}

}  // namespace QUARN
