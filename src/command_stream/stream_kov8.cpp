// The order and the fields of the commands in a Kov8 batch.
#include "command_stream/stream_kov8.h"

#include "command/command_descriptor.h"
#include "command/event.h"
#include "instrumentation/debug_settings.h"
#include "kernel/interface_descriptor.h"
#include "kernel/kernel.h"
#include "kernel/surface_state_kov8.h"
#include "lumo/escapes.h"
#include "memory/gpu_sub_allocator.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

using namespace kov8;

// The configurations from kL3WithLocalMemory on set local memory aside.
constexpr std::array<uint32_t, 8> kL3Configurations{0x60000160, 0x00410160, 0x00418140, 0x00020140,
                                                    0x80000140, 0x60000121, 0x00410121, 0x00808121};
// No entry of the table has this bit set, so SelectL3Config can simply add it.
constexpr uint32_t kLargeL3Bit = 0x200;
// The default for kernels without local memory, and the last index that sets none aside.
// UpdateStateBlock relies on this order when it compares indices.
constexpr uint32_t kL3WithoutLocalMemory = 4;
constexpr uint32_t kL3WithLocalMemory = 5;

// A forced index counts only within the table. A negative setting becomes a huge unsigned number
// and falls back to 4. Local memory raises the result to at least 5, so a forced 2 becomes 5 while
// a forced 6 stays.
uint32_t SelectL3ConfigIndex(const CDispatchRecord& record) {
    const auto forced = static_cast<uint32_t>(DebugSettingsInstance.L3ConfigOverride);
    const uint32_t index = forced < kL3Configurations.size() ? forced : kL3WithoutLocalMemory;
    return record.localMemorySize != 0 ? std::max(index, kL3WithLocalMemory) : index;
}

// The command type is tested first, since only a buffer read is expected to have staging data
// behind the pointer.
bool ReadsBufferIntoUnalignedMemory(const CDispatchRecord& record) {
    return record.commandType == CL_COMMAND_READ_BUFFER && record.transfer.staging->unalignedHostMemory;
}

// SubmitSyncBatch also asks this for commands without GPU work, hence the test for a missing
// kernel.
bool IsParent(const CDispatchRecord& record) { return record.kernel && record.kernel->RunsAsParent(); }

// The flags share a field with the base address, so they take the place of the offset and reach
// the batch with the patched address. An offset set earlier is lost, so the base is the start of
// the allocation.
CResourceReference AsBase(CResourceReference reference, uint32_t cacheControl) {
    reference.offset = BaseAddress::Flags(cacheControl, true);
    reference.driverId = PatchDriverId::BaseAddress;
    return reference;
}

}  // namespace

COCLCommandStreamKov8::COCLCommandStreamKov8(COCLContext& context)
    : COCLBatchCommandStream(context, kMaxInterfaceDescriptors) {
    // The base constructor cannot reach this override, so the first state has to be set up here.
    InitStateCommands();
}

void COCLCommandStreamKov8::InitStateCommands() noexcept {
    m_committedState = {};
    StateBases& bases = m_committedState.block.bases;
    for (BaseAddress* base :
         {&bases.generalState, &bases.surfaceState, &bases.dynamicState, &bases.indirectObject, &bases.instructions}) {
        base->cacheControl = CacheControlOf(LumoUsage::StateHeap);
    }
    // This is what NeedsNewBatch compares with. Ordinary commands can join a batch with this
    // setting, while an unaligned read changes it for its own batch.
    bases.statelessCacheControl = CacheControlOf(LumoUsage::Buffer);
    bases.generalState.modify = bases.generalStateBound.modify = true;
    // The instruction base is left alone unless batches have to stand on their own.
    bases.instructions.modify = bases.instructionBound.modify = DebugSettingsInstance.StandaloneBatchMode != 0;
}

// Replaces the header and the state block that were emitted before their final values were known.
// It reads the committed state, so changes by a command that was given up do not get in.
void COCLCommandStreamKov8::FinishBatch() {
    BatchHeader header = MakeBatchHeader();
    header.hasTopology = true;
    header.subslices = m_device.subslices;
    header.eusPerSubslice = m_device.eusPerSubslice;
    header.coherent = m_committedState.coherent;
    m_batch.Rewrite(0, header);
    // There is no block if the batch holds only commands without a dispatch. Otherwise this is how
    // later changes, such as another L3 configuration, reach the block at the front.
    if (m_committedState.blockPosition) m_batch.Rewrite(*m_committedState.blockPosition, m_committedState.block);
}

