/*
 * Checks that OpenCL can use OpenGL's buffers, textures, renderbuffers and fences, against a
 * simulated driver and OpenGL. The fixture opens a window, builds an OpenCL context from its
 * handles, and wraps creation, acquire and release. A typical test writes a pattern through
 * OpenGL, acquires the object, inverts it with a kernel, releases it and reads it back through
 * OpenGL, which shows both the data and the waiting between the two sides. Other tests change the
 * driver's answers, make chosen driver calls fail or stall the GPU, and then look at codes,
 * notifications and counters. The last tests drop the fixture and vary the window itself.
 */
#include <functional>
#include <future>

#include "lumo/resource_info.h"
#include "sim/graphics/opengl.h"
#include "support/creation.h"
#include "support/driver_calls.h"
#include "support/events.h"
#include "support/sharing.h"

namespace quarn_test {
namespace {

using namespace sim::graphics;
using QUARN::GLFormat;
using QUARN::GLTarget;
using sim::driver::Call;

// A list of names and values closed by 0. The OpenGL context must stay the first pair: a test
// passes the list from its third element on to get one without it. The handles belong to the
// window, which has to outlive what is made from them.
std::vector<cl_context_properties> PropertiesOf(const GLWindow& window) {
    return {CL_GL_CONTEXT_KHR, Property(window.Context()), CL_WGL_HDC_KHR, Property(window.DeviceContext()), 0};
}

cl_GLenum Enum(GLTarget target) { return static_cast<cl_GLenum>(target); }

// A base class instead of members of the fixture, because bases are constructed in the order in
// which they are listed: the window must exist before SharingHarness takes its handles. The leak
// check comes first, so it is destroyed last, after the window and the harness.
struct WithWindow {
    LeakCheck leakCheck;
    GLWindow window;
};

class GLSharing : public testing::Test, public WithWindow, public SharingHarness {
protected:
    GLSharing() : SharingHarness(PropertiesOf(window)) {}

    Owned<cl_mem> Share(const GLObject& buffer) { return Create(clCreateFromGLBuffer, context, 0, buffer.Name()); }
    // A renderbuffer has an entry point without target, level or free choice of flags here, so
    // `level` and `flags` have no effect for it.
    Owned<cl_mem> Share(const GLObject& texture, GLTarget target, cl_GLint level = 0, cl_mem_flags flags = 0) {
        if (target == GLTarget::Renderbuffer)
            return Create(clCreateFromGLRenderbuffer, context, CL_MEM_READ_WRITE, texture.Name());
        return Create(clCreateFromGLTexture, context, flags, Enum(target), level, texture.Name());
    }

    cl_int Acquire(cl_mem object) { return clEnqueueAcquireGLObjects(queue, 1, &object, NO_EVENTS); }
    // In polling mode a release cannot hold OpenGL back.
    cl_int Release(cl_mem object) {
        // A refused release returns its own code without the clFinish, so tests of refusals see
        // the release's error and not that of a later call.
        const cl_int code = clEnqueueReleaseGLObjects(queue, 1, &object, NO_EVENTS);
        return code == CL_SUCCESS && IsPollingMode() ? clFinish(queue) : code;
    }

