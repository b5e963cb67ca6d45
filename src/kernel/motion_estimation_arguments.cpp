// The arguments and the range of the motion-estimation kernels.

#include "kernel/accelerator.h"
#include "kernel/media_arguments.h"
#include "shared/source/checked_math.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

// In pixels, both across and down.
constexpr size_t kMacroblockExtent = 16;

// What the first look at the arguments finds.
struct MotionSearch {
    // Stays null when no argument has the name "accelerator", which PackMotionEstimationArgs
    // checks after the first pass.
    const COCLAccelerator* accelerator = nullptr;
    COCLImage* source = nullptr;
    // Set when the kernel has an argument named "flags".
    bool isAdvanced = false;
    // Holds for kernels that have no "skip_block_type" argument.
    cl_uint skipBlockType = CL_ME_MB_TYPE_16x16_ZORVA;
};

// Each block type halves the block's extent.
constexpr uint32_t BlocksPerMacroblock(uint32_t blockType) { return 1u << 2 * blockType; }

// Null stands for an argument that is unset or holds no image. As that is refused here, callers
// may dereference the image once this has succeeded.
cl_int CheckMotionFormat(const COCLImage* image) {
    if (!image) return CL_INVALID_KERNEL_ARGS;
    const bool isLuma = image->Format().channelOrder == CL_R && image->Format().channelType == CL_UNORM_INT8;
    return isLuma ? CL_SUCCESS : CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
}

// True for an image whose description has the flag of a linear layout.
bool IsImageResourceFlagSet(const COCLImage& image) {
    // An image without a description counts as not linear and so passes the layout check.
    const LumoResourceInfo* description = image.Description();
    return description && LumoResGetFlags(*description).Has(LumoFlag::Linear);
}

// The motion-estimation unit reads tiled surfaces only.
cl_int CheckMotionLayout(const COCLImage& image) {
    return IsImageResourceFlagSet(image) ? CL_OUT_OF_RESOURCES : CL_SUCCESS;
}

// Checks the by-value options by name. A name it does not know passes, which lets the buffers and
// the reference image through to the second pass.
cl_int CheckMotionOption(const COCLKernel& kernel, const NamedArgument& argument, MotionSearch& search) {
    constexpr cl_uint kHighestCostSetting = 3;
    std::vector<std::byte> bytes;
    kernel.AppendArgumentBytes(argument.index, bytes);
    std::optional<cl_uint> value;
    // The value stays empty unless the argument has exactly the size of a cl_uint. An empty
    // optional equals no number, so each test below then fails.
    if (bytes.size() == sizeof(cl_uint)) std::memcpy(&value.emplace(), bytes.data(), bytes.size());

    bool valid = true;
    if (argument.name == "flags") {
        search.isAdvanced = true;
        valid = value == 0u || value == cl_uint{CL_ME_LUMA_INTRA_PREDICT_ENABLED_ZORVA};
    } else if (argument.name == "skip_block_type") {
        valid = value && *value <= CL_ME_MB_TYPE_8x8_ZORVA;
        // Stored only once it is in range, because the second pass uses it as a shift count.
        if (valid) search.skipBlockType = *value;
    } else if (argument.name == "search_cost_penalty" || argument.name == "search_cost_precision") {
        valid = value && *value <= kHighestCostSetting;
    }
    return valid ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
}

// The first pass over the arguments. It gathers the accelerator and the skip block type, on which
// the buffer sizes depend, so that the second pass works whatever order the arguments have.
cl_int CheckMotionInput(const COCLKernel& kernel, const NamedArgument& argument, const Extent& origin,
                        const Extent& region, MotionSearch& search) {
    if (argument.name == "accelerator") {
        search.accelerator = argument.Accelerator();
        return search.accelerator ? CL_SUCCESS : CL_INVALID_KERNEL_ARGS;
    }
    if (argument.name == "srcImg") {
        search.source = argument.Image();
        CL_TRY(CheckMotionFormat(search.source));
        // The region has to lie inside the source image: an origin of 64 and a width of 1856 just
        // fit an image 1920 pixels wide.
        if (!RangeFits(origin[0], region[0], search.source->Width()) ||
            !RangeFits(origin[1], region[1], search.source->Height())) {
            return CL_INVALID_IMAGE_SIZE;
        }
        return CheckMotionLayout(*search.source);
    }
    return CheckMotionOption(kernel, argument, search);
}

