// The arguments of the built-in media kernels. The application gives a region in pixels; here the arguments are checked
// by name, the hidden ones are set, and the region becomes the range that the kernel expects.

#include <algorithm>

#include "kernel/accelerator.h"
#include "kernel/kernel.h"
#include "kernel/surface_state_kov8.h"
#include "memory/image.h"
#include "shared/source/checked_math.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

using Extent = std::array<size_t, 2>;

constexpr std::pair<std::string_view, uint32_t> kHiddenArgumentCounts[] = {
    {"block_motion_estimate_zorva", 1},
    {"block_advanced_motion_estimate_check_zorva", 2},
    {"minmax_2d_zorva", 2},
    {"centroid_2d_zorva", 2},
    {"bool_centroid_2d_zorva", 2},
    {"bool_sum_2d_zorva", 2},
};

// One argument as the application left it.
struct NamedArgument {
    std::string_view name;
    uint32_t index = 0;
    const KernelArgDescriptor* descriptor = nullptr;  // null for a by-value argument

    COCLMemObject* Object() const { return descriptor ? descriptor->memObject : nullptr; }
    COCLImage* Image() const { return AsImage(Object()); }
    const COCLAccelerator* Accelerator() const { return descriptor ? descriptor->accelerator : nullptr; }
};

// Calls `check` with each argument in turn, up to the first that it refuses.
template <typename Check>
cl_int CheckArguments(const COCLKernel& kernel, Check&& check) {
    const auto& names = kernel.PatchInfo().argumentInfo;
    const auto& descriptors = kernel.Bindings().arguments;
    for (uint32_t index = 0; index < kernel.PatchInfo().argumentCount; ++index) {
        const auto info = names.find(index);
        if (info == names.end()) return CL_OUT_OF_RESOURCES;
        const auto descriptor = descriptors.find(index);
        CL_TRY(check(
            NamedArgument{info->second.name, index, descriptor == descriptors.end() ? nullptr : &descriptor->second}));
    }
    return CL_SUCCESS;
}

cl_int RequireSize(const COCLMemObject& buffer, uint64_t size) {
    return buffer.Size() >= size ? CL_SUCCESS : CL_INVALID_BUFFER_SIZE;
}

// Motion estimation

constexpr size_t kMacroblockExtent = 16;

// What the first look at the arguments finds.
struct MotionSearch {
    const COCLAccelerator* accelerator = nullptr;
    COCLImage* source = nullptr;
    bool isAdvanced = false;
    cl_uint skipBlockType = CL_ME_MB_TYPE_16x16_ZORVA;
};

// Each block type halves the block's extent.
constexpr uint32_t BlocksPerMacroblock(uint32_t blockType) { return 1u << 2 * blockType; }

cl_int CheckMotionFormat(const COCLImage* image) {
    if (!image) return CL_INVALID_KERNEL_ARGS;
    const bool isLuma = image->Format().channelOrder == CL_R && image->Format().channelType == CL_UNORM_INT8;
    return isLuma ? CL_SUCCESS : CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
}

// The motion-estimation unit reads tiled surfaces only.
cl_int CheckMotionLayout(const COCLImage& image) {
    const LumoResourceInfo* description = image.Description();
    return description && LumoResGetFlags(*description).Has(LumoFlag::Linear) ? CL_OUT_OF_RESOURCES : CL_SUCCESS;
}

cl_int CheckMotionOption(const COCLKernel& kernel, const NamedArgument& argument, MotionSearch& search) {
    constexpr cl_uint kHighestCostSetting = 3;
    const auto bytes = kernel.GetArgumentBytes(argument.index);
    std::optional<cl_uint> value;
    if (bytes && bytes->size() == sizeof(cl_uint)) std::memcpy(&value.emplace(), bytes->data(), bytes->size());

    bool valid = true;
    if (argument.name == "flags") {
        search.isAdvanced = true;
        valid = value == 0u || value == cl_uint{CL_ME_LUMA_INTRA_PREDICT_ENABLED_ZORVA};
    } else if (argument.name == "skip_block_type") {
        valid = value && *value <= CL_ME_MB_TYPE_8x8_ZORVA;
        if (valid) search.skipBlockType = *value;
    } else if (argument.name == "search_cost_penalty" || argument.name == "search_cost_precision") {
        valid = value && *value <= kHighestCostSetting;
    }
    return valid ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
}

