// Sharing with Direct3D 10 and 11.

#include "command/command_descriptor.h"
#include "memory/mem_object.h"
#include "shared/source/handle.h"
#include "support/creation.h"
#include "support/sharing.h"

namespace quarn_test {
namespace {

using namespace sim::graphics;
using sim::driver::Call;

// This is the MiscFlags bit for a resource that can be opened from outside its device, and both
// Direct3D versions use the same value. Tests pass either it or 0 to choose between direct sharing
// and sharing through a copied twin.
constexpr UINT kShared = 0x2;
constexpr DXGI_FORMAT kRgba = DXGI_FORMAT_R8G8B8A8_UNORM;

// Builds a traits struct by pasting the version number into the names of types, entry points and
// constants, so that one test body can serve both versions. The three error codes must be
// consecutive and descending, because the last two are computed from the first.
#define DIRECT3D_VERSION(n, invalidResourceCode)                                                    \
    struct Direct3D##n {                                                                            \
        using Device = ID3D##n##Device;                                                             \
        using Buffer = ID3D##n##Buffer;                                                             \
        using Texture2D = ID3D##n##Texture2D;                                                       \
        using Texture3D = ID3D##n##Texture3D;                                                       \
        using BufferDesc = D3D##n##_BUFFER_DESC;                                                    \
        using Texture2DDesc = D3D##n##_TEXTURE2D_DESC;                                              \
        using Texture3DDesc = D3D##n##_TEXTURE3D_DESC;                                              \
        static constexpr auto kImmutable = D3D##n##_USAGE_IMMUTABLE;                                \
        static constexpr auto CreateDevice = CreateD3D##n##Device;                                  \
        static constexpr auto GetDeviceIDs = clGetDeviceIDsFromD3D##n##KHR;                         \
        static constexpr auto ShareBuffer = clCreateFromD3D##n##BufferKHR;                          \
        static constexpr auto Share2D = clCreateFromD3D##n##Texture2DKHR;                           \
        static constexpr auto Share3D = clCreateFromD3D##n##Texture3DKHR;                           \
        static constexpr auto Acquire = clEnqueueAcquireD3D##n##ObjectsKHR;                         \
        static constexpr auto Release = clEnqueueReleaseD3D##n##ObjectsKHR;                         \
        static constexpr cl_context_properties kProperty = CL_CONTEXT_D3D##n##_DEVICE_KHR;          \
        static constexpr cl_uint kDeviceSource = CL_D3D##n##_DEVICE_KHR;                            \
        static constexpr cl_uint kResourceQuery = CL_MEM_D3D##n##_RESOURCE_KHR;                     \
        static constexpr cl_uint kSubresourceQuery = CL_IMAGE_D3D##n##_SUBRESOURCE_KHR;             \
        static constexpr cl_command_type kAcquireCommand = CL_COMMAND_ACQUIRE_D3D##n##_OBJECTS_KHR; \
        static constexpr cl_int kInvalidResource = invalidResourceCode;                             \
        static constexpr cl_int kAlreadyAcquired = invalidResourceCode - 1;                         \
        static constexpr cl_int kNotAcquired = invalidResourceCode - 2;                             \
    }

// With -1003 as the invalid-resource code, kAlreadyAcquired becomes -1004 and kNotAcquired -1005.
// For version 11 the same arithmetic gives -1007, -1008 and -1009.
DIRECT3D_VERSION(10, -1003);
DIRECT3D_VERSION(11, -1007);

// A Direct3D device and a context that shares with it.
template <typename Api>
struct Session {
    // The property list reads device.get(), which is valid here because device is declared before
    // cl and so is already constructed, although this initialiser list does not mention it.
    explicit Session(cl_bool userSync = CL_FALSE)
        : cl({Api::kProperty, Property(device.get()), CL_CONTEXT_INTEROP_USER_SYNC,
              static_cast<cl_context_properties>(userSync), 0}) {}