bool COCLCommandStreamKov8::NeedsNewBatch(const CCommandDescriptor& command) const {
    const CDispatchRecord& record = command.First();
    // Such a command makes no stateless accesses, so it fits into whatever batch is open.
    if (IsCommandWithoutGpuWork(record.commandType)) return false;
    // A batch has one way to cache stateless accesses, and a dispatch starts with the way that it wants.
    const LumoUsage wanted = ReadsBufferIntoUnalignedMemory(record) ? LumoUsage::UnalignedBuffer : LumoUsage::Buffer;
    // A coherent command needs a fresh batch because PrepareKernelBatch takes over the flag only
    // there. For caching, an unaligned read behind an ordinary command starts a batch, a second
    // unaligned read can join it, and an ordinary command after them starts another, provided that
    // the two usages have different cache controls.
    return record.deviceQueue || record.coherent ||
           m_committedState.block.bases.statelessCacheControl != CacheControlOf(wanted);
}

bool COCLCommandStreamKov8::WriteDispatch(const CDispatchRecord& record) {
    // The state block must be in the batch ahead of anything that belongs to the dispatch.
    if (!PrepareKernelBatch(record)) return false;
    // The dispatch's state has to begin before the descriptors are encoded, since they take its
    // offset for their binding tables.
    m_out.BeginDispatchState(AlignUp(record.surfaceStateHeap.size(), CSurfaceStateKov8::kSize));
    EncodeInterfaceDescriptors(record);
    CopyBindingTable(record);
    return IsKernelCommand(record.commandType) ? EnqueueKernel(record) : EnqueueBuiltinCommand(record);
}

bool COCLCommandStreamKov8::EnqueueKernel(const CDispatchRecord& record) {
    const COCLKernel& kernel = *record.kernel;
    if (kernel.IsScheduler()) {
        if (!BindSchedulerSurfaces(record)) return false;
    } else {
        BindKernelSurfaces(record);
    }
    BindPrintfAndDebugSurfaces(record);
    AddExecInfoSvmAllocations(record);
    WriteProgramRelocations(kernel);
    EncodeFrontEndState(record);
    WriteStatelessBufferAddresses(record);

    const bool holdsPreemption = NeedsRegister2248Toggle(record);
    // From here to the end of the dispatch the GPU must not switch away in the middle.
    // SubmitSyncBatch has a pair of its own for the commands that it adds.
    if (holdsPreemption) m_out.Emit(kHoldPreemption);
    WriteKernelStartPointers(record);
    if (IsParent(record)) WriteParentKernelCommands(record);
    WriteDescriptorReadBack(record);
    WriteInterfaceDescriptorLoad(record);

    const bool timesWalker = TakesTimestampsAroundWalker(record);
    // A scheduler takes a start time only if its walker itself is timed. Other kernels take one
    // whenever they have timestamps, placed after the descriptor load so that set-up is not
    // counted.
    if (record.isFirst && (kernel.IsScheduler() ? timesWalker : TakesTimestamps(record))) {
        WriteTimestamp(record, offsetof(TimestampRecord, start));
    }
    WriteWalkers(record);
    // If the walker is not timed on its own, SubmitSyncBatch takes the end time later.
    if (record.isLast && timesWalker) WriteTimestamp(record, offsetof(TimestampRecord, end));
    if (kernel.IsScheduler()) WriteSchedulerLaunch(record);

    // A profiled parent's time runs until its last child is done, and the commands there allow preemption again.
    if (holdsPreemption && !(IsParent(record) && record.profiling)) m_out.Emit(kAllowPreemption);
    return true;
}