cl_int CheckMotionInput(const COCLKernel& kernel, const NamedArgument& argument, const Extent& origin,
                        const Extent& region, MotionSearch& search) {
    if (argument.name == "accelerator") {
        search.accelerator = argument.Accelerator();
        return search.accelerator ? CL_SUCCESS : CL_INVALID_KERNEL_ARGS;
    }
    if (argument.name == "srcImg") {
        search.source = argument.Image();
        CL_TRY(CheckMotionFormat(search.source));
        if (!RangeFits(origin[0], region[0], search.source->Width()) ||
            !RangeFits(origin[1], region[1], search.source->Height())) {
            return CL_INVALID_IMAGE_SIZE;
        }
        return CheckMotionLayout(*search.source);
    }
    return CheckMotionOption(kernel, argument, search);
}

cl_int CheckMotionMemory(const NamedArgument& argument, const MotionSearch& search, uint64_t macroblocks) {
    if (argument.name == "refImg") {
        CL_TRY(CheckMotionFormat(argument.Image()));
        return CheckMotionLayout(*argument.Image());
    }

    constexpr uint32_t kCandidates = 8;  // predictors, and skip checks
    constexpr uint32_t kIntraModes = 22;
    constexpr uint32_t kIntraResiduals = 4;
    const uint32_t blocks = BlocksPerMacroblock(search.accelerator->GetDescriptor().blockType);
    const uint32_t skipVectors = kCandidates * BlocksPerMacroblock(search.skipBlockType);
    const struct {
        std::string_view name;
        size_t bytesPerMacroblock;
        bool required = false;
    } buffers[] = {
        {"motion_vector_buffer", blocks * sizeof(cl_short2)},
        {"prediction_motion_vector_buffer", sizeof(cl_short2)},
        {"predictors_buffer", kCandidates * sizeof(cl_short2)},
        {"residuals", blocks * sizeof(cl_ushort)},
        {"count_motion_vector_buffer", sizeof(cl_short2), true},
        {"skip_motion_vector_buffer", skipVectors * sizeof(cl_short2)},
        {"intra_search_predictor_modes", kIntraModes},
        {"skip_residuals", skipVectors * sizeof(cl_ushort)},
        {"intra_residuals", kIntraResiduals * sizeof(cl_ushort)},
    };
    for (const auto& buffer : buffers) {
        if (buffer.name != argument.name) continue;
        if (argument.Object()) return RequireSize(*argument.Object(), macroblocks * buffer.bytesPerMacroblock);
        if (buffer.required) return CL_INVALID_BUFFER_SIZE;
    }
    return CL_SUCCESS;
}

// Filters and reductions

struct ImageKernelArguments {
    NamedArgument source;
    NamedArgument destination;
    NamedArgument results;
};

enum class PixelType { Other, Unsigned8, Unsigned16, Signed16 };

PixelType PixelTypeOf(const COCLImage& image) {
    switch (image.Format().channelType) {
    case CL_UNSIGNED_INT8:
    case CL_UNORM_INT8: return PixelType::Unsigned8;
    case CL_UNSIGNED_INT16:
    case CL_UNORM_INT16: return PixelType::Unsigned16;
    case CL_SIGNED_INT16:
    case CL_SNORM_INT16: return PixelType::Signed16;
    default: return PixelType::Other;
    }
}

bool HoldsBits(const COCLImage& image) { return image.Format().channelType == CL_UNSIGNED_INT8; }

constexpr bool IsFilter(BuiltInKernelKind kind) { return kind <= BuiltInKernelKind::MinMaxFilter; }

cl_int FindImageKernelArgument(const NamedArgument& argument, ImageKernelArguments& found) {
    if (argument.name == "accelerator") {
        if (!argument.Accelerator()) return CL_INVALID_KERNEL_ARGS;
        const BuiltInKernelKind driven = AcceleratorTypeToBuiltInKind(argument.Accelerator()->GetDescriptor().type);
        if (driven != argument.descriptor->builtInKind) return CL_INVALID_ARG_VALUE;
    } else if (argument.name == "srcImg") {
        if (!argument.Image()) return CL_INVALID_KERNEL_ARGS;
        found.source = argument;
    } else if (argument.name == "dstImg") {
        found.destination = argument;
    } else if (argument.name == "results") {
        found.results = argument;
    }
    return CL_SUCCESS;
}