    // The creation is checked with EXPECT because ASSERT cannot be used in a function that returns
    // a value. If it fails, the test is marked failed and goes on with whatever made holds,
    // normally null. The returned Com takes over the reference that the creation handed out.
    Com<typename Api::Buffer> MakeBuffer(const typename Api::BufferDesc& desc) const {
        typename Api::Buffer* made = nullptr;
        EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &made), S_OK);
        return Com<typename Api::Buffer>(made);
    }
    Com<typename Api::Texture2D> Make2D(const typename Api::Texture2DDesc& desc) const {
        typename Api::Texture2D* made = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &made), S_OK);
        return Com<typename Api::Texture2D>(made);
    }
    Com<typename Api::Texture3D> Make3D(const typename Api::Texture3DDesc& desc) const {
        typename Api::Texture3D* made = nullptr;
        EXPECT_EQ(device->CreateTexture3D(&desc, nullptr, &made), S_OK);
        return Com<typename Api::Texture3D>(made);
    }

    cl_int Acquire(cl_mem object) const { return Api::Acquire(cl.queue, 1, &object, NO_EVENTS); }
    cl_int Release(cl_mem object) const { return Api::Release(cl.queue, 1, &object, NO_EVENTS); }
    // The count runs on over the device's whole life. A test that wants the calls of one step must
    // take the count before it and subtract, unless it knows what the earlier steps added.
    int Calls(const char* method) const { return CountCalls(device.get(), method); }

    // Fills all parts, has a kernel invert the shared one, and checks them all.
    void ExpectChangesOnly(IUnknown* resource, const std::vector<Subresource>& parts, size_t sharedPart,
                           cl_mem object) {
        // The first read serves to learn the part's size. The number of patterns made so far goes
        // into the next one, so part 0 gets Pattern(size, 0), part 1 Pattern(size, 1), and a write
        // that lands in the wrong part can be told apart.
        std::vector<Bytes> contents;
        for (const Subresource& part : parts)
            contents.push_back(Pattern(ReadResource(resource, part).size(), contents.size()));
        for (size_t i = 0; i < parts.size(); ++i) WriteResource(resource, contents[i], parts[i]);

        // A failed ASSERT returns from this helper alone; the calling test carries on with its
        // next statement.
        ASSERT_CL(Acquire(object));
        const bool isBuffer = Info<cl_mem_object_type>(clGetMemObjectInfo, object, CL_MEM_TYPE) == CL_MEM_OBJECT_BUFFER;
        // Reading before the kernel runs proves that the acquire brought over what Direct3D wrote.
        // Without this check, a wrong acquire would show up only as a wrong result at the end.
        EXPECT_EQ(isBuffer ? cl.template ReadBuffer<uint8_t>(object) : cl.ReadImage(object), contents[sharedPart]);
        cl.Invert(object);
        ASSERT_CL(Release(object));
        contents[sharedPart] = Inverted(contents[sharedPart]);
        // The parts that were not shared are compared as well, with their original patterns, so a
        // kernel or a copy back that spills into a neighbouring mip level, slice or plane fails
        // here.
        for (size_t i = 0; i < parts.size(); ++i)
            EXPECT_EQ(ReadResource(resource, parts[i]), contents[i]) << "part " << i;
    }

    // The order of these three members matters. Members are destroyed in reverse, so the context
    // and queue go first, then the device they were made with, and the leak check last, when both
    // have let go of what they held.
    LeakCheck leakCheck;
    Com<typename Api::Device> device{Api::CreateDevice(Vendor::Zorva)};
    SharingHarness cl;
};

template <typename Api>
class D3DSharing : public testing::Test {};

using Versions = testing::Types<Direct3D10, Direct3D11>;
// Each TYPED_TEST below is instantiated twice, with TypeParam as Direct3D10 and as Direct3D11.
TYPED_TEST_SUITE(D3DSharing, Versions);

// A shareable buffer is used in place and needs no copies. For the other, an acquire copies into
// the twin and a release copies back, so two cycles make 2 * 2 = 4 copies. The running count can
// be compared directly because the shareable round comes first and adds none.
TYPED_TEST(D3DSharing, KernelsChangeABufferDirectlyOrThroughATwin) {
    Session<TypeParam> d3d;
    for (const UINT flags : {kShared, 0u}) {
        const auto buffer = d3d.MakeBuffer({.ByteWidth = 1000, .MiscFlags = flags});
        const Owned<cl_mem> shared = Create(TypeParam::ShareBuffer, d3d.cl.context, 0, buffer.get());
        EXPECT_EQ(Info<void*>(clGetMemObjectInfo, shared, TypeParam::kResourceQuery), buffer.get());
        for (int cycle = 0; cycle < 2; ++cycle) d3d.ExpectChangesOnly(buffer.get(), {{}}, 0, shared);
        EXPECT_EQ(d3d.Calls("CopySubresourceRegion"), flags == kShared ? 0 : 4);
    }
}

