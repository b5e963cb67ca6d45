// The order and the fields of the commands of a Kov7 dispatch.
#include "command_stream/stream_kov7.h"

#include <algorithm>

#include "command/command_types.h"
#include "command/event.h"
#include "instrumentation/debug_settings.h"
#include "kernel/interface_descriptor.h"
#include "kernel/kernel.h"

namespace QUARN {
namespace {

using namespace kov7;

// Those from kL3ForDeviceEnqueue on set local memory aside.
constexpr std::array<L3Configuration, 14> kL3Configurations{{
    {0x00080040, 0x00000000, 0x01610000},
    {0x02040040, 0x00000000, 0x00610000},
    {0x00800040, 0x00080410, 0x00610000},
    {0x01000038, 0x00080410, 0x00610000},
    {0x02000038, 0x00040410, 0x00610000},
    {0x01000038, 0x00040420, 0x00610000},
    {0x00000038, 0x00080420, 0x01610000},
    {0x00000040, 0x00080020, 0x05610000},
    {0x00880038, 0x00000000, 0x00610000},
    {0x020400A1, 0x00000000, 0x00610000},
    {0x010000A1, 0x00040810, 0x00610000},
    {0x008000A1, 0x00080410, 0x00610000},
    {0x008000A1, 0x00040420, 0x00610000},
    {0x000800A1, 0x00000000, 0x01610000},
}};
// These are indices into kL3Configurations, so the table's order must not change without them.
constexpr uint32_t kL3ForBuffers = 4;
constexpr uint32_t kL3ForImages = 8;
constexpr uint32_t kL3ForDeviceEnqueue = 9;
constexpr uint32_t kL3ForBuffersAndLocalMemory = 10;
constexpr uint32_t kL3ForImagesAndLocalMemory = 13;

// Whether the dispatch reaches memory other than through images.
bool AccessesBufferMemory(const CDispatchRecord& record) {
    // Commands that run no user kernel are judged by their type. For kernels a surface with null
    // memory does not count, and a kernel without surfaces accesses no buffers.
    if (!IsKernelCommand(record.commandType)) {
        return record.commandType != CL_COMMAND_COPY_IMAGE && record.commandType != CL_COMMAND_FILL_IMAGE;
    }
    return std::ranges::any_of(record.surfaces, [](const KernelSurfaceBinding& surface) {
        return surface.kind != SurfaceKind::Image && !surface.memory.isNull;
    });
}

// Stricter than the negation of AccessesBufferMemory: a buffer surface counts here even when its
// memory is null, and so does an image fill. A kernel without surfaces passes, since all_of holds
// for an empty list.
bool HasOnlyImageSurfaces(const CDispatchRecord& record) {
    if (!IsKernelCommand(record.commandType)) return record.commandType == CL_COMMAND_COPY_IMAGE;
    return std::ranges::all_of(record.surfaces,
                               [](const KernelSurfaceBinding& surface) { return surface.kind == SurfaceKind::Image; });
}

uint32_t SelectL3Config(const CDispatchRecord& record) {
    // The cast turns a negative override into a huge number, so -1 fails the range check and means
    // that nothing is forced.
    const auto forced = static_cast<uint32_t>(DebugSettingsInstance.L3ConfigOverride);
    const bool isForced = forced < kL3Configurations.size();
    const bool isPlain = !AccessesBufferMemory(record) && DebugSettingsInstance.L3SkuRule == 1;
    // A forced entry below 9 has no local memory, so a dispatch that needs some overrules it: with
    // 2 forced, one that uses buffers and local memory still gets 10.
    if (record.localMemorySize != 0 && (!isForced || forced < kL3ForDeviceEnqueue)) {
        return isPlain ? kL3ForImagesAndLocalMemory : kL3ForBuffersAndLocalMemory;
    }
    if (isPlain) return kL3ForImages;
    return isForced ? forced : kL3ForBuffers;
}

// The configuration that serves both the dispatches in the batch and the one that joins them.
uint32_t UpgradeL3Config(uint32_t current, const CDispatchRecord& record) {
    const bool usesLocalMemory = record.localMemorySize != 0;
    const bool usesBuffers = AccessesBufferMemory(record);
    // A batch only gains abilities here. One that began with images alone (8) moves to 13 when
    // local memory joins and on to 10 when buffers do, and 10 then stays for the rest of the
    // batch.
    switch (current) {
    case kL3ForImages:
        if (usesLocalMemory) return usesBuffers ? kL3ForBuffersAndLocalMemory : kL3ForImagesAndLocalMemory;
        return usesBuffers ? kL3ForBuffers : current;
    case kL3ForBuffers: return usesLocalMemory ? kL3ForBuffersAndLocalMemory : current;
    case kL3ForImagesAndLocalMemory: return usesBuffers ? kL3ForBuffersAndLocalMemory : current;
    case kL3ForDeviceEnqueue:
    case kL3ForBuffersAndLocalMemory: return current;
    // Reached when the override put some other entry in force. The choice is then made afresh from
    // the joining dispatch.
    default: return SelectL3Config(record);
    }
}

}  // namespace

bool COCLCommandStreamKov7::SupportsCommand(cl_command_type type) const {
    // The SVM command types of OpenCL 2.0 have consecutive values, so a range check catches them
    // all. The base class decides about the others.
    const bool isSvmCommand = type >= CL_COMMAND_SVM_FREE && type <= CL_COMMAND_SVM_UNMAP;
    return !isSvmCommand && COCLBatchCommandStream::SupportsCommand(type);
}

// Fills in what is known only once the last dispatch is in. It reads m_committedState, whereas
// WriteDispatch and its helpers change m_state. The commands are rewritten in place, so each must
// keep the length it was first emitted with.
void COCLCommandStreamKov7::FinishBatch() {
    m_batch.Rewrite(0, MakeBatchHeader());
    // Later dispatches may have raised the L3 configuration, the buffer flag or the general-state
    // bound after the block was emitted. No position means that no state block was written.
    if (m_committedState.blockPosition) m_batch.Rewrite(*m_committedState.blockPosition, m_committedState.block);

    const std::vector<PlacedMarker>& markers = m_committedState.segmentMarkers;
    // Each marker gets the position of the next one, and the last gets the length of the batch.
    // Markers at 64 and 400 in a batch of 900 bytes receive 400 and 900.
    for (size_t i = 0; i < markers.size(); ++i) {
        const uint32_t next = i + 1 < markers.size() ? markers[i + 1].position : m_batch.CommandBytes();
        m_batch.Rewrite(markers[i].position, SegmentMarker{markers[i].beginsSetUp, next});
    }
}

// Writes one walker with everything it depends on. A false return can come after commands have
// been emitted and m_state has changed, so it does not mean that the batch is untouched.
bool COCLCommandStreamKov7::WriteDispatch(const CDispatchRecord& record) {
    // Has to be read before PrepareKernelBatch, which puts the header into a fresh batch.
    const bool wasFresh = IsBatchFresh();
    // Split ranges are turned down because WriteWalker emits a single walker with the right mask
    // of the first region.
    if (record.range.IsSplit() || !PrepareKernelBatch(record) || !BindSurfaces(record)) return false;
    WriteProgramRelocations(*record.kernel);
    EncodeInterfaceDescriptor(record);
    m_out.Emit(FrontEndState{ScratchSpaceOf(*record.kernel), m_device.hardwareThreads});

    const COCLDebugSettings& settings = DebugSettingsInstance;
    const bool hasPlaceholders = settings.EmitMediaStateFlush == 1 && m_adapter.Has(SkuFeature::MidBatchPreemption) &&
                                 (settings.StandaloneBatchMode == 0 || !IsKernelCommand(record.commandType));
    // The first dispatch of a batch gets no marker here, only the one below that ends the set-up.
    if (!wasFresh) WriteSegmentMarker(true);
    if (hasPlaceholders) m_out.Emit(LongPlaceholder{});
    WriteKernelStartPointer(record, 0, *record.kernel);
    if (record.kernel->RunsAsParent() && !WriteParentKernelCommands(record)) return false;
    // Reading the start pointer back makes sure that it has landed before the descriptors are loaded.
    m_out.Emit(RegisterLoadFromMemory{Register::DescriptorReadBackKov7, InHeap(record, DescriptorOffset(record))});
    if (hasPlaceholders) m_out.Emit(ShortPlaceholder{});
    WriteSegmentMarker(false);
    m_out.Emit(ConstantDataLoad{CrossThreadDataOffset(record), record.regionBlockSize},
               DescriptorLoad{record.descriptors.tableOffset});

    // A command may consist of several dispatches. The first takes the start and the last takes
    // the end, so the two span the whole command.
    const bool timesWalker = TakesTimestampsAroundWalker(record);
    if (timesWalker && record.isFirst) WriteTimestamp(record, offsetof(TimestampRecord, start));
    WriteWalker(record);
    if (timesWalker && record.isLast) WriteTimestamp(record, offsetof(TimestampRecord, end));
    if (record.kernel->IsScheduler()) WriteSchedulerLaunch(record);
    return true;
}

bool COCLCommandStreamKov7::PrepareKernelBatch(const CDispatchRecord& record) {
    if (IsBatchFresh()) WriteBatchHeader();
    WriteCommandMarker();
    if (record.isFirst && !record.kernel->IsScheduler() && !WriteStartOfCommand(record)) return false;
    // Comes before the block is emitted, since it chooses the L3 configuration and the bounds that
    // go into it.
    UpdateStateBlock(record);
    // The block and the system routine go into a batch once. For later dispatches only the copy in
    // m_state changes, and FinishBatch writes it over the emitted block.
    if (!m_state.blockPosition) {
        WriteStateBlock(record);
        WriteSystemRoutine(record);
    }
    return true;
}

void COCLCommandStreamKov7::UpdateStateBlock(const CDispatchRecord& record) {
    constexpr uint32_t kWholeAddressSpace = 0xFFFFF000;
    if (m_state.blockPosition) {
        m_state.l3Index = UpgradeL3Config(m_state.l3Index, record);
    } else {
        m_state.l3Index = record.kernel->RunsAsParent() ? kL3ForDeviceEnqueue : SelectL3Config(record);
    }
    StateBlock& block = m_state.block;
    block.l3 = kL3Configurations[m_state.l3Index];
    // One dispatch with anything but images sets this for the whole batch, and it selects the
    // sampler-cache mode. The bound below likewise only grows, from one page to the whole address
    // space once a kernel uses per-thread scratch.
    block.accessesBuffers |= !HasOnlyImageSurfaces(record);
    // Scratch space is reached through the general-state base.
    block.bases.generalStateBound =
        std::max(block.bases.generalStateBound,
                 record.kernel->GetExecutionEnvironment().usesPerThreadScratch ? kWholeAddressSpace : kPageSize);
}

void COCLCommandStreamKov7::WriteStateBlock(const CDispatchRecord& record) {
    StateBases& bases = m_state.block.bases;
    // The flags travel in the offset: a cache control of 5 gives 0x501, to which the driver adds
    // the heap's address. These bases are set once per batch, from the dispatch that opens it.
    bases.dynamicState = InHeap(record, StateBases::BaseFlags(record.state.cacheControl), PatchDriverId::BaseAddress);
    bases.dynamicStateBound = InHeap(record, record.state.heapSize | StateBases::kModify, PatchDriverId::UpperBound);
    bases.instructionCacheControl = record.kernel->GetHeapInfo().instructionCacheControl;
    // Taken before the block is emitted, because FinishBatch needs the position of its first
    // dword.
    m_state.blockPosition = m_out.Position();
    m_out.Emit(m_state.block);
}

void COCLCommandStreamKov7::WriteSystemRoutine(const CDispatchRecord& record) {
    constexpr uint32_t kExecutionUnitRows = 4;
    constexpr uint32_t kRowRegisterStride = 0x100;
    if (!record.systemRoutine) return;
    m_out.Emit(SystemRoutinePointer{SystemRoutineOf(record)});
    if (record.stateSaveSurface.resource) m_out.Emit(ContextSaveBase{ContextSaveAreaOf(record)});
    if (DebugSettingsInstance.KernelDebugMode == 0) return;
    m_out.Emit(kEnableKernelDebugging);
    for (uint32_t row = 0; row < kExecutionUnitRows; ++row) {
        // The stride makes the four registers 0xE400, 0xE500, 0xE600 and 0xE700.
        m_out.Emit(RegisterWrite{Register::ThreadDebugControl + row * kRowRegisterStride, kStopAtBreakpoints});
    }
}

void COCLCommandStreamKov7::EncodeInterfaceDescriptor(const CDispatchRecord& record) {
    using Field = InterfaceDescriptorKov7;
    // A barrier or local memory keeps a group within one subslice, which groups that do not tile it evenly need.
    const bool mustBePinned = HasUnevenGroups(record) && record.localMemorySize == 0 && !record.usesBarrier;
    // Either claim is made for a kernel that uses neither feature, only to have its groups pinned.
    // Each has its own debug setting, and both can apply at once.
    const bool claimsBarrier = mustBePinned && DebugSettingsInstance.Kov7BarrierRule == 1;
    const bool claimsLocalMemory = mustBePinned && DebugSettingsInstance.Kov7SlmRule == 1;

    CStateView descriptor(CopyInterfaceDescriptor(record, 0));
    // The copied pointer is moved on by the place of this dispatch's state, while the fields below
    // are replaced. The kernel's start address is left to WriteKernelStartPointer.
    descriptor.Advance(Field::kBindingTablePointer, m_out.DispatchStateOffset());
    descriptor.Set(Field::kPerThreadRegisters, record.threadPayloadSize / kRegisterSize);
    descriptor.Set(Field::kThreadsPerGroup, record.range.threadsPerGroup);
    descriptor.Set(Field::kLocalMemorySize, claimsLocalMemory ? 1 : LocalMemorySizeCode(record.localMemorySize));
    descriptor.Set(Field::kBarrier, record.usesBarrier || claimsBarrier);
}

// With 7 threads on each of 10 units a subslice has 70. Groups of 7 tile it evenly, groups of 8
// leave 6 over and count as uneven, and groups of 4 leave 2 over but count only on Tier1_5, where
// the limit is 3 instead of 5. The thread count must not be 0, as it is the divisor.
bool COCLCommandStreamKov7::HasUnevenGroups(const CDispatchRecord& record) const {
    const uint32_t threads = record.range.threadsPerGroup;
    return !record.range.automaticLocalSize && !m_adapter.Has(SkuFeature::Tier1) &&
           m_device.threadsPerEu * m_device.eusPerSubslice % threads != 0 &&
           threads >= (m_adapter.Has(SkuFeature::Tier1_5) ? 3 : 5);
}

// The driver patches only the batch, so the GPU itself puts the kernel's address into the descriptor.
void COCLCommandStreamKov7::WriteKernelStartPointer(const CDispatchRecord& record, uint32_t entry,
                                                    const COCLKernel& kernel) {
    // The flags drain earlier work and invalidate the instruction cache along with the write. This
    // has to precede the DescriptorLoad in WriteDispatch, or the GPU would load a descriptor
    // without its kernel address.
    m_out.Emit(PipeControl{.flags = pipe::kReloadState,
                           .postSync = PostSync::WriteImmediate,
                           .address = InHeap(record, DescriptorOffset(record, entry)),
                           .data = InstructionsOf(kernel)});
}

// The same goes for the pointers among a program's constants.
void COCLCommandStreamKov7::WriteProgramRelocations(const COCLKernel& kernel) {
    // The writes are emitted again for each dispatch, ahead of its walker, even when the batch
    // already holds them for the same program.
    for (const ProgramSurfaceRelocation& relocation : kernel.BinaryInfo().binary->Relocations()) {
        m_out.Emit(MemoryWrite{PlaceOf(relocation), PointeeOf(relocation)});
    }
}

void COCLCommandStreamKov7::WriteWalker(const CDispatchRecord& record) {
    const uint32_t descriptorIndex = record.descriptors.firstEntry;
    m_out.Emit(WalkerDispatch{.descriptorIndex = descriptorIndex,
                              .simdSize = record.kernel->GetExecutionEnvironment().simdSize,
                              .threadsPerGroup = record.range.threadsPerGroup,
                              .groupCount = record.range.groupCount,
                              .rightMask = record.range.regions.front().rightMask});

    // What follows lets the driver switch to another context.
    const bool mustNotFlush = m_adapter.Has(SkuFeature::Tier1) &&
                              m_adapter.Has(Workaround::SkipMediaFlushWithBarrier) &&
                              (record.usesBarrier || record.localMemorySize != 0);
    // A profiled dispatch returns here too, so neither a flush nor an arbitration point comes
    // between its walker and what WriteDispatch emits next.
    if (record.profiling || DebugSettingsInstance.EmitMediaStateFlush != 1 || mustNotFlush) return;
    m_out.Emit(MediaFlush{descriptorIndex});
    if (m_adapter.Has(Workaround::DoubleMediaFlush)) m_out.Emit(MediaFlush{descriptorIndex});
    m_out.Emit(ArbitrationPoint{});
}

void COCLCommandStreamKov7::WriteSegmentMarker(bool beginsSetUp) {
    if (!m_adapter.Has(SkuFeature::BatchSegments) || !m_adapter.Has(SkuFeature::SegmentScheduling) ||
        !m_adapter.Has(Workaround::SegmentMarkers) || DebugSettingsInstance.StandaloneBatchMode != 0) {
        return;
    }
    // The position is noted before the marker is emitted, so that FinishBatch overwrites the
    // marker and not the command behind it. Until then its link is 0.
    m_state.segmentMarkers.push_back({m_out.Position(), beginsSetUp});
    m_out.Emit(SegmentMarker{beginsSetUp});
}

CResourceReference COCLCommandStreamKov7::InHeap(const CDispatchRecord& record, uint32_t offset,
                                                 PatchDriverId driverId) {
    // The size is that of the whole heap, whatever the offset. The offset may also carry flag
    // bits, as in WriteStateBlock, and so is not always a plain distance.
    return {.allocation = record.state.heap->allocationHandle,
            .offset = offset,
            .size = record.state.heapSize,
            .driverId = driverId};
}

}  // namespace QUARN