    // Does not wait: OpenGL's next work has to.
    void InvertInOneCycle(cl_mem object) {
        // A fatal assertion leaves only this helper. The calling test goes on after it, with the
        // failure recorded.
        ASSERT_CL(Acquire(object));
        Invert(object);
        ASSERT_CL(Release(object));
    }
};

TEST_F(GLSharing, KernelsChangeABufferWhereverTheDriverHasPutIt) {
    GLObject buffer(GLBufferShape{.size = 1024});
    const Owned<cl_mem> shared = Share(buffer);
    EXPECT_EQ(Info<size_t>(clGetMemObjectInfo, shared, CL_MEM_SIZE), 1024u);
    EXPECT_EQ(Info<cl_mem_flags>(clGetMemObjectInfo, shared, CL_MEM_FLAGS), cl_mem_flags{CL_MEM_READ_WRITE});

    unsigned seed = 0;
    // The driver may move the storage between cycles: here to offset 0, to 4160, to system memory
    // and to offset 128. Each acquire has to look up the present place, since an address kept from
    // the creation would reach old storage.
    for (const GLBufferShape& place : {GLBufferShape{1024}, {1024, 4096 + 64}, {1024, 0, true}, {1024, 128}}) {
        SCOPED_TRACE(++seed);
        buffer.MoveBuffer(place);
        // Every round has a pattern of its own, so contents left from an earlier place cannot pass
        // for the right ones.
        buffer.Write(Pattern(1024, seed));
        InvertInOneCycle(shared);
        EXPECT_EQ(buffer.Read(), Inverted(Pattern(1024, seed)));
        // The read above may follow without this, as the release makes OpenGL wait. The finish is
        // for the next move, which must not take the storage from under commands still in the
        // queue.
        ASSERT_CL(clFinish(queue));
    }
}

// The acquire is still pending at the map, and has run by the unmap.
TEST_F(GLSharing, MapsAndEarlierArgumentsFollowABufferThroughItsMoves) {
    GLObject buffer(GLBufferShape{.size = 4096});
    const Owned<cl_mem> shared = Share(buffer);
    const Owned<cl_kernel> invert =
        BuildKernel("kernel void invert(global uchar* bytes) { bytes[get_global_id(0)] ^= 255; }", "invert");
    // Set once, before any move. The kernel below must find the buffer at its new place without
    // the argument being set again.
    SetArgs(invert, shared);

    unsigned seed = 0;
    for (const GLBufferShape& place : {GLBufferShape{4096, 0, true}, {4096, 128}, {4096, 0, true}}) {
        SCOPED_TRACE(++seed);
        buffer.MoveBuffer(place);
        buffer.Write(Pattern(4096, seed));
        ASSERT_CL(Acquire(shared));
        auto* mapped = static_cast<uint8_t*>(
            clEnqueueMapBuffer(queue, shared, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, 0, 4096, NO_EVENTS, nullptr));
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(Bytes(mapped, mapped + 4096), Pattern(4096, seed));
        // New contents go in through the mapping, so the kernel's result also shows that the unmap
        // carried them to the place of this round and not to the last one.
        std::ranges::copy(Pattern(4096, seed + 100), mapped);
        ASSERT_CL(clEnqueueUnmapMemObject(queue, shared, mapped, NO_EVENTS));
        ASSERT_CL(EnqueueKernel(queue, invert, {{4096}}));
        ASSERT_CL(Release(shared));
        // The pattern with seed + 100 was written by the host and inverted once by the kernel.
        // Reading the inverse of the first pattern would mean that the mapped writes were lost.
        EXPECT_EQ(buffer.Read(), Inverted(Pattern(4096, seed + 100)));
        ASSERT_CL(clFinish(queue));
    }
}

TEST_F(GLSharing, KernelsChangeExactlyTheSharedPartOfEachKindOfImage) {
    // OpenGL numbers the cube's faces upward from positive X at 0x8515, so this is face 3, the
    // layer given in its case below. Negative Z is face 5.
    const GLTarget negativeY{0x8518};
    const struct {
        // The values are target, format, width, height, depth, layers, levels, samples and control
        // surface, so {..., 18, 10, 1, 3, 2} is 18 by 10 texels with three layers and two levels.
        GLImageShape shape;
        GLTarget target;
        Subresource part;  // of an array, every layer
        cl_mem_object_type type;
        cl_gl_object_type objectType;
    } cases[] = {
        {{GLTarget::Texture1D, GLFormat::Rgba8, 50}, GLTarget::Texture1D, {}, CL_MEM_OBJECT_IMAGE1D, 0x200F},
        {{GLTarget::Texture1DArray, GLFormat::Rgba8, 50, 1, 1, 3},
         GLTarget::Texture1DArray,
         {},
         CL_MEM_OBJECT_IMAGE1D_ARRAY,
         0x2010},
        {{GLTarget::TextureBuffer, GLFormat::Rgba8, 300},
         GLTarget::TextureBuffer,
         {},
         CL_MEM_OBJECT_IMAGE1D_BUFFER,
         0x2011},
        {{GLTarget::Texture2D, GLFormat::Rgba16, 37, 21, 1, 1, 4},
         GLTarget::Texture2D,
         {},
         CL_MEM_OBJECT_IMAGE2D,
         0x2001},
        {{GLTarget::Texture2D, GLFormat::Bgra, 37, 21, 1, 1, 4},
         GLTarget::Texture2D,
         {2},
         CL_MEM_OBJECT_IMAGE2D,
         0x2001},
        {{GLTarget::Texture2D, GLFormat::Depth16, 20, 10}, GLTarget::Texture2D, {}, CL_MEM_OBJECT_IMAGE2D, 0x2001},
        {{GLTarget::TextureRectangle, GLFormat::Rgba, 9, 7},
         GLTarget::TextureRectangle,
         {},
         CL_MEM_OBJECT_IMAGE2D,
         0x2001},
        {{GLTarget::Texture2DArray, GLFormat::Rgba8, 18, 10, 1, 3, 2},
         GLTarget::Texture2DArray,
         {1},
         CL_MEM_OBJECT_IMAGE2D_ARRAY,
         0x200E},
        {{GLTarget::Texture3D, GLFormat::Rgba8, 12, 10, 6, 1, 2},
         GLTarget::Texture3D,
         {},
         CL_MEM_OBJECT_IMAGE3D,
         0x2002},
        {{GLTarget::Texture3D, GLFormat::Rgba8, 12, 10, 6, 1, 2},
         GLTarget::Texture3D,
         {1},
         CL_MEM_OBJECT_IMAGE3D,
         0x2002},
        {{GLTarget::CubeMap, GLFormat::Rgba8, 16, 16, 1, 1, 2},
         GLTarget::CubeMapNegativeZ,
         {0, 5},
         CL_MEM_OBJECT_IMAGE2D,
         0x2001},
        {{GLTarget::CubeMap, GLFormat::Rgba8, 16, 16, 1, 1, 2}, negativeY, {1, 3}, CL_MEM_OBJECT_IMAGE2D, 0x2001},
        {{GLTarget::Renderbuffer, GLFormat::Rgba8, 33, 5}, GLTarget::Renderbuffer, {}, CL_MEM_OBJECT_IMAGE2D, 0x2003},
    };
    for (const auto& [shape, target, part, type, objectType] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << Enum(target) << " level " << part.level);
        GLObject texture(shape);
        const bool isCube = shape.target == GLTarget::CubeMap;
        // The whole texture as it should be at the end: the shared part inverted, the rest as
        // written. The smaller copy beside it holds just the shared texels, layer after layer, as
        // reading the image returns them.
        std::vector<std::pair<Subresource, Bytes>> expected;
        Bytes sharedTexels;
        for (uint32_t level = 0; level < shape.levels; ++level) {
            // A cube always has six faces, though its shape counts one layer.
            for (uint32_t layer = 0; layer < (isCube ? 6 : shape.layers); ++layer) {
                // The read serves only to learn the size of this level. The seed is the number of
                // parts written so far, so no two parts get the same pattern and a kernel that
                // hits the wrong one is noticed.
                const Bytes texels = Pattern(texture.Read({level, layer}).size(), expected.size());
                texture.Write(texels, {level, layer});
                // An array shares every layer of its level, a cube only one face. The array case
                // with level 1 inverts 3 of its 6 parts, and a cube case inverts 1 of its 12.
                const bool isShared = level == part.level && (!isCube || layer == part.layer);
                if (isShared) sharedTexels.insert(sharedTexels.end(), texels.begin(), texels.end());
                expected.push_back({{level, layer}, isShared ? Inverted(texels) : texels});
            }
        }

        const Owned<cl_mem> image = Share(texture, target, part.level);
        EXPECT_EQ(Info<cl_mem_object_type>(clGetMemObjectInfo, image, CL_MEM_TYPE), type);
        EXPECT_EQ(Info<cl_GLenum>(clGetGLTextureInfo, image, CL_GL_TEXTURE_TARGET), Enum(target));
        EXPECT_EQ(Info<cl_uint>(clGetGLTextureInfo, image, CL_GL_MIPMAP_LEVEL), part.level);
        // A texture without multisampling reports 0 samples here, not 1.
        EXPECT_EQ(Info<cl_uint>(clGetGLTextureInfo, image, CL_GL_NUM_SAMPLES), 0u);
        std::pair<cl_gl_object_type, cl_GLuint> identity;
        ASSERT_CL(clGetGLObjectInfo(image, &identity.first, &identity.second));
        EXPECT_EQ(identity, std::pair(objectType, texture.Name()));

        ASSERT_CL(Acquire(image));
        EXPECT_EQ(ReadImage(image), sharedTexels);
        Invert(image);
        ASSERT_CL(Release(image));
        // Every part is read back, not only the shared one, so a write that strays into a
        // neighbouring level, layer or face fails the test.
        for (const auto& [where, texels] : expected) {
            EXPECT_EQ(texture.Read(where), texels) << "level " << where.level << " layer " << where.layer;
        }
        ASSERT_CL(clFinish(queue));
    }
}

// The rows are long enough for the wide views through which transfers reach level 0, and which would miss this level.
TEST_F(GLSharing, TransfersReachALaterLevelAndNoOther) {
    // The texture is 300 by 36, so level 2 is 75 by 9, with rows of 300 bytes and 2700 bytes in
    // all.
    constexpr size_t kWidth = 75, kHeight = 9, kRowSize = kWidth * 4, kSize = kRowSize * kHeight;
    GLObject texture(
        GLImageShape{.format = GLFormat::Rgba8Uint, .width = 4 * kWidth, .height = 4 * kHeight, .levels = 4});
    std::vector<Bytes> levels;
    for (uint32_t level = 0; level < 4; ++level) {
        levels.push_back(Pattern(texture.Read({level}).size(), level));
        texture.Write(levels.back(), {level});
    }
    const Owned<cl_mem> image = Share(texture, GLTarget::Texture2D, 2);
    const Owned<cl_mem> buffer = MakeBuffer(kSize);
    const Xyz whole{kWidth, kHeight, 1}, oneRow{kWidth, 1, 1};
    // A reference, so the edits below change the expected contents of level 2, which the last loop
    // compares with what OpenGL reads.
    Bytes& texels = levels[2];
    // A row y ends where row y + 1 begins, and the row after the last is the end of the data.
    const auto row = [&](size_t y) { return texels.begin() + y * kRowSize; };

    ASSERT_CL(Acquire(image));
    ASSERT_CL(clEnqueueCopyImageToBuffer(queue, image, buffer, Xyz{}, whole, 0, NO_EVENTS));
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), texels);

    const Bytes written = Pattern(2 * kRowSize, 50);
    ASSERT_CL(
        clEnqueueWriteImage(queue, image, CL_TRUE, Xyz{0, 1, 0}, Xyz{kWidth, 2, 1}, 0, 0, written.data(), NO_EVENTS));
    // The buffer still holds the level as it was before the write, and its first row goes to row
    // 3.
    ASSERT_CL(clEnqueueCopyBufferToImage(queue, buffer, image, 0, Xyz{0, 3, 0}, oneRow, NO_EVENTS));
    // Depends on the write above: row 1 already has new contents when it is copied to row 4.
    ASSERT_CL(clEnqueueCopyImage(queue, image, image, Xyz{0, 1, 0}, Xyz{0, 4, 0}, oneRow, NO_EVENTS));
    const cl_uint sevens[] = {7, 7, 7, 7};
    ASSERT_CL(clEnqueueFillImage(queue, image, sevens, Xyz{0, 5, 0}, oneRow, NO_EVENTS));
    // Repeats the commands on the expected data in the same order. Row 1 has to be replaced before
    // it is copied to row 4, or the old row would be expected there.
    std::ranges::copy(written, row(1));
    std::copy_n(row(0), kRowSize, row(3));
    std::copy_n(row(1), kRowSize, row(4));
    // The fill gives the value 7 to each of four 8-bit channels, so every byte of the row is 7.
    std::fill_n(row(5), kRowSize, 7);

    size_t pitch = 0;
    auto* mapped = static_cast<uint8_t*>(clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, Xyz{},
                                                           whole, &pitch, nullptr, NO_EVENTS, nullptr));
    ASSERT_NE(mapped, nullptr);
    // The mapped rows may lie further apart than their 300 bytes, so they are compared one at a
    // time at the pitch that the map returned.
    for (size_t y = 0; y < kHeight; ++y) EXPECT_TRUE(std::equal(row(y), row(y + 1), mapped + y * pitch)) << "row " << y;
    // One byte is changed both in the mapping and in the expected data, to show that the unmap
    // writes back to the right level.
    mapped[8 * pitch] = *row(8) = 0xAB;
    ASSERT_CL(clEnqueueUnmapMemObject(queue, image, mapped, NO_EVENTS));
    EXPECT_EQ(ReadImage(image), texels);

    ASSERT_CL(Release(image));
    for (uint32_t level = 0; level < 4; ++level) EXPECT_EQ(texture.Read({level}), levels[level]) << "level " << level;
}

