// The two motion-estimation kernels.

#include "support/creation.h"
#include "support/media_test.h"

namespace quarn_test {
namespace {

using Luma = Picture<uint8_t>;

// A displacement in quarter pixels: {-6, 2} is one and a half pixels to the left and half a pixel
// down. Arrays of it are copied to and from kernel buffers as they are, so it must remain two
// shorts with no padding.
struct Vector {
    cl_short x, y;
    friend bool operator==(const Vector&, const Vector&) = default;
    friend void PrintTo(const Vector& vector, std::ostream* stream) { *stream << vector.x << "," << vector.y; }
};

// Typed as cl_mem so that templates deducing an argument's type see a null memory object and not
// nullptr_t.
constexpr cl_mem kNone = nullptr;

// The picture whose every block lies at `vector` in `reference`.
Luma Displaced(const Luma& reference, Vector vector) {
    // The mask and the shift below split a coordinate so that the fraction is never negative: -6
    // gives a fraction of 2 and a whole part of -2, and -2 + 2/4 is -1.5.
    const int fx = vector.x & 3, fy = vector.y & 3;
    Luma picture{reference.width, reference.height};
    for (int i = 0; i < std::ssize(picture.pixels); ++i) {
        const int x = i % picture.width + (vector.x >> 2), y = i / picture.width + (vector.y >> 2);
        const auto row = [&](int y) { return (4 - fx) * reference.At(x, y) + fx * reference.At(x + 1, y); };
        // The weights add up to 4 in each direction, 16 in all, and adding 8 first makes the
        // division round to nearest.
        picture.pixels[i] = ((4 - fy) * row(y) + fy * row(y + 1) + 8) / 16;
    }
    return picture;
}

class MotionEstimation : public MediaTest {
protected:
    // Both lists run macroblock by macroblock, with the blocks of one macroblock next to each
    // other.
    struct Result {
        std::vector<Vector> vectors;
        std::vector<cl_ushort> residuals;
    };

    // Three by two macroblocks, the last of each only begun, well inside the picture.
    const NDRange kRegion = {.global = {40, 20}, .offset = {24, 20}};
    // Follows from kRegion and must change with it: (40 + 15) / 16 = 3 across and (20 + 15) / 16 =
    // 2 down.
    static constexpr size_t kMacroblocks = 6;

    void SetUp() override { SKIP_IN_POLLING_MODE("needs tiled images"); }

    Accelerator MakeSearch(cl_motion_estimation_desc_zorva descriptor) const {
        return MakeAccelerator(CL_ACCELERATOR_TYPE_MOTION_ESTIMATION_ZORVA, descriptor);
    }
    Owned<cl_mem> MakeLuma(const Luma& picture) const { return MakeImage(picture, CL_UNORM_INT8); }

    Result Estimate(cl_motion_estimation_desc_zorva descriptor, const Luma& source, const NDRange& region,
                    cl_mem predictors = kNone) {
        // Partly covered macroblocks count as whole ones. The shift applies last: block types 0, 1
        // and 2 give 1, 4 and 16 blocks for each macroblock, so kRegion has 6, 24 or 96. The
        // region must have two dimensions.
        const size_t blocks = (region.global[0] + 15) / 16 * ((region.global[1] + 15) / 16)
                              << 2 * descriptor.mb_block_type;
        // The filler values match no expected result, so a block the kernel fails to write shows
        // up in the comparison.
        const auto vectors = MakeBuffer(std::vector<Vector>(blocks, {-99, -99}));
        const auto residuals = MakeBuffer(std::vector<cl_ushort>(blocks, 9999));
        const auto kernel = MakeBuiltInKernel("block_motion_estimate_zorva");
        const auto search = MakeSearch(descriptor);
        const auto sourceImage = MakeLuma(source), referenceImage = MakeLuma(reference);
        SetArgs(kernel, search, sourceImage, referenceImage, predictors, vectors, residuals);
        Launch(kernel, region);
        return {ReadBuffer<Vector>(vectors), ReadBuffer<cl_ushort>(residuals)};
    }

    // The expected lists take their length from the result, so this checks the values and not the
    // number of blocks.
    static void ExpectExactMatch(const Result& result, Vector vector) {
        EXPECT_EQ(result.vectors, std::vector(result.vectors.size(), vector));
        EXPECT_EQ(result.residuals, std::vector<cl_ushort>(result.residuals.size(), 0));
    }

