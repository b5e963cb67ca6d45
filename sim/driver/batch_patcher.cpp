/*
 * Checks a command buffer, copies its two used ends and writes GPU addresses into the copies. The
 * commands come from the front and the state area from the back, so patch offsets, which count
 * from the start of the whole buffer, are translated before use. Markers are blanked before
 * patching, while the dwords still have their submitted values. Every check that fails throws
 * through Refuse.
 */
#include "sim/driver/batch_patcher.h"

#include <cstdio>

namespace sim::driver {
namespace {

using namespace QUARN;

constexpr uint32_t kDwordSize = 4;
constexpr uint32_t kHeaderSignature = 0x0015108A;
constexpr uint32_t kHeaderStateKilobytesMask = 0x3FF;

enum class PatchKind : uint32_t {
    Address = 0,
    BaseAddress = 0xC0000,  // the allocation offset carries the modify and cache bits
    Address32 = 0x200000,
    Residency = 0x4000000,
    UpperBound = 0x8100000,
};

[[noreturn]] void Refuse(const char* what, uint32_t value) {
    char text[128];
    std::snprintf(text, sizeof(text), "%s 0x%X", what, value);
    throw BadSubmission(text);
}

uint32_t DwordsToPatch(const D3DDDI_PATCHLOCATIONLIST& patch, bool hasWideAddresses) {
    switch (static_cast<PatchKind>(patch.DriverId)) {
    case PatchKind::Address:
    case PatchKind::BaseAddress: return hasWideAddresses ? 2 : 1;
    case PatchKind::Address32:
    case PatchKind::UpperBound: return 1;
    case PatchKind::Residency: return 0;
    }
    Refuse("unknown patch driver id", patch.DriverId);
}

std::span<uint32_t> PatchTarget(PatchedBatch& batch, uint32_t stateAreaStart, uint32_t offset, uint32_t dwords) {
    const bool inStateArea = offset >= stateAreaStart;
    std::vector<uint32_t>& area = inStateArea ? batch.stateArea : batch.commands;
    // With a buffer of 65536 bytes and a state area of 4096, the area starts at 61440, so offset
    // 61448 becomes its dword 2. An offset in the gap between the two parts counts as a command
    // and fails the size check below.
    const uint32_t index = (offset - (inStateArea ? stateAreaStart : 0)) / kDwordSize;
    if (offset % kDwordSize != 0 || offset < PatchedBatch::kHeaderSize || index + dwords > area.size()) {
        Refuse("patch outside the commands and the state area, at batch offset", offset);
    }
    return {&area[index], dwords};
}

// Each marker names the offset of the next, and the last one the end of the batch. That tells them from operands.
void RemoveSegmentMarkers(std::vector<uint32_t>& commands) {
    constexpr uint32_t kMarker = 0xFFFF0000;
    constexpr uint32_t kMarkerValueBit = 1;
    uint32_t next = commands.size() * kDwordSize;
    // The walk goes backwards because only the end of the batch is known at first. PatchBatch has
    // made sure of at least 8 dwords, so the subtraction cannot wrap.
    for (size_t index = commands.size() - 2; index >= PatchedBatch::kHeaderSize / kDwordSize; --index) {
        if ((commands[index] & ~kMarkerValueBit) != kMarker || commands[index + 1] != next) continue;
        // Zeroing rather than erasing keeps all later offsets valid for the patch list.
        commands[index] = commands[index + 1] = 0;
        next = index * kDwordSize;
    }
}

}  // namespace

PatchedBatch PatchBatch(const CAdapterInfo& adapter, std::span<const uint32_t> commandBuffer, uint32_t commandLength,
                        std::span<const uint32_t> addresses, std::span<const D3DDDI_PATCHLOCATIONLIST> patches) {
    const bool isKov8 = adapter.Family() >= RenderCoreFamily::Kov8;
    if (commandLength % kDwordSize != 0 || commandLength < PatchedBatch::kHeaderSize ||
        commandLength > commandBuffer.size_bytes()) {
        Refuse("bad command length", commandLength);
    }
    if (commandBuffer[0] != kHeaderSignature) {
        Refuse("bad batch header", commandBuffer[0]);
    }
    const uint32_t stateAreaSize = (commandBuffer[1] & kHeaderStateKilobytesMask) * 1024;
    // The length was checked against the buffer above, so this subtraction cannot wrap.
    if (stateAreaSize > commandBuffer.size_bytes() - commandLength) {
        Refuse("the commands run into the state area, with length", commandLength);
    }

    const auto commands = commandBuffer.first(commandLength / kDwordSize);
    const auto stateArea = commandBuffer.last(stateAreaSize / kDwordSize);
    PatchedBatch batch{{commands.begin(), commands.end()}, {stateArea.begin(), stateArea.end()}};
    if (adapter.Has(Workaround::SegmentMarkers)) RemoveSegmentMarkers(batch.commands);

    for (const D3DDDI_PATCHLOCATIONLIST& patch : patches) {
        if (patch.AllocationIndex == 0) continue;  // room for commands of the driver's own
        if (patch.AllocationIndex >= addresses.size()) {
            Refuse("patch with an index outside the allocation list, at batch offset", patch.PatchOffset);
        }
        const uint32_t dwords = DwordsToPatch(patch, isKov8);
        if (dwords == 0) continue;
        const auto target = PatchTarget(batch, commandBuffer.size_bytes() - stateAreaSize, patch.PatchOffset, dwords);
        // The order matters: a one-dword target has the same front and back, and the address must
        // be written last. In a two-dword target the upper half becomes 0, as addresses here have
        // 32 bits.
        target.back() = 0;
        target.front() = addresses[patch.AllocationIndex] + patch.AllocationOffset;
    }
    return batch;
}

}  // namespace sim::driver