// The late levels of a tall, narrow texture have row pitches below one element, were the pitch only halved per level.
TEST_F(GLSharing, ALateLevelOfANarrowTextureKeepsWholeRows) {
    GLObject texture(GLImageShape{.format = GLFormat::Rgba8, .width = 1, .height = 256, .levels = 9});
    // Level 6 of 256 rows has 256 >> 6 = 4 rows of one 4-byte texel. A pitch of 64 bytes halved
    // six times would be 1, and the rows would overlap.
    constexpr uint32_t kLevel = 6, kRows = 256 >> kLevel, kElement = 4;
    const Bytes texels = Pattern(kRows * kElement);
    texture.Write(texels, {kLevel});
    const Owned<cl_mem> image = Share(texture, GLTarget::Texture2D, kLevel);
    EXPECT_GE(Info<size_t>(clGetImageInfo, image, CL_IMAGE_ROW_PITCH), kElement);

    ASSERT_CL(Acquire(image));
    size_t pitch = 0;
    auto* mapped = static_cast<uint8_t*>(clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_READ | CL_MAP_WRITE, Xyz{},
                                                           Xyz{1, kRows, 1}, &pitch, nullptr, NO_EVENTS, nullptr));
    ASSERT_NE(mapped, nullptr);
    for (uint32_t y = 0; y < kRows; ++y) {
        uint8_t* row = mapped + y * pitch;
        EXPECT_EQ(Bytes(row, row + kElement), Bytes(&texels[y * kElement], &texels[(y + 1) * kElement])) << y;
        // Only the texel's own bytes are inverted. What follows them up to the pitch is not part
        // of the image.
        for (uint32_t i = 0; i < kElement; ++i) row[i] = ~row[i];
    }
    ASSERT_CL(clEnqueueUnmapMemObject(queue, image, mapped, NO_EVENTS));
    ASSERT_CL(Release(image));
    EXPECT_EQ(texture.Read({kLevel}), Inverted(texels));
}

TEST_F(GLSharing, AViewShowsTheLevelAndTheFaceOfItsParent) {
    if (!SupportsOpenCL20()) GTEST_SKIP() << "no sRGB views";
    GLObject cube(GLImageShape{GLTarget::CubeMap, GLFormat::Rgba8, 16, 16, 1, 1, 2});
    // Level 1 of a 16 by 16 cube is 8 by 8 texels of 4 bytes, and layer 5 is the negative Z face
    // that is shared below.
    cube.Write(Pattern(8 * 8 * 4), {1, 5});
    // A view's descriptor must name 0 samples and match its parent, so it takes a driver that says 0 rather than 1.
    cube.ChangeImageAnswers([](auto& answer) {
        answer.sampleCount = 0;
        return true;
    });
    // Lets the real call run first, because that call fills the description that is then changed.
    // The hook stays for the rest of the test, so the open at the acquire gets the same answer as
    // the one at the creation.
    const OnCall<QUARN::D3DKMT_OPENRESOURCE> noSamples(Call::OpenResource, [](auto& open, const auto& proceed) {
        const QUARN::KmtStatus status = proceed();
        static_cast<QUARN::LumoResourceInfo*>(open.pTotalPrivateDriverDataBuffer)->main.sampleCount = 0;
        return status;
    });
    const Owned<cl_mem> face = Share(cube, GLTarget::CubeMapNegativeZ, 1, CL_MEM_READ_ONLY);
    cl_image_desc desc = DescribeImage(CL_MEM_OBJECT_IMAGE2D, {8, 8}, 0, face);
    // The view has to be laid out exactly as its parent, so the pitch is asked of the parent and
    // not worked out from the width.
    desc.image_row_pitch = Info<size_t>(clGetImageInfo, face, CL_IMAGE_ROW_PITCH);
    const cl_image_format srgb{CL_sRGBA, CL_UNORM_INT8};
    const Owned<cl_mem> view = Create(clCreateImage, context, CL_MEM_READ_ONLY, &srgb, &desc, nullptr);
    // Only the view is acquired, never the face itself, so the acquire has to find its way to the
    // shared parent.
    ASSERT_CL(Acquire(view));
    // The read copies stored bytes and converts no colours, so the sRGB view returns the same
    // pattern that was written as plain RGBA.
    EXPECT_EQ(ReadImage(view), Pattern(8 * 8 * 4));
    ASSERT_CL(Release(view));
}

TEST_F(GLSharing, AnAcquireTakesTheFormatThatTheDriverNamesThen) {
    GLObject texture(GLImageShape{.format = GLFormat::Rgba8});
    const Owned<cl_mem> image = Share(texture, GLTarget::Texture2D);
    // Changed after the creation, so the image begins as RGBA. Only the acquire asks the driver
    // again, and the query below has to report the new order.
    texture.ChangeImageAnswers([](auto& answer) {
        answer.format = GLFormat::Bgra;
        answer.surfaceFormat = 0x0C0;
        return true;
    });
    EXPECT_CL(OutcomeOf(Acquire(image)));
    EXPECT_EQ(Info<cl_image_format>(clGetImageInfo, image, CL_IMAGE_FORMAT).image_channel_order,
              cl_channel_order{CL_BGRA});
}

TEST_F(GLSharing, ANegativeLevelSharesAllLevels) {
    GLObject texture(GLImageShape{.width = 16, .height = 8, .levels = 3});
    // Before OpenCL 2.0 there are no images with several levels, so a negative level is just an
    // invalid one.
    if (!SupportsOpenCL20()) {
        EXPECT_EQ(CodeOf(clCreateFromGLTexture, context, 0, Enum(GLTarget::Texture2D), -1, texture.Name()),
                  CL_INVALID_MIP_LEVEL);
        return;
    }
    const Owned<cl_mem> image = Share(texture, GLTarget::Texture2D, -1);
    EXPECT_EQ(Info<cl_uint>(clGetImageInfo, image, CL_IMAGE_NUM_MIP_LEVELS), 3u);
    // Level 2 of a 16 by 8 texture is 4 by 2 texels of 4 bytes, 32 bytes in all.
    const Bytes lastLevel = Pattern(4 * 2 * 4);
    ASSERT_CL(Acquire(image));
    ASSERT_CL(
        clEnqueueWriteImage(queue, image, CL_TRUE, Xyz{0, 0, 2}, Xyz{4, 2, 1}, 0, 0, lastLevel.data(), NO_EVENTS));
    ASSERT_CL(Release(image));
    EXPECT_EQ(texture.Read({2}), lastLevel);

    // Without a description there are no levels to count.
    sim::driver::FailCall(Call::OpenResource, 1);
    // The first opening of the resource fails, so the call cannot learn how many levels there are
    // and reports a lack of resources instead of a bad level.
    EXPECT_EQ(CodeOf(clCreateFromGLTexture, context, 0, Enum(GLTarget::Texture2D), -1, texture.Name()),
              CL_OUT_OF_RESOURCES);
}

TEST_F(GLSharing, KernelsReadEachSampleOfAMultisampledTexture) {
    // Each kernel stores sample i of the texel at (x, y) at index (y * 10 + x) * 4 + i, the order
    // in which the samples are written below. Sample 3 at (1, 2) lands at 21 * 4 + 3 = 87. The
    // depth variant needs another image type, and its read returns a scalar, so it takes no
    // component.
    const Owned<cl_program> program = BuildProgram(R"(
        #pragma OPENCL EXTENSION cl_khr_gl_msaa_sharing : enable
        #define GATHER(name, image_type, first)                                                     \
            kernel void name(read_only image_type image, global float* out) {                       \
                int2 at = (int2)(get_global_id(0), get_global_id(1));                               \
                int count = get_image_num_samples(image);                                           \
                for (int i = 0; i < count; ++i)                                                     \
                    out[(at.y * get_global_size(0) + at.x) * count + i] = read_imagef(image, at, i) first; \
            }
        GATHER(color, image2d_msaa_t, .x)
        GATHER(depth, image2d_msaa_depth_t, ))");
    std::vector<float> samples(10 * 6 * 4);
    // The largest value is 239 / 256, below 1, so depth can hold them all. They are exact in a
    // float, so the results can be compared for equality.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = i / 256.0f;
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());

    for (const auto& [format, hasControlSurface] :
         {std::pair{GLFormat::R32Float, true}, {GLFormat::R32Float, false}, {GLFormat::Depth32Float, false}}) {
        const bool isDepth = format == GLFormat::Depth32Float;
        SCOPED_TRACE(testing::Message() << "depth " << isDepth << ", control surface " << hasControlSurface);
        GLObject texture(GLImageShape{GLTarget::Texture2DMultisample, format, 10, 6, 1, 1, 1, 4, hasControlSurface});
        texture.Write({bytes, bytes + samples.size() * sizeof(float)});
        const Owned<cl_mem> image = Share(texture, GLTarget::Texture2DMultisample, 0, CL_MEM_READ_ONLY);
        EXPECT_EQ(Info<cl_uint>(clGetGLTextureInfo, image, CL_GL_NUM_SAMPLES), 4u);
        // Four samples of 4 bytes for each of 10 texels, 160 bytes: the pitch counts the samples
        // as part of the row.
        EXPECT_EQ(Info<size_t>(clGetImageInfo, image, CL_IMAGE_ROW_PITCH), 4u * 4 * 10);
        float texel[4] = {};
        // Host transfers have no way to name a sample. The refusal comes at the enqueue, before
        // the image has been acquired at all.
        EXPECT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, Xyz{}, Xyz{1, 1, 1}, 0, 0, texel, NO_EVENTS),
                  CL_INVALID_OPERATION);
        EXPECT_EQ(clEnqueueFillImage(queue, image, texel, Xyz{}, Xyz{1, 1, 1}, NO_EVENTS), CL_INVALID_OPERATION);

        const Owned<cl_kernel> kernel = MakeKernel(program, isDepth ? "depth" : "color");
        // The second cycle starts from what the first left behind, and its count of acquires must
        // be the same as in the first.
        for (int cycle = 0; cycle < 2; ++cycle) {
            // A new buffer full of zeros for each cycle, so results of the cycle before cannot
            // stand in for a kernel that wrote nothing.
            const Owned<cl_mem> out = MakeBuffer(std::vector<float>(samples.size()));
            const int acquires = texture.CountAcquires();
            ASSERT_CL(Acquire(image));
            // Only a colour texture that has no control surface yet makes the acquire wait for the driver's answer.
            EXPECT_EQ(texture.CountAcquires() - acquires, IsPollingMode() || (!isDepth && !hasControlSurface));
            SetArgs(kernel, image, out);
            ASSERT_CL(EnqueueKernel(queue, kernel, {{10, 6}}));
            ASSERT_CL(Release(image));
            EXPECT_EQ(ReadBuffer<float>(out), samples);
        }
    }
}

