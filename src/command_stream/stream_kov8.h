// The command stream of a kernel-mode-driver queue on Kov8.
#pragma once

#include "command_stream/batch_stream.h"
#include "command_stream/gpu_commands_kov8.h"

namespace QUARN {

// Turns dispatch records into Kov8 commands on top of the batch handling of
// COCLBatchCommandStream. What a command changes in the batch state goes to m_state first:
// BeginCommand starts it from m_committedState and CommitCommand copies it back, so a command
// dropped in between leaves no trace there. For device-side enqueue, BindSchedulerSurfaces hands
// the scheduler its buffers, WriteParentKernelCommands prepares the block kernels and the queue's
// header, and WriteSchedulerLaunch completes that header and jumps to the scheduler's batch.
class CStateView;
class CSurfaceStateKov8;

class COCLCommandStreamKov8 final : public COCLBatchCommandStream {
public:
    static constexpr uint32_t kMaxInterfaceDescriptors = 64;

    explicit COCLCommandStreamKov8(COCLContext& context);

    // Each describes one region of a dispatch. The descriptor is a copy of the kernel's own, and the kernel's surface
    // states lie at `surfaceStateOffset` from their base.
    static void CompleteInterfaceDescriptor(CStateView descriptor, const CDispatchRecord& record, uint32_t region,
                                            uint32_t surfaceStateOffset);
    static kov8::WalkerDispatch EncodeWalkerDispatch(const CDispatchRecord& record, uint32_t region);

private:
    // BeginCommand and CommitCommand copy this as a whole. Keep its members plain values: a
    // pointer would be shared by both copies, and a change to what it points at would survive a
    // command that is never committed.
    struct BatchState {
        // The state block runs once, ahead of the first dispatch, so it must suit every later one too.
        std::optional<uint32_t> blockPosition;
        uint32_t basesPosition = 0;
        kov8::StateBlock block;
        uint32_t l3Index = 0;
        bool coherent = false;
    };

    bool NeedsNewBatch(const CCommandDescriptor& command) const override;
    bool WriteDispatch(const CDispatchRecord& record) override;
    bool SubmitSyncBatch(const CDispatchRecord& record) override;
    void SetSurfaceCacheControl(uint32_t stateOffset, uint32_t cacheControl) override;
    // Discards what an uncommitted command left behind. If such a command had moved l3Index from 0
    // to 2, the next one starts from 0 again.
    void BeginCommand() override { m_state = m_committedState; }
    // The copy must not throw, since an exception leaving a noexcept function ends the process.
    // This limits what BatchState may hold.
    void CommitCommand() noexcept override { m_committedState = m_state; }
    void FinishBatch() override;
    void InitStateCommands() noexcept override;

    // Dispatches
    bool EnqueueKernel(const CDispatchRecord& record);
    bool EnqueueBuiltinCommand(const CDispatchRecord& record);
    bool PrepareKernelBatch(const CDispatchRecord& record);
    void WriteStateBlock(const CDispatchRecord& record);
    void UpdateStateBlock(const CDispatchRecord& record);
    void WriteSystemRoutine(const CDispatchRecord& record);
    void SelectL3Config(uint32_t index);
    void EncodeInterfaceDescriptors(const CDispatchRecord& record);
    void EncodeFrontEndState(const CDispatchRecord& record);
    void WriteKernelStartPointers(const CDispatchRecord& record);
    void WriteDescriptorReadBack(const CDispatchRecord& record);
    void WriteInterfaceDescriptorLoad(const CDispatchRecord& record);
    void WriteConstantDataLoad(const CDispatchRecord& record, uint32_t region);
    void WriteWalkers(const CDispatchRecord& record);
    void WriteMediaStateFlush();
    void WriteMediaStateFlushForRegion(const CDispatchRecord& record, uint32_t region);
    void WriteWalkerAtomic(const CDispatchRecord& record);
    bool NeedsRegister2248Toggle(const CDispatchRecord& record) const;
    bool NeedsFenceGuard(const CDispatchRecord& record) const;
    // `readOnly` is false where a command is to store into the heap, as when
    // WriteBlockKernelStartAddress fills in a descriptor.
    static CResourceReference InHeap(const CDispatchRecord& record, uint32_t offset, bool readOnly);