// A work item makes one pixel.
cl_int PlanFilter(BuiltInKernelKind kind, const COCLImage& source, const COCLImage* destination,
                  BuiltInWorkSizes& sizes) {
    if (!destination) return CL_INVALID_KERNEL_ARGS;
    bool formatsFit;
    if (kind == BuiltInKernelKind::Erode || kind == BuiltInKernelKind::Dilate) {
        formatsFit = HoldsBits(source) && HoldsBits(*destination);
        sizes.local = {8, 4};
    } else {
        const PixelType written = kind == BuiltInKernelKind::Convolve ? PixelType::Signed16 : PixelTypeOf(source);
        formatsFit = PixelTypeOf(source) != PixelType::Other && PixelTypeOf(*destination) == written;
        sizes.local = {16, 4};
    }
    return formatsFit ? CL_SUCCESS : CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
}

// A work item takes one block of pixels.
cl_int PlanReduction(BuiltInKernelKind kind, const COCLImage& source, const COCLMemObject* results,
                     BuiltInWorkSizes& sizes) {
    if (!results) return CL_INVALID_KERNEL_ARGS;
    const bool takesBits = kind == BuiltInKernelKind::BoolCentroid || kind == BuiltInKernelKind::BoolSum;
    if (takesBits ? !HoldsBits(source) : PixelTypeOf(source) == PixelType::Other)
        return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;

    const auto plan = [&](size_t resultSize, Extent block) {
        sizes = {.global = {DivideRoundUp(sizes.global[0], block[0]), DivideRoundUp(sizes.global[1], block[1])},
                 .local = {1, 1}};
        return RequireSize(*results, resultSize);
    };
    switch (kind) {
    case BuiltInKernelKind::MinMax: return plan(2 * source.ElementSize(), {16, 16});
    case BuiltInKernelKind::Centroid: return plan(sizeof(cl_uint2), {16, 8});
    case BuiltInKernelKind::BoolCentroid: return plan(sizeof(cl_uint2), {64, 4});
    default: return plan(sizeof(cl_uint), {64, 4});
    }
}

// What the filter unit asks of a source with a given media format.
struct MediaFormatRule {
    uint32_t widthUnit;
    uint32_t heightUnit = 1;
    uint32_t destinationPixelSize = 0;  // 0 leaves the destination's format alone
};

std::optional<MediaFormatRule> FindMediaFormatRule(CMediaSurfaceStateKov8::Format format, BuiltInKernelKind kind) {
    using enum CMediaSurfaceStateKov8::Format;
    if (format < Planar420) return MediaFormatRule{.widthUnit = 2};  // the four orders of packed 4:2:2
    switch (format) {
    case Planar420: return {{.widthUnit = 2, .heightUnit = 2}};
    case Unsigned8: return {{.widthUnit = 4, .destinationPixelSize = kind == BuiltInKernelKind::Convolve ? 2u : 1u}};
    case Signed16: return {{.widthUnit = 1, .destinationPixelSize = 2}};
    case Unsigned16: return {{.widthUnit = 2, .destinationPixelSize = 2}};
    case OneBit: return {{.widthUnit = 32, .destinationPixelSize = 1}};
    default: return std::nullopt;
    }
}

// The kernels write raw integers, whatever the destination's channel type. `destination` is null for a reduction.
cl_int ApplyMediaFormatRule(BuiltInKernelKind kind, const CMediaSurfaceStateKov8& source, std::byte* destination) {
    constexpr uint32_t kMirroredWidthUnit = 4;
    const std::optional<MediaFormatRule> rule = FindMediaFormatRule(source.GetFormat(), kind);
    if (!rule) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    if (source.Width() % rule->widthUnit != 0 || source.Height() % rule->heightUnit != 0) return CL_INVALID_IMAGE_SIZE;
    if (destination && rule->destinationPixelSize != 0) {
        CSurfaceStateKov8(destination).SetFormat(GetSurfaceFormatForElementSize(rule->destinationPixelSize));
    }
    return source.MirrorsAtEdges() && source.Width() % kMirroredWidthUnit != 0 ? CL_INVALID_IMAGE_SIZE : CL_SUCCESS;
}

}  // namespace