TEST_F(GLSharing, KernelsReadEachSampleOfEachLayer) {
    // The layer is the outermost part of the index: sample i at (x, y, z) goes to ((z * 6 + y) *
    // 10 + x) * 4 + i, which matches the layers appended one after another below.
    const Owned<cl_kernel> kernel = BuildKernel(R"(
        #pragma OPENCL EXTENSION cl_khr_gl_msaa_sharing : enable
        kernel void gather(read_only image2d_array_msaa_t image, global uchar4* out) {
            int4 at = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
            for (int i = 0; i < 4; ++i)
                out[((at.z * 6 + at.y) * 10 + at.x) * 4 + i] = convert_uchar4(read_imageui(image, at, i));
        })",
                                                "gather");
    GLObject texture(GLImageShape{GLTarget::Texture2DMultisampleArray, GLFormat::Rgba8Uint, 10, 6, 1, 3, 1, 4, true});
    Bytes samples;
    for (uint32_t layer = 0; layer < 3; ++layer) {
        // One layer holds 10 * 6 texels of 4 samples of 4 bytes, 960 bytes, and the three layers
        // fill the 2880 bytes of the output buffer.
        const Bytes contents = Pattern(10 * 6 * 4 * 4, layer);
        texture.Write(contents, {.layer = layer});
        samples.insert(samples.end(), contents.begin(), contents.end());
    }
    const Owned<cl_mem> image = Share(texture, GLTarget::Texture2DMultisampleArray, 0, CL_MEM_READ_ONLY);
    const Owned<cl_mem> out = MakeBuffer(samples.size());
    SetArgs(kernel, image, out);
    ASSERT_CL(Acquire(image));
    ASSERT_CL(EnqueueKernel(queue, kernel, {{10, 6, 3}}));
    ASSERT_CL(Release(image));
    EXPECT_EQ(ReadBuffer<uint8_t>(out), samples);
}

TEST_F(GLSharing, FormatsMapToTheirOpenCLPairs) {
    const struct {
        GLFormat gl;
        cl_channel_order order;
        cl_channel_type type;
    } cases[] = {
        {GLFormat{0x1908}, CL_RGBA, CL_UNORM_INT8},
        {GLFormat{0x80E1}, CL_BGRA, CL_UNORM_INT8},
        {GLFormat{0x805B}, CL_RGBA, CL_UNORM_INT16},
        {GLFormat{0x81A5}, CL_DEPTH, CL_UNORM_INT16},
        {GLFormat{0x822E}, CL_R, CL_FLOAT},
        {GLFormat{0x8814}, CL_RGBA, CL_FLOAT},
        {GLFormat{0x881A}, CL_RGBA, CL_HALF_FLOAT},
        {GLFormat{0x88F0}, CL_DEPTH_STENCIL, CL_UNORM_INT24},
        {GLFormat{0x8CAC}, CL_DEPTH, CL_FLOAT},
        {GLFormat{0x8CAD}, CL_DEPTH_STENCIL, CL_FLOAT},
        {GLFormat{0x8D70}, CL_RGBA, CL_UNSIGNED_INT32},
        {GLFormat{0x8D76}, CL_RGBA, CL_UNSIGNED_INT16},
        {GLFormat{0x8D7C}, CL_RGBA, CL_UNSIGNED_INT8},
        {GLFormat{0x8D82}, CL_RGBA, CL_SIGNED_INT32},
        {GLFormat{0x8D88}, CL_RGBA, CL_SIGNED_INT16},
        {GLFormat{0x8D8E}, CL_RGBA, CL_SIGNED_INT8},
    };
    for (const auto& [gl, order, type] : cases) {
        const GLObject texture(GLImageShape{.format = gl, .width = 4, .height = 4});
        // The shared image is a temporary that lives until the whole statement ends, so its handle
        // is good throughout the query.
        const auto format = Info<cl_image_format>(
            clGetImageInfo, Share(texture, GLTarget::Texture2D, 0, CL_MEM_READ_ONLY), CL_IMAGE_FORMAT);
        EXPECT_EQ(std::pair(format.image_channel_order, format.image_channel_data_type), std::pair(order, type));
    }
}

// The runtime's format has eight bytes to the element, the driver's surface four.
TEST_F(GLSharing, KernelsReadTheDepthOfADepthStencilTexture) {
    GLObject texture(GLImageShape{.format = GLFormat::Depth32FloatStencil8, .width = 2, .height = 1});
    // Only the depths are given, as little-endian floats: 00 00 80 3E is 0.25 and 00 00 40 3F is
    // 0.75. That makes 4 bytes to the texel, as in the driver's surface.
    texture.Write({0, 0, 0x80, 0x3E, 0, 0, 0x40, 0x3F});
    const Owned<cl_mem> image = Share(texture, GLTarget::Texture2D, 0, CL_MEM_READ_ONLY);
    const Owned<cl_mem> out = MakeBuffer(2 * sizeof(float));
    const Owned<cl_kernel> kernel = BuildKernel(R"(
        #pragma OPENCL EXTENSION cl_khr_depth_images : enable
        kernel void get(read_only image2d_depth_t image, global float* out) {
            out[get_global_id(0)] = read_imagef(image, (int2)(get_global_id(0), 0));
        })",
                                                "get");
    SetArgs(kernel, image, out);
    ASSERT_CL(Acquire(image));
    Launch(kernel, {{2}});
    EXPECT_EQ(ReadBuffer<float>(out), (std::vector{0.25f, 0.75f}));
    // Two elements of eight bytes would fill these 16 bytes. The read is refused even so, as the
    // sizes of the element in the format and in the surface differ.
    float host[4];
    EXPECT_EQ(clEnqueueReadImage(queue, image, CL_TRUE, Xyz{}, Xyz{2, 1, 1}, 0, 0, host, NO_EVENTS),
              CL_INVALID_OPERATION);
    ASSERT_CL(Release(image));
}

