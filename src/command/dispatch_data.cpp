/*
 * Builds the state that the GPU reads for one dispatch: a copy of the kernel's dynamic-state heap,
 * then a block per region with cross-thread data and thread payloads. LayOutDispatchState has to
 * run first, because PrepareDispatchState relies on the sizes that it leaves in the record and on
 * a reservation made from its result. PrepareDispatchState copies the kernel's data, patches
 * arguments and work sizes into the first region's copy, and only then spreads that copy over the
 * threads or regions. A value patched after the spreading would be missing from the other copies.
 */
#include "command/dispatch_data.h"

#include <algorithm>

#include "command/command_types.h"
#include "command/local_ids.h"
#include "kernel/kernel.h"
#include "shared/source/status.h"

namespace QUARN {
namespace {

using Int4 = std::array<uint32_t, 4>;

// The fourth component is padding for a four-component argument: origin (8, 4, 1) is passed as 8,
// 4, 1, 0.
Int4 OriginOf(const CImageTransferLayout& image) { return {image.origin[0], image.origin[1], image.origin[2], 0}; }

// The surfaces are left to the command stream; they take the first argument or the first two.
cl_int PrepareTransferDispatch(const CDispatchRecord& dispatch, CrossThreadData data) {
    const TransferArguments& transfer = dispatch.transfer;
    const TransferSide& source = transfer.source;
    const TransferSide& destination = transfer.destination;
    // Patches consecutive arguments, left to right: setFrom(2, a, b, c) fills arguments 2, 3 and
    // 4. Each value is passed as raw bytes of its own size, so changing the type of a transfer
    // field changes what the kernel receives.
    const auto setFrom = [&](uint32_t index, const auto&... values) {
        (dispatch.kernel->PatchArgumentValue(data, index++, &values, sizeof(values)), ...);
    };
    // Lets kernels with shorter argument lists share a case: with an argumentCount of 6, index 5
    // is patched and index 6 is skipped.
    const auto setIfPresent = [&](uint32_t index, uint32_t value) {
        if (index < transfer.argumentCount) setFrom(index, value);
    };
    const auto setPattern = [&](uint32_t index) {
        dispatch.kernel->PatchArgumentValue(data, index, transfer.pattern.data(), transfer.pattern.size());
    };

    cl_command_type type = dispatch.commandType;
    // An unmap takes the same arguments as a write to the mapped object. The object is
    // dereferenced here, so an unmap needs one as its destination.
    if (type == CL_COMMAND_UNMAP_MEM_OBJECT) {
        type = destination.object->IsImage() ? CL_COMMAND_WRITE_IMAGE : CL_COMMAND_WRITE_BUFFER;
    }
    switch (type) {
    case CL_COMMAND_READ_BUFFER:
    case CL_COMMAND_WRITE_BUFFER:
    case CL_COMMAND_COPY_BUFFER:
    case CL_COMMAND_MAP_BUFFER:
    case CL_COMMAND_SVM_MEMCPY:
        setFrom(2, source.offset, destination.offset);
        // Offsets take arguments 2 and 3. Only a misaligned source adds arguments 4 to 6, in the
        // order shift, mask, offset.
        if (transfer.byteOffset != 0) setFrom(4, transfer.bitShift, transfer.mask, transfer.byteOffset);
        return CL_SUCCESS;
    case CL_COMMAND_READ_BUFFER_RECT:
    case CL_COMMAND_WRITE_BUFFER_RECT:
    case CL_COMMAND_COPY_BUFFER_RECT:
        setFrom(2, source.rectOrigin, destination.rectOrigin, source.pitch, destination.pitch);
        setIfPresent(6, transfer.region);
        return CL_SUCCESS;
    case CL_COMMAND_READ_IMAGE:
    case CL_COMMAND_MAP_IMAGE:
    case CL_COMMAND_COPY_IMAGE_TO_BUFFER:
        setFrom(2, OriginOf(source.image), destination.offset, destination.pitch);
        setIfPresent(5, transfer.headSize);
        setIfPresent(6, transfer.region);
        return CL_SUCCESS;
    case CL_COMMAND_WRITE_IMAGE:
    case CL_COMMAND_COPY_BUFFER_TO_IMAGE:
        setFrom(2, source.offset, OriginOf(destination.image), source.pitch);
        setIfPresent(5, transfer.region);
        return CL_SUCCESS;
    case CL_COMMAND_COPY_IMAGE: setFrom(2, OriginOf(source.image), OriginOf(destination.image)); return CL_SUCCESS;
    case CL_COMMAND_FILL_BUFFER:
    case CL_COMMAND_SVM_MEMFILL:
        // A fill has a single surface, so its values start at argument 1.
        setFrom(1, destination.offset);
        setPattern(2);
        return CL_SUCCESS;
    case CL_COMMAND_FILL_IMAGE:
        // The pattern precedes the position here, the reverse of a buffer fill.
        setPattern(1);
        setFrom(2, OriginOf(destination.image));
        return CL_SUCCESS;
    default: return CL_OUT_OF_RESOURCES;
    }
}

// The range must have at least one region, since the maximum of an empty list is undefined.
uint32_t MostThreadsPerGroup(const CNDRange& range) {
    return std::ranges::max(range.regions, {}, &CNDRangeRegion::threadsPerGroup).threadsPerGroup;
}

// Works on the copies in the reservation, which PrepareDispatchState must have filled before.
// Samplers are relocated within the copied heap, at the offset where the reservation lies.
cl_int PatchKernelDispatchData(CDispatchRecord& dispatch, CrossThreadData data, const DeviceProperties& device) {
    const COCLKernel& kernel = *dispatch.kernel;
    const HeapReservation& state = dispatch.state;
    if (!kernel.RelocateSamplerStates({state.Bytes(), kernel.GetHeapInfo().dynamicState.size()}, state.offset)) {
        return CL_OUT_OF_RESOURCES;
    }

    // Only a raised work-group limit lets a group have more threads than a walker can name.
    constexpr uint32_t kMaxThreadsPerGroup = 64;
    if (MostThreadsPerGroup(dispatch.range) > kMaxThreadsPerGroup) return CL_OUT_OF_RESOURCES;

    // Compared at 64 bits before it is narrowed: 4 GiB plus 16 bytes is held against the limit as
    // such and not as 16 bytes.
    const uint64_t localMemorySize = kernel.ComputeLocalMemorySize(data);
    if (localMemorySize > device.localMemorySize) return CL_OUT_OF_RESOURCES;
    dispatch.localMemorySize = static_cast<uint32_t>(localMemorySize);

    // Without shared virtual memory only the driver knows the address, and the stream has the GPU store it.
    if (dispatch.printfBuffer && device.SupportsSvm() && kernel.UsesPrintf()) {
        if (const auto offset = kernel.PatchInfo().printfSurface->crossThreadOffset) {
            const uint32_t address = AddressOf(dispatch.printfBuffer->hostPointer);
            std::memcpy(&data[*offset], &address, sizeof(address));
        }
    }
    return CL_SUCCESS;
}

// Changes one copy of the cross-thread data, so it has to run before that copy is duplicated. The
// enqueued size gets the same value as the local size.
void PatchWorkSizes(const COCLKernel& kernel, CrossThreadData data, const CNDRange& range, bool withEnqueuedSize) {
    kernel.PatchLocalWorkSize(data, range.localSize);
    if (withEnqueuedSize) kernel.PatchEnqueuedLocalWorkSize(data, range.localSize);
    kernel.PatchGlobalWorkSize(data, range.globalSize);
    kernel.PatchNumWorkGroups(data, range.groupCount);
    kernel.PatchWorkDim(data, range.workDim);
}

// The first buffer or X-major image argument settles on linear order. An image argument with no
// object set is passed over, and a kernel without arguments ends up tiled.
WalkOrder ChooseLocalIdWalkOrder(const COCLKernel& kernel) {
    for (const auto& [index, argument] : kernel.Bindings().arguments) {
        if (argument.kind == KernelArgKind::Buffer || argument.kind == KernelArgKind::ConstantBuffer) {
            return WalkOrder::Linear;
        }
        if (argument.kind == KernelArgKind::Image && argument.memObject &&
            GetMemObjectTileMode(*argument.memObject) == LumoHwTileMode::XMajor) {
            return WalkOrder::Linear;
        }
    }
    return WalkOrder::Tiled;
}

// The threads of Kov7 share nothing: each has a copy of the cross-thread data, with its payload behind it.
void WritePerThreadCopies(const CDispatchRecord& dispatch, CrossThreadData data) {
    const CNDRangeRegion& region = dispatch.range.regions.front();
    // Offset and thread count go in before the loop, so that each thread's copy includes them.
    dispatch.kernel->PatchGlobalWorkOffset(data, region.globalOffset);
    dispatch.kernel->PatchDispatchValue(data, region.threadsPerGroup);

    // With 96 bytes of cross-thread data and 64 of payload the stride is 160: thread 2 has its
    // copy at 320 and its local IDs at 416. Thread 0 uses the original, so copying starts at 1.
    const uint32_t stride = data.size() + dispatch.threadPayloadSize;
    for (uint32_t thread = 1; thread < region.threadsPerGroup; ++thread) {
        std::ranges::copy(data, data.data() + thread * stride);
    }
    WriteThreadLocalIds(data.data() + data.size(), dispatch.threadPayloadSize, stride, region, dispatch.range.simdSize,
                        WalkOrder::Linear);
}

// `firstData` is the cross-thread data of the first region, which the others start from.
void WritePerThreadData(const CDispatchRecord& dispatch, CrossThreadData firstData) {
    const COCLKernel& kernel = *dispatch.kernel;
    const CNDRange& range = dispatch.range;
    WalkOrder order = ChooseLocalIdWalkOrder(kernel);

    std::byte* block = firstData.data();
    for (const CNDRangeRegion& region : range.regions) {
        const CrossThreadData data(block, firstData.size());
        // Later regions inherit the first one's patched values, so offset and thread count are
        // written again for each. Only they need the second local-size patch, as their size may
        // differ from the first region's.
        if (block != firstData.data()) {
            std::ranges::copy(firstData, block);
            kernel.PatchLocalWorkSize2(data, region.localSize);
        }
        kernel.PatchGlobalWorkOffset(data, region.globalOffset);
        kernel.PatchDispatchValue(data, region.threadsPerGroup);

        // Once a region rules out tiled order, the regions after it are linear too.
        if (!AllowsTiledOrder(range, region)) order = WalkOrder::Linear;
        WriteThreadLocalIds(block + data.size(), dispatch.threadPayloadSize, dispatch.threadPayloadSize, region,
                            range.simdSize, order);
        block += dispatch.regionBlockSize;
    }
}

void CopySurfaces(CDispatchRecord& dispatch) {
    const COCLKernel& kernel = *dispatch.kernel;
    const std::span<const std::byte> heap = kernel.GetHeapInfo().surfaceState;
    dispatch.surfaceStateHeap.assign(heap.begin(), heap.end());
    dispatch.surfaces = kernel.GetSurfaceRecords();
    dispatch.execInfoSvm = kernel.GetExecInfoSvmAllocations();
}

}  // namespace

// An object without a description counts as linear.
LumoHwTileMode GetMemObjectTileMode(const COCLMemObject& object) {
    return object.Description() ? LumoResGetHwTileMode(*object.Description()) : LumoHwTileMode::Linear;
}

uint32_t LayOutDispatchState(CDispatchRecord& dispatch, const DeviceProperties& device) {
    const COCLKernel& kernel = *dispatch.kernel;
    const std::vector<CNDRangeRegion>& regions = dispatch.range.regions;
    // The largest region sets the size of every block, so WritePerThreadData can step from block
    // to block by one fixed distance.
    const uint32_t threads = MostThreadsPerGroup(dispatch.range);
    const uint32_t heapSize = AlignUp(kernel.GetDynamicStateHeapSize(), kStateAlignment);

    dispatch.threadPayloadSize = ComputeThreadPayloadSize(kernel.GetExecutionEnvironment());
    // For 8 threads, 96 bytes of cross-thread data and 64 of payload, Kov7 needs 8 * 96 + 8 * 64 =
    // 1280 bytes; the others share one copy and need 96 + 512 = 608 before rounding.
    const uint32_t copies = device.kind == DeviceKind::Kov7 ? threads : 1;
    dispatch.regionBlockSize = copies * kernel.GetCrossThreadDataSize() + threads * dispatch.threadPayloadSize;
    if (device.kind >= DeviceKind::Kov8) dispatch.regionBlockSize = AlignUp(dispatch.regionBlockSize, kStateAlignment);
    const uint64_t size = uint64_t{heapSize + dispatch.regionBlockSize} * regions.size();
    // Too large a product becomes UINT32_MAX; a plain cast would wrap it to a small size that
    // looks valid.
    return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

cl_int PrepareDispatchState(CDispatchRecord& dispatch, const DeviceProperties& device) {
    const COCLKernel& kernel = *dispatch.kernel;
    const uint64_t blocksSize = uint64_t{dispatch.regionBlockSize} * dispatch.range.regions.size();
    // Checked before the first write: the heap and all the blocks must lie within the reservation.
    if (!RangeFits(kernel.GetDynamicStateHeapSize(), blocksSize, dispatch.state.size)) return CL_OUT_OF_RESOURCES;

    std::ranges::copy(kernel.GetHeapInfo().dynamicState, dispatch.state.Bytes());
    const CrossThreadData data(dispatch.state.Bytes() + kernel.GetDynamicStateHeapSize(),
                               kernel.GetCrossThreadDataSize());
    std::ranges::copy(kernel.GetCrossThreadData(), data.begin());

    const bool isTransfer = IsMemTransferCommand(dispatch.commandType);
    CL_TRY(isTransfer ? PrepareTransferDispatch(dispatch, data) : PatchKernelDispatchData(dispatch, data, device));
    PatchWorkSizes(kernel, data, dispatch.range, isTransfer || device.level >= OpenCLLevel::V2_0);
    // The patched data is complete from here on. For an unknown device kind neither layout is
    // written.
    if (device.kind == DeviceKind::Kov7) {
        WritePerThreadCopies(dispatch, data);
    } else if (device.kind != DeviceKind::Unknown) {
        WritePerThreadData(dispatch, data);
    }
    // Comes last, so a dispatch that failed above leaves the record's surfaces as they were.
    CopySurfaces(dispatch);
    return CL_SUCCESS;
}

}  // namespace QUARN
