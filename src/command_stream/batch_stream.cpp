// How a command gets into a batch, and a batch to the driver.
#include "command_stream/batch_stream.h"

#include "command/command_descriptor.h"
#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "shared/source/checked_math.h"
#include "shared/source/context.h"
#include "shared/source/scope_guard.h"

namespace QUARN {
namespace {

// The memory that a command works on. Only this is held against the budget before the command is written.
uint64_t SurfaceBytes(const CCommandDescriptor& command) {
    const CDispatchRecord& record = command.First();
    uint64_t bytes = record.transfer.stagingSize;
    for (const COCLMemObject* object : {record.transfer.source.object, record.transfer.destination.object}) {
        if (object) bytes += object->DescribeSurface().totalSize;
    }
    for (const KernelSurfaceBinding& surface : record.surfaces) {
        bytes += uint64_t{surface.memory.size} + surface.memory.auxiliarySize;
    }
    for (const COCLKernel* block : record.deviceEnqueue.blockKernels) {
        if (block->ScratchAllocation()) bytes += block->ScratchAllocationSize();
        if (const SurfaceMemory* privateMemory = FindPrivateMemorySurface(*block)) bytes += privateMemory->size;
    }
    return bytes;
}

}  // namespace

COCLBatchCommandStream::COCLBatchCommandStream(COCLContext& context, uint32_t maxInterfaceDescriptors)
    : COCLCommandStream(context, maxInterfaceDescriptors),
      m_device(context.Device()),
      m_adapter(OsInterfaceInstance.AdapterInfo()) {}

bool COCLBatchCommandStream::SupportsCommand(cl_command_type type) const {
    return IsKernelCommand(type) || IsMemTransferCommand(type) || IsCommandWithoutGpuWork(type);
}

bool COCLBatchCommandStream::SubmitCommand(CCommandDescriptor& command) {
    if (!RecordSubmitTime(command) || !SupportsCommand(command.Type())) return false;
    m_statisticsCounts.clear();
    for (const CDispatchRecord& record : command.dispatches) m_statisticsCounts.push_back(CountCommandType(record));
    return IsWaitForEventsCommand(command.Type()) || (AcquireOrReleaseSharedObjects(command) && AddCommand(command));
}

// A command is never split over two batches: if its second part failed, the GPU would still be using the first.
bool COCLBatchCommandStream::AddCommand(const CCommandDescriptor& command) {
    if (!m_batch.IsEmpty() && (NeedsNewBatch(command) || ExceedsResidencyBudget(command)) && !Submit({})) return false;
    if (ExceedsResidencyBudget(command)) return false;

    for (;;) {
        SpaceRequest request;
        {
            ScopeGuard forgetSharedAllocations(
                [this, count = m_sharedAllocations.size()] { m_sharedAllocations.resize(count); });
            if (!WriteCommand(command)) return false;
            request = m_batch.Measure(m_out);
            if (m_batch.Fits(request)) {
                QueueReleaseSyncRecord(command);
                m_batch.Append(m_out);
                CommitCommand();
                forgetSharedAllocations.Dismiss();
                CaptureCommand(command);
                return true;
            }
        }
        // At the head of a batch the command is written differently.
        if (m_batch.IsEmpty() || !Submit(request)) return false;
    }
}

bool COCLBatchCommandStream::WriteCommand(const CCommandDescriptor& command) {
    m_out.StartBehind(m_batch);
    BeginCommand();
    for (size_t i = 0; i < command.dispatches.size(); ++i) {
        if (!WriteRecord(command.dispatches[i], m_statisticsCounts[i])) return false;
    }
    return (!command.scheduler || WriteRecord(*command.scheduler, m_statisticsCounts.back())) && m_out.IsComplete();
}

bool COCLBatchCommandStream::WriteRecord(const CDispatchRecord& record, uint32_t statisticsCount) {
    m_marker = {record.commandType, statisticsCount};
    if (!IsCommandWithoutGpuWork(record.commandType)) {
        if (!record.kernel || !record.state.IsValid() || !WriteDispatch(record)) return false;
        m_out.PadWithNoops();
    }
    if (!SubmitSyncBatch(record)) return false;
    m_out.PadWithNoops();
    return true;
}

bool COCLBatchCommandStream::ExceedsResidencyBudget(const CCommandDescriptor& command) const {
    return m_batch.ResidentBytes() + SurfaceBytes(command) > std::min<uint64_t>(m_device.globalMemorySize, UINT32_MAX);
}

bool COCLBatchCommandStream::FlushBatch() { return Submit({}); }

bool COCLBatchCommandStream::Submit(const SpaceRequest& next) {
    if (m_batch.IsEmpty()) return true;
    FinishBatch();
    CaptureHeap();
    if (!m_batch.Submit(next)) return false;
    ++m_submissionCount;
    SignalQueuedSyncObjects();
    StartNextBatch();
    return true;
}

void COCLBatchCommandStream::QueueReleaseSyncRecord(const CCommandDescriptor& command) {
    if (command.syncRecord) m_releaseQueue.push_back(command.syncRecord);
}

// Makes OpenGL's context wait until the GPU has got through the batch that was just submitted.
void COCLBatchCommandStream::SignalQueuedSyncObjects() {
    for (const auto& record : m_releaseQueue) {
        OsInterfaceInstance.SignalSyncObjects(*record, GetKmdContextHandle());
        OsInterfaceInstance.WaitForSyncObject(*record);
    }
}

void COCLBatchCommandStream::DiscardBatch() {
    m_batch.Clear();
    StartNextBatch();
}

void COCLBatchCommandStream::StartNextBatch() {
    m_releaseQueue.clear();
    m_sharedAllocations.clear();
    InitStateCommands();
}

BatchHeader COCLBatchCommandStream::MakeBatchHeader() const {
    const COCLDebugSettings& settings = DebugSettingsInstance;
    return {
        .stateAreaKb = kStateAreaSize / kKilobyte,
        .usedStateKb = AlignUp(m_batch.StateBytes(), kPageSize) / kKilobyte,
        .allowsPreemption = settings.EmitMediaStateFlush != 0 && m_adapter.Has(SkuFeature::MidBatchPreemption),
        .perfCounterFlagA = settings.PerfCounterCommandFlagA == 1,
        .perfCounterFlagB = settings.PerfCounterCommandFlagB == 1,
    };
}

void COCLBatchCommandStream::WriteCommandMarker() {
    if (DebugSettingsInstance.EmitCommandMarkers != 0) m_out.Emit(m_marker);
}

uint32_t COCLBatchCommandStream::NextReportId() const {
    return BitField<31, 12>::Encode(m_batch.KmdContext().contextWord) |
           BitField<11, 0>::Encode(OsInterfaceInstance.NextPerfSequence());
}

void COCLBatchCommandStream::NotePerfQueryEnd() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    OsInterfaceInstance.SetPerfHostTime(now.QuadPart);
}

bool COCLBatchCommandStream::TakesTimestampsAroundWalker(const CDispatchRecord& record) {
    return TakesTimestamps(record) && DebugSettingsInstance.TimestampsInKernelBatch != 0 && record.kernel &&
           record.kernel->IsScheduler();
}

}  // namespace QUARN