    // Post-sync writes. A batch that was fresh when the command began has no dispatch that must be flushed first.
    void WritePipeControl(const kov8::PipeControl& command, bool batchWasFresh = false);
    // The empty braces leave the command at its defaults, and the batch counts as not fresh.
    void WriteFlushWithoutPostSync() { WritePipeControl({}); }
    void WritePostSyncData(const CGpuSubAllocation& target, uint64_t value, bool batchWasFresh);
    void WriteTimestamp(const CDispatchRecord& record, uint32_t offset, bool batchWasFresh = false);
    bool BeginPerfQuery(const CDispatchRecord& record);
    void EndPerfQuery(const CDispatchRecord& record);
    void StorePerfQueryRegisterA(const CDispatchRecord& record, QueryEdge edge);
    void StorePerfQueryRegisterB(const CDispatchRecord& record, QueryEdge edge);

    // Resources
    void BindKernelSurfaces(const CDispatchRecord& record);
    void ReferenceKernelSurface(const CDispatchRecord& record, const KernelSurfaceBinding& surface, bool hasAddress);
    void WriteSurfaceAddressByPipeControl(const CDispatchRecord& record, uint32_t fieldOffset,
                                          CResourceReference source);
    void BindPrintfAndDebugSurfaces(const CDispatchRecord& record);
    void AddExecInfoSvmAllocations(const CDispatchRecord& record);
    void WriteProgramRelocations(const COCLKernel& kernel);
    void WriteStatelessBufferAddresses(const CDispatchRecord& record);
    void WriteCrossThreadAddress(const CDispatchRecord& record, const CResourceReference& pointee, uint32_t offset);
    bool ProgramBuiltinSurfaces(const CDispatchRecord& record);
    void EncodeTransferSurface(CSurfaceStateKov8 state, const TransferSurface& surface) const;
    void PassTransferAddress(const CDispatchRecord& record, const TransferSurface& surface);
    // `hasKnownAddress` says that the state holds the address already.
    void ReferenceSurface(uint32_t addressOffset, const CResourceReference& reference, bool hasKnownAddress);
    void SwitchStatelessCacheControl(bool isUnaligned, bool isCoherent);

    // Device-side enqueue
    bool BindSchedulerSurfaces(const CDispatchRecord& record);
    void BindSchedulerBuffer(const CDispatchRecord& record, const KernelSurfaceBinding& surface,
                             const QueueSurface& buffer);
    // Copies the parent's surface states and reads its descriptor, so both must be complete by
    // then. Later changes to them do not reach the blocks' copies.
    void WriteParentKernelCommands(const CDispatchRecord& record);
    // `index` counts the parent's blocks from 0, and the same number selects the block's kernel,
    // its descriptor and its entry in the device-enqueue data.
    void WriteBlockKernelStartAddress(const CDispatchRecord& record, uint32_t index);
    void WriteBlockKernelCrossThreadAddresses(const CDispatchRecord& record, uint32_t index);
    void AddBlockKernelResidency(const COCLKernel& block);
    void CopyBlockKernelStates(const CDispatchRecord& record);
    // Writes into the device queue's memory and emits nothing into this batch.
    void WriteSchedulerEndCommands(const CDispatchRecord& record);
    // Reads childStateStart from the queue's header, so WriteParentKernelCommands must have run
    // for the same queue before it.
    void WriteSchedulerLaunch(const CDispatchRecord& record);
    void WriteSchedulerBatchStart(const CDispatchRecord& record);

    // As of the last CommitCommand. A command in progress must change m_state instead, or its
    // changes could not be dropped.
    BatchState m_committedState;
    // With the changes of the command being written.
    BatchState m_state;
};

}  // namespace QUARN