// Goes from refusals of the arguments alone, through those that need a look at the object, to
// failures of the driver. The order matters, because the notifications are collected between
// groups and the answers of `texture` and `buffer` are spoiled only at the end.
TEST_F(GLSharing, WhatCannotBeSharedIsRefused) {
    GLObject buffer(GLBufferShape{.size = 64});
    GLObject texture(GLImageShape{.width = 8, .height = 8, .levels = 2});
    const GLObject rgb(GLImageShape{.format = GLFormat::Rgb8});
    const GLObject depthStencil(GLImageShape{.format = GLFormat::Depth24Stencil8});
    const GLObject array(GLImageShape{.target = GLTarget::Texture2DArray, .layers = 2});
    const GLObject renderbuffer(GLImageShape{.target = GLTarget::Renderbuffer});
    const GLObject multisampled(GLImageShape{.target = GLTarget::Renderbuffer, .samples = 4});
    const cl_GLenum k2D = Enum(GLTarget::Texture2D);
    const auto share = [&](cl_GLenum target, cl_GLint level, const GLObject& object, cl_mem_flags flags = 0) {
        return CodeOf(clCreateFromGLTexture, context, flags, target, level, object.Name());
    };

    EXPECT_EQ(share(k2D, 0, texture, CL_MEM_READ_ONLY | CL_MEM_WRITE_ONLY), CL_INVALID_VALUE);
    EXPECT_EQ(share(k2D, 0, texture, CL_MEM_ALLOC_HOST_PTR), CL_INVALID_VALUE);
    // The cube as a whole is no valid target. Sharing goes by one face at a time.
    EXPECT_EQ(share(Enum(GLTarget::CubeMap), 0, texture), CL_INVALID_VALUE);
    // A buffer texture has only level 0. The object given here is not even a buffer texture, and
    // the level is still what gets reported.
    EXPECT_EQ(share(Enum(GLTarget::TextureBuffer), 1, texture), CL_INVALID_MIP_LEVEL);
    // The four refusals above send no notification, unlike the one that follows. Checking here
    // keeps the two groups apart.
    EXPECT_EQ(TakeNotifications(), Texts{});
    // With two levels, 0 and 1 exist and 2 is the first that does not.
    EXPECT_EQ(share(k2D, 2, texture), CL_INVALID_MIP_LEVEL);
    EXPECT_EQ(TakeNotifications(), Texts{"Invalid MIP level."});
    EXPECT_EQ(share(k2D, 40, texture), CL_INVALID_MIP_LEVEL);
    EXPECT_EQ(share(k2D, 0, buffer), CL_INVALID_GL_OBJECT);
    EXPECT_EQ(share(k2D, 0, rgb), CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    EXPECT_EQ(share(k2D, 0, depthStencil), CL_IMAGE_FORMAT_NOT_SUPPORTED);
    EXPECT_EQ(CodeOf(clCreateFromGLTexture2D, context, 0, Enum(GLTarget::Texture3D), 0, texture.Name()),
              CL_INVALID_VALUE);
    EXPECT_EQ(CodeOf(clCreateFromGLTexture3D, context, 0, k2D, 0, texture.Name()), CL_INVALID_VALUE);
    // An array is a permitted target of this call, unlike the 2D target before it, but the driver
    // describes this object as no volume. So the object is at fault and not the argument.
    EXPECT_EQ(CodeOf(clCreateFromGLTexture3D, context, 0, Enum(GLTarget::Texture2DArray), 0, array.Name()),
              CL_INVALID_GL_OBJECT);
    // Flags of 0 mean read and write for a texture, but this entry point wants them spelled out,
    // which is why the fixture's Share passes CL_MEM_READ_WRITE for a renderbuffer.
    EXPECT_EQ(CodeOf(clCreateFromGLRenderbuffer, context, 0, renderbuffer.Name()), CL_INVALID_VALUE);
    EXPECT_EQ(CodeOf(clCreateFromGLRenderbuffer, context, CL_MEM_READ_ONLY, multisampled.Name()), CL_INVALID_OPERATION);
    EXPECT_EQ(CodeOf(clCreateFromGLBuffer, context, 0, texture.Name()), CL_INVALID_GL_OBJECT);
    // The context of a plain harness was made without an OpenGL window, so it has nothing to look
    // the name up in.
    EXPECT_EQ(CodeOf(clCreateFromGLBuffer, Harness().context, 0, buffer.Name()), CL_INVALID_CONTEXT);

    // Drops what the refusals above have sent, so the exact comparison below sees only the two
    // texts of the failed open.
    TakeNotifications();
    sim::driver::FailCall(Call::OpenResource, 1);
    EXPECT_EQ(CodeOf(clCreateFromGLBuffer, context, 0, buffer.Name()), CL_INVALID_GL_OBJECT);
    EXPECT_EQ(TakeNotifications(), (Texts{"Open device OGL resource failure.", "Invalid GL object."}));
    const GLObject controlled(
        GLImageShape{.target = GLTarget::Texture2DMultisample, .samples = 4, .hasControlSurface = true});
    // The first opening is that of the texture and succeeds. The second is that of its control
    // surface, which has a message of its own.
    sim::driver::FailCall(Call::OpenResource, 2);
    EXPECT_EQ(share(Enum(GLTarget::Texture2DMultisample), 0, controlled), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(TakeNotifications().at(0), "Open device for MCS resource failure.");
    // This one fails last of all, and must not cost the context a reference.
    sim::driver::FailCall(Call::DestroyAllocation, 1);
    EXPECT_EQ(share(k2D, 0, texture), CL_OUT_OF_RESOURCES);

    // The lambda sets the field and returns the assigned true, so the call succeeds with an
    // unwelcome answer. The buffer's lambda below negates the value and returns false, so there
    // the call itself fails.
    texture.ChangeImageAnswers([](auto& answer) { return answer.unshareable = true; });
    EXPECT_EQ(share(k2D, 0, texture), CL_INVALID_OPERATION);
    buffer.ChangeBufferAnswers([](auto& answer) { return !(answer.outOfResources = true); });
    EXPECT_EQ(CodeOf(clCreateFromGLBuffer, context, 0, buffer.Name()), CL_OUT_OF_RESOURCES);
}

// A creation opens the driver's resource only to read it, and closes it again on every way out. When that close fails,
// the application learns of the close rather than of the refusal.
TEST_F(GLSharing, ACreationClosesTheResourceWhateverItComesTo) {
    const GLObject texture(GLImageShape{.width = 8, .height = 8, .levels = 2});
    const GLObject rgb(GLImageShape{.format = GLFormat::Rgb8});
    const GLObject depthStencil(GLImageShape{.format = GLFormat::Depth24Stencil8});
    const GLObject multisampled(GLImageShape{.target = GLTarget::Renderbuffer, .samples = 4});
    const auto share = [&](cl_GLenum target, cl_GLint level, const GLObject& object) {
        return CodeOf(clCreateFromGLTexture, context, 0, target, level, object.Name());
    };
    const cl_GLenum k2D = Enum(GLTarget::Texture2D);
    // Each refusal is kept as a function so that it can be produced twice: once as it is, and once
    // with the close failing on the way out.
    const std::pair<cl_int, std::function<cl_int()>> refusals[] = {
        {CL_INVALID_MIP_LEVEL, [&] { return share(k2D, 2, texture); }},
        {CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, [&] { return share(k2D, 0, rgb); }},
        {CL_IMAGE_FORMAT_NOT_SUPPORTED, [&] { return share(k2D, 0, depthStencil); }},
        {CL_INVALID_OPERATION,
         [&] { return CodeOf(clCreateFromGLRenderbuffer, context, CL_MEM_READ_ONLY, multisampled.Name()); }},
    };
    for (const auto& [refusal, create] : refusals) {
        SCOPED_TRACE(refusal);
        EXPECT_EQ(create(), refusal);
        sim::driver::FailCall(Call::DestroyAllocation, 1);
        EXPECT_EQ(create(), CL_OUT_OF_RESOURCES);
        // Asks whether the planned failure is still waiting. False means that it was used up, so
        // the creation did reach the close although it had already decided to refuse.
        EXPECT_FALSE(sim::driver::FailCall(Call::DestroyAllocation, 0));
    }

    // A multisampled texture has its control surface opened beside it, and both are closed again.
    const GLObject controlled(
        GLImageShape{.target = GLTarget::Texture2DMultisample, .samples = 4, .hasControlSurface = true});
    const cl_GLenum kMultisample = Enum(GLTarget::Texture2DMultisample);
    const int live = sim::driver::CountLive().allocations;
    const Owned<cl_mem> image = Create(clCreateFromGLTexture, context, 0, kMultisample, 0, controlled.Name());
    // The image is alive and still adds no open allocation: what the creation opened has been
    // closed, and only an acquire will open it again.
    EXPECT_EQ(sim::driver::CountLive().allocations, live);
    // The first close succeeds and the second fails, so the code must look at the result of both
    // and not just of the first.
    sim::driver::FailCall(Call::DestroyAllocation, 2);
    EXPECT_EQ(share(kMultisample, 0, controlled), CL_OUT_OF_RESOURCES);
    EXPECT_FALSE(sim::driver::FailCall(Call::DestroyAllocation, 0));
}

// A driver may describe an array texture as a 3D resource. Shared through the 3D entry, it is a 3D image that kernels
// take as the array that it is.
TEST_F(GLSharing, AnArrayTextureSharedAsAVolumeIsAnArrayToKernels) {
    const GLObject array(GLImageShape{.target = GLTarget::Texture2DArray, .width = 4, .height = 4, .layers = 2});
    // Declared outside the block so that the image outlives the hook. Only the creation sees the
    // changed description.
    Owned<cl_mem> image;
    {
        const OnCall<QUARN::D3DKMT_OPENRESOURCE> asVolume(Call::OpenResource, [](auto& open, const auto& proceed) {
            const QUARN::KmtStatus status = proceed();
            static_cast<QUARN::LumoResourceInfo*>(open.pTotalPrivateDriverDataBuffer)->main.type =
                QUARN::LumoResourceType::Texture3D;
            return status;
        });
        // Without the hook the same call refuses an array texture, as the driver then describes it
        // as no volume.
        image = Create(clCreateFromGLTexture3D, context, 0, Enum(GLTarget::Texture2DArray), 0, array.Name());
    }
    EXPECT_EQ(Info<cl_mem_object_type>(clGetMemObjectInfo, image, CL_MEM_TYPE),
              cl_mem_object_type{CL_MEM_OBJECT_IMAGE3D});
    // The kernels are empty, since only the declared type of the argument decides whether the
    // image is accepted.
    const Owned<cl_kernel> layers = BuildKernel("kernel void layers(read_only image2d_array_t image) {}", "layers");
    const Owned<cl_kernel> volume = BuildKernel("kernel void volume(read_only image3d_t image) {}", "volume");
    EXPECT_CL(SetArg(layers, 0, image));
    EXPECT_EQ(SetArg(volume, 0, image), CL_INVALID_ARG_VALUE);
}

TEST_F(GLSharing, CommandsAndQueriesRefuseOtherObjects) {
    GLObject buffer(GLBufferShape{.size = 64});
    const Owned<cl_mem> shared = Share(buffer);
    const Owned<cl_mem> plain = MakeBuffer(64);
    // The first entry is a shared buffer and the second is not, so a command given both has to
    // check the whole list before it changes the state of any.
    const cl_mem both[] = {shared, plain};
    cl_uint value;
    EXPECT_EQ(clGetGLObjectInfo(plain, &value, nullptr), CL_INVALID_GL_OBJECT);
    EXPECT_EQ(clGetGLTextureInfo(shared, CL_GL_MIPMAP_LEVEL, sizeof(value), &value, nullptr), CL_INVALID_GL_OBJECT);
    EXPECT_EQ(clEnqueueAcquireGLObjects(queue, 0, both, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueAcquireGLObjects(nullptr, 1, both, NO_EVENTS), CL_INVALID_CONTEXT);
    EXPECT_EQ(clEnqueueReleaseGLObjects(nullptr, 1, both, NO_EVENTS), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueAcquireGLObjects(queue, 1, both, 1, Harness().MakeUserEvent().List(), nullptr),
              CL_INVALID_EVENT_WAIT_LIST);
    EXPECT_EQ(clEnqueueAcquireGLObjects(queue, 2, both, NO_EVENTS), CL_INVALID_GL_OBJECT);
    // No objects and a null list are a valid pair, so the call gets as far as the context, which
    // has no OpenGL to share with.
    EXPECT_EQ(clEnqueueAcquireGLObjects(Harness().queue, 0, nullptr, NO_EVENTS), CL_INVALID_CONTEXT);

    // None of that has acquired the buffer, so its release is empty, and the next acquire is a first one.
    ASSERT_CL(Release(shared));
    ASSERT_CL(clFinish(queue));
    EXPECT_EQ(buffer.CountReleases(), 0);
    buffer.Write(Pattern(64));
    InvertInOneCycle(shared);
    EXPECT_EQ(buffer.Read(), Inverted(Pattern(64)));
}

// An image over a shared buffer lies in the buffer's host memory, which is made only when first needed.
TEST_F(GLSharing, AnImageOverABufferNeedsTheBuffersHostMemory) {
    GLObject buffer(GLBufferShape{.size = 256});
    buffer.ChangeBufferAnswers([](auto& answer) {
        answer.size = 0x80000000;  // more than any host block can hold
        return true;
    });
    // Sharing succeeds in spite of the enormous size, because no host memory is asked for yet. The
    // image below is the first to need it.
    const Owned<cl_mem> shared = Share(buffer);
    const cl_image_desc desc = DescribeImage(CL_MEM_OBJECT_IMAGE1D_BUFFER, {64}, 0, shared);
    EXPECT_EQ(CodeOf(clCreateImage, context, 0, &kRgba8, &desc, nullptr), CL_OUT_OF_RESOURCES);
}

TEST_F(GLSharing, ChildrenKeepTheirParentOpenAndFollowItsMoves) {
    GLObject buffer(GLBufferShape{.size = 2048});
    const Owned<cl_mem> parent = Share(buffer);
    // The part covers bytes 512 to 1535 of the parent. The image over it has 64 texels of 4 bytes
    // and covers bytes 512 to 767.
    const Owned<cl_mem> part = MakeSubBuffer(parent, 512, 1024);
    const Owned<cl_mem> image =
        MakeImage(context, {CL_RGBA, CL_UNORM_INT8}, DescribeImage(CL_MEM_OBJECT_IMAGE1D_BUFFER, {64}, 0, part));
    cl_GLuint name = 0;
    ASSERT_CL(clGetGLObjectInfo(image, nullptr, &name));
    // The image reaches the OpenGL name through two steps, its sub-buffer and then the shared
    // parent.
    EXPECT_EQ(name, buffer.Name());

    // The number of open allocations while nothing is acquired, against which the nested cycle
    // below is measured.
    const int closed = sim::driver::CountLive().allocations;
    ASSERT_CL(Acquire(part));
    // A second acquire of the same object is only counted: the driver sees one, and the allocation
    // stays open until the second release.
    ASSERT_CL(Acquire(part));
    ASSERT_CL(Release(part));
    ASSERT_CL(clFinish(queue));
    EXPECT_EQ(buffer.CountAcquires(), 2) << "once at creation and once for the cycle";
    // One release against two acquires must leave the allocation open, or kernels enqueued under
    // the outer acquire would name a closed one.
    EXPECT_EQ(sim::driver::CountLive().allocations, closed + 1);
    ASSERT_CL(Release(part));
    ASSERT_CL(clFinish(queue));
    EXPECT_EQ(sim::driver::CountLive().allocations, closed);

    // Each cycle of the parent alone replaces its description.
    for (const uint32_t offset : {64, 192}) {
        // The children are not told of these moves. They have to find the parent's newest place
        // when they are used after the loop.
        buffer.MoveBuffer({2048, offset});
        InvertInOneCycle(parent);
        ASSERT_CL(clFinish(queue));
    }
    Bytes expected = Pattern(2048);
    buffer.Write(expected);
    InvertInOneCycle(part);
    InvertInOneCycle(image);
    // The part inverts bytes 512 to 1535, and the image then inverts 512 to 767 back. That leaves
    // 768 to 1535 inverted and everything else untouched.
    for (size_t i = 512 + 256; i < 512 + 1024; ++i) expected[i] = ~expected[i];
    EXPECT_EQ(buffer.Read(), expected);
}

TEST_F(GLSharing, AnAcquireThatFailedIsTriedAgainByTheNext) {
    GLObject buffer(GLBufferShape{.size = 256});
    const Owned<cl_mem> shared = Share(buffer);
    // The buffer was shared with 256 bytes and now has 512, so the description no longer fits and
    // the acquire cannot succeed.
    buffer.MoveBuffer({512});
    EXPECT_EQ(OutcomeOf(Acquire(shared)), SubmissionFailure());
    EXPECT_EQ(TakeNotifications().at(0), "Open device resource failure.");

    buffer.MoveBuffer({256});
    buffer.Write(Pattern(256));
    InvertInOneCycle(shared);
    EXPECT_EQ(buffer.Read(), Inverted(Pattern(256)));
    // Two acquires have been enqueued and only one release, so this one makes up the number.
    ASSERT_CL(Release(shared));
}

TEST_F(GLSharing, AnAcquireSendsOutAReleaseThatAFailedFlushLeftWaiting) {
    SKIP_IN_POLLING_MODE("an acquire is refused as it is enqueued");
    GLObject buffer(GLBufferShape{.size = 256});
    const Owned<cl_mem> shared = Share(buffer);
    buffer.MoveBuffer({512});
    ASSERT_CL(Acquire(shared));
    // The flush meets the acquire first, which the driver refuses; the release stays behind it.
    EXPECT_EQ(clEnqueueReleaseGLObjects(queue, 1, shared.List(), NO_EVENTS), CL_OUT_OF_RESOURCES);
    buffer.MoveBuffer({256});

    const Owned<cl_command_queue> other = MakeQueue();
    // On a thread of its own, so that an acquire that never returns shows up as a timeout instead
    // of stopping the whole test.
    auto acquire =
        std::async(std::launch::async, [&] { return clEnqueueAcquireGLObjects(other, 1, shared.List(), NO_EVENTS); });
    const bool returned = acquire.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // If the acquire hangs, this sends out the release that it waits for, so that the get() below
    // can return.
    if (!returned) clFlush(queue);
    EXPECT_TRUE(returned) << "the acquire waited for a release that nobody was to send out";
    EXPECT_CL(acquire.get());
    EXPECT_CL(clEnqueueReleaseGLObjects(other, 1, shared.List(), NO_EVENTS));
    ASSERT_CL(clFinish(other));
    EXPECT_EQ(buffer.CountReleases(), 1) << "the first release had nothing to hand back";
}

// A destructor callback that a retirement makes due runs once that retirement has let go of its locks, so an acquire
// in it can wait for the release behind, and have the object.
TEST_F(GLSharing, AnAcquireInACallbackOfARetirementWaitsForTheReleaseBehind) {
    GLObject buffer(GLBufferShape{.size = 64});
    buffer.Write(Pattern(64));
    const Owned<cl_mem> shared = Share(buffer);
    struct Attempt {
        cl_command_queue queue;
        cl_mem shared;
        // Starts as an error, so the check after clFinish also fails when the callback never ran.
        cl_int code = CL_INVALID_VALUE;
    } attempt{queue, shared};
    // Captures nothing, so it converts to the plain function pointer that the API takes. All that
    // it needs comes through the user data.
    const auto acquire = [](cl_mem, void* data) CL_CALLBACK {
        Attempt& attempt = *static_cast<Attempt*>(data);
        attempt.code = clEnqueueAcquireGLObjects(attempt.queue, 1, &attempt.shared, NO_EVENTS);
    };
    const Owned<cl_event> gate = MakeUserEvent();
    {
        const Owned<cl_mem> carried = MakeBuffer(64);
        ASSERT_CL(clSetMemObjectDestructorCallback(carried, acquire, &attempt));
        // The fill waits for the gate and holds the buffer, whose handle is dropped at the end of
        // the block. The buffer is therefore destroyed, and its callback becomes due, when the
        // fill retires.
        ASSERT_CL(clEnqueueFillBuffer(queue, carried, "x", 1, 0, 64, 1, gate.List(), nullptr));
    }
    ASSERT_CL(Acquire(shared));
    // Calls the API directly instead of the fixture's Release, which finishes the queue in polling
    // mode and would wait forever for the unset gate.
    ASSERT_CL(clEnqueueReleaseGLObjects(queue, 1, shared.List(), NO_EVENTS));
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    ASSERT_CL(clFinish(queue));
    ASSERT_CL(attempt.code);
    // Gives back what the callback acquired. The cycle below then starts from an object that
    // nobody holds.
    ASSERT_CL(clEnqueueReleaseGLObjects(queue, 1, shared.List(), NO_EVENTS));

    InvertInOneCycle(shared);
    ASSERT_CL(clFinish(queue));
    EXPECT_EQ(buffer.Read(), Inverted(Pattern(64)));
}

TEST_F(GLSharing, AnAcquireThatWaitsReportsWhatWentWrong) {
    GLObject texture(GLImageShape{.target = GLTarget::Texture2DMultisample, .samples = 4});
    const Owned<cl_mem> image = Share(texture, GLTarget::Texture2DMultisample);
    // The driver now fails the query itself. This texture has no control surface, so the acquire
    // has to wait for the answer, and the error comes from the enqueue and not from a later
    // clFinish.
    texture.ChangeImageAnswers([](auto&) { return false; });
    EXPECT_EQ(Acquire(image), SubmissionFailure());
}

TEST_F(GLSharing, ACommandThatIsRefusedLeavesTheObjectAsItWas) {
    GLObject buffer(GLBufferShape{.size = 64});
    const Owned<cl_mem> shared = Share(buffer);
    // This acquire cannot read the clock for its event, so the release that follows has nothing to hand back.
    const Owned<cl_command_queue> profiled = MakeQueue(CL_QUEUE_PROFILING_ENABLE);
    Owned<cl_event> event;
    sim::driver::FailCall(Call::Escape, 1);
    EXPECT_EQ(clEnqueueAcquireGLObjects(profiled, 1, shared.List(), 0, nullptr, event.Out()), CL_OUT_OF_HOST_MEMORY);
    ASSERT_CL(Release(shared));
    ASSERT_CL(clFinish(queue));
    // The refused acquire must not have counted, or the release would have handed back an object
    // that the queue never had.
    EXPECT_EQ(buffer.CountReleases(), 0);

    ASSERT_CL(Acquire(shared));
    // Makes the release fail midway. The object must stay acquired, so that the same release can
    // be made again and reach OpenGL exactly once.
    sim::driver::FailCall(Call::CreateSynchronizationObject2, 1);
    EXPECT_EQ(Release(shared), CL_OUT_OF_HOST_MEMORY);
    ASSERT_CL(Release(shared));
    EXPECT_EQ(buffer.CountReleases(), 1);
}

TEST_F(GLSharing, AKernelCannotUseAnObjectThatIsNotAcquired) {
    SKIP_IN_POLLING_MODE("no driver looks at the allocations");
    GLObject buffer(GLBufferShape{.size = 64});
    buffer.Write(Pattern(64));
    const Owned<cl_mem> shared = Share(buffer);
    // The driver refuses a batch that names a closed allocation.
    sim::driver::SetFaultHandler([](const std::string&) {});
    Invert(shared);
    EXPECT_EQ(clFinish(queue), CL_OUT_OF_RESOURCES);
    sim::driver::SetFaultHandler({});
    // The kernel never ran, so OpenGL still sees the pattern that it wrote.
    EXPECT_EQ(buffer.Read(), Pattern(64));
}

TEST_F(GLSharing, AReleaseHoldsBackOpenGLAndTheNextAcquire) {
    SKIP_IN_POLLING_MODE("there is no kernel-mode context to signal on");
    GLObject buffer(GLBufferShape{.size = 64, .inSystemMemory = true});
    buffer.Write(Pattern(64));
    const Owned<cl_mem> shared = Share(buffer);
    const Owned<cl_command_queue> other = MakeQueue();

    std::vector<Call> calls;
    // Records the order of the driver calls and checks two handles on the way: the synchronization
    // object must be made on OpenGL's device, and the wait must be queued on OpenGL's context, for
    // it is OpenGL that has to wait.
    sim::driver::Intercept([&](Call call, void* arguments, const sim::driver::Proceed& proceed) {
        if (call == Call::CreateSynchronizationObject) {
            EXPECT_EQ(static_cast<QUARN::D3DKMT_CREATESYNCHRONIZATIONOBJECT*>(arguments)->hDevice,
                      window.DriverHandles().device);
        } else if (call == Call::WaitForSynchronizationObject) {
            EXPECT_EQ(static_cast<QUARN::D3DKMT_WAITFORSYNCHRONIZATIONOBJECT*>(arguments)->hContext,
                      window.DriverHandles().context);
        }
        calls.push_back(call);
        return proceed();
    });
    // With the GPU stopped, the kernel cannot finish before the other threads ask for the buffer,
    // so their waiting is real and not a matter of luck.
    sim::driver::StallGpu();
    InvertInOneCycle(shared);
    // Taken away before the threads start, as their calls would change the vector while it is
    // being compared.
    sim::driver::Intercept({});
    // The work goes out first, then the signal behind it, then OpenGL's wait for that signal. A
    // signal ahead of the work would let OpenGL read too early.
    EXPECT_EQ(std::vector(calls.end() - 3, calls.end()),
              (std::vector{Call::Render, Call::SignalSynchronizationObject, Call::WaitForSynchronizationObject}));

    auto read = std::async(std::launch::async, [&] { return buffer.Read(); });
    auto acquire =
        std::async(std::launch::async, [&] { return clEnqueueAcquireGLObjects(other, 1, shared.List(), NO_EVENTS); });
    // OpenGL's read and the other queue's acquire both depend on the stalled kernel. Neither may
    // go on until the GPU resumes.
    EXPECT_EQ(acquire.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    sim::driver::ResumeGpu();
    EXPECT_EQ(read.get(), Inverted(Pattern(64)));
    EXPECT_CL(acquire.get());
    EXPECT_CL(clEnqueueReleaseGLObjects(other, 1, shared.List(), NO_EVENTS));
    // One acquire at the creation, one for each of the two cycles. Had the two queues overlapped,
    // the second acquire would only have been counted by the runtime.
    EXPECT_EQ(buffer.CountAcquires(), 3) << "the first cycle had ended before the second began";
}

// With the window's context current here, the other threads must borrow the runtime's private one, which
// the queues need too, under their locks, to look at a fence.
TEST_F(GLSharing, ThreadsTakeTurnsWithOneObject) {
    GLObject buffer(GLBufferShape{.size = 64});
    const Owned<cl_mem> shared = Share(buffer);
    ASSERT_TRUE(wglMakeCurrent(window.DeviceContext(), window.Context()));
    GLFence fence;
    // Signaled once and for all, so it never delays a turn. It is there to make each acquire look
    // at a fence, which needs an OpenGL context.
    fence.Signal();
    const auto takeTurns = [&] {
        const Owned<cl_command_queue> own = MakeQueue();
        for (int turn = 0; turn < 100; ++turn) {
            const Owned<cl_event> drawn = Create(clCreateEventFromGLsyncKHR, context, fence.Handle());
            ASSERT_CL(clEnqueueAcquireGLObjects(own, 1, shared.List(), 1, drawn.List(), nullptr));
            ASSERT_CL(clEnqueueReleaseGLObjects(own, 1, shared.List(), NO_EVENTS));
        }
        // A borrowed context has to be given back: one left current on this thread could not be
        // made current on another.
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
    };
    { const std::jthread first(takeTurns), second(takeTurns), third(takeTurns); }
    // Three threads with 100 turns each. A smaller number would mean that cycles of different
    // queues had been merged into one.
    EXPECT_EQ(buffer.CountReleases(), 300);
    EXPECT_EQ(wglGetCurrentContext(), window.Context());
}

TEST_F(GLSharing, AFenceIsAnEventThatOnlyAnAcquireCanWaitFor) {
    SKIP_IN_POLLING_MODE("the acquire would block");
    GLObject buffer(GLBufferShape{.size = 64});
    const Owned<cl_mem> shared = Share(buffer);
    GLFence fence, queried, watched;
    const Owned<cl_event> event = Create(clCreateEventFromGLsyncKHR, context, fence.Handle());
    EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, event, CL_EVENT_COMMAND_TYPE), 0x200Du);
    EXPECT_EQ(Info<cl_command_queue>(clGetEventInfo, event, CL_EVENT_COMMAND_QUEUE), nullptr);
    // Only an acquire accepts a fence in its wait list. The release is refused though the event
    // itself is valid.
    EXPECT_EQ(clEnqueueReleaseGLObjects(queue, 1, shared.List(), 1, event.List(), nullptr), CL_INVALID_EVENT_WAIT_LIST);

    Owned<cl_event> acquired;
    ASSERT_CL(clEnqueueAcquireGLObjects(queue, 1, shared.List(), 1, event.List(), acquired.Out()));
    EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, acquired, CL_EVENT_COMMAND_TYPE), 0x11FFu);
    EXPECT_EQ(StatusOf(acquired), CL_QUEUED);
    // The one acquire so far is that of the creation. While the fence is unsignaled, the driver
    // must not be asked for the buffer.
    EXPECT_EQ(buffer.CountAcquires(), 1);
    fence.Signal();
    EXPECT_CL(WaitFor(acquired));
    EXPECT_EQ(buffer.CountAcquires(), 2);

    const Owned<cl_event> queriedEvent = Create(clCreateEventFromGLsyncKHR, context, queried.Handle());
    // Nothing is enqueued behind this fence, so the query itself has to look at the fence to see
    // it pass.
    EXPECT_EQ(StatusOf(queriedEvent), CL_SUBMITTED);
    queried.Signal();
    EXPECT_EQ(StatusOf(queriedEvent), CL_COMPLETE);

    std::atomic<bool> called = false;
    const auto onComplete = [](cl_event, cl_int, void* flag) { *static_cast<std::atomic<bool>*>(flag) = true; };
    // The event is a temporary, released as soon as the callback is registered. The runtime must
    // go on watching the fence without the application's reference.
    ASSERT_CL(clSetEventCallback(Create(clCreateEventFromGLsyncKHR, context, watched.Handle()), CL_COMPLETE, onComplete,
                                 &called));
    watched.Signal();
    EXPECT_TRUE(Eventually([&] { return called.load(); }));

    EXPECT_EQ(CodeOf(clCreateEventFromGLsyncKHR, context, reinterpret_cast<cl_GLsync>(&buffer)), CL_INVALID_GL_OBJECT);
    EXPECT_EQ(CodeOf(clCreateEventFromGLsyncKHR, Harness().context, fence.Handle()), CL_INVALID_CONTEXT);
}

