/*
 * Puts finished fragments into the buffers of a kernel-mode context and renders them as one batch.
 * Commands grow from the front of the command buffer and states from the start of the area at its
 * tail, while Append fills the allocation and patch lists. A fragment takes its positions from the
 * batch's present end, so it has to be started again if the batch changes before it is appended.
 * Measure and Fits come before Append, which checks no limits itself. A successful Submit takes
 * over the buffers that the driver returns and resets the counts.
 */
#include "command_stream/batch_buffer.h"

#include <algorithm>

#include "command_stream/gpu_commands.h"
#include "instrumentation/debug_settings.h"
#include "instrumentation/touch_capture.h"
#include "shared/source/checked_math.h"

namespace QUARN {
namespace {

// However long the list is, a command does not join a batch beyond this. On its own it may use the whole list.
constexpr uint32_t kMaxAllocationsPerBatch = 256;

// Normally the driver ends a batch itself.
uint32_t BatchEndSize() { return DebugSettingsInstance.StandaloneBatchMode != 0 ? sizeof(uint32_t) : 0; }

}  // namespace

// Positions and state offsets begin where the batch ends, so Append can copy the bytes without
// relocating them.
void CBatchFragment::StartBehind(const CBatchBuffer& batch) {
    Restart(batch.CommandBytes());
    m_state.clear();
    m_stateOrigin = batch.StateBytes();
    m_dispatchStart = 0;
    m_unlistedBytes = 0;
}

// Growing the vector may move it, so a pointer from StateAt is good only until the next call.
void CBatchFragment::BeginDispatchState(uint32_t size) {
    m_dispatchStart = m_state.size();
    m_state.resize(m_dispatchStart + size);
}

// The stored offset counts from the start of the state area. With 512 state bytes in the batch,
// 256 from an earlier dispatch of the fragment and offset 64, it is 832.
void CBatchFragment::PatchState(uint32_t offset, const CResourceReference& reference) {
    m_patches.push_back({reference, BatchArea::State, DispatchStateOffset() + offset});
}

// The position counts from the start of the batch, not of the fragment, which is how it can name
// an earlier command.
void CBatchFragment::PatchCommand(uint32_t position, const CResourceReference& reference) {
    m_patches.push_back({reference, BatchArea::Commands, position});
}

// Goes through the patch list so that Append lists the allocation like the others. The reference
// is taken by value, so the caller's keeps its driver id.
void CBatchFragment::MakeResident(CResourceReference reference) {
    reference.driverId = PatchDriverId::Residency;
    PatchCommand(0, reference);
}

// At position 40 the next boundary is 48, which takes two no-ops of 4 bytes.
void CBatchFragment::PadWithNoops() {
    constexpr uint32_t kSectionAlignment = 16;
    EmitNoops((AlignUp(Position(), kSectionAlignment) - Position()) / sizeof(uint32_t));
}

// Without this test a zero handle would go unnoticed, because AddAllocation would find it in the
// blank entry 0.
bool CBatchFragment::IsComplete() const {
    return std::ranges::all_of(m_patches, [](const PatchRequest& patch) {
        return patch.reference.allocation != 0 || patch.reference.IsPlaceholder();
    });
}

bool CBatchBuffer::Init() {
    if (!OsInterfaceInstance.CreateContext(m_context)) return false;
    // The first sizes are kept as the base against which AskForLargerBuffers judges later needs.
    m_initialCommandBufferSize = m_context.commandBufferSize;
    m_initialAllocationListSize = m_context.allocationListSize;
    Clear();
    return true;
}

void CBatchBuffer::Clear() {
    m_commandBytes = m_stateBytes = m_patchCount = 0;
    m_residentBytes = 0;
    // Index 0 never names an allocation.
    m_context.allocationList[0] = {};
    m_allocationCount = 1;
}

// An allocation takes one list entry however often it is used, but each reference takes a patch
// location. For handles 7, 9, 7 and a batch that lists 9, the result is 1 new allocation, 3 patch
// locations and a list size of 3 with the reserved entry.
SpaceRequest CBatchBuffer::Measure(const CBatchFragment& fragment) const {
    std::vector<uint32_t> handles;
    handles.reserve(fragment.Patches().size());
    for (const PatchRequest& patch : fragment.Patches()) handles.push_back(patch.reference.allocation);
    std::ranges::sort(handles);
    handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
    const auto isNew = [listed = Allocations()](uint32_t handle) {
        return std::ranges::find(listed, handle, &D3DDDI_ALLOCATIONLIST::hAllocation) == listed.end();
    };
    return {.commandBytes = fragment.Bytes().size(),
            .stateBytes = fragment.m_state.size(),
            .allocations = static_cast<uint32_t>(std::ranges::count_if(handles, isNew)),
            .patchLocations = fragment.Patches().size(),
            .allocationListSize = 1 + handles.size()};
}

// A command with 300 new allocations is accepted by an empty batch if the list is long enough, but
// never joins one that has commands. The room for the batch end is set aside here, since
// m_commandBytes does not include it.
bool CBatchBuffer::Fits(const SpaceRequest& request) const {
    const uint32_t listSize = m_context.allocationListSize;
    const uint32_t usableEntries = IsEmpty() ? listSize : std::min(listSize, kMaxAllocationsPerBatch);
    return RangeFits(BatchEndSize(), request.commandBytes, GetRemainingSpace()) &&
           RangeFits(m_stateBytes, request.stateBytes, kStateAreaSize) &&
           RangeFits(m_allocationCount, request.allocations, usableEntries) &&
           RangeFits(m_patchCount, request.patchLocations, m_context.patchLocationListSize);
}

// Writes into buffers that exist already and allocates nothing, so once Fits has agreed it cannot
// stop halfway.
void CBatchBuffer::Append(const CBatchFragment& fragment) noexcept {
    Store(m_commandBytes, fragment.Bytes());
    m_commandBytes += fragment.Bytes().size();
    Store(StateAreaStart() + m_stateBytes, fragment.m_state);
    m_stateBytes += fragment.m_state.size();
    for (const PatchRequest& patch : fragment.Patches()) AddPatchLocation(patch);
    m_residentBytes += fragment.m_unlistedBytes;
}

void CBatchBuffer::Store(uint32_t position, std::span<const std::byte> bytes) {
    std::ranges::copy(bytes, reinterpret_cast<std::byte*>(m_context.commandBuffer) + position);
}

uint32_t CBatchBuffer::AddAllocation(const CResourceReference& reference) {
    const std::span listed = Allocations();
    // A handle that is not found gives the index just past the listed entries, which is the next
    // free slot.
    const uint32_t index =
        std::ranges::find(listed, reference.allocation, &D3DDDI_ALLOCATIONLIST::hAllocation) - listed.begin();
    D3DDDI_ALLOCATIONLIST& entry = m_context.allocationList[index];
    if (index == m_allocationCount) {
        entry = {.hAllocation = reference.allocation};
        ++m_allocationCount;
        m_residentBytes += reference.size;
    }
    // The flag is only ever added: one writing reference marks the allocation for the whole batch,
    // whatever reads come before or after.
    if (!reference.readOnly) entry.Flags |= kAllocationListWriteOperation;
    return index;
}

// Command offsets count from the start of the buffer already, while state offsets need the start
// of their area. In a buffer of 65536 bytes that is 49152, so state offset 832 becomes 49984.
void CBatchBuffer::AddPatchLocation(const PatchRequest& patch) {
    const CResourceReference& reference = patch.reference;
    m_context.patchLocationList[m_patchCount++] = {
        .AllocationIndex = reference.IsPlaceholder() ? 0 : AddAllocation(reference),
        .DriverId = static_cast<uint32_t>(reference.driverId),
        .AllocationOffset = reference.offset,
        .PatchOffset = patch.offset + (patch.area == BatchArea::State ? StateAreaStart() : 0),
    };
}

bool CBatchBuffer::Submit(const SpaceRequest& next) {
    if (IsEmpty()) return true;
    // The end is written behind the last command without being counted. If the driver refuses the
    // batch, the next append overwrites it.
    if (BatchEndSize() != 0) Rewrite(m_commandBytes, BatchEnd{});

    D3DKMT_RENDER arguments{.hContext = m_context.handle,
                            .CommandLength = m_commandBytes + BatchEndSize(),
                            .AllocationCount = m_allocationCount,
                            .PatchLocationCount = m_patchCount};
    AskForLargerBuffers(next, arguments);
    // The capture reads the buffers before Render, because afterwards the driver may have replaced
    // them.
    TouchDumpWrite({.commandBuffer = {m_context.commandBuffer, StateAreaStart() + m_stateBytes},
                    .allocations = Allocations(),
                    .patches = {m_context.patchLocationList, m_patchCount}});
    if (!OsInterfaceInstance.Render(arguments)) return false;
    // Has to come before Clear, which writes entry 0 into the allocation list that the next batch
    // will use.
    AdoptBuffers(arguments);
    Clear();
    return true;
}

void CBatchBuffer::AskForLargerBuffers(const SpaceRequest& next, D3DKMT_RENDER& arguments) const {
    constexpr uint32_t kPatchBytesPerCommandByte = 2;
    if (next.commandBytes > m_initialCommandBufferSize && next.commandBytes != m_context.commandBufferSize) {
        arguments.NewCommandBufferSize = next.commandBytes;
        arguments.NewPatchLocationListSize =
            next.commandBytes * kPatchBytesPerCommandByte / sizeof(D3DDDI_PATCHLOCATIONLIST);
        arguments.Flags |= kRenderResizeCommandBuffer | kRenderResizePatchLocationList;
    }
    // The need is compared with the first size, then with the present one, so a list that has
    // grown can shrink again. With a first size of 256 and a present size of 900, a need of 600
    // asks for 600, and a need of 200 asks for nothing.
    if (next.allocationListSize > m_initialAllocationListSize &&
        next.allocationListSize != m_context.allocationListSize) {
        arguments.NewAllocationListSize = next.allocationListSize;
        arguments.Flags |= kRenderResizeAllocationList;
    }
}

// The pointers change with every render, but these two sizes only on request. A new command buffer
// size also moves the state area, so the batch's old offsets mean nothing afterwards.
void CBatchBuffer::AdoptBuffers(const D3DKMT_RENDER& arguments) {
    m_context.commandBuffer = static_cast<uint8_t*>(arguments.pNewCommandBuffer);
    m_context.allocationList = arguments.pNewAllocationList;
    m_context.patchLocationList = arguments.pNewPatchLocationList;
    m_context.patchLocationListSize = arguments.NewPatchLocationListSize;
    if (arguments.Flags & kRenderResizeCommandBuffer) m_context.commandBufferSize = arguments.NewCommandBufferSize;
    if (arguments.Flags & kRenderResizeAllocationList) m_context.allocationListSize = arguments.NewAllocationListSize;
}

}  // namespace QUARN
