/*
 * Completes the surface states and argument addresses of a dispatch for a stream on which no
 * driver patches them later. Kernel commands only get addresses put into their existing states,
 * while transfers have most of their states encoded anew from the shared transfer descriptions.
 * Both work on the record's own copy of the states, which then goes into the surface state heap as
 * a whole, with the binding table moved to match. Argument addresses that the host does not store
 * itself become memory writes in the caller's output and take effect when the GPU runs them.
 */
#include "command_stream/work_queue_bindings.h"

#include <algorithm>

#include "command/command_types.h"
#include "command_stream/dispatch_layout.h"
#include "command_stream/gpu_commands_kov8.h"
#include "command_stream/transfer_surfaces.h"
#include "kernel/kernel.h"
#include "kernel/surface_state_kov8.h"
#include "program/program_surface.h"
#include "windows/headers/gpu_address.h"

namespace QUARN {
namespace {

// The states of this stream are those of Kov8, but always coherent, and cached by their kind alone.
class CSurfaceStateWq : public CSurfaceStateKov8 {
public:
    using CSurfaceStateKov8::CSurfaceStateKov8;

    void EncodeBufferSurfaceStateWq(const CSurfaceStateRequest& buffer) {
        EncodeBufferSurfaceStateKov8(buffer);
        Finish(LumoUsage::Buffer);
    }

    void EncodeRawBufferSurfaceStateWq(uint32_t size) {
        // The zero cache control only fills the encoder's parameter; Finish replaces it.
        EncodeRawBufferSurfaceStateKov8(size, 0);
        ClearPitch();
        Finish(LumoUsage::HostMemory);
    }

    void EncodePitchedBufferSurfaceStateWq(const CSurfaceStateRequest& image, uint32_t elementSize) {
        EncodePitchedBufferSurfaceStateKov8(image, elementSize);
        Finish(LumoUsage::PitchedBuffer);
    }

    void EncodeImageSurfaceStateWq(const CSurfaceStateRequest& image) {
        EncodeImageSurfaceStateKov8(image);
        Set(kArray, image.arraySize > 1);
        Set(kCubeFaces, image.cubeFaceBits);
        Clear(kAuxiliarySurface);
        Finish(LumoUsage::Image);
    }

private:
    static constexpr StateField<6> kAuxiliarySurface{};