// Nobody flushes after a fence has passed: the worker has to submit each frame before the next one can begin.
TEST_F(GLSharing, FramesGoOnWhenTheirFencesAreSignaledOrDeleted) {
    SKIP_IN_POLLING_MODE("the acquire would block");
    GLObject buffer(GLBufferShape{.size = 64});
    buffer.Write(Pattern(64));
    const Owned<cl_mem> shared = Share(buffer);
    for (int frame = 0; frame < 3; ++frame) {
        // On the heap, so that a frame can delete its fence while the acquire still waits for it.
        auto fence = std::make_unique<GLFence>();
        Owned<cl_event> drawn = Create(clCreateEventFromGLsyncKHR, context, fence->Handle());
        ASSERT_CL(clEnqueueAcquireGLObjects(queue, 1, shared.List(), 1, drawn.List(), nullptr));
        // The queued acquire is now the only user of the event, which must stay alive until the
        // fence has passed.
        drawn.Reset();
        Invert(shared);
        ASSERT_CL(Release(shared));
        // The release of this frame has been flushed but hangs on the fence, so only the earlier
        // frames are counted.
        EXPECT_EQ(buffer.CountReleases(), frame);
        // Looking more than 20 times shows that the worker keeps asking about the fence, where a
        // single look at the enqueue would never see it pass.
        ASSERT_TRUE(Eventually([&] { return fence->CountLooks() > 20; })) << "the worker sleeps through the fence";
        // Frames 0 and 2 signal their fence and frame 1 deletes it. A deleted fence has to free
        // the acquire just as a signaled one does, or the queue would stay blocked.
        frame % 2 == 0 ? fence->Signal() : fence.reset();
        ASSERT_TRUE(Eventually([&] { return buffer.CountReleases() > frame; }));
    }
    // Three frames invert the buffer three times, an odd number, so the result is inverted once.
    EXPECT_EQ(buffer.Read(), Inverted(Pattern(64)));
}