bool COCLCommandStreamKov8::EnqueueBuiltinCommand(const CDispatchRecord& record) {
    if (ReadsBufferIntoUnalignedMemory(record)) {
        // PrepareKernelBatch has already emitted the block with the old setting. Changing the copy
        // is enough, because FinishBatch writes the block again.
        m_state.block.bases.statelessCacheControl = CacheControlOf(LumoUsage::UnalignedBuffer);
    }
    if (!ProgramBuiltinSurfaces(record)) return false;
    BindPrintfAndDebugSurfaces(record);
    EncodeFrontEndState(record);

    const bool holdsPreemption = NeedsRegister2248Toggle(record);
    if (holdsPreemption) m_out.Emit(kHoldPreemption);
    // Unlike in EnqueueKernel, the time here starts before the descriptors are completed and
    // loaded, so it includes that set-up.
    if (record.isFirst && TakesTimestamps(record)) WriteTimestamp(record, offsetof(TimestampRecord, start));
    WriteKernelStartPointers(record);
    WriteDescriptorReadBack(record);
    WriteInterfaceDescriptorLoad(record);
    WriteWalkers(record);
    if (holdsPreemption) m_out.Emit(kAllowPreemption);
    return true;
}

bool COCLCommandStreamKov8::PrepareKernelBatch(const CDispatchRecord& record) {
    if (IsBatchFresh()) {
        // FinishBatch puts this into the header, which is written now without it. Later commands
        // in the batch cannot change it.
        m_state.coherent = record.coherent;
        WriteBatchHeader();
    }
    WriteCommandMarker();
    // Only the first dispatch opens the query. A scheduler runs behind its parent and must not
    // open a second one.
    if (record.extendedProfiling && record.isFirst && !record.kernel->IsScheduler() && !BeginPerfQuery(record)) {
        return false;
    }
    // The first dispatch of a batch writes the block and the system routine. Later ones only
    // adjust the block where their kernel needs more.
    if (m_state.blockPosition) {
        UpdateStateBlock(record);
    } else {
        WriteStateBlock(record);
        WriteSystemRoutine(record);
    }
    return true;
}

void COCLCommandStreamKov8::WriteStateBlock(const CDispatchRecord& record) {
    const COCLKernel& kernel = *record.kernel;
    StateBases& bases = m_state.block.bases;
    bases.dynamicState.reference = AsBase(InHeap(record, 0, true), record.state.cacheControl);
    // The field takes the number of bytes, although the GPU reads it as one of pages.
    bases.dynamicStateBound.size = record.state.heapSize;
    if (kernel.GetExecutionEnvironment().usesIndirectPayload) {
        // Indirect data lies in the same heap as the dynamic state, so both bases and both bounds
        // agree. Without such a kernel the base stays empty, and UpdateStateBlock can fill it in
        // later.
        bases.indirectObject.reference = bases.dynamicState.reference;
        bases.indirectObjectBound.size = record.state.heapSize;
    }
    if (IsParent(record)) {
        const QueueSurface& heap = record.deviceEnqueue.debugBuffer;
        bases.surfaceState.reference =
            AsBase(ReferenceTo(heap), LumoCachePolicyGetResourceMemoryObject(heap.resource->description.get()));
    }
    bases.instructions.cacheControl = kernel.GetHeapInfo().instructionCacheControl;
    // Only kernels whose pointers are not four bytes wide get this address. It is turned from
    // pages into bytes and cut to its low 32 bits.
    if (kernel.PointerSize() != sizeof(uint32_t)) {
        bases.generalState.address =
            static_cast<uint32_t>(LumoEscapeFunction15(OsInterfaceInstance.Escapes()) * kPageSize);
    }
    // A parent's own local memory size says nothing about its blocks, so it gets a configuration
    // with local memory from the start.
    SelectL3Config(IsParent(record) ? kL3WithLocalMemory : SelectL3ConfigIndex(record));

    m_state.blockPosition = m_out.Position();
    m_out.Emit(m_state.block);
    // Counting back from the end of the block finds the bases only as long as they are its last
    // part. UpdateStateBlock patches at this position.
    m_state.basesPosition = m_out.Position() - StateBases::kSize;
}

void COCLCommandStreamKov8::UpdateStateBlock(const CDispatchRecord& record) {
    // A configuration with local memory serves every kernel, so a batch never leaves it.
    if (const uint32_t index = SelectL3ConfigIndex(record);
        index != m_state.l3Index && m_state.l3Index < kL3WithLocalMemory) {
        SelectL3Config(index);
    }

    StateBases& bases = m_state.block.bases;
    // The first kernel with an indirect payload may come after the block was written. Once the
    // base is set, this step is skipped for the rest of the batch.
    if (record.kernel->GetExecutionEnvironment().usesIndirectPayload && !bases.indirectObject.reference) {
        bases.indirectObject.reference = bases.dynamicState.reference;
        bases.indirectObjectBound.size = bases.dynamicStateBound.size;
        // The block was emitted without this address, so the driver must be told of it separately.
        // The new bound needs no patch and arrives when FinishBatch rewrites the block.
        m_out.PatchCommand(m_state.basesPosition + StateBases::kIndirectObjectOffset, *bases.indirectObject.reference);
    }
}