    // Has to come last in each encoder, since the Kov8 encoding before it writes a cache control
    // of its own.
    void Finish(LumoUsage usage) {
        SetCacheControl(CacheControlOf(usage));
        Set(kCoherent, true);
        ClearMcsAddress();
    }
};

// The runtime's own memory has one address for the host and the GPU. That of another driver is in its description.
uint32_t GpuAddressOf(const COCLMemObject* object, const CSurfaceStateRequest& request) {
    // Only a shared object with a description is asked for a foreign address, and zero falls back
    // to the base address. A foreign address of 0x123456000 with an offset of 0x100 gives
    // 0x23456100, as only the low dword is kept.
    const uint64_t foreign = request.shared && object->Description() ? LumoResGetGfxAddress(*object->Description()) : 0;
    return foreign != 0 ? GetQwordLow(foreign) + request.offset : request.baseAddress;
}

std::byte* CrossThreadSlot(const CDispatchRecord& record, uint32_t region, uint32_t offset) {
    return record.state.heapBase + CrossThreadDataOffset(record, region) + offset;
}

// The GPU makes one store per region when it reaches these commands, so they have to be emitted
// ahead of the walkers that read the arguments.
void StoreArgumentAddress(const CDispatchRecord& record, uint32_t address, uint32_t offset, CCommandWriter& out) {
    for (uint32_t region = 0; region < record.range.regions.size(); ++region) {
        out.Emit(kov8::MemoryWrite{AddressOf(CrossThreadSlot(record, region, offset)), address});
    }
}

void EncodeTransferSurface(CSurfaceStateWq state, const TransferSurface& surface) {
    const CSurfaceStateRequest& request = surface.request;
    switch (surface.memory) {
    case TransferMemory::Buffer:
    case TransferMemory::Svm: return state.EncodeBufferSurfaceStateWq(request);
    case TransferMemory::Host: return state.EncodeRawBufferSurfaceStateWq(request.totalSize);
    case TransferMemory::Image:
    case TransferMemory::FilledImage:
        if (request.surfaceType == SurfaceType::Buffer) {
            state.EncodePitchedBufferSurfaceStateWq(request, surface.elementSize);
        } else {
            state.EncodeImageSurfaceStateWq(request);
        }
        return SelectTransferViewKov8(state, surface);
    }
}

// For these commands a buffer that is not shared keeps the state of the kernel's heap: the kernel takes the address
// from its arguments.
bool HasBufferStateOnlyWhenShared(cl_command_type type) {
    return type == CL_COMMAND_FILL_BUFFER || type == CL_COMMAND_COPY_BUFFER_TO_IMAGE ||
           type == CL_COMMAND_COPY_IMAGE_TO_BUFFER;
}

bool WriteTransferBindings(CDispatchRecord& record, CCommandWriter& out) {
    const auto surfaces = DescribeTransferSurfaces(record);
    if (!surfaces) return false;
    for (const TransferSurface& surface : *surfaces) {
        const uint32_t address = GpuAddressOf(surface.object, surface.request);
        // All surfaces are encoded except an unshared buffer of the commands named above. Filling
        // an unshared buffer therefore skips this block, while filling a shared one, or copying
        // from buffer to buffer, goes through it.
        if (surface.memory != TransferMemory::Buffer || surface.request.shared ||
            !HasBufferStateOnlyWhenShared(record.commandType)) {
            CSurfaceStateWq state(&record.surfaceStateHeap[surface.binding.stateOffset]);
            EncodeTransferSurface(state, surface);
            state.SetAddress(address);
        }

        const std::optional<uint32_t> offset = surface.binding.crossThreadOffset;
        if (!offset) continue;
        if (surface.request.shared) {
            StoreArgumentAddress(record, address, *offset, out);
            continue;
        }
        for (uint32_t region = 0; region < record.range.regions.size(); ++region) {
            // The host writes this at once, so the slot is final before the block is queued.
            std::memcpy(CrossThreadSlot(record, region, *offset), &address, sizeof(address));
        }
    }
    return true;
}

void WriteKernelBindings(CDispatchRecord& record, CCommandWriter& out) {
    const auto bind = [&](uint32_t stateOffset, bool hasMediaState, uint32_t address) {
        const uint32_t field =
            hasMediaState ? CMediaSurfaceStateKov8::kAddressOffset : CSurfaceStateKov8::kAddressOffset;
        // Touches nothing but the address field, so the rest of the state must already be complete
        // in the record.
        std::memcpy(&record.surfaceStateHeap[stateOffset + field], &address, sizeof(address));
    };
    for (const KernelSurfaceBinding& surface : record.surfaces) {
        const SurfaceMemory& memory = surface.memory;
        if (memory.isNull || !(memory.object || memory.needsAddressPatch)) continue;
        const uint32_t address = memory.object ? GpuAddressOf(memory.object, memory.object->DescribeSurface())
                                               : AddressOf(memory.hostAddress) + memory.allocationOffset;
        bind(surface.stateOffset, surface.hasMediaState, address);
        if (memory.needsAddressPatch) StoreArgumentAddress(record, address, *surface.crossThreadOffset, out);
    }
    for (const auto& [stateOffset, surface] : PrintfAndDebugSurfacesOf(record)) {
        bind(stateOffset, false, AddressOf(surface.resource->hostPointer));
    }

    const COCLKernel& kernel = *record.kernel;
    // The GPU makes these stores as well, one for each relocation: the place in the holder's block
    // receives the address of the place in the target's.
    for (const ProgramSurfaceRelocation& relocation : kernel.BinaryInfo().binary->Relocations()) {
        out.Emit(kov8::MemoryWrite{AddressOf(&relocation.holder->block[relocation.holderOffset]),
                                   AddressOf(&relocation.target->block[relocation.targetOffset])});
    }
}

}  // namespace

bool WriteWorkQueueBindings(CDispatchRecord& record, CCommandWriter& out) {
    if (IsKernelCommand(record.commandType)) {
        WriteKernelBindings(record, out);
    } else if (!WriteTransferBindings(record, out)) {
        return false;
    }

    // The states have to be complete by now: a later change to the record's copy would not reach
    // the heap that the GPU reads.
    std::ranges::copy(record.surfaceStateHeap, record.surfaceStates.Bytes());
    // The entries count from the start of the kernel's heap, which now lies somewhere in the queue's.
    const BindingTableToken& table = record.kernel->PatchInfo().bindingTable;
    for (uint32_t i = 0; i < table.count; ++i) {
        CStateView entry(record.surfaceStates.Bytes() + table.offset + i * sizeof(uint32_t));
        // An entry of 0x40 in a heap placed at 0x1000 becomes 0x1040. The sum goes into the table
        // that the copy above has just renewed, so the offset is not added on top of an earlier
        // one.
        entry.Advance(StateField<0>{}, record.surfaceStates.offset);
    }
    return true;
}

// Changes the state in the heap, so it has to follow WriteWorkQueueBindings, whose copy would
// overwrite the value.
void SetSurfaceCacheControl(const CDispatchRecord& record, uint32_t stateOffset) {
    CSurfaceStateKov8 state(record.surfaceStates.Bytes() + stateOffset);
    state.SetCacheControl(CacheControlOf(LumoUsage::ImageFromBuffer));
}

}  // namespace QUARN
