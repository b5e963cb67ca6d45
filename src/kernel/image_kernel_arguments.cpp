// The arguments and the range of the built-in image filters and reductions.

#include <algorithm>

#include "kernel/accelerator.h"
#include "kernel/media_arguments.h"
#include "kernel/surface_state_kov8.h"
#include "shared/source/checked_math.h"

namespace QUARN {
namespace {

// The arguments by role, collected by FindImageKernelArgument. Which of `destination` and
// `results` is needed depends on the kind of kernel, so PlanFilter and PlanReduction test theirs
// for null.
struct ImageKernelArguments {
    NamedArgument source;
    NamedArgument destination;
    NamedArgument results;
};

// Channel types grouped by the raw integer they store, so CL_UNORM_INT8 and CL_UNSIGNED_INT8 count
// as the same. Signed 8-bit, 32-bit and float types end up as Other.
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

// Stricter than PixelType::Unsigned8: CL_UNORM_INT8 is not accepted for images of bits.
bool HoldsBits(const COCLImage& image) { return image.Format().channelType == CL_UNSIGNED_INT8; }

// Rests on the order of BuiltInKernelKind: every filter has to stand at or before MinMaxFilter. A
// reduction placed there would be asked for a destination image instead of a results buffer.
constexpr bool IsFilter(BuiltInKernelKind kind) { return kind <= BuiltInKernelKind::MinMaxFilter; }

// Sorts one argument by its name. A missing accelerator or source is refused at once, while a name
// that is not known here is accepted and left alone.
cl_int FindImageKernelArgument(const NamedArgument& argument, ImageKernelArguments& found) {
    if (argument.name == "accelerator") {
        if (!argument.Accelerator()) return CL_INVALID_KERNEL_ARGS;
        const BuiltInKernelKind driven = AcceleratorTypeToBuiltInKind(argument.Accelerator()->GetDescriptor().type);
        // The accelerator must be of the type this kernel is built for, so an erode kernel refuses
        // a convolve accelerator.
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
        // Convolve writes signed 16-bit pixels whatever it reads; the remaining filters write the
        // type they read. An 8-bit source thus needs a signed 16-bit destination for convolve, but
        // an unsigned 8-bit one for MinMaxFilter.
        const PixelType written = kind == BuiltInKernelKind::Convolve ? PixelType::Signed16 : PixelTypeOf(source);
        // The source is tested against Other first, since two unsupported formats would otherwise
        // compare equal and pass.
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
    if (takesBits ? !HoldsBits(source) : PixelTypeOf(source) == PixelType::Other) {
        return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    }

    // Turns the range from pixels into blocks, rounding up so that a partial block at the right or
    // bottom edge gets a work item too. With blocks of 16 by 8, a region of 100 by 50 pixels
    // becomes 7 by 7 work items.
    const auto plan = [&](size_t resultSize, Extent block) {
        sizes = {.global = {DivideRoundUp(sizes.global[0], block[0]), DivideRoundUp(sizes.global[1], block[1])},
                 .local = {1, 1}};
        return RequireSize(*results, resultSize);
    };
    switch (kind) {
    // A minimum and a maximum, each as wide as a source pixel: 2 bytes in all for an 8-bit source,
    // 4 for a 16-bit one.
    case BuiltInKernelKind::MinMax: return plan(2 * source.ElementSize(), {16, 16});
    case BuiltInKernelKind::Centroid: return plan(sizeof(cl_uint2), {16, 8});
    case BuiltInKernelKind::BoolCentroid: return plan(sizeof(cl_uint2), {64, 4});
    default: return plan(sizeof(cl_uint), {64, 4});
    }
}

// What the filter unit asks of a source with a given media format.
struct MediaFormatRule {
    // The image's width and height must be multiples of these units.
    uint32_t widthUnit;
    uint32_t heightUnit = 1;
    uint32_t destinationPixelSize = 0;  // 0 leaves the destination's format alone
};

std::optional<MediaFormatRule> FindMediaFormatRule(CMediaSurfaceStateKov8::Format format, BuiltInKernelKind kind) {
    using enum CMediaSurfaceStateKov8::Format;
    // Rests on the enum's order, with the packed formats before Planar420. Two neighbouring pixels
    // share their chroma, hence the even width; in 4:2:0 two rows share it as well, hence the even
    // height there.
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
    // Mirroring raises the width unit to 4. A Signed16 source 6 pixels wide passes the check above
    // with its unit of 1, but is refused here if it mirrors at its edges.
    return source.MirrorsAtEdges() && source.Width() % kMirroredWidthUnit != 0 ? CL_INVALID_IMAGE_SIZE : CL_SUCCESS;
}

}  // namespace

// On entry `sizes.global` is the region in pixels; on success it is the range in work items and
// `sizes.local` is filled in. A null `offset` counts as zero. The surface states are changed in
// the kernel's own heap.
cl_int COCLKernel::PackBuiltInKernelArgs(const size_t* offset, BuiltInWorkSizes& sizes) {
    ImageKernelArguments arguments;
    CL_TRY(CheckArguments(*this,
                          [&](const NamedArgument& argument) { return FindImageKernelArgument(argument, arguments); }));
    const COCLImage* source = arguments.source.Image();
    if (!source) return CL_OUT_OF_HOST_MEMORY;
    if (source->Format().channelOrder != CL_R) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;

    const BuiltInKernelKind kind = m_patchInfo.builtInKind;
    // Kept because PlanReduction replaces `sizes.global` with block counts, while the code below
    // still needs pixels.
    const Extent region = sizes.global;
    CMediaSurfaceStateKov8 sourceState(SurfaceState(arguments.source.descriptor->stateOffset));
    std::byte* destinationState = nullptr;
    if (IsFilter(kind)) {
        CL_TRY(PlanFilter(kind, *source, arguments.destination.Image(), sizes));
        destinationState = SurfaceState(arguments.destination.descriptor->stateOffset);
    } else {
        CL_TRY(PlanReduction(kind, *source, arguments.results.Object(), sizes));
        constexpr cl_uint kSizeXIndex = 3;
        // The kernel cannot recover the region from a range rounded up to blocks, so it gets the
        // pixels as arguments: 100 by 50 sets argument 3 to 100 and argument 4 to 50.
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
    // The plan's local size is an upper bound. A convolve over 10 by 2 pixels runs with a local
    // size of 10 by 2, not 16 by 4.
    for (size_t axis = 0; axis < region.size(); ++axis) {
        sizes.local[axis] = std::min(sizes.local[axis], sizes.global[axis]);
    }

    // The extent is read back from the state, not from the image, so that the kernel's image
    // parameters agree with a height cut for MinMax.
    CSurfaceStateRequest view = source->DescribeSurface();
    view.width = sourceState.Width();
    view.height = sourceState.Height();
    PatchImageParameters(*arguments.source.descriptor, view);
    return ApplyMediaFormatRule(kind, sourceState, destinationState);
}

}  // namespace QUARN
