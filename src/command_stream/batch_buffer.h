// The batch of a kernel-mode context, and the fragments from which it is put together. A command is written into a
// fragment first. That gives its exact needs, so nothing is estimated, and a command that fails or does not fit leaves
// no trace in the batch. Both belong to one stream and are guarded by its queue's submission lock.
#pragma once

#include "command_stream/command_writer.h"
#include "windows/headers/os_interface.h"

namespace QUARN {

// The tail of every command buffer. It holds the batch's surface states and binding tables, and is their base.
inline constexpr uint32_t kStateAreaSize = 16384;

class CBatchBuffer;

// The commands and states of one OpenCL command, laid out for the present end of a batch.
class CBatchFragment : public CCommandWriter {
public:
    void StartBehind(const CBatchBuffer& batch);

    // Zeroed room for the surface-state heap of the next dispatch. The three methods below count from its start.
    void BeginDispatchState(uint32_t size);
    uint32_t DispatchStateOffset() const { return m_stateOrigin + m_dispatchStart; }
    std::byte* StateAt(uint32_t offset) { return &m_state[m_dispatchStart + offset]; }
    void PatchState(uint32_t offset, const CResourceReference& reference);

    // For a command that has been written already, perhaps by an earlier fragment of the batch.
    void PatchCommand(uint32_t position, const CResourceReference& reference);
    // Lists an allocation whose address the GPU knows.
    void MakeResident(CResourceReference reference);
    // All that a context without patch lists needs of such an allocation.
    void CountResidentBytes(uint32_t size) { m_unlistedBytes += size; }
    // Each section of a batch is a whole number of 16-byte units.
    void PadWithNoops();

    // False when it refers to an allocation that does not exist, such as that of a shared object that is not acquired.
    bool IsComplete() const;

private:
    friend class CBatchBuffer;

    std::vector<std::byte> m_state;
    uint32_t m_stateOrigin = 0;
    uint32_t m_dispatchStart = 0;
    uint64_t m_unlistedBytes = 0;
};

struct SpaceRequest {
    uint32_t commandBytes = 0;
    uint32_t stateBytes = 0;
    uint32_t allocations = 0;  // that the batch does not list yet
    uint32_t patchLocations = 0;
    uint32_t allocationListSize = 0;  // that the fragment would need in a batch of its own
};

class CBatchBuffer {
public:
    bool Init();

    const CKmdContextRecord& KmdContext() const { return m_context; }
    bool IsEmpty() const { return m_commandBytes == 0; }
    uint32_t CommandBytes() const { return m_commandBytes; }
    uint32_t StateBytes() const { return m_stateBytes; }
    // The bytes that are still free for commands.
    uint32_t GetRemainingSpace() const { return StateAreaStart() - m_commandBytes; }
    // The sizes of the allocations that the batch refers to.
    uint64_t ResidentBytes() const { return m_residentBytes; }

    SpaceRequest Measure(const CBatchFragment& fragment) const;
    bool Fits(const SpaceRequest& request) const;
    // The fragment was started behind this batch, and fits.
    void Append(const CBatchFragment& fragment) noexcept;

    // Gives a command in the batch its final fields. Its patch locations stay as they are.
    template <typename Command>
    void Rewrite(uint32_t position, const Command& command) {
        m_rewriter.Restart(position);
        m_rewriter.Emit(command);
        Store(position, m_rewriter.Bytes());
    }

    // Hands the batch to the driver and starts the next one in the buffers that come back, which are made larger if
    // `next` needs that. A batch that the driver refuses stays as it is.
    bool Submit(const SpaceRequest& next = {});
    void Clear();

private:
    uint32_t StateAreaStart() const { return m_context.commandBufferSize - kStateAreaSize; }
    std::span<D3DDDI_ALLOCATIONLIST> Allocations() const { return {m_context.allocationList, m_allocationCount}; }
    void Store(uint32_t position, std::span<const std::byte> bytes);
    uint32_t AddAllocation(const CResourceReference& reference);
    void AddPatchLocation(const PatchRequest& patch);
    void AskForLargerBuffers(const SpaceRequest& next, D3DKMT_RENDER& arguments) const;
    void AdoptBuffers(const D3DKMT_RENDER& arguments);

    CKmdContextRecord m_context;
    uint32_t m_initialCommandBufferSize = 0;
    uint32_t m_initialAllocationListSize = 0;

    uint32_t m_commandBytes = 0;
    uint32_t m_stateBytes = 0;
    uint32_t m_allocationCount = 0;  // with the reserved entry 0
    uint32_t m_patchCount = 0;
    uint64_t m_residentBytes = 0;
    CCommandWriter m_rewriter;
};

}  // namespace QUARN