// Subresources are numbered by mip level first, then by slice: with 3 levels, index 3 is level 0
// of slice 1 and index 5 is level 2 of slice 1. arrayParts lists them in that order, so the index
// also picks the part that is expected to change.
TYPED_TEST(D3DSharing, KernelsChangeExactlyTheSharedSubresource) {
    Session<TypeParam> d3d;
    for (const UINT flags : {kShared, 0u}) {
        const auto array = d3d.Make2D({40, 3, 3, 2, kRgba, {1, 0}, {}, 0, 0, flags});
        const auto volume = d3d.Make3D({10, 6, 5, 2, DXGI_FORMAT_R16G16_UNORM, {}, 0, 0, flags});
        const std::vector<Subresource> arrayParts = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
        for (const cl_uint index : {0, 3, 5}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ", subresource " << index);
            const int copies = d3d.Calls("CopySubresourceRegion");
            const Owned<cl_mem> image = Create(TypeParam::Share2D, d3d.cl.context, 0, array.get(), index);
            EXPECT_EQ(Info<cl_uint>(clGetImageInfo, image, TypeParam::kSubresourceQuery), index);
            d3d.ExpectChangesOnly(array.get(), arrayParts, index, image);
            // Index 5 is the 10 by 1 level of the second slice, and it goes through a twin even
            // when the texture is shareable: one copy for the acquire and one for the release.
            // Indices 0 and 3 are copied only when the texture is not shareable.
            EXPECT_EQ(d3d.Calls("CopySubresourceRegion") - copies, flags == kShared && index != 5 ? 0 : 2);
        }
        for (const cl_uint level : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ", volume level " << level);
            // The image is a temporary that lives until the full expression ends, so it stays
            // valid throughout the call and is released before the next level is shared.
            d3d.ExpectChangesOnly(volume.get(), {{0}, {1}}, level,
                                  Create(TypeParam::Share3D, d3d.cl.context, 0, volume.get(), level));
        }
    }
}

// The planes of a slice are numbered next to each other: index 2 is plane 0 of slice 1, and index
// 3 is plane 1 of slice 1. Even indices are luma with 1 byte per element, odd ones interleaved
// chroma with 2, which is what index % 2 + 1 computes.
TEST(D3D11Sharing, KernelsChangeOnePlaneOfAVideoTexture) {
    Session<Direct3D11> d3d;
    const auto video = d3d.Make2D({48, 36, 1, 2, DXGI_FORMAT_NV12, {1, 0}, {}, 0, 0, kShared});
    for (cl_uint index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const Owned<cl_mem> plane = Create(Direct3D11::Share2D, d3d.cl.context, 0, video.get(), index);
        EXPECT_EQ(Info<size_t>(clGetImageInfo, plane, CL_IMAGE_ELEMENT_SIZE), index % 2 + 1);
        d3d.ExpectChangesOnly(video.get(), {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}}, index, plane);
    }
    // Two slices of two planes give indices 0 to 3, so 4 is the first one out of range. The next
    // check shows that a video texture made without the shared flag is refused as a resource, with
    // no fallback to a twin.
    EXPECT_EQ(CodeOf(Direct3D11::Share2D, d3d.cl.context, 0, video.get(), 4), CL_INVALID_VALUE);
    EXPECT_EQ(
        CodeOf(Direct3D11::Share2D, d3d.cl.context, 0, d3d.Make2D({48, 36, 1, 1, DXGI_FORMAT_NV12, {1, 0}}).get(), 0),
        -1007);

    Session<Direct3D10> older;
    EXPECT_EQ(CodeOf(Direct3D10::Share2D, older.cl.context, 0,
                     older.Make2D({48, 36, 1, 1, DXGI_FORMAT_NV12, {1, 0}}).get(), 0),
              CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
}

