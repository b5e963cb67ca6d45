// What the Kov7 and the Kov8 stream share: they write each command into a fragment, and append that to the batch of a
// kernel-mode context. A generation supplies the GPU commands.
//
// Some fields at the head of a batch depend on every dispatch in it. A generation keeps them as plain values, takes
// over a command's changes to them only when the command joins the batch, and writes them when the batch is submitted.
#pragma once

#include "command/dispatch_record.h"
#include "command/event.h"
#include "command_stream/batch_buffer.h"
#include "command_stream/command_stream.h"
#include "command_stream/dispatch_layout.h"
#include "command_stream/gpu_commands.h"
#include "command_stream/transfer_surfaces.h"

namespace QUARN {

class COCLDevice;
struct ProgramSurfaceRelocation;

class COCLBatchCommandStream : public COCLCommandStream {
public:
    bool Init() override { return m_batch.Init(); }
    bool SubmitCommand(CCommandDescriptor& command) override;
    bool FlushBatch() override;
    bool IsBatchEmpty() const override { return m_batch.IsEmpty(); }
    void DiscardBatch() override;
    uint64_t SubmissionCount() const override { return m_submissionCount; }
    uint32_t GetKmdContextHandle() const override { return m_batch.KmdContext().handle; }

protected:
    // Where a performance query's reports and timestamps go in the event's timestamp block.
    static constexpr uint32_t kBeginReportOffset = 0;
    static constexpr uint32_t kEndReportOffset = 320;
    static constexpr uint32_t kBeginTicksOffset = kExtendedTimestampRecordOffset + offsetof(TimestampRecord, start);
    static constexpr uint32_t kEndTicksOffset = kExtendedTimestampRecordOffset + offsetof(TimestampRecord, end);

    // A register that a query reads at both its edges has a pair of dwords in the block.
    enum class QueryEdge { Begin, End };
    static uint32_t OffsetOf(uint32_t pair, QueryEdge edge) {
        return edge == QueryEdge::Begin ? pair : pair + sizeof(uint32_t);
    }

    COCLBatchCommandStream(COCLContext& context, uint32_t maxInterfaceDescriptors);

    virtual bool SupportsCommand(cl_command_type type) const;
    // Whether the command must not follow those that are in the batch.
    virtual bool NeedsNewBatch(const CCommandDescriptor&) const { return false; }
    // A kernel launch, or one piece of a transfer.
    virtual bool WriteDispatch(const CDispatchRecord& record) = 0;
    // The stamp writes that end a dispatch, and that are all there is of a command without GPU work.
    virtual bool SubmitSyncBatch(const CDispatchRecord& record) = 0;
    // Of a state of the dispatch being written.
    virtual void SetSurfaceCacheControl(uint32_t stateOffset, uint32_t cacheControl) = 0;

    // The fields at the head of the batch: a command starts on a copy of them, the copy is taken over, they are written
    // into the batch, and they are reset for the next one.
    virtual void BeginCommand() = 0;
    virtual void CommitCommand() noexcept = 0;
    virtual void FinishBatch() = 0;
    virtual void InitStateCommands() noexcept = 0;
    BatchHeader MakeBatchHeader() const;

    // Commands
    bool IsBatchFresh() const { return m_out.Position() == 0; }
    // The header is a placeholder until FinishBatch.
    void WriteBatchHeader() { m_out.Emit(BatchHeader{}); }
    void WriteCommandMarker();
    uint32_t NextReportId() const;
    static void NotePerfQueryEnd();
    // For the capture: the last command written is a stamp write, whose data follows an address of this size.
    void NotePostSyncWrite(uint32_t addressSize);
    static bool TakesTimestamps(const CDispatchRecord& record) { return record.profiling && !record.extendedProfiling; }
    // The scheduler's dispatch never returns to its sync batch, so a setting can move its timestamps around the walker.
    static bool TakesTimestampsAroundWalker(const CDispatchRecord& record);

    // References
    static CResourceReference ReferenceTo(const CGpuSubAllocation& unit, uint32_t offset = 0);
    static CResourceReference ReferenceTo(const CDevResource& resource, uint32_t size, bool readOnly = false);
    static CResourceReference ReferenceTo(const QueueSurface& surface, bool readOnly = false);
    CResourceReference ReferenceTo(const SurfaceMemory& memory);
    CResourceReference ReferenceTo(const TransferSurface& surface);
    static CResourceReference InstructionsOf(const COCLKernel& kernel);
    static CResourceReference PlaceOf(const ProgramSurfaceRelocation& relocation);
    static CResourceReference PointeeOf(const ProgramSurfaceRelocation& relocation);
    static CResourceReference SystemRoutineOf(const CDispatchRecord& record);
    static CResourceReference ContextSaveAreaOf(const CDispatchRecord& record);
    static CResourceReference McsOf(const SurfaceMemory& memory);
    static CResourceReference InTimestampBlock(const CDispatchRecord& record, uint32_t offset);
    static GpuOperand ScratchSpaceOf(const COCLKernel& kernel);

    // States
    std::byte* CopySurfaceState(const CDispatchRecord& record, uint32_t offset, uint32_t size);
    void CopyBindingTable(const CDispatchRecord& record);
    // Whether OpenGL turned out, when the image was acquired, to keep its depth without the stencil.
    static bool HasStaleDepthFormat(COCLMemObject* object, uint32_t stateFormat);
    // An image over a buffer must bypass some caches when the same memory is also reached in another way.
    void ApplyKernelImageCacheControl(const CDispatchRecord& record, const KernelSurfaceBinding& surface);
    void ApplyBufferImageCacheControl(const CDispatchRecord& record, const TransferSurface& surface);

    const COCLDevice& m_device;
    const CAdapterInfo& m_adapter;
    CBatchBuffer m_batch;
    CBatchFragment m_out;

private:
    struct SharedAllocation {
        uint32_t shareHandle;
        uint32_t allocationHandle;
    };

    bool AddCommand(const CCommandDescriptor& command);
    bool WriteCommand(const CCommandDescriptor& command);
    bool WriteRecord(const CDispatchRecord& record, uint32_t statisticsCount);
    bool ExceedsResidencyBudget(const CCommandDescriptor& command) const;
    bool Submit(const SpaceRequest& next);
    void QueueReleaseSyncRecord(const CCommandDescriptor& command);
    void SignalQueuedSyncObjects();
    void StartNextBatch();
    void CaptureCommand(const CCommandDescriptor& command) noexcept;
    void CaptureDispatch(const CDispatchRecord& record);
    void CaptureHeap() const;
    uint32_t GetAllocationHandle(const COCLMemObject& object);
    bool IsUnpaddedView(const COCLMemObject& image) const;
    bool IsSameAllocation(const COCLMemObject* other, const COCLMemObject& image);
    const KernelSurfaceBinding* FindAliasingSurface(const CDispatchRecord& record, const KernelSurfaceBinding& image);
    void UseImageFromBufferCaching(uint32_t stateOffset);

    uint64_t m_submissionCount = 0;
    uint32_t m_postSyncAddress = 0;
    uint32_t m_postSyncData = 0;
    // One for each record of the command being written. They are taken once, since a command may be written twice.
    std::vector<uint32_t> m_statisticsCounts;
    // Of the record being written.
    CommandMarker m_marker;
    // Objects that opened the same resource must appear in a batch under one handle: that of the first to be used.
    std::vector<SharedAllocation> m_sharedAllocations;
    // Of the OpenGL releases in the batch.
    std::vector<std::shared_ptr<CSyncObjectRecord>> m_releaseQueue;
};

}  // namespace QUARN