    // Noise makes a wrong displacement very unlikely to match by chance, and the seed keeps it the
    // same in every run. It is not const because some tests replace it.
    Luma reference = Luma::Noise(112, 80, 1);
};

TEST_F(MotionEstimation, RecoversAShiftWithinTheRadiusOrNearThePredictor) {
    // 20 pixels left and 15 down, far outside the smallest search. The predictors lie one pixel
    // away in x and two in y, which brings it within reach.
    const Vector far = {-20 * 4, 15 * 4};
    const auto predictors = MakeBuffer(std::vector<Vector>(kMacroblocks, {-19 * 4, 13 * 4}));
    for (const cl_uint blockType : {0, 1, 2}) {
        SCOPED_TRACE(blockType);
        // The shifts grow with the search path: up to 2, 4 and 16 pixels.
        for (const auto& [path, shift] : {std::pair<cl_uint, Vector>{0, {8, -8}}, {1, {-16, 12}}, {5, {64, -48}}}) {
            ExpectExactMatch(Estimate({blockType, 0, 0, path}, Displaced(reference, shift), kRegion), shift);
        }
        ExpectExactMatch(Estimate({blockType, 0, 0, 0}, Displaced(reference, far), kRegion, predictors), far);
        // Three pixels are too many for path 0, which did find the shift of two pixels above.
        EXPECT_NE(Estimate({blockType, 0, 0, 0}, Displaced(reference, {12, 0}), kRegion).residuals[0], 0)
            << "beyond the radius";
    }
}

// The second field sets the precision. The first vector has only even components, so half pixels
// reach it, while the odd ones of the second need quarter pixels.
TEST_F(MotionEstimation, RefinesToHalfAndQuarterPixels) {
    ExpectExactMatch(Estimate({0, 1, 0, 0}, Displaced(reference, {-6, 2}), kRegion), {-6, 2});
    ExpectExactMatch(Estimate({0, 2, 0, 0}, Displaced(reference, {5, -3}), kRegion), {5, -3});
}

TEST_F(MotionEstimation, ReportsEachBlockInItsPlace) {
    // More rows of macroblocks than a work-group has items.
    reference = Luma::Noise(32, 18 * 16, 2);
    Luma source = reference;
    // Changes one pixel by 4, at column 19 and row 281. That is macroblock column 1, row 17, and
    // position (3, 9) inside it, which falls in the lower left 8x8 block, number 2.
    source.pixels[(17 * 16 + 9) * 32 + 16 + 3] ^= 4;
    for (const auto& [sadAdjust, residual] : {std::pair<cl_uint, cl_ushort>{0, 4}, {1, 8}}) {
        std::vector<cl_ushort> expected(2 * 18 * 4);
        // Two macroblocks to a row and four blocks to each make this entry (17 * 2 + 1) * 4 + 2 =
        // 142. All others must stay zero.
        expected[(17 * 2 + 1) * 4 + 2] = residual;
        EXPECT_EQ(Estimate({1, 0, sadAdjust, 0}, source, {{32, 18 * 16}}).residuals, expected);
    }
}

class AdvancedMotionEstimation : public MotionEstimation {
protected:
    void SetUp() override {
        MotionEstimation::SetUp();
        Bind(Displaced(reference, kShift));
    }

    // Sets every argument again, which also undoes any that a test replaced one by one. The image
    // is kept in a member because setting a kernel argument does not retain it.
    void Bind(const Luma& source) {
        sourceImage = MakeLuma(source);
        SetArgs(kernel, search, sourceImage, referenceImage, 0u, 1u, 0u, 0u, counts, predictors, skipVectors, vectors,
                intraModes, residuals, skipResiduals, intraResiduals);
    }

    // Pads the given values with zeros up to `count` and repeats them for each macroblock. Two
    // predictors with a count of 8 become 48 vectors, of which every eighth starts a new
    // macroblock.
    template <typename T>
    Owned<cl_mem> PerMacroblock(std::vector<T> first, size_t count) const {
        first.resize(count);
        std::vector<T> all;
        for (size_t i = 0; i < kMacroblocks; ++i) all.insert(all.end(), first.begin(), first.end());
        return MakeBuffer(all);
    }

    // Ten pixels right and nine up, and ten pixels left. The second matches nothing and serves as
    // a decoy.
    static constexpr Vector kShift = {40, -36}, kWrong = {-40, 0};