TEST(GLContext, NeedsThePackagesDriver) {
    const LeakCheck leakCheck;
    const cl_device_id device = Device();
    // Each case departs from the default driver in one respect. Version 2.1 passes with the
    // framebuffer extension and fails without it, so it is the capability that counts and not the
    // version alone.
    const std::pair<GLDriverTraits, cl_int> cases[] = {
        {{}, CL_SUCCESS},
        {{.version = "2.1", .extensions = "GL_EXT_framebuffer_object"}, CL_SUCCESS},
        {{.version = "2.1"}, CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
        {{.vendor = "Zorva Inc."}, CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
        {{.missingFunction = "glGetString"}, CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
        {{.missingFunction = "wglSetSharedOCLContextStateZORVA"}, CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR},
        {{.sharesLists = false}, CL_OUT_OF_RESOURCES},
    };
    for (const auto& [traits, code] : cases) {
        const GLWindow window(traits);
        EXPECT_EQ(CodeOf(clCreateContext, PropertiesOf(window).data(), 1, &device, nullptr, nullptr), code);
        // A creation that is refused must leave the window unshared, and only a successful one may
        // turn the sharing state on.
        EXPECT_EQ(window.IsSharedWithOpenCL(), code == CL_SUCCESS);
        // Only the window's own context remains. A private one that the runtime made on the way
        // has to be gone on success and on failure alike.
        EXPECT_EQ(window.CountContexts(), 1);
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
    }
}

// An optional extension or function that is missing does not prevent the OpenCL context. Only the
// calls that rest on it are refused, each with its own code.
TEST(GLContext, OffersOnlyWhatItsDriverHas) {
    const GLWindow window({.extensions = "", .missingFunction = "wglReleaseSharedBufferZORVA"});
    const Harness harness(PropertiesOf(window).data());
    const GLObject buffer(GLBufferShape{.size = 64});
    const GLObject rectangle(GLImageShape{.target = GLTarget::TextureRectangle});
    GLFence fence;
    EXPECT_EQ(CodeOf(clCreateFromGLBuffer, harness.context, 0, buffer.Name()), CL_INVALID_CONTEXT);
    // Without its extension a rectangle is not a known target, so the argument is refused before
    // the object is looked at.
    EXPECT_EQ(CodeOf(clCreateFromGLTexture, harness.context, 0, 0x84F5, 0, rectangle.Name()), CL_INVALID_VALUE);
    EXPECT_EQ(CodeOf(clCreateEventFromGLsyncKHR, harness.context, fence.Handle()), CL_INVALID_CONTEXT);
}

TEST(GLContext, NamesItsDevice) {
    const GLWindow window;
    std::vector<cl_context_properties> properties = PropertiesOf(window);
    EXPECT_EQ(Info<cl_device_id>(clGetGLContextInfoKHR, properties.data(), CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR),
              Device());
    size_t size = 0;
    const auto ask = [&](const cl_context_properties* list, cl_uint param) {
        return clGetGLContextInfoKHR(list, param, 0, nullptr, &size);
    };
    // This name belongs in the property list and is not something that can be asked for.
    EXPECT_EQ(ask(properties.data(), CL_GL_CONTEXT_KHR), CL_INVALID_VALUE);
    EXPECT_EQ(ask(nullptr, CL_DEVICES_FOR_GL_CONTEXT_KHR), CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR);
    // Skipping two elements drops the OpenGL context and leaves the device context and the closing
    // 0, which gives another code than having no list at all.
    EXPECT_EQ(ask(properties.data() + 2, CL_DEVICES_FOR_GL_CONTEXT_KHR), CL_INVALID_OPERATION);
}

}  // namespace
}  // namespace quarn_test