// The formats are numbered in runs, one for each arrangement of bits.
TYPED_TEST(D3DSharing, FormatsMapToTheirOpenCLPairs) {
    const std::vector<cl_channel_type> k32 = {CL_FLOAT, CL_UNSIGNED_INT32, CL_SIGNED_INT32};
    const std::vector<cl_channel_type> k16 = {CL_UNORM_INT16, CL_UNSIGNED_INT16, CL_SNORM_INT16, CL_SIGNED_INT16};
    const std::vector<cl_channel_type> k8 = {CL_UNSIGNED_INT8, CL_SNORM_INT8, CL_SIGNED_INT8};
    const std::vector<cl_channel_type> kHalf = {CL_HALF_FLOAT}, kUnorm8 = {CL_UNORM_INT8};
    // Each entry holds the first format number of a run, the channel order, and the data types of
    // consecutive numbers. {11, CL_RGBA, k16} thus covers 11 to 14 as UNORM, UNSIGNED, SNORM and
    // SIGNED. The run at 28 has one member because 29 is the sRGB format, which is refused.
    const std::tuple<int, cl_channel_order, std::vector<cl_channel_type>> runs[] = {
        {2, CL_RGBA, k32},      {10, CL_RGBA, kHalf}, {11, CL_RGBA, k16}, {16, CL_RG, k32},
        {28, CL_RGBA, kUnorm8}, {30, CL_RGBA, k8},    {34, CL_RG, kHalf}, {35, CL_RG, k16},
        {41, CL_R, k32},        {49, CL_RG, kUnorm8}, {50, CL_RG, k8},    {54, CL_R, kHalf},
        {56, CL_R, k16},        {61, CL_R, kUnorm8},  {62, CL_R, k8},     {87, CL_BGRA, kUnorm8}};
    Session<TypeParam> d3d;
    // The entry is taken by value, so number can be counted up while the table itself stays const.
    for (auto [number, order, types] : runs) {
        for (const cl_channel_type type : types) {
            const auto texture = d3d.Make2D({4, 4, 1, 1, DXGI_FORMAT(number++), {1, 0}});
            const auto format = Info<cl_image_format>(
                clGetImageInfo, Create(TypeParam::Share2D, d3d.cl.context, 0, texture.get(), 0), CL_IMAGE_FORMAT);
            EXPECT_EQ(std::pair(format.image_channel_order, format.image_channel_data_type), std::pair(order, type));
        }
    }
}

TYPED_TEST(D3DSharing, AnApplicationThatSynchronisesIsWaitedForOnlyWhereItCannotKnow) {
    Session<TypeParam> d3d(/*userSync=*/CL_TRUE);
    const auto direct = d3d.MakeBuffer({.ByteWidth = 64, .MiscFlags = kShared});
    const Owned<cl_mem> shared = Create(TypeParam::ShareBuffer, d3d.cl.context, 0, direct.get());
    // With the GPU stalled, an acquire or release that waited for it could not return. The two
    // calls use EXPECT rather than ASSERT, since an early return would skip ResumeGpu and leave
    // the GPU stalled. The GPU must run again before clFinish waits for the queue.
    sim::driver::StallGpu();
    EXPECT_CL(d3d.Acquire(shared));
    EXPECT_CL(d3d.Release(shared));
    sim::driver::ResumeGpu();
    ASSERT_CL(clFinish(d3d.cl.queue));
    EXPECT_EQ(d3d.Calls("GetData"), 0);

    const auto copied = d3d.MakeBuffer({.ByteWidth = 64});
    const Owned<cl_mem> twin = Create(TypeParam::ShareBuffer, d3d.cl.context, 0, copied.get());
    WriteResource(copied.get(), Pattern(64));
    ASSERT_CL(d3d.Acquire(twin));
    d3d.cl.Invert(twin);
    ASSERT_CL(clFinish(d3d.cl.queue));
    // The baseline is taken after clFinish because the acquire's copy may itself have polled. From
    // here the release must add no polls, even though it copies the twin back.
    const int polls = d3d.Calls("GetData");
    ASSERT_CL(d3d.Release(twin));
    ASSERT_CL(clFinish(d3d.cl.queue));
    EXPECT_EQ(d3d.Calls("GetData"), polls);
    EXPECT_EQ(ReadResource(copied.get()), Inverted(Pattern(64)));
}