void COCLKernel::AdjustBuiltInArgCount() {
    for (const auto& [name, hidden] : kHiddenArgumentCounts) {
        if (name == m_name) m_reportedArgumentCount -= hidden;
    }
}

// A work-group takes one column of macroblocks.
cl_int COCLKernel::PackMotionEstimationArgs(const size_t* offset, BuiltInWorkSizes& sizes) {
    const Extent origin = offset ? Extent{offset[0], offset[1]} : Extent{};
    const size_t columns = DivideRoundUp(sizes.global[0], kMacroblockExtent);
    const cl_uint rows = DivideRoundUp(sizes.global[1], kMacroblockExtent);
    const cl_uint iterationsIndex = m_patchInfo.argumentCount - 1;
    CL_TRY(SetArg(iterationsIndex, sizeof(rows), &rows));

    MotionSearch search;
    CL_TRY(CheckArguments(*this, [&](const NamedArgument& argument) {
        return CheckMotionInput(*this, argument, origin, sizes.global, search);
    }));
    if (!search.accelerator) return CL_INVALID_OPERATION;
    if (search.isAdvanced && search.source) {
        const _cl_mem handle{.object = search.source, .context = m_context->Handle(), .type = CL_MEM_OBJECT_IMAGE2D};
        const _cl_mem* intraSource = &handle;
        CL_TRY(SetArg(iterationsIndex - 1, sizeof(cl_mem), &intraSource));
    }
    CL_TRY(CheckArguments(*this, [&](const NamedArgument& argument) {
        return CheckMotionMemory(argument, search, uint64_t{columns} * rows);
    }));

    sizes = {.global = {columns * kMacroblockExtent, 1}, .local = {kMacroblockExtent, 1}};
    return CL_SUCCESS;
}

cl_int COCLKernel::PackBuiltInKernelArgs(const size_t* offset, BuiltInWorkSizes& sizes) {
    ImageKernelArguments arguments;
    CL_TRY(CheckArguments(*this,
                          [&](const NamedArgument& argument) { return FindImageKernelArgument(argument, arguments); }));
    const COCLImage* source = arguments.source.Image();
    if (!source) return CL_OUT_OF_HOST_MEMORY;
    if (source->Format().channelOrder != CL_R) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;

    const BuiltInKernelKind kind = m_patchInfo.builtInKind;
    const Extent region = sizes.global;
    CMediaSurfaceStateKov8 sourceState(SurfaceState(arguments.source.descriptor->stateOffset));
    std::byte* destinationState = nullptr;
    if (IsFilter(kind)) {
        CL_TRY(PlanFilter(kind, *source, arguments.destination.Image(), sizes));
        destinationState = SurfaceState(arguments.destination.descriptor->stateOffset);
    } else {
        CL_TRY(PlanReduction(kind, *source, arguments.results.Object(), sizes));
        constexpr cl_uint kSizeXIndex = 3;
        for (cl_uint axis = 0; axis < region.size(); ++axis) {
            const cl_uint pixels = region[axis];
            if (SetArg(kSizeXIndex + axis, sizeof(pixels), &pixels) != CL_SUCCESS) return CL_INVALID_KERNEL;
        }
    }
    if (kind == BuiltInKernelKind::MinMax) {
        // The surface ends where the region does.
        const size_t top = offset ? offset[1] : 0;
        if (!RangeFits(top, region[1], source->Height())) return CL_INVALID_IMAGE_SIZE;
        sourceState.SetHeight(top + region[1]);
    }
    for (size_t axis = 0; axis < region.size(); ++axis)
        sizes.local[axis] = std::min(sizes.local[axis], sizes.global[axis]);

    CSurfaceStateRequest view = source->DescribeSurface();
    view.width = sourceState.Width();
    view.height = sourceState.Height();
    PatchImageParameters(*arguments.source.descriptor, view);
    return ApplyMediaFormatRule(kind, sourceState, destinationState);
}

}  // namespace QUARN
