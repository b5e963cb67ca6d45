// The command stream of a polling queue. Each dispatch becomes a block of commands that stands alone, and a work item
// that points to it. The GPU shares the process's addresses, so nothing is patched; it also waits for the command's
// events, writes the status of its own, and drops the references that were taken for it.
#pragma once

#include "command/heap_manager.h"
#include "command_stream/command_stream.h"
#include "command_stream/command_writer.h"
#include "windows/headers/os_interface.h"

namespace QUARN {

class CRefCounter;

class COCLWorkQueueCommandStream final : public COCLCommandStream {
public:
    explicit COCLWorkQueueCommandStream(COCLContext& context);
    ~COCLWorkQueueCommandStream() override;

    bool Init() override;
    // Whether the ring has room for the command's work items, which SubmitCommand counts on.
    bool HasRoomFor(const CCommandDescriptor& command) const;
    bool SubmitCommand(CCommandDescriptor& command) override;
    bool FlushBatch() override;
    bool IsWorkQueueEmpty() const;

    // Takes the work out of a command that is still waiting for an event, and leaves its bookkeeping in.
    static void CancelWork(const CCommandDescriptor& command);

private:
    // The heaps that the last state block named.
    struct HeapBases {
        const std::byte* dynamicState = nullptr;
        const std::byte* surfaceState = nullptr;

        bool operator==(const HeapBases&) const = default;
    };

    // What a command comes to. None of it takes effect until all of it is written.
    struct Submission {
        HeapBases bases;
        std::vector<const std::byte*> blocks;
        std::vector<CRefCounter*> references;
    };

    bool SetupState(const CDispatchRecord& record, Submission& submission);
    bool WriteBlock(const CCommandDescriptor& command, CDispatchRecord& record, Submission& submission);
    std::byte* StoreBlock(const CDispatchRecord& record, Submission& submission);

    void WriteSemaphoreWaits(const CCommandDescriptor& command);
    void WriteMarker(const CDispatchRecord& record);
    // Of a kernel, or of one piece of a transfer.
    bool WriteNDRange(CDispatchRecord& record);
    void WriteWalkers(const CDispatchRecord& record);
    void WriteCompletion(const CCommandDescriptor& command, const CDispatchRecord& record, Submission& submission);

    COCLHeapManager m_blockHeap;
    WorkQueueReference m_workQueue;
    HeapBases m_bases;
    CCommandWriter m_out;
};

}  // namespace QUARN