TYPED_TEST(D3DSharing, ASubBufferAndItsParentShareOneCycle) {
    Session<TypeParam> d3d;
    const auto buffer = d3d.MakeBuffer({.ByteWidth = 256});
    Owned<cl_mem> parent = Create(TypeParam::ShareBuffer, d3d.cl.context, 0, buffer.get());
    // The part covers bytes 64 to 191 of the 256, which is the range inverted in the expected
    // contents further down. The bytes on both sides must keep their pattern.
    const Owned<cl_mem> part = MakeSubBuffer(parent, 64, 128);
    Bytes expected = Pattern(256);
    WriteResource(buffer.get(), expected);

    ASSERT_CL(d3d.Acquire(parent));
    ASSERT_CL(d3d.Acquire(part));
    ASSERT_CL(d3d.Release(parent));
    // Three calls have been made but only two copies, so the parent and its part do not each go
    // through a copying cycle of their own.
    EXPECT_EQ(d3d.Calls("CopySubresourceRegion"), 2);
    // The part has to keep working, and its release has to reach the Direct3D buffer, after the
    // application has given up its handle to the parent.
    parent.Reset();
    d3d.cl.Invert(part);
    ASSERT_CL(d3d.Release(part));
    for (size_t i = 64; i < 192; ++i) expected[i] = ~expected[i];
    EXPECT_EQ(ReadResource(buffer.get()), expected);
}

TYPED_TEST(D3DSharing, WhatCannotBeSharedIsRefused) {
    Session<TypeParam> d3d, other;
    const cl_context context = d3d.cl.context;
    constexpr cl_int kInvalid = TypeParam::kInvalidResource;
    const auto buffer = d3d.MakeBuffer({.ByteWidth = 64});
    const auto texture = d3d.Make2D({8, 8, 2, 2, kRgba, {1, 0}});
    const auto share = [&](const auto& resource) { return CodeOf(TypeParam::ShareBuffer, context, 0, resource.get()); };
    const auto share2D = [&](const auto& resource, cl_uint index = 0) {
        return CodeOf(TypeParam::Share2D, context, 0, resource.get(), index);
    };

    EXPECT_EQ(CodeOf(TypeParam::ShareBuffer, context, CL_MEM_HOST_NO_ACCESS, buffer.get()), CL_INVALID_VALUE);
    // This harness's context was created without a Direct3D device, so it cannot share anything,
    // whatever the resource.
    EXPECT_EQ(CodeOf(TypeParam::ShareBuffer, Harness().context, 0, buffer.get()), CL_INVALID_CONTEXT);
    EXPECT_EQ(CodeOf(TypeParam::ShareBuffer, context, 0, nullptr), kInvalid);
    // The cast gets a 2D texture past the compiler, so the refusal has to come from a check of the
    // object's real kind at run time.
    EXPECT_EQ(
        CodeOf(TypeParam::Share3D, context, 0, reinterpret_cast<typename TypeParam::Texture3D*>(texture.get()), 0),
        kInvalid);
    EXPECT_EQ(share(other.MakeBuffer({.ByteWidth = 64})), kInvalid);
    EXPECT_EQ(share(d3d.MakeBuffer({64, TypeParam::kImmutable})), kInvalid);
    // Two levels in two slices make four subresources, 0 to 3, so 4 is just past the end. The
    // volume in the next check has levels 0 and 1, and 2 is refused in the same way.
    EXPECT_EQ(share2D(texture, 4), CL_INVALID_VALUE);
    EXPECT_EQ(CodeOf(TypeParam::Share3D, context, 0, d3d.Make3D({4, 4, 4, 2, kRgba}).get(), 2), CL_INVALID_VALUE);
    EXPECT_EQ(share2D(d3d.Make2D({8, 8, 1, 1, kRgba, {4, 0}})), kInvalid);
    const auto srgb = d3d.Make2D({8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {1, 0}});
    EXPECT_EQ(share2D(srgb), CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);

    // The buffer already exists, so these failures hit the Direct3D calls that sharing makes for
    // itself. They are reported as a lack of resources, not as a fault of the resource passed in.
    for (const char* method : {"CreateQuery", "CreateBuffer"}) {
        FailMethod(d3d.device.get(), method);
        EXPECT_EQ(share(buffer), CL_OUT_OF_RESOURCES) << method;
    }
    FailMethod(d3d.device.get(), "GetSharedHandle");
    // Drops the messages that the refusals above have left, so that the first one taken next
    // belongs to the GetSharedHandle failure.
    d3d.cl.TakeNotifications();
    EXPECT_EQ(share(buffer), kInvalid);
    EXPECT_EQ(d3d.cl.TakeNotifications().at(0), "Open device resource failure.");
    FailMethod(d3d.device.get(), "");
    sim::driver::FailCall(Call::DestroyAllocation, 1);
    EXPECT_EQ(share(buffer), CL_OUT_OF_RESOURCES);
    // A texture that is refused has been opened to be read all the same, and is closed again.
    sim::driver::FailCall(Call::DestroyAllocation, 1);
    EXPECT_EQ(share2D(srgb), CL_OUT_OF_RESOURCES);

    // A subresource can be shared once at a time: while first holds number 1, a second attempt is
    // refused, but number 2 of the same texture is free. Releasing first makes number 1 available
    // again.
    Owned<cl_mem> first = Create(TypeParam::Share2D, context, 0, texture.get(), 1);
    EXPECT_EQ(share2D(texture, 1), kInvalid);
    EXPECT_CL(share2D(texture, 2));
    first.Reset();
    EXPECT_CL(share2D(texture, 1));
}

