// The values that a kernel asks for in its cross-thread data. The patch-list parser has checked every place.
#include <algorithm>

#include "kernel/accelerator.h"
#include "kernel/kernel.h"
#include "lumo/escapes.h"
#include "memory/sampler.h"
#include "memory/surface_state_request.h"
#include "shared/source/checked_math.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

using Kind = DataParameterKind;

// Copies bytes, so the offset need not be aligned. Nothing checks the range here: `data` must be
// as long as the kernel's own cross-thread data.
void Store(CrossThreadData data, uint32_t offset, uint32_t value) { std::memcpy(&data[offset], &value, sizeof(value)); }

// Calls `visit` with each piece of a by-value argument, for as long as one piece follows the other without a gap.
template <typename Bindings, typename Visit>
void ForEachValuePiece(Bindings& bindings, uint32_t index, Visit&& visit) {
    // The key starts at source offset 0, the first byte of the argument.
    DataParameterKey next{Kind::ArgumentValue, index};
    for (;;) {
        const auto piece = bindings.dataParameters.find(next);
        // A local argument has a size but no value, so it has no pieces to visit.
        if (piece == bindings.dataParameters.end() || piece->second.isLocal) return;
        visit(piece->second);
        // The next piece must start where this one ends: after 8 bytes at offset 0 the search goes
        // on at 8, and after 4 more at 12. On overflow it stops, as a wrapped offset could find
        // the first pieces again and never end.
        if (__builtin_add_overflow(next.sourceOffset, piece->second.size, &next.sourceOffset)) return;
    }
}

// These codes are the ones that kernels compare with, not the values of the CL constants.
// CL_ADDRESS_NONE gets 0, like any mode not listed.
uint32_t AddressingModeCode(cl_addressing_mode mode) {
    switch (mode) {
    case CL_ADDRESS_CLAMP: return 1;
    case CL_ADDRESS_CLAMP_TO_EDGE: return 2;
    case CL_ADDRESS_REPEAT: return 3;
    case CL_ADDRESS_MIRRORED_REPEAT: return 4;
    default: return 0;
    }
}

}  // namespace

// Null means that the kernel does not ask for this value.
const DataParameterRecord* COCLKernel::FindDataParameter(const DataParameterKey& key) const {
    const auto entry = m_bindings.dataParameters.find(key);
    return entry == m_bindings.dataParameters.end() ? nullptr : &entry->second;
}

void COCLKernel::PatchDataParameterFrom(CrossThreadData data, const DataParameterKey& key, uint32_t value,
                                        size_t firstPlace) const {
    const DataParameterRecord* record = FindDataParameter(key);
    // A kernel has records only for what it uses, so callers may offer any value without asking
    // first.
    if (!record) return;
    // One value can be wanted in several places, and each from `firstPlace` on gets it.
    for (size_t place = firstPlace; place < record->offsets.size(); ++place) Store(data, record->offsets[place], value);
}

void COCLKernel::PatchSizes(CrossThreadData data, Kind kind, WorkSizeValues values, size_t firstPlace) const {
    for (uint32_t i = 0; i < values.size(); ++i) {
        // Each dimension has its own key, 4 bytes apart: x at 0, y at 4, z at 8. A kernel that
        // uses only y thus gets only y.
        PatchDataParameterFrom(data, {.kind = kind, .sourceOffset = i * sizeof(uint32_t)}, values[i], firstPlace);
    }
}

void COCLKernel::PatchAddress(std::optional<uint32_t> offset, uint32_t address) {
    if (offset) Store(m_crossThreadData, *offset, address);
}

void COCLKernel::PatchSurfaceAddress(KernelSurfaceRecord& surface, uint32_t address) {
    PatchAddress(surface.crossThreadOffset, address);
    // Address 0 stands for one not known yet. The flag asks for a later patch, but only if the
    // kernel has a place for the address.
    surface.memory.needsAddressPatch = surface.crossThreadOffset && address == 0;
}

// Like the size and count functions below, this writes into the data it is given and not into the
// kernel's own, so a caller can work on a copy.
void COCLKernel::PatchLocalWorkSize(CrossThreadData data, WorkSizeValues size) const {
    PatchSizes(data, Kind::LocalWorkSize, size);
}

// Leaves the first place of each dimension alone and fills the others. It has to follow
// PatchLocalWorkSize, which writes all the places and would undo it.
void COCLKernel::PatchLocalWorkSize2(CrossThreadData data, WorkSizeValues size) const {
    PatchSizes(data, Kind::LocalWorkSize, size, 1);
}

void COCLKernel::PatchEnqueuedLocalWorkSize(CrossThreadData data, WorkSizeValues size) const {
    PatchSizes(data, Kind::EnqueuedLocalWorkSize, size);
}