// Changes only the working copy of the block. The caller either emits it afterwards or leaves it
// to FinishBatch.
void COCLCommandStreamKov8::SelectL3Config(uint32_t index) {
    const bool hasLargeL3 = m_adapter.Has(SkuFeature::LargeL3) && m_adapter.Has(SkuFeature::LargeL3Banks);
    m_state.l3Index = index;
    m_state.block.l3Configuration = kL3Configurations[index] | (hasLargeL3 ? kLargeL3Bit : 0);
    // The mode is switched on only for indices from 5 on, and only on adapters that need the
    // register for it.
    m_state.block.enablesLocalMemoryMode =
        index >= kL3WithLocalMemory && m_adapter.Has(Workaround::LocalMemoryModeRegister);
}

void COCLCommandStreamKov8::WriteSystemRoutine(const CDispatchRecord& record) {
    // Without a system routine there is nothing to save or debug for, so the settings below are
    // skipped as well.
    if (!record.systemRoutine) return;
    m_out.Emit(SystemRoutinePointer{SystemRoutineOf(record)});
    if (record.stateSaveSurface.resource) m_out.Emit(ContextSaveBase{ContextSaveAreaOf(record)});
    if (DebugSettingsInstance.KernelDebugMode != 0) {
        m_out.Emit(kEnableKernelDebugging, RegisterWrite{Register::ThreadDebugControl, kStopAtBreakpoints});
    }
}

void COCLCommandStreamKov8::EncodeInterfaceDescriptors(const CDispatchRecord& record) {
    using Field = InterfaceDescriptorKov8;
    // Each region has its own descriptor because the number of threads in a group can differ
    // between regions.
    for (uint32_t region = 0; region < record.range.regions.size(); ++region) {
        CStateView descriptor(CopyInterfaceDescriptor(record, region));
        CompleteInterfaceDescriptor(descriptor, record, region, m_out.DispatchStateOffset());
        if (record.kernel->IsScheduler()) descriptor.Clear(Field::kBindingTablePrefetch);
    }
}

void COCLCommandStreamKov8::CompleteInterfaceDescriptor(CStateView descriptor, const CDispatchRecord& record,
                                                        uint32_t region, uint32_t surfaceStateOffset) {
    using Field = InterfaceDescriptorKov8;
    const CAdapterInfo& adapter = OsInterfaceInstance.AdapterInfo();
    const COCLDevice& device = record.kernel->Context().Device();
    const uint32_t threads = record.range.regions[region].threadsPerGroup;

    // Claiming local memory keeps a group within one subslice, which groups that do not tile it evenly need.
    const bool isUneven = adapter.Has(Workaround::ForceLocalMemoryForUnevenGroups) &&
                          !record.range.automaticLocalSize &&
                          device.threadsPerEu * device.eusPerSubslice % threads != 0 &&
                          threads >= (adapter.Has(SkuFeature::Tier1) ? 3 : 4);
    // A kernel with local memory or a barrier is not given an extra claim.
    const bool claimsLocalMemory = isUneven && record.localMemorySize == 0 && !record.usesBarrier;

    // The copied pointer counts from the start of the kernel's own surface heap, so the place of
    // this dispatch's copy is added to it. Doing this twice for one descriptor would move the
    // pointer too far.
    descriptor.Advance(Field::kBindingTablePointer, surfaceStateOffset);
    descriptor.Set(Field::kPerThreadRegisters, record.threadPayloadSize / kRegisterSize);
    descriptor.Set(Field::kThreadsPerGroup, threads);
    // A claim asks for code 1 although the kernel itself uses no local memory.
    descriptor.Set(Field::kLocalMemorySize, claimsLocalMemory ? 1 : LocalMemorySizeCode(record.localMemorySize));
    descriptor.Set(Field::kBarrier, record.usesBarrier);
}