TYPED_TEST(D3DSharing, AcquiresAndReleasesMustAlternate) {
    Session<TypeParam> d3d;
    const auto buffers = std::pair(d3d.MakeBuffer({.ByteWidth = 64}), d3d.MakeBuffer({.ByteWidth = 64}));
    const Owned<cl_mem> first = Create(TypeParam::ShareBuffer, d3d.cl.context, 0, buffers.first.get());
    const Owned<cl_mem> second = Create(TypeParam::ShareBuffer, d3d.cl.context, 0, buffers.second.get());
    const cl_mem both[] = {first, second};

    EXPECT_EQ(d3d.Release(first), TypeParam::kNotAcquired);
    EXPECT_EQ(d3d.Acquire(d3d.cl.MakeBuffer(64)), CL_INVALID_MEM_OBJECT);
    // The list is empty and null, yet the call fails, so the queue's context is checked even when
    // there is nothing to acquire.
    EXPECT_EQ(TypeParam::Acquire(Harness().queue, 0, nullptr, NO_EVENTS), CL_INVALID_CONTEXT);
    Owned<cl_event> event;
    ASSERT_CL(TypeParam::Acquire(d3d.cl.queue, 1, second.List(), 0, nullptr, event.Out()));
    EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, event, CL_EVENT_COMMAND_TYPE), TypeParam::kAcquireCommand);
    // The second object is already acquired, so the whole call fails. The release of the first
    // that follows must report it as not acquired, which shows that a failed call leaves none of
    // its objects half-way.
    EXPECT_EQ(TypeParam::Acquire(d3d.cl.queue, 2, both, NO_EVENTS), TypeParam::kAlreadyAcquired);
    EXPECT_EQ(d3d.Release(first), TypeParam::kNotAcquired);

    // The release fails before it is enqueued, so the object stays acquired.
    if (!IsPollingMode()) {
        // Polling queues are left out because their work does not go through the driver, so a
        // failing Render call would not reach them.
        sim::driver::FailCall(Call::Render, 1);
        EXPECT_EQ(d3d.Release(second), CL_OUT_OF_HOST_MEMORY);
    }
    EXPECT_CL(d3d.Release(second));

    // So does this acquire, which cannot read the clock for its event.
    const Owned<cl_command_queue> profiled = d3d.cl.MakeQueue(CL_QUEUE_PROFILING_ENABLE);
    sim::driver::FailCall(Call::Escape, 1);
    EXPECT_EQ(TypeParam::Acquire(profiled, 2, both, 0, nullptr, event.Out()), CL_OUT_OF_HOST_MEMORY);
    // Had the failed call kept its mark on first, this would return kAlreadyAcquired. Nothing
    // releases first afterwards, so the session also ends with an object that is still acquired.
    EXPECT_CL(d3d.Acquire(first));
}

TYPED_TEST(D3DSharing, AFailedDeviceLetsTheAcquirePassAndFailsTheRelease) {
    Session<TypeParam> d3d;
    const auto buffer = d3d.MakeBuffer({.ByteWidth = 64});
    const Owned<cl_mem> shared = Create(TypeParam::ShareBuffer, d3d.cl.context, 0, buffer.get());
    for (const HRESULT failure : {DXGI_ERROR_DEVICE_REMOVED, E_OUTOFMEMORY}) {
        FailMethod(d3d.device.get(), "GetData", failure);
        ASSERT_CL(d3d.Acquire(shared));
        ASSERT_CL(clFinish(d3d.cl.queue));
        // The object's own code goes no further than the stream; the application learns that the submission failed.
        const QUARN::CCommandDescriptor release(CL_COMMAND_MARKER, 1);
        // Calls the object behind the handle directly, bypassing the enqueue, to see its own error
        // code. The object remains acquired, since the API release that follows gets as far as a
        // submission failure instead of kNotAcquired.
        EXPECT_EQ(
            cl_mem { shared } -> object->ReleaseResource(release), CL_OUT_OF_HOST_MEMORY);
        // Unlike a release that fails before it is enqueued, this one ends the acquisition: the
        // next round's acquire of the same object succeeds.
        EXPECT_EQ(d3d.Release(shared), SubmissionFailure());
        ASSERT_CL(clFinish(d3d.cl.queue));
    }
    FailMethod(d3d.device.get(), "");
    d3d.ExpectChangesOnly(buffer.get(), {{}}, 0, shared);
}