void COCLKernel::PatchGlobalWorkSize(CrossThreadData data, WorkSizeValues size) const {
    PatchSizes(data, Kind::GlobalWorkSize, size);
}

void COCLKernel::PatchNumWorkGroups(CrossThreadData data, WorkSizeValues count) const {
    PatchSizes(data, Kind::NumWorkGroups, count);
}

void COCLKernel::PatchGlobalWorkOffset(CrossThreadData data, WorkSizeValues offset) const {
    PatchSizes(data, Kind::GlobalWorkOffset, offset);
}

void COCLKernel::PatchWorkDim(CrossThreadData data, uint32_t workDim) const {
    PatchDataParameter(data, {Kind::WorkDimensions}, workDim);
}

void COCLKernel::PatchDispatchValue(CrossThreadData data, uint32_t threadsPerGroup) const {
    PatchDataParameter(data, {Kind::ThreadsPerGroup}, threadsPerGroup);
}

// Splits the value over its pieces: of 12 bytes, a piece of 8 takes the first eight and a piece of
// 4 the rest. Each piece is copied to all its places. If the value is shorter than the pieces, the
// bytes beyond it keep their old content.
void COCLKernel::PatchArgumentValue(CrossThreadData data, uint32_t index, const void* value, size_t size) const {
    ByteSpan rest = AsBytes(value, size);
    ForEachValuePiece(m_bindings, index, [&](const DataParameterRecord& piece) {
        const size_t length = std::min<size_t>(piece.size, rest.size());
        for (const uint32_t offset : piece.offsets) std::memcpy(&data[offset], rest.data(), length);
        rest = rest.subspan(length);
    });
}

cl_int COCLKernel::SetValueArg(cl_uint index, size_t size, const void* value) {
    // An argument has a record at source offset 0 if it is passed by value or is local memory;
    // without one the index is refused.
    const auto first = m_bindings.dataParameters.find({Kind::ArgumentValue, index});
    if (first == m_bindings.dataParameters.end()) return CL_INVALID_ARG_INDEX;
    if (!MatchesDeclaredType(index, size)) return CL_INVALID_ARG_SIZE;

    // For local memory the application gives only a size. Where the block starts depends on the
    // other local arguments, so ComputeLocalMemorySize works that out later.
    if (DataParameterRecord& local = first->second; local.isLocal) {
        if (value) return CL_INVALID_ARG_VALUE;
        if (size == 0) return CL_INVALID_ARG_SIZE;
        local.size = size;
        MarkSlotSet(local.isSet);
        return CL_SUCCESS;
    }

    if (!value) return CL_INVALID_ARG_VALUE;
    PatchArgumentValue(m_crossThreadData, index, value, size);
    // Each piece has its own mark, so all of them must be set, not just the first.
    ForEachValuePiece(m_bindings, index, [&](DataParameterRecord& piece) { MarkSlotSet(piece.isSet); });
    return CL_SUCCESS;
}

// The reverse of PatchArgumentValue: it joins the pieces again without gaps. The first place of a
// piece is enough, since all its places were given the same bytes.
void COCLKernel::AppendArgumentBytes(cl_uint index, std::vector<std::byte>& bytes) const {
    ForEachValuePiece(m_bindings, index, [&](const DataParameterRecord& piece) {
        const auto start = m_crossThreadData.begin() + piece.offsets.front();
        bytes.insert(bytes.end(), start, start + piece.size);
    });
}

// Lays the local arguments out one after another and returns the total. With empty `data` it only
// measures; otherwise it also stores each argument's start. The sum has 64 bits, so large
// arguments do not wrap it at 4 GiB.
uint64_t COCLKernel::ComputeLocalMemorySize(CrossThreadData data) const {
    constexpr uint32_t kMinAlignment = 4;
    uint64_t used = 0;
    // Arguments come first among the keys, in the order of their indices.
    for (const auto& [key, record] : m_bindings.dataParameters) {
        // Works only while ArgumentValue sorts before the other kinds; otherwise arguments would
        // be missed.
        if (key.kind != Kind::ArgumentValue) break;
        if (!record.isLocal || !record.isSet) continue;
        // After 10 bytes at 0, an argument aligned to 16 starts at 16 and one aligned to 1 at 12,
        // because 4 is the least alignment.
        used = AlignUp(used, std::max(record.localAlignment, kMinAlignment));
        if (!data.empty()) PatchDataParameter(data, key, static_cast<uint32_t>(used));
        used += record.size;
    }
    // The static part counts in the total but not in the starts stored above.
    return m_patchInfo.staticLocalMemorySize + used;
}

