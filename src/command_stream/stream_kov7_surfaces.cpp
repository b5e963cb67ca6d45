// The surface states and the binding table of a Kov7 dispatch.
#include "command/command_types.h"
#include "command_stream/stream_kov7.h"
#include "kernel/kernel.h"
#include "kernel/surface_state_kov7.h"

namespace QUARN {
namespace {

// Gives a dispatch its surface states and the table that points to them. BindSurfaces first
// reserves one block for both and fills the table, since the later steps write into that block by
// offset. It then takes one of three ways: built-in commands encode states from their transfer
// surfaces, a scheduler binds the device queue's buffers, and other kernels copy the states of
// their own heap and have the addresses patched in. Printf and debug surfaces are bound last in
// each case.
constexpr uint32_t kFullBindingTableEntries = 256;

// Tells how many entries bring the table up to 256: a table of 10 gets 246 more. The minimum keeps
// the subtraction from wrapping for a larger table, which gets none.
uint32_t PaddingEntries(const CDispatchRecord& record) {
    const KernelPatchInfo& info = record.kernel->PatchInfo();
    const bool pads = IsKernelCommand(record.commandType) && info.environment.padsBindingTable;
    return pads ? kFullBindingTableEntries - std::min(info.bindingTable.count, kFullBindingTableEntries) : 0;
}

void EncodeTransferImage(CSurfaceStateKov7 state, const CDispatchRecord& record, const TransferSurface& surface) {
    const CSurfaceStateRequest& request = surface.request;
    if (request.surfaceType == SurfaceType::Buffer) {
        state.EncodePitchedBufferSurfaceStateKov7(request, surface.elementSize);
    } else {
        state.EncodeImageSurfaceStateKov7(request);
    }
    // A fill only needs a format that the GPU can write, so it keeps the width that was encoded
    // above.
    if (surface.memory == TransferMemory::FilledImage) {
        state.SetFormat(WritableFillFormatKov7(request.format.surfaceFormat));
        return;
    }

    const bool readsToHost = record.commandType == CL_COMMAND_READ_IMAGE || record.commandType == CL_COMMAND_MAP_IMAGE;
    // A format picked by element size replaces the image's own, so the copy moves plain elements.
    // Reading or mapping an image with more than one sample keeps the encoded format instead.
    if (!readsToHost || request.sampleCount <= 1) state.SetFormat(GetSurfaceFormatForElementSize(surface.elementSize));
    state.SetWidthInElements(request, surface.elementSize, surface.extraElements);
}

}  // namespace

void COCLCommandStreamKov7::SetSurfaceCacheControl(uint32_t stateOffset, uint32_t cacheControl) {
    CSurfaceStateKov7(m_out.StateAt(stateOffset)).SetCacheControl(cacheControl);
}

bool COCLCommandStreamKov7::BindSurfaces(const CDispatchRecord& record) {
    // The padding goes straight behind the table, so the table must be the last thing in the heap.
    // With 246 extra entries the block grows by 984 bytes before it is rounded up to a whole
    // surface state.
    m_out.BeginDispatchState(
        AlignUp(record.surfaceStateHeap.size() + PaddingEntries(record) * sizeof(uint32_t), CSurfaceStateKov7::kSize));
    FillBindingTable(record);
    if (!IsKernelCommand(record.commandType)) {
        if (!ProgramBuiltinSurfaces(record)) return false;
    } else if (record.kernel->IsScheduler()) {
        if (!BindSchedulerSurfaces(record)) return false;
    } else {
        BindKernelSurfaces(record);
    }
    BindPrintfAndDebugSurfaces(record);
    return true;
}

void COCLCommandStreamKov7::FillBindingTable(const CDispatchRecord& record) {
    CopyBindingTable(record);
    const KernelPatchInfo& info = record.kernel->PatchInfo();
    // Table entries count from the start of the whole state area, hence the added offset. Without
    // a default surface they point to the start of this dispatch's state.
    const uint32_t defaultEntry = m_out.DispatchStateOffset() + info.defaultSurfaceOffset.value_or(0);
    for (uint32_t i = 0, count = PaddingEntries(record); i < count; ++i) {
        const uint32_t offset = info.bindingTable.offset + (info.bindingTable.count + i) * sizeof(uint32_t);
        std::memcpy(m_out.StateAt(offset), &defaultEntry, sizeof(defaultEntry));
    }
}

void COCLCommandStreamKov7::BindKernelSurfaces(const CDispatchRecord& record) {
    for (const KernelSurfaceBinding& surface : record.surfaces) {
        const SurfaceMemory& memory = surface.memory;
        CSurfaceStateKov7 state(CopySurfaceState(record, surface.stateOffset, CSurfaceStateKov7::kSize));
        if (!surface.hasMediaState) {
            // Encoding the state anew has to come before the cache control is set, or it could
            // undo that setting.
            if (HasStaleDepthFormat(memory.object, state.Format())) {
                state.EncodeImageSurfaceStateKov7(memory.object->DescribeSurface());
            }
            ApplyKernelImageCacheControl(record, surface);
        }
        if (memory.cacheControl) state.SetCacheControl(*memory.cacheControl);
        // A null argument keeps its copied state but gets no address, as there is no memory to
        // refer to.
        if (memory.isNull) continue;

        const uint32_t addressOffset =
            surface.hasMediaState ? CMediaSurfaceStateKov7::kAddressOffset : CSurfaceStateKov7::kAddressOffset;
        m_out.PatchState(surface.stateOffset + addressOffset, ReferenceTo(memory));
        if (memory.auxiliarySize != 0) {
            CResourceReference mcs = McsOf(memory);
            // The control bits share a field with the address, so they travel as the offset of the
            // reference and end up in the patched value.
            mcs.offset = state.McsControlBits();
            mcs.readOnly = memory.readOnly;
            m_out.PatchState(surface.stateOffset + CSurfaceStateKov7::kMcsAddressOffset, mcs);
        }
    }

    const KernelPatchInfo& info = record.kernel->PatchInfo();
    // Some entries have no surface of their own if the counts differ or the table was padded. Only
    // then is the default surface's state copied for them to point to.
    const bool hasSpareEntries = record.surfaces.size() != info.bindingTable.count || PaddingEntries(record) != 0;
    if (hasSpareEntries && info.defaultSurfaceOffset) {
        CopySurfaceState(record, *info.defaultSurfaceOffset, CSurfaceStateKov7::kSize);
    }
}

bool COCLCommandStreamKov7::ProgramBuiltinSurfaces(const CDispatchRecord& record) {
    const auto surfaces = DescribeTransferSurfaces(record);
    if (!surfaces) return false;
    for (const TransferSurface& surface : *surfaces) {
        CSurfaceStateKov7 state = BindSurface(record, surface.binding.stateOffset, ReferenceTo(surface));
        switch (surface.memory) {
        case TransferMemory::Buffer:
        case TransferMemory::Svm: state.EncodeBufferSurfaceStateKov7(surface.request); break;
        case TransferMemory::Host:
            state.EncodeRawBufferSurfaceStateKov7(surface.request.totalSize, surface.request.cacheControl);
            break;
        case TransferMemory::Image:
        case TransferMemory::FilledImage: EncodeTransferImage(state, record, surface); break;
        }
        ApplyBufferImageCacheControl(record, surface);
    }
    return true;
}

void COCLCommandStreamKov7::BindPrintfAndDebugSurfaces(const CDispatchRecord& record) {
    for (const auto& [stateOffset, surface] : PrintfAndDebugSurfacesOf(record)) {
        BindSurface(record, stateOffset, ReferenceTo(surface))
            .SetCacheControl(LumoCachePolicyGetResourceMemoryObject(surface.resource->description.get()));
    }
}

// Has the address patched and returns a view of the copied state, which the caller completes with
// size, format or cache control.
CSurfaceStateKov7 COCLCommandStreamKov7::BindSurface(const CDispatchRecord& record, uint32_t stateOffset,
                                                     const CResourceReference& reference) {
    m_out.PatchState(stateOffset + CSurfaceStateKov7::kAddressOffset, reference);
    return CSurfaceStateKov7(CopySurfaceState(record, stateOffset, CSurfaceStateKov7::kSize));
}

}  // namespace QUARN