TYPED_TEST(D3DSharing, AfterAFailedAcquireTheTwinIsNotCopiedBack) {
    Session<TypeParam> d3d;
    const auto buffer = d3d.MakeBuffer({.ByteWidth = 64});
    const Owned<cl_mem> shared = Create(TypeParam::ShareBuffer, d3d.cl.context, 0, buffer.get());
    // The acquire's submission fails, yet the object counts as acquired, because the release below
    // succeeds. The twin never received the buffer's contents, so copying it back would overwrite
    // the pattern written in between.
    sim::driver::FailCall(Call::OpenResource, 1);
    EXPECT_EQ(d3d.cl.OutcomeOf(d3d.Acquire(shared)), SubmissionFailure());
    EXPECT_EQ(d3d.cl.TakeNotifications().at(0), "Open device resource failure.");
    WriteResource(buffer.get(), Pattern(64));
    EXPECT_CL(d3d.Release(shared));
    EXPECT_EQ(ReadResource(buffer.get()), Pattern(64));
    d3d.ExpectChangesOnly(buffer.get(), {{}}, 0, shared);
}

TYPED_TEST(D3DSharing, OnlyThisVendorsDevicesAndAdaptersHaveAnOpenCLDevice) {
    const LeakCheck leakCheck;
    // The adapter source and the two sets follow the device source.
    constexpr cl_uint kSource = TypeParam::kDeviceSource;
    cl_device_id found = nullptr;
    // Starts at a value that no answer here gives, so the check for 0 proves that the call wrote
    // the count even though it found no device.
    cl_uint count = 9;
    const auto ask = [&](cl_uint source, void* object, cl_uint set) {
        return TypeParam::GetDeviceIDs(Platform(), source, object, set, 1, &found, &count);
    };
    const Com<typename TypeParam::Device> ours(TypeParam::CreateDevice(Vendor::Zorva));
    const Com<typename TypeParam::Device> foreign(TypeParam::CreateDevice(Vendor::Other));

    EXPECT_EQ(ask(kSource, foreign.get(), kSource + 2), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ask(kSource, nullptr, kSource + 2), CL_DEVICE_NOT_FOUND);
    // The next two checks swap the roles, passing a set where the source belongs and then a source
    // where the set belongs. The numbers are adjacent, so a loose range check would let them
    // through.
    EXPECT_EQ(ask(kSource + 2, ours.get(), kSource + 2), CL_INVALID_VALUE);
    EXPECT_EQ(ask(kSource, ours.get(), kSource), CL_INVALID_VALUE);
    EXPECT_EQ(TypeParam::GetDeviceIDs(nullptr, kSource, ours.get(), kSource + 2, 1, &found, &count),
              CL_INVALID_PLATFORM);
    EXPECT_EQ(TypeParam::GetDeviceIDs(Platform(), kSource, ours.get(), kSource + 2, 0, &found, &count),
              CL_INVALID_VALUE);
    // None of the failed queries may have touched the output, so found still has its initial null.
    EXPECT_EQ(found, nullptr);
    EXPECT_CL(ask(kSource, ours.get(), kSource + 2));
    EXPECT_EQ(std::pair(found, count), std::pair(Device(), 1u));

    // The adapter is reached from the device through its DXGI interface. Both calls hand out a
    // reference, which a temporary Com takes over and drops at the end of its statement; otherwise
    // the leak check would find them.
    IDXGIDevice* dxgi = nullptr;
    IDXGIAdapter* adapter = nullptr;
    ours->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi));
    Com<IDXGIDevice>(dxgi)->GetAdapter(&adapter);
    EXPECT_CL(ask(kSource + 1, Com<IDXGIAdapter>(adapter).get(), kSource + 3));
}

}  // namespace
}  // namespace quarn_test