void COCLCommandStreamKov8::EncodeFrontEndState(const CDispatchRecord& record) {
    // Scratch space and payload kind depend on the kernel, so this is emitted for each dispatch.
    m_out.Emit(FrontEndState{.scratchSpace = ScratchSpaceOf(*record.kernel),
                             .hardwareThreads = m_device.hardwareThreads,
                             .usesIndirectPayload = record.kernel->GetExecutionEnvironment().usesIndirectPayload});
}

// The driver patches only the batch, so the GPU itself puts the kernel's address into each descriptor.
void COCLCommandStreamKov8::WriteKernelStartPointers(const CDispatchRecord& record) {
    for (uint32_t region = 0; region < record.range.regions.size(); ++region) {
        // The CPU copied the descriptor while building the batch. This write happens when the
        // batch runs, so it replaces the start pointer in that copy.
        WritePipeControl({.flags = pipe::kReloadState,
                          .postSync = PostSync::WriteImmediate,
                          .address = InHeap(record, DescriptorOffset(record, region), true),
                          .data = InstructionsOf(*record.kernel)});
    }
}

// Reading a start pointer back makes sure that it has landed before the descriptors are loaded.
void COCLCommandStreamKov8::WriteDescriptorReadBack(const CDispatchRecord& record) {
    m_out.Emit(
        RegisterLoadFromMemory{Register::DescriptorReadBackKov8, InHeap(record, DescriptorOffset(record), true)});
}

void COCLCommandStreamKov8::WriteInterfaceDescriptorLoad(const CDispatchRecord& record) {
    // The order is flush, atomic, load: the atomic can only hold the load back for a flush that
    // was issued before it. One load brings in the table for all regions, so WriteWalkers does not
    // repeat it.
    WriteMediaStateFlushForRegion(record, 0);
    WriteWalkerAtomic(record);
    m_out.Emit(DescriptorLoad{record.descriptors.tableOffset});
}

void COCLCommandStreamKov8::WriteConstantDataLoad(const CDispatchRecord& record, uint32_t region) {
    // The same order as for the descriptors protects the load of cross-thread data, this time with
    // the flush for the given region.
    WriteMediaStateFlushForRegion(record, region);
    WriteWalkerAtomic(record);
    m_out.Emit(ConstantDataLoad{CrossThreadDataOffset(record, region), record.regionBlockSize});
}

void COCLCommandStreamKov8::WriteWalkers(const CDispatchRecord& record) {
    const bool flagsWalker = m_adapter.Has(Workaround::FlagWalkerInRegister);
    for (uint32_t region = 0; region < record.range.regions.size(); ++region) {
        // Region 0 has had its flush in WriteInterfaceDescriptorLoad.
        if (region > 0) WriteMediaStateFlushForRegion(record, region);
        // Cross-thread data reaches the threads in one of two ways. With an indirect payload the
        // walker points to it, and otherwise it has to be loaded before each walker.
        if (!record.kernel->GetExecutionEnvironment().usesIndirectPayload) WriteConstantDataLoad(record, region);
        // The guard stays up after the walkers, and SubmitSyncBatch lowers it once the stamps are
        // written.
        if (NeedsFenceGuard(record)) m_out.Emit(kRaiseFenceGuard);
        if (flagsWalker) m_out.Emit(kEnterWalker);
        m_out.Emit(EncodeWalkerDispatch(record, region));
        if (flagsWalker) m_out.Emit(kLeaveWalker);
    }
}

WalkerDispatch COCLCommandStreamKov8::EncodeWalkerDispatch(const CDispatchRecord& record, uint32_t region) {
    const KernelExecutionEnvironment& environment = record.kernel->GetExecutionEnvironment();
    const CNDRangeRegion& part = record.range.regions[region];
    // The descriptor index counts from the dispatch's first entry, so with a first entry of 2,
    // region 1 uses 3. The indirect fields are zero if WriteConstantDataLoad has brought the data
    // in. The bottom mask counts only for a split range, and otherwise all channels run.
    return {
        .descriptorIndex = record.descriptors.firstEntry + region,
        .indirectDataOffset = environment.usesIndirectPayload ? CrossThreadDataOffset(record, region) : 0,
        .indirectDataSize = environment.usesIndirectPayload ? record.regionBlockSize : 0,
        .simdSize = environment.simdSize,
        .threadsPerGroup = part.threadsPerGroup,
        .groupStart = part.groupStart,
        .groupEnd = part.groupEnd,
        .rightMask = part.rightMask,
        .bottomMask = record.range.IsSplit() ? part.bottomMask : kAllChannels,
    };
}