cl_int COCLKernel::PatchDeviceParameters() {
    constexpr uint32_t kNoParentEvent = 0xFFFFFFFF;
    const COCLDevice& device = Device();
    const uint32_t simdSize = GetExecutionEnvironment().simdSize;
    // Private memory is sized for all threads and lanes at once: 64 bytes with a bound of 100
    // threads and SIMD 16 make 102400.
    const std::pair<Kind, uint32_t> values[] = {
        {Kind::MaxWorkGroupSize, device.maxWorkGroupSize},
        {Kind::PreferredWorkGroupMultiple, simdSize},
        {Kind::SimdSize, simdSize},
        {Kind::PrintfBufferSize, kPrintfBufferSize},
        {Kind::ParentEvent, kNoParentEvent},
        {Kind::PrivateMemorySize, PrivateMemorySize() * device.kov8ThreadBound * simdSize},
        {Kind::LocalWindowSize, device.localMemorySize},
    };
    for (const auto& [kind, value] : values) PatchDataParameter(m_crossThreadData, {kind}, value);

    // The window's address is fetched only for a kernel with a place for it. A start of 0 means
    // there is none, and the error goes to the caller.
    if (const DataParameterRecord* window = FindDataParameter({Kind::LocalWindowStart})) {
        const uint64_t start = LumoEscapeFunction16(OsInterfaceInstance.Escapes(), device.localMemorySize);
        if (start == 0) return CL_OUT_OF_HOST_MEMORY;
        Store(m_crossThreadData, window->offsets.front(), static_cast<uint32_t>(start));
    }
    return CL_SUCCESS;
}

void COCLKernel::PatchImageParameters(const KernelArgDescriptor& argument, const CSurfaceStateRequest& image) {
    const std::pair<Kind, uint32_t> values[] = {
        {Kind::ImageWidth, image.width},
        {Kind::ImageHeight, image.height},
        {Kind::ImageDepth, image.depth},
        {Kind::ImageChannelDataType, image.format.channelType},
        {Kind::ImageChannelOrder, image.format.channelOrder},
        {Kind::ImageArraySize, image.arraySize},
        {Kind::ImageSampleCount, image.sampleCount},
        {Kind::ImageMipLevelCount, image.mipCount},
    };
    for (const auto& [kind, value] : values) PatchDataParameter(m_crossThreadData, {kind, argument.index}, value);
    // Only kernels that take part in device-side enqueue get object ids. For an image the id is
    // its state's offset.
    if (EnqueuesOnDevice() || m_isBlockKernel) {
        PatchDataParameter(m_crossThreadData, {Kind::ObjectId, argument.index}, argument.stateOffset);
    }
}

void COCLKernel::PatchSamplerParameters(const KernelArgDescriptor& argument, const SamplerDescription& sampler) {
    constexpr uint32_t kNormalizedCoordsCode = 8;
    // Keeps the ids of samplers apart from those of images, which are offsets in the surface-state heap.
    constexpr uint32_t kFirstSamplerObjectId = 0x3F40;
    // Only clamping together with nearest filtering asks for snapping; the kernel gets all ones
    // for yes and 0 for no.
    const bool snaps = sampler.addressingMode == CL_ADDRESS_CLAMP && sampler.filterMode == CL_FILTER_NEAREST;
    const std::pair<Kind, uint32_t> values[] = {
        {Kind::SamplerAddressingMode, AddressingModeCode(sampler.addressingMode)},
        {Kind::SamplerNormalizedCoords, sampler.normalizedCoordinates == CL_TRUE ? kNormalizedCoordsCode : 0},
        {Kind::SamplerCoordinateSnap, snaps ? UINT32_MAX : 0},
    };
    for (const auto& [kind, value] : values) PatchDataParameter(m_crossThreadData, {kind, argument.index}, value);
    if (EnqueuesOnDevice() || m_isBlockKernel) {
        // A sampler whose state is at offset 16 gets the id 0x3F50.
        PatchDataParameter(m_crossThreadData, {Kind::ObjectId, argument.index},
                           kFirstSamplerObjectId + argument.stateOffset);
    }
}

void COCLKernel::PatchAcceleratorParameters(const KernelArgDescriptor& argument,
                                            const AcceleratorDescriptor& accelerator) {
    // Only motion estimation has values in the cross-thread data; the other types leave it
    // untouched.
    if (accelerator.type != AcceleratorType::MotionEstimation) return;
    const std::pair<Kind, uint32_t> values[] = {
        {Kind::MotionBlockType, accelerator.blockType},
        {Kind::MotionSubpixelMode, accelerator.subpixelMode},
        {Kind::MotionSadAdjustMode, accelerator.sadAdjustMode},
        {Kind::MotionSearchPathType, accelerator.searchPathType},
    };
    for (const auto& [kind, value] : values) PatchDataParameter(m_crossThreadData, {kind, argument.index}, value);
}

}  // namespace QUARN