    const Owned<cl_kernel> kernel = MakeBuiltInKernel("block_advanced_motion_estimate_check_zorva");
    // A zeroed descriptor searches whole macroblocks, hence the single vector and residual for
    // each below.
    const Accelerator search = MakeSearch({});
    Owned<cl_mem> sourceImage;
    // Built before the test body runs, so a test that changes `reference` must bind an image of
    // its own.
    const Owned<cl_mem> referenceImage = MakeLuma(reference);
    // Two predictors and one skip check for each macroblock.
    const Owned<cl_mem> counts = PerMacroblock<Vector>({{2, 1}}, 1);
    const Owned<cl_mem> predictors = PerMacroblock<Vector>({kWrong, {36, -32}}, 8);
    // One skip check uses four vectors, one for each 8x8 block. The fifth lies beyond the count
    // and must be ignored.
    const Owned<cl_mem> skipVectors = PerMacroblock<Vector>({kShift, kWrong, kShift, kShift, kWrong}, 32);
    const Owned<cl_mem> vectors = PerMacroblock<Vector>({}, 1);
    const Owned<cl_mem> intraModes = PerMacroblock(std::vector<cl_char>(22, 9), 22);
    const Owned<cl_mem> residuals = PerMacroblock<cl_ushort>({9}, 1);
    const Owned<cl_mem> skipResiduals = PerMacroblock(std::vector<cl_ushort>(32, 9), 32);
    const Owned<cl_mem> intraResiduals = PerMacroblock<cl_ushort>({9, 9, 9, 9}, 4);
};

TEST_F(AdvancedMotionEstimation, SearchesAroundEachPredictorAndChecksSkips) {
    Launch(kernel, kRegion);
    // The decoy comes first among the predictors; the second, {36, -32}, is one pixel off in each
    // direction and leads to the match.
    ExpectExactMatch({ReadBuffer<Vector>(vectors), ReadBuffer<cl_ushort>(residuals)}, kShift);
    EXPECT_EQ(ReadBuffer<cl_char>(intraModes), std::vector<cl_char>(kMacroblocks * 22, 9)) << "not enabled";

    const Luma source = Displaced(reference, kShift), wrong = Displaced(reference, kWrong);
    int expected = 0;
    // Only block 1 of the skip check has the wrong vector. In the last macroblock, whose corner is
    // (24 + 32, 20 + 16) = (56, 36), that block starts at (64, 36).
    for (int i = 0; i < 64; ++i)
        expected += std::abs(source.At(64 + i % 8, 36 + i / 8) - wrong.At(64 + i % 8, 36 + i / 8));
    const auto skips = ReadBuffer<cl_ushort>(skipResiduals);
    // The last macroblock's 32 entries start at 5 * 32. The final 9 is the filler, untouched
    // because only four blocks were checked.
    EXPECT_EQ(std::vector<int>(&skips[5 * 32], &skips[5 * 32 + 5]), (std::vector{0, expected, 0, 0, 9}));
}

TEST_F(AdvancedMotionEstimation, APenaltyOutweighsASmallGain) {
    // On a flat picture with one faint dot, the shift gains 2.
    reference.pixels.assign(reference.pixels.size(), 50);
    reference.pixels[26 * reference.width + 30] = 51;
    const auto flatImage = MakeLuma(reference);
    // The dot moves two pixels left, still inside the first macroblock. Without a shift, both its
    // old and its new place differ by 1, which gives the residual of 2.
    Bind(Displaced(reference, {8, 0}));
    Check(SetArg(kernel, 2, flatImage));
    // Without predictors the search is not drawn towards the fixture's vectors.
    Check(SetArg(kernel, 8, kNone));
    // The same displacement wins at precision 3 but costs more than the 2 it saves at precision 0.
    // The residual read back is the plain difference, without the penalty.
    for (const auto& [precision, expected] : {std::pair<cl_uint, Vector>{3, {8, 0}}, {0, {0, 0}}}) {
        Check(SetArg(kernel, 5, 1u));
        Check(SetArg(kernel, 6, precision));
        Launch(kernel, kRegion);
        EXPECT_EQ(ReadBuffer<Vector>(vectors)[0], expected);
        EXPECT_EQ(ReadBuffer<cl_ushort>(residuals)[0], expected.x ? 0 : 2);
    }
}

TEST_F(AdvancedMotionEstimation, PredictsStripesFromTheirDirection) {
    for (const cl_char mode : {CL_ME_LUMA_PREDICTOR_MODE_VERTICAL_ZORVA, CL_ME_LUMA_PREDICTOR_MODE_HORIZONTAL_ZORVA}) {
        Luma stripes = reference;
        for (int i = 0; i < std::ssize(stripes.pixels); ++i) {
            // Copies the top row downwards for vertical stripes, or the left column across for
            // horizontal ones, so the neighbouring pixels predict each block exactly.
            stripes.pixels[i] = mode == 0 ? reference.At(i % stripes.width, 0) : reference.At(0, i / stripes.width);
        }
        Bind(stripes);
        Check(SetArg(kernel, 3, cl_uint{CL_ME_LUMA_INTRA_PREDICT_ENABLED_ZORVA}));
        Launch(kernel, kRegion);
        std::vector<cl_char> expected(kMacroblocks * 22, mode);
        // The last of the 22 modes of a macroblock is for chroma and stays zero whichever way the
        // stripes run.
        for (size_t chroma = 21; chroma < expected.size(); chroma += 22) expected[chroma] = 0;
        EXPECT_EQ(ReadBuffer<cl_char>(intraModes), expected);
        EXPECT_EQ(ReadBuffer<cl_ushort>(intraResiduals), std::vector<cl_ushort>(kMacroblocks * 4, 0));
    }
}

TEST_F(AdvancedMotionEstimation, RefusesBadArgumentsAndRegions) {
    // SetUp first restores all arguments, so each case has a single bad one. A temporary passed as
    // `value` lives until the whole call ends, which covers the enqueue.
    const auto expectWith = [&](cl_uint index, const auto& value, cl_int expected) {
        SetUp();
        Check(SetArg(kernel, index, value));
        EXPECT_EQ(EnqueueKernel(queue, kernel, kRegion), expected) << "argument " << index;
    };
    for (const cl_uint image : {1, 2})
        expectWith(image, MakeImage(reference, CL_UNSIGNED_INT8), CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    for (const auto& [index, value] : {std::pair(3, 1u), {4, 2u}, {5, 4u}, {6, 4u}})
        expectWith(index, value, CL_OUT_OF_RESOURCES);
    // In the order of arguments 7 to 14, and matching the fixture's buffers: eight predictors of 4
    // bytes make 32, and 32 skip residuals of 2 bytes make 64.
    const size_t bytesPerMacroblock[] = {4, 32, 128, 4, 22, 2, 64, 8};
    for (cl_uint i = 0; i < std::size(bytesPerMacroblock); ++i) {
        // One byte short of the need: for the predictors, 6 * 32 - 1 = 191.
        expectWith(7 + i, MakeBuffer(kMacroblocks * bytesPerMacroblock[i] - 1), CL_INVALID_BUFFER_SIZE);
        // Only the counts are required; each of the other buffers may be left out.
        expectWith(7 + i, kNone, i == 0 ? CL_INVALID_BUFFER_SIZE : CL_SUCCESS);
    }

    const auto storage = MakeBuffer(128 * 80);
    const cl_image_format format = {CL_R, CL_UNORM_INT8};
    const cl_image_desc overBuffer = {
        .image_type = CL_MEM_OBJECT_IMAGE2D, .image_width = 128, .image_height = 80, .buffer = storage};
    expectWith(2, Create(clCreateImage, context, 0, &format, &overBuffer, nullptr), CL_OUT_OF_RESOURCES);

    // Clears the refused image, so the errors below come from the regions alone.
    SetUp();
    EXPECT_EQ(EnqueueKernel(queue, kernel, {.global = {40, 20}, .offset = {73, 0}}), CL_INVALID_IMAGE_SIZE);
    EXPECT_EQ(EnqueueKernel(queue, kernel, {.global = {40, 20}, .offset = {0, 61}}), CL_INVALID_IMAGE_SIZE);
    EXPECT_EQ(EnqueueKernel(queue, kernel, {.global = {40}}), CL_INVALID_WORK_DIMENSION);
    EXPECT_EQ(EnqueueKernel(queue, kernel, {.global = {32, 16}, .local = {16, 1}}), CL_INVALID_WORK_GROUP_SIZE);
    // A new kernel has no arguments set yet.
    EXPECT_EQ(EnqueueKernel(queue, MakeBuiltInKernel("block_motion_estimate_zorva"), kRegion), CL_INVALID_KERNEL_ARGS);
}

}  // namespace
}  // namespace quarn_test
