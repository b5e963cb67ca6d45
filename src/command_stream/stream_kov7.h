// The command stream of a kernel-mode-driver queue on Kov7_5. The driver patches every address, and a dispatch is one
// walker, since this generation runs no range with uneven work-groups.
#pragma once

#include "command_stream/batch_stream.h"
#include "command_stream/gpu_commands_kov7.h"

namespace QUARN {

// Keeps the state of a batch in two copies, so that a command given up halfway leaves the last
// complete state alone. BeginCommand copies the committed state into the working one, the helpers
// are to change only that copy, and CommitCommand swaps the two. A dispatch gets its surfaces
// through BindSurfaces, and SubmitSyncBatch closes it with a flush, the end of its measurements
// and its stamp. A parent kernel gets no stamp there, because its scheduler follows and ends the
// command.
class CSurfaceStateKov7;

class COCLCommandStreamKov7 final : public COCLBatchCommandStream {
public:
    // A parent kernel takes several of these: its own descriptor comes first and those of its
    // blocks follow from entry 1.
    static constexpr uint32_t kMaxInterfaceDescriptors = 31;

    explicit COCLCommandStreamKov7(COCLContext& context) : COCLBatchCommandStream(context, kMaxInterfaceDescriptors) {}

private:
    struct PlacedMarker {
        uint32_t position;
        bool beginsSetUp;
    };

    // Whatever a command may change about the batch belongs in here. A member kept outside would
    // not be undone when the command is given up.
    struct BatchState {
        // The state block runs once, ahead of the first dispatch, so it must suit every later one too.
        std::optional<uint32_t> blockPosition;
        kov7::StateBlock block;
        uint32_t l3Index = 0;
        // Each points to the next.
        std::vector<PlacedMarker> segmentMarkers;
    };

    bool SupportsCommand(cl_command_type type) const override;
    bool WriteDispatch(const CDispatchRecord& record) override;
    bool SubmitSyncBatch(const CDispatchRecord& record) override;
    void SetSurfaceCacheControl(uint32_t stateOffset, uint32_t cacheControl) override;
    void BeginCommand() override { m_state = m_committedState; }
    // Swapping hands the marker list over without copying it. What remains in m_state is out of
    // date until BeginCommand overwrites it.
    void CommitCommand() noexcept override { std::swap(m_committedState, m_state); }
    void FinishBatch() override;
    void InitStateCommands() noexcept override { m_committedState = {}; }

    // Dispatches
    bool PrepareKernelBatch(const CDispatchRecord& record);
    void UpdateStateBlock(const CDispatchRecord& record);
    void WriteStateBlock(const CDispatchRecord& record);
    void WriteSystemRoutine(const CDispatchRecord& record);
    void EncodeInterfaceDescriptor(const CDispatchRecord& record);
    bool HasUnevenGroups(const CDispatchRecord& record) const;
    void WriteKernelStartPointer(const CDispatchRecord& record, uint32_t entry, const COCLKernel& kernel);
    void WriteProgramRelocations(const COCLKernel& kernel);
    void WriteWalker(const CDispatchRecord& record);
    void WriteSegmentMarker(bool beginsSetUp);
    static CResourceReference InHeap(const CDispatchRecord& record, uint32_t offset,
                                     PatchDriverId driverId = PatchDriverId::Address);

    // Surfaces
    bool BindSurfaces(const CDispatchRecord& record);
    void FillBindingTable(const CDispatchRecord& record);
    void BindKernelSurfaces(const CDispatchRecord& record);
    bool ProgramBuiltinSurfaces(const CDispatchRecord& record);
    void BindPrintfAndDebugSurfaces(const CDispatchRecord& record);
    CSurfaceStateKov7 BindSurface(const CDispatchRecord& record, uint32_t stateOffset,
                                  const CResourceReference& reference);

    // Post-sync writes and performance queries
    bool WriteStartOfCommand(const CDispatchRecord& record);
    void WriteImmediateData(const CGpuSubAllocation& target, uint64_t value);
    void WriteTimestamp(const CDispatchRecord& record, uint32_t offset);
    void BeginPerfQuery(const CDispatchRecord& record);
    void EndPerfQuery(const CDispatchRecord& record);
    void SaveAndSetSampleControl(const CDispatchRecord& record);
    void RestoreSampleControl(const CDispatchRecord& record);
    void StoreRegister2094(const CDispatchRecord& record, QueryEdge edge);
    void StoreRegisterA01C(const CDispatchRecord& record, QueryEdge edge);
    void StoreRegister91B8Block(const CDispatchRecord& record, uint32_t reportOffset);
    void WriteCounterReport(const CDispatchRecord& record, uint32_t offset);
    void StoreRegister(const CDispatchRecord& record, Register source, uint32_t offset);

    // Device-side enqueue
    bool BindSchedulerSurfaces(const CDispatchRecord& record);
    // Fails if the dynamic-state heap of a block is smaller than one descriptor. By then the queue
    // header has already been written.
    bool WriteParentKernelCommands(const CDispatchRecord& record);
    // Writes the queue header through the CPU's pointer while the batch is built, not when it
    // runs. The batch start comes last, so commands after it wait for the device queue's batch to
    // return.
    void WriteSchedulerLaunch(const CDispatchRecord& record);

    BatchState m_committedState;
    // With the changes of the command being written.
    BatchState m_state;
};

}  // namespace QUARN