// Some steppings need this ahead of a PipeControl that follows a dispatch.
void COCLCommandStreamKov8::WriteMediaStateFlush() {
    if (m_adapter.Has(Workaround::ExtraMediaFlush)) m_out.Emit(MediaFlush{});
}

void COCLCommandStreamKov8::WriteMediaStateFlushForRegion(const CDispatchRecord& record, uint32_t region) {
    m_out.Emit(MediaFlush{.descriptorIndex = record.descriptors.firstEntry + region, .waitsForThreads = true});
}

// Holds the next load back until the flush before it has reached memory. Nothing reads the count.
void COCLCommandStreamKov8::WriteWalkerAtomic(const CDispatchRecord& record) {
    m_out.Emit(MemoryAtomic{AtomicOperation::Increment64, ReferenceTo(*record.stampSlot, sizeof(uint64_t))});
}

// Decides whether preemption is held around a piece of the batch. The record must have a kernel,
// as it is read without a test.
bool COCLCommandStreamKov8::NeedsRegister2248Toggle(const CDispatchRecord& record) const {
    const bool canPreempt = m_adapter.Has(SkuFeature::MidThreadPreemption);
    const bool usesAccelerator = record.kernel->PatchInfo().builtInKind != BuiltInKernelKind::Sampler;
    // Profiling is enough by itself, since a switch to other work would count into the measured
    // time. The barrier and the kind of built-in kernel matter only where the adapter can preempt
    // within a thread, while the other conditions hold on any adapter.
    return record.profiling || DebugSettingsInstance.EmitMediaStateFlush == 0 ||
           (canPreempt && record.usesBarrier && m_adapter.Has(Workaround::NoPreemptionWithBarrier)) ||
           m_adapter.Has(Workaround::NoPreemptionAroundWalker) || NeedsFenceGuard(record) ||
           record.kernel->IsScheduler() || (canPreempt && usesAccelerator);
}

bool COCLCommandStreamKov8::NeedsFenceGuard(const CDispatchRecord& record) const {
    return m_adapter.Has(Workaround::GuardFenceKernels) && record.kernel->GetExecutionEnvironment().needsFenceGuard;
}

CResourceReference COCLCommandStreamKov8::InHeap(const CDispatchRecord& record, uint32_t offset, bool readOnly) {
    return {record.state.heap->allocationHandle, offset, record.state.size, readOnly};
}

bool COCLCommandStreamKov8::SubmitSyncBatch(const CDispatchRecord& record) {
    // This has to be read before the header is written, since the batch is no longer fresh
    // afterwards. It tells WritePipeControl that no dispatch comes before.
    const bool wasFresh = IsBatchFresh();
    const bool hasGpuWork = !IsCommandWithoutGpuWork(record.commandType);
    // The test for GPU work comes first because the toggle check reads the kernel, which a command
    // without work may lack.
    const bool holdsPreemption = hasGpuWork && NeedsRegister2248Toggle(record);
    if (wasFresh) WriteBatchHeader();
    if (holdsPreemption) m_out.Emit(kHoldPreemption);
    // No dispatch has opened this command, so its marker, query and start time are written here
    // instead.
    if (!hasGpuWork) {
        WriteCommandMarker();
        if (record.extendedProfiling && !BeginPerfQuery(record)) return false;
        if (TakesTimestamps(record)) WriteTimestamp(record, offsetof(TimestampRecord, start), wasFresh);
    }

    // The query is closed before the end time and the stamps, so its reports are requested before
    // the event can be seen as complete.
    if (record.isLast && record.extendedProfiling) EndPerfQuery(record);
    if (record.isLast && TakesTimestamps(record) && !TakesTimestampsAroundWalker(record)) {
        // A scheduler's time goes into a field of its own, so it does not overwrite an end time
        // here.
        const bool isScheduler = hasGpuWork && record.kernel->IsScheduler();
        WriteTimestamp(record, isScheduler ? offsetof(TimestampRecord, complete) : offsetof(TimestampRecord, end),
                       wasFresh);
    }

    if (IsParent(record)) {
        // The stamps are written from the device queue's batch, once the last child is done.
        WriteFlushWithoutPostSync();
    } else {
        // The event's tag is written before the stamp slot, so the event is already marked when
        // the slot shows the new stamp. The slot is written for records without an event too.
        if (record.isLast && record.event) WritePostSyncData(record.event->CompletionTag(), record.stamp, wasFresh);
        WritePostSyncData(*record.stampSlot, record.stamp, wasFresh);
        // This undoes what WriteWalkers raised. It stands behind the stamp writes, so the guard
        // covers them as well.
        if (hasGpuWork && NeedsFenceGuard(record)) m_out.Emit(kLowerFenceGuard);
    }
    if (holdsPreemption) m_out.Emit(kAllowPreemption);
    WriteCommandMarker();
    return true;
}