// The second pass. It needs the accelerator that the first one found, and dereferences it without
// a test.
cl_int CheckMotionMemory(const NamedArgument& argument, const MotionSearch& search, uint64_t macroblocks) {
    if (argument.name == "refImg") {
        CL_TRY(CheckMotionFormat(argument.Image()));
        // Relies on the format check above having refused a null image.
        return CheckMotionLayout(*argument.Image());
    }

    constexpr uint32_t kCandidates = 8;  // predictors, and skip checks
    constexpr uint32_t kIntraModes = 22;
    constexpr uint32_t kIntraResiduals = 4;
    // A block type of 2 shifts by 4 and gives 16 blocks, a type of 1 gives 4, and a type of 0
    // gives 1.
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
        // A frame of 1920 by 1080 has 120 * 68 = 8160 macroblocks. With 16 blocks of 4 bytes each,
        // the motion vectors need 8160 * 64 = 522240 bytes.
        if (argument.Object()) return RequireSize(*argument.Object(), macroblocks * buffer.bytesPerMacroblock);
        // The other buffers are optional, and a null one passes.
        if (buffer.required) return CL_INVALID_BUFFER_SIZE;
    }
    return CL_SUCCESS;
}

}  // namespace

// A work-group takes one column of macroblocks.
cl_int COCLKernel::PackMotionEstimationArgs(const size_t* offset, BuiltInWorkSizes& sizes) {
    // Without an offset the region starts at the image's corner.
    const Extent origin = offset ? Extent{offset[0], offset[1]} : Extent{};
    // Rounds up, so a region that ends inside a macroblock still gets the whole of it: 1080 lines
    // make 68 rows.
    const size_t columns = DivideRoundUp(sizes.global[0], kMacroblockExtent);
    const cl_uint rows = DivideRoundUp(sizes.global[1], kMacroblockExtent);
    // The last argument is hidden from the application and takes the number of rows.
    const cl_uint iterationsIndex = m_patchInfo.argumentCount - 1;
    CL_TRY(SetArg(iterationsIndex, sizeof(rows), &rows));

    MotionSearch search;
    CL_TRY(CheckArguments(*this, [&](const NamedArgument& argument) {
        return CheckMotionInput(*this, argument, origin, sizes.global, search);
    }));
    // The first pass also succeeds when no argument has that name, and the second cannot do
    // without the accelerator.
    if (!search.accelerator) return CL_INVALID_OPERATION;
    // A kernel with flags has a second hidden argument, just before the last, which gets the
    // source image again.
    if (search.isAdvanced && search.source) {
        // SetArg expects a pointer to a cl_mem, so a temporary handle is built around the image.
        // It lives on the stack and is good for this call only.
        const _cl_mem handle{.object = search.source, .context = m_context->Handle(), .type = CL_MEM_OBJECT_IMAGE2D};
        const _cl_mem* intraSource = &handle;
        CL_TRY(SetArg(iterationsIndex - 1, sizeof(cl_mem), &intraSource));
    }
    CL_TRY(CheckArguments(*this, [&](const NamedArgument& argument) {
        return CheckMotionMemory(argument, search, uint64_t{columns} * rows);
    }));

    // Replaced last, because until here the global size is the region in pixels that the first
    // pass checks. A region of 1920 by 1080 becomes a range of 1920 by 1 in 120 groups of 16.
    sizes = {.global = {columns * kMacroblockExtent, 1}, .local = {kMacroblockExtent, 1}};
    return CL_SUCCESS;
}

}  // namespace QUARN
