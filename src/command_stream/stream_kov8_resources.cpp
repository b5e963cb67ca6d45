// How the memory of a Kov8 dispatch reaches the GPU. With shared virtual memory the runtime knows the address of all
// but shared objects; otherwise the driver patches the states, and the GPU stores the pointers that kernels read.
#include "command_stream/stream_kov8.h"
#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "kernel/surface_state_kov8.h"

namespace QUARN {
namespace {

bool CopiesBetweenObjects(const CDispatchRecord& record) {
    return record.transfer.source.object && record.transfer.destination.object;
}

}  // namespace

void COCLCommandStreamKov8::SetSurfaceCacheControl(uint32_t stateOffset, uint32_t cacheControl) {
    CSurfaceStateKov8(m_out.StateAt(stateOffset)).SetCacheControl(cacheControl);
}

// Each state is copied first, amended in place next and referenced last, since the reference
// depends on whether the finished state holds an address.
void COCLCommandStreamKov8::BindKernelSurfaces(const CDispatchRecord& record) {
    for (const KernelSurfaceBinding& surface : record.surfaces) {
        const SurfaceMemory& memory = surface.memory;
        COCLMemObject* object = memory.object;
        bool hasAddress = false;
        // A media state is copied as it is and hasAddress stays false, so its address is left to
        // the driver or, for a parent kernel, to a pipe control.
        if (surface.hasMediaState) {
            CopySurfaceState(record, surface.stateOffset, CMediaSurfaceStateKov8::kSize);
        } else {
            CSurfaceStateKov8 state(CopySurfaceState(record, surface.stateOffset, CSurfaceStateKov8::kSize));
            if (HasStaleDepthFormat(object, state.Format())) {
                // Encoding writes the state anew, so it has to precede the address, which the
                // runtime can fill in here only with shared virtual memory, and the cache control
                // set below.
                const CSurfaceStateRequest request = object->DescribeSurface();
                state.EncodeImageSurfaceStateKov8(request);
                state.ClearMcsAddress();
                if (m_device.SupportsSvm()) state.SetAddress(request.baseAddress);
            }
            ApplyKernelImageCacheControl(record, surface);
            // Comes after the image rule so that a cache control given with the memory wins.
            if (memory.cacheControl) state.SetCacheControl(*memory.cacheControl);
            hasAddress = state.HasAddress();
        }
        if (object) SwitchStatelessCacheControl(object->HasUnalignedHostMemory(), record.coherent);
        if (!memory.isNull) ReferenceKernelSurface(record, surface, hasAddress);
    }
}

// Under a parent kernel, a surface whose state holds no address or whose object is shared gets its
// address from the GPU; all others go through ReferenceSurface. An unshared buffer with an address
// in its state takes the second way even under a parent.
void COCLCommandStreamKov8::ReferenceKernelSurface(const CDispatchRecord& record, const KernelSurfaceBinding& surface,
                                                   bool hasAddress) {
    const SurfaceMemory& memory = surface.memory;
    const COCLMemObject* object = memory.object;
    const uint32_t addressField = surface.stateOffset + (surface.hasMediaState ? CMediaSurfaceStateKov8::kAddressOffset
                                                                               : CSurfaceStateKov8::kAddressOffset);
    const uint32_t mcsField = surface.stateOffset + CSurfaceStateKov8::kMcsAddressOffset;
    const bool hasMcs = memory.auxiliarySize != 0;

    if (record.kernel->RunsAsParent() && (!hasAddress || (object && object->IsShared()))) {
        WriteSurfaceAddressByPipeControl(record, addressField, ReferenceTo(memory));
        if (hasMcs) WriteSurfaceAddressByPipeControl(record, mcsField, McsOf(memory));
    } else {
        // An address in the state of a natively shared object does not count as known, so that
        // object still gets a patch entry.
        ReferenceSurface(addressField, ReferenceTo(memory), hasAddress && !(object && object->IsNativelyShared()));
    }
    // The auxiliary surface has an address field of its own, which is patched in both cases, also
    // after a pipe control has been emitted for it.
    if (hasMcs) m_out.PatchState(mcsField, McsOf(memory));
}

// A parent's states are used from the device queue's memory, which the driver does not patch, so the GPU stores
// the addresses that only the driver knows.
void COCLCommandStreamKov8::WriteSurfaceAddressByPipeControl(const CDispatchRecord& record, uint32_t fieldOffset,
                                                             CResourceReference source) {
    CResourceReference field = ReferenceTo(record.deviceEnqueue.debugBuffer);
    field.offset += fieldOffset;
    source.readOnly = false;
    m_out.Emit(kov8::PipeControl{pipe::kReloadState, PostSync::WriteImmediate, field, source});
}

void COCLCommandStreamKov8::ReferenceSurface(uint32_t addressOffset, const CResourceReference& reference,
                                             bool hasKnownAddress) {
    // Both conditions are needed to do without a patch entry, and then only the size is counted. A
    // natively shared object is patched even where there is no patch list, because its caller
    // passes false.
    if (hasKnownAddress && m_batch.KmdContext().HasNoPatchList()) {
        m_out.CountResidentBytes(reference.size);
    } else {
        m_out.PatchState(addressOffset, reference);
    }
}

void COCLCommandStreamKov8::SwitchStatelessCacheControl(bool isUnaligned, bool isCoherent) {
    // This only switches the value on: when an unaligned surface is followed by an aligned one,
    // the second call changes nothing and the dispatch keeps the unaligned setting. A coherent
    // dispatch, or a non-zero ForceHostCoherentPath, never gets it from here.
    if (isUnaligned && !isCoherent && DebugSettingsInstance.ForceHostCoherentPath == 0) {
        m_state.block.bases.statelessCacheControl = CacheControlOf(LumoUsage::UnalignedBuffer);
    }
}

void COCLCommandStreamKov8::BindPrintfAndDebugSurfaces(const CDispatchRecord& record) {
    for (const auto& [stateOffset, surface] : PrintfAndDebugSurfacesOf(record)) {
        CSurfaceStateKov8 state(CopySurfaceState(record, stateOffset, CSurfaceStateKov8::kSize));
        state.SetCacheControl(LumoCachePolicyGetResourceMemoryObject(surface.resource->description.get()));
        m_out.PatchState(stateOffset + CSurfaceStateKov8::kAddressOffset, ReferenceTo(surface));
    }
}

void COCLCommandStreamKov8::AddExecInfoSvmAllocations(const CDispatchRecord& record) {
    // The kernel reaches these allocations through pointers of its own, so there is no surface
    // state or argument slot to fill here.
    for (const ExecInfoSvmRecord& svm : record.execInfoSvm) {
        if (m_batch.KmdContext().HasNoPatchList()) {
            m_out.CountResidentBytes(svm.size);
            continue;
        }
        // Start and size both have to fit the cache lines: with lines of 64 bytes, an allocation
        // of 100 bytes at 0x1040 starts on a line but leaves 36 bytes over, and counts as
        // unaligned.
        const bool isAligned = IsAligned(svm.pointer, m_device.cacheLineSize) && svm.size % m_device.cacheLineSize == 0;
        SwitchStatelessCacheControl(!isAligned, record.coherent);
        m_out.MakeResident({svm.allocationHandle, svm.allocationOffset, svm.size, svm.readOnly});
    }
}

void COCLCommandStreamKov8::WriteProgramRelocations(const COCLKernel& kernel) {
    for (const ProgramSurfaceRelocation& relocation : kernel.BinaryInfo().binary->Relocations()) {
        m_out.Emit(kov8::MemoryWrite::OfPointer(PlaceOf(relocation), PointeeOf(relocation), kernel.PointerSize()));
    }
}

void COCLCommandStreamKov8::WriteStatelessBufferAddresses(const CDispatchRecord& record) {
    const auto& printfSurface = record.kernel->PatchInfo().printfSurface;
    if (printfSurface && record.printfBuffer && !m_device.SupportsSvm()) {
        WriteCrossThreadAddress(record, ReferenceTo(*record.printfBuffer, kPrintfBufferSize),
                                *printfSurface->crossThreadOffset);
    }
    for (const KernelSurfaceBinding& surface : record.surfaces) {
        if (!surface.memory.needsAddressPatch) continue;
        // A binding that needs an address patch must have a cross-thread offset, as it is read
        // unchecked; the same goes for the printf surface above.
        WriteCrossThreadAddress(record, ReferenceTo(surface.memory), *surface.crossThreadOffset);
    }
}

void COCLCommandStreamKov8::WriteCrossThreadAddress(const CDispatchRecord& record, const CResourceReference& pointee,
                                                    uint32_t offset) {
    // Each region has its own copy of the cross-thread data, so the pointer is stored once per
    // region: two patched arguments in a dispatch of three regions make six writes.
    for (uint32_t region = 0; region < record.range.regions.size(); ++region) {
        const CResourceReference place = InHeap(record, CrossThreadDataOffset(record, region) + offset, false);
        m_out.Emit(kov8::MemoryWrite::OfPointer(place, pointee, record.kernel->PointerSize()));
    }
}

bool COCLCommandStreamKov8::ProgramBuiltinSurfaces(const CDispatchRecord& record) {
    const auto surfaces = DescribeTransferSurfaces(record);
    // Leaves before any state is copied, so a kernel with too few surfaces adds nothing to the
    // output here.
    if (!surfaces) return false;
    for (const TransferSurface& surface : *surfaces) {
        const uint32_t stateOffset = surface.binding.stateOffset;
        CSurfaceStateKov8 state(CopySurfaceState(record, stateOffset, CSurfaceStateKov8::kSize));
        EncodeTransferSurface(state, surface);
        if (CopiesBetweenObjects(record)) ApplyBufferImageCacheControl(record, surface);
        ReferenceSurface(stateOffset + CSurfaceStateKov8::kAddressOffset, ReferenceTo(surface),
                         state.HasAddress() && !surface.request.shared);
        PassTransferAddress(record, surface);

        if (surface.object) SwitchStatelessCacheControl(surface.object->HasUnalignedHostMemory(), false);
        if (surface.memory == TransferMemory::Host) {
            SwitchStatelessCacheControl(record.transfer.staging->unalignedHostMemory, false);
        }
    }
    return true;
}

// The state is a view passed by value: what is written through it lands in the output, and the
// caller's HasAddress sees it.
void COCLCommandStreamKov8::EncodeTransferSurface(CSurfaceStateKov8 state, const TransferSurface& surface) const {
    const CSurfaceStateRequest& request = surface.request;
    switch (surface.memory) {
    case TransferMemory::Buffer:
    case TransferMemory::Svm: state.EncodeBufferSurfaceStateKov8(request); break;
    case TransferMemory::Host:
        state.EncodeRawBufferSurfaceStateKov8(request.totalSize, request.cacheControl);
        state.ClearPitch();
        break;
    case TransferMemory::Image:
    case TransferMemory::FilledImage:
        if (request.surfaceType == SurfaceType::Buffer) {
            state.EncodePitchedBufferSurfaceStateKov8(request, surface.elementSize);
        } else {
            state.EncodeImageSurfaceStateKov8(request);
            state.ClearMcsAddress();
        }
        // Runs after the encoding because it replaces the format and, except for a fill, the width
        // that the encoder took from the image.
        SelectTransferViewKov8(state, surface);
        break;
    }
    if (m_device.SupportsSvm()) state.SetAddress(request.baseAddress);
}

void COCLCommandStreamKov8::PassTransferAddress(const CDispatchRecord& record, const TransferSurface& surface) {
    const std::optional<uint32_t> offset = surface.binding.crossThreadOffset;
    if (!offset) return;
    // An object tells by itself whether its address is known, and sharing rules that out; for SVM
    // and host memory the device alone decides.
    const bool isKnown =
        surface.object ? surface.object->HasKnownAddress() && !surface.request.shared : m_device.SupportsSvm();
    if (!isKnown) return WriteCrossThreadAddress(record, ReferenceTo(surface), *offset);
    for (uint32_t region = 0; region < record.range.regions.size(); ++region) {
        std::memcpy(record.state.heapBase + CrossThreadDataOffset(record, region) + *offset,
                    &surface.request.baseAddress, sizeof(uint32_t));
    }
}

}  // namespace QUARN