void COCLCommandStreamKov8::WritePipeControl(const PipeControl& command, bool batchWasFresh) {
    // The extra flush is only needed behind a dispatch, and a fresh batch has none.
    if (!batchWasFresh) WriteMediaStateFlush();
    m_out.Emit(command);
}

void COCLCommandStreamKov8::WritePostSyncData(const CGpuSubAllocation& target, uint64_t value, bool batchWasFresh) {
    const uint32_t notify = DebugSettingsInstance.StandaloneBatchMode != 0 ? pipe::kNotify : 0;
    // One command both flushes and writes the stamp, and the GPU does the write after the flush.
    // Splitting them without keeping that order could let the stamp appear before the results.
    WritePipeControl({.flags = pipe::kFlushAll | notify,
                      .postSync = PostSync::WriteImmediate,
                      .address = ReferenceTo(target),
                      .data = value},
                     batchWasFresh);
    NotePostSyncWrite(sizeof(uint64_t));
}

void COCLCommandStreamKov8::WriteTimestamp(const CDispatchRecord& record, uint32_t offset, bool batchWasFresh) {
    // No flush flags are set, so taking the time does not write back caches by itself.
    WritePipeControl({.postSync = PostSync::WriteTimestamp, .address = InTimestampBlock(record, offset)},
                     batchWasFresh);
}

// Registers are stored first and the time is taken last, so that little lies between it and the
// measured work.
bool COCLCommandStreamKov8::BeginPerfQuery(const CDispatchRecord& record) {
    StorePerfQueryRegisterB(record, QueryEdge::Begin);
    StorePerfQueryRegisterA(record, QueryEdge::Begin);
    // The time is emitted directly, not through WriteTimestamp, so no extra flush can come between
    // the report and the time.
    m_out.Emit(
        CounterReport{InTimestampBlock(record, kBeginReportOffset), NextReportId()},
        PipeControl{.postSync = PostSync::WriteTimestamp, .address = InTimestampBlock(record, kBeginTicksOffset)});
    // If this fails, the caller gives up the command even though the commands above are already in
    // the batch.
    return WritePerfConfiguration();
}

void COCLCommandStreamKov8::EndPerfQuery(const CDispatchRecord& record) {
    // The time and the report come first here, while BeginPerfQuery has them behind its register
    // stores. The stores for the end thus fall outside the measured span.
    m_out.Emit(PipeControl{.postSync = PostSync::WriteTimestamp, .address = InTimestampBlock(record, kEndTicksOffset)},
               CounterReport{InTimestampBlock(record, kEndReportOffset), NextReportId()});
    StorePerfQueryRegisterB(record, QueryEdge::End);
    StorePerfQueryRegisterA(record, QueryEdge::End);
    NotePerfQueryEnd();
}

void COCLCommandStreamKov8::StorePerfQueryRegisterA(const CDispatchRecord& record, QueryEdge edge) {
    constexpr uint32_t kFrequenciesOffset = 936;
    // Begin and end have separate slots, so the frequency can be compared across the query.
    m_out.Emit(
        RegisterStoreToMemory{Register::GpuFrequency, InTimestampBlock(record, OffsetOf(kFrequenciesOffset, edge))});
}

void COCLCommandStreamKov8::StorePerfQueryRegisterB(const CDispatchRecord& record, QueryEdge edge) {
    constexpr uint32_t kContextIdsOffset = 904;
    // The context is stored at both edges in slots of their own, so the second store leaves the
    // first intact.
    m_out.Emit(
        RegisterStoreToMemory{Register::PerfContextId, InTimestampBlock(record, OffsetOf(kContextIdsOffset, edge))});
}

}  // namespace QUARN
