/*
 * Exercises the OpenCL entry points that share Direct3D 9 surfaces and find the devices behind
 * Direct3D 9 and DXVA adapters. Most tests create a surface, wrap it or one of its planes in an
 * image, acquire it, let OpenCL work on it, release it, and then read the surface back through
 * Direct3D. The fixture ties one Direct3D device to one OpenCL context, and the last two tests
 * build their own devices. Error paths are reached with bad arguments, with failures injected into
 * driver calls or device methods, and with a hook that rewrites what the driver returns.
 */
#include "lumo/resource_info.h"
#include "support/creation.h"
#include "support/driver_calls.h"
#include "support/sharing.h"

namespace quarn_test {
namespace {

using namespace sim::graphics;
using sim::driver::Call;

// The array reference of length 5 admits only four characters plus the terminator, so a code of
// another length does not compile.
constexpr D3DFORMAT FourCC(const char (&code)[5]) { return D3DFORMAT(MAKEFOURCC(code[0], code[1], code[2], code[3])); }

// Selects how MakeSurface creates the surface. Only Shared asks Direct3D for a shared handle, and
// only SystemMemory leaves the default pool.
enum class Kind { Shared, Plain, RenderTarget, SystemMemory };

// The smart pointer owns the surface, while info.resource is a borrowed copy of the same address
// and is valid only as long as the owner lives. A default Surface holds null in both and serves as
// the "no surface" argument.
struct Surface {
    Com<IDirect3DSurface9> surface;
    cl_dx9_surface_info_khr info{};
};

Surface MakeSurface(IDirect3DDevice9& device, D3DFORMAT format, Kind kind) {
    Surface made;
    // Points into the result itself, so creation writes the handle straight into info. For the
    // other kinds the handle keeps the null it was initialised with.
    HANDLE* handle = kind == Kind::Shared ? &made.info.shared_handle : nullptr;
    const D3DPOOL pool = kind == Kind::SystemMemory ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT;
    // Every surface is 44 by 20, even in both directions as the subsampled planes of NV12 and YV12
    // need. A failed creation is recorded but does not stop the test.
    EXPECT_EQ(
        kind == Kind::RenderTarget
            ? device.CreateRenderTarget(44, 20, format, D3DMULTISAMPLE_NONE, 0, FALSE, &made.info.resource, nullptr)
            : device.CreateOffscreenPlainSurface(44, 20, format, pool, &made.info.resource, handle),
        S_OK);
    made.surface.reset(made.info.resource);
    return made;
}

// A base class rather than members of the fixture, because bases are built in the order they are
// listed: the device must exist before SharingHarness receives it. Destruction runs backwards, so
// the harness goes first, then the device, and the leak check last.
struct WithDevice {
    LeakCheck leakCheck;
    Com<IDirect3DDevice9> d3d{CreateD3D9Device()};
};

class DX9Sharing : public testing::Test, public WithDevice, public SharingHarness {
protected:
    DX9Sharing() : SharingHarness({CL_CONTEXT_ADAPTER_D3D9_KHR, Property(d3d.get()), 0}) {}

    Owned<cl_mem> Share(Surface& source, cl_uint plane = 0) {
        return Create(clCreateFromDX9MediaSurfaceKHR, context, 0, CL_ADAPTER_D3D9_KHR, &source.info, plane);
    }
    // Takes an rvalue so that a surface made in the call can be passed directly; it then lives
    // until the whole expression ends. Nothing is moved out of the argument, which keeps its
    // surface.
    cl_int TryShare(Surface&& source, cl_uint plane = 0) {
        return CodeOf(clCreateFromDX9MediaSurfaceKHR, context, 0, CL_ADAPTER_D3D9_KHR, &source.info, plane);
    }
    cl_int Acquire(cl_mem object) { return clEnqueueAcquireDX9MediaSurfacesKHR(queue, 1, &object, NO_EVENTS); }
    cl_int Release(cl_mem object) { return clEnqueueReleaseDX9MediaSurfacesKHR(queue, 1, &object, NO_EVENTS); }
};

// Fills all planes with different data, inverts one of them through OpenCL, and compares them all,
// so a write that strays into a neighbouring plane shows up.
TEST_F(DX9Sharing, KernelsChangeExactlyTheSharedPlane) {
    const std::tuple<D3DFORMAT, Kind, uint32_t> cases[] = {
        {D3DFMT_A8R8G8B8, Kind::Shared, 1}, {D3DFMT_L16, Kind::Plain, 1},     {D3DFMT_X8R8G8B8, Kind::RenderTarget, 1},
        {FourCC("NV12"), Kind::Shared, 2},  {FourCC("NV12"), Kind::Plain, 2}, {FourCC("YV12"), Kind::Shared, 3},
        {FourCC("YV12"), Kind::Plain, 3}};
    for (const auto& [format, kind, planeCount] : cases) {
        Surface source = MakeSurface(*d3d, format, kind);
        IUnknown* const surface = source.surface.get();
        for (uint32_t shared = 0; shared < planeCount; ++shared) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", kind " << int(kind) << ", plane " << shared);
            const Owned<cl_mem> image = Share(source, shared);
            EXPECT_EQ(Info<cl_uint>(clGetImageInfo, image, CL_IMAGE_DX9_MEDIA_PLANE_KHR), shared);
            // The second cycle rewrites the surface through Direct3D after a release, so an
            // acquire that reused the data of the first would fail. The pattern number moves
            // along: plane 1 gets 1, then 2.
            for (unsigned cycle = 0; cycle < 2; ++cycle) {
                std::vector<Bytes> planes;
                // Each plane is read once just to learn its size, since chroma planes are smaller
                // than the luma plane.
                for (uint32_t i = 0; i < planeCount; ++i)
                    planes.push_back(Pattern(ReadResource(surface, {.plane = i}).size(), i + cycle));
                for (uint32_t i = 0; i < planeCount; ++i) WriteResource(surface, planes[i], {.plane = i});

                ASSERT_CL(Acquire(image));
                EXPECT_EQ(ReadImage(image), planes[shared]);
                Invert(image);
                ASSERT_CL(Release(image));
                planes[shared] = Inverted(planes[shared]);
                for (uint32_t i = 0; i < planeCount; ++i)
                    EXPECT_EQ(ReadResource(surface, {.plane = i}), planes[i]) << i;
            }
        }
    }
    // Only the render target is copied back with UpdateSurface, once per release: one plane times
    // two cycles gives 2.
    EXPECT_EQ(CountCalls(d3d.get(), "UpdateSurface"), 2);
}

TEST_F(DX9Sharing, FormatsMapToTheirOpenCLPairs) {
    // Formats are held as plain numbers so that listed values and four-character codes fit one
    // table. Several share a pair, as 21 and 22 do, so the pair alone does not identify the
    // format.
    const std::tuple<int, cl_channel_order, cl_channel_type> cases[] = {{21, CL_BGRA, CL_UNORM_INT8},
                                                                        {22, CL_BGRA, CL_UNORM_INT8},
                                                                        {28, CL_A, CL_UNORM_INT8},
                                                                        {32, CL_RGBA, CL_UNORM_INT8},
                                                                        {33, CL_RGBA, CL_UNORM_INT8},
                                                                        {34, CL_RG, CL_UNORM_INT16},
                                                                        {36, CL_RGBA, CL_UNORM_INT16},
                                                                        {50, CL_R, CL_UNORM_INT8},
                                                                        {51, CL_RG, CL_UNORM_INT8},
                                                                        {81, CL_R, CL_UNORM_INT16},
                                                                        {111, CL_R, CL_HALF_FLOAT},
                                                                        {112, CL_RG, CL_HALF_FLOAT},
                                                                        {113, CL_RGBA, CL_HALF_FLOAT},
                                                                        {114, CL_R, CL_FLOAT},
                                                                        {115, CL_RG, CL_FLOAT},
                                                                        {116, CL_RGBA, CL_FLOAT},
                                                                        {FourCC("YUY2"), 0x4076, CL_UNORM_INT8},
                                                                        {FourCC("UYVY"), 0x4077, CL_UNORM_INT8},
                                                                        {FourCC("YVYU"), 0x4078, CL_UNORM_INT8},
                                                                        {FourCC("VYUY"), 0x4079, CL_UNORM_INT8}};
    for (const auto& [number, order, type] : cases) {
        Surface source = MakeSurface(*d3d, D3DFORMAT(number), Kind::Plain);
        // The temporary image lives until the end of this statement, long enough for the query,
        // and is gone before the next surface is made.
        const auto format = Info<cl_image_format>(clGetImageInfo, Share(source), CL_IMAGE_FORMAT);
        EXPECT_EQ(std::pair(format.image_channel_order, format.image_channel_data_type), std::pair(order, type))
            << number;
    }
}

TEST_F(DX9Sharing, WhatCannotBeSharedIsRefused) {
    const Com<IDirect3DDevice9> other(CreateD3D9Device());
    EXPECT_EQ(TryShare({}), -1011);
    EXPECT_EQ(TryShare(MakeSurface(*d3d, D3DFMT_L8, Kind::SystemMemory)), -1011);
    EXPECT_EQ(TryShare(MakeSurface(*other, D3DFMT_L8, Kind::Plain)), -1011);
    EXPECT_EQ(TryShare(MakeSurface(*d3d, D3DFMT_R5G6B5, Kind::RenderTarget)), CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    // NV12 has planes 0 and 1, so 2 is the first number out of range.
    EXPECT_EQ(TryShare(MakeSurface(*d3d, FourCC("NV12"), Kind::Plain), 2), CL_INVALID_VALUE);
    // A shared surface is opened to be read even when its format is refused, and is closed again.
    Surface unlisted = MakeSurface(*d3d, D3DFMT_R5G6B5, Kind::Shared);
    // Armed only once the surface exists, so that it strikes the closing of the opened surface.
    // The changed result proves that the close took place: without this failure the same format
    // yields CL_INVALID_IMAGE_FORMAT_DESCRIPTOR.
    sim::driver::FailCall(Call::DestroyAllocation, 1);
    EXPECT_EQ(TryShare(std::move(unlisted)), CL_OUT_OF_RESOURCES);

    Surface plain = MakeSurface(*d3d, D3DFMT_L8, Kind::Plain);
    EXPECT_EQ(CodeOf(clCreateFromDX9MediaSurfaceKHR, context, 0, 0, &plain.info, 0), CL_INVALID_VALUE);
    EXPECT_EQ(CodeOf(clCreateFromDX9MediaSurfaceZORVA, context, 0, plain.info.resource, &plain, 0), -1011)
        << "a bad handle";
    EXPECT_EQ(CodeOf(clCreateFromDX9MediaSurfaceZORVA, context, 0, plain.info.resource, nullptr, 5), CL_INVALID_VALUE);
    // This entry accepts plane 5 for a format without separate planes, although the ZORVA entry
    // has just refused it. The image must stay alive for the next check, where the same surface
    // and plane are refused a second time.
    const Owned<cl_mem> image = Share(plain, 5);
    EXPECT_EQ(CodeOf(clCreateFromDX9MediaSurfaceKHR, context, 0, CL_ADAPTER_D3D9_KHR, &plain.info, 5), -1011);

    // The order matters: a release is refused before the first acquire, and a second acquire is
    // refused while the first still holds.
    EXPECT_EQ(Release(image), -1013);
    ASSERT_CL(Acquire(image));
    EXPECT_EQ(Acquire(image), -1012);
    EXPECT_EQ(clEnqueueAcquireDX9ObjectsZORVA(nullptr, 0, nullptr, NO_EVENTS), CL_INVALID_COMMAND_QUEUE);
    const Harness unshared;
    // Both calls carry two errors, a context without Direct3D sharing and a wait list that is null
    // but counted as 1. Acquire reports the context and release the wait list, which pins down the
    // order of their checks.
    EXPECT_EQ(clEnqueueAcquireDX9MediaSurfacesKHR(unshared.queue, 0, nullptr, 1, nullptr, nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(clEnqueueReleaseDX9MediaSurfacesKHR(unshared.queue, 0, nullptr, 1, nullptr, nullptr),
              CL_INVALID_EVENT_WAIT_LIST);
}

// Were the runtime to free the store that such a description names, the heap would abort the test.
TEST_F(DX9Sharing, ARefusedSurfaceKeepsItsOwnersMemory) {
    // Static storage, entered one byte in, is nothing the heap ever handed out, so an attempt to
    // free it cannot pass unnoticed.
    static char foreignStore[16];
    const OnCall<QUARN::D3DKMT_OPENRESOURCE> claimStore(Call::OpenResource, [](auto& open, const auto& proceed) {
        // The real call goes first, so the edit lands on the description it leaves behind and the
        // runtime sees the changed fields.
        const QUARN::KmtStatus status = proceed();
        auto* description = static_cast<QUARN::LumoResourceInfo*>(open.pTotalPrivateDriverDataBuffer);
        description->ownsSystemMemory = true;
        description->systemMemory = reinterpret_cast<uintptr_t>(foreignStore + 1);
        return status;
    });
    EXPECT_EQ(TryShare(MakeSurface(*d3d, D3DFMT_R5G6B5, Kind::Shared)), CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
}

TEST_F(DX9Sharing, AFailingDeviceFailsTheCommandAndLeavesTheSurfaceAlone) {
    // Each kind is paired with methods its acquire depends on: a shared surface only waits, a
    // plain one is also locked, and a render target is copied out with GetRenderTargetData.
    const std::pair<Kind, const char*> acquireFailures[] = {{Kind::Shared, "GetData"},
                                                            {Kind::Plain, "GetData"},
                                                            {Kind::Plain, "LockRect"},
                                                            {Kind::RenderTarget, "GetRenderTargetData"}};
    for (const auto& [kind, method] : acquireFailures) {
        SCOPED_TRACE(method);
        Surface source = MakeSurface(*d3d, D3DFMT_L8, kind);
        WriteResource(source.surface.get(), Pattern(44 * 20));
        const Owned<cl_mem> image = Share(source);
        const int waits = CountCalls(d3d.get(), "GetData");
        FailMethod(d3d.get(), method, D3DERR_DEVICELOST);
        EXPECT_EQ(OutcomeOf(Acquire(image)), SubmissionFailure());
        // An empty name ends the injected failure. This must come after the outcome is known and
        // before the release, which is expected to succeed.
        FailMethod(d3d.get(), "");
        EXPECT_GT(CountCalls(d3d.get(), "GetData"), waits) << "Direct3D is waited for all the same";
        // The surface counts as acquired even though the command failed, so it must still be
        // released. That release must not write back data that was never fetched, as the next
        // check shows.
        EXPECT_CL(Release(image));
        EXPECT_EQ(ReadResource(source.surface.get()), Pattern(44 * 20));
    }

    // A render target gets its staging surface back at each release, also when that could not be filled.
    Surface target = MakeSurface(*d3d, D3DFMT_L8, Kind::RenderTarget);
    const Owned<cl_mem> image = Share(target);
    for (const char* method : {"LockRect", "UpdateSurface"}) {
        SCOPED_TRACE(method);
        // The outcome is taken before the failure is armed, so only the release meets it. On the
        // second turn this also shows that a failed release gives the surface up, since acquiring
        // a held one is refused.
        ASSERT_CL(OutcomeOf(Acquire(image)));
        const int updates = CountCalls(d3d.get(), "UpdateSurface");
        FailMethod(d3d.get(), method, D3DERR_DEVICELOST);
        EXPECT_EQ(Release(image), SubmissionFailure());
        FailMethod(d3d.get(), "");
        EXPECT_EQ(CountCalls(d3d.get(), "UpdateSurface"), updates + 1);
    }
    WaitForDevice(d3d.get());
}

// The context knows only the DXVA device, yet accepts a surface from an unrelated Direct3D device.
// The KHR entry, in a context made for one Direct3D device, refuses a surface of another.
TEST(DxvaSharing, TheVendorEntriesTakeTheSurfacesOfAnyDevice) {
    const LeakCheck leakCheck;
    const Com<IDXVAHD_Device> dxva(CreateDxvaDevice());
    const Com<IDirect3DDevice9> d3d(CreateD3D9Device());
    SharingHarness cl({CL_CONTEXT_DXVA_DEVICE_ZORVA, Property(dxva.get()), 0});
    const Surface source = MakeSurface(*d3d, D3DFMT_A8, Kind::Shared);
    const auto [surface, handle] = source.info;
    const Owned<cl_mem> image = Create(clCreateFromDX9MediaSurfaceZORVA, cl.context, 0, surface, handle, 0);
    EXPECT_EQ(Info<void*>(clGetMemObjectInfo, image, CL_MEM_DX9_RESOURCE_ZORVA), surface);
    EXPECT_EQ(Info<void*>(clGetMemObjectInfo, image, CL_MEM_DX9_SHARED_HANDLE_ZORVA), handle);
    EXPECT_EQ(Info<cl_dx9_surface_info_khr>(clGetMemObjectInfo, image, CL_MEM_DX9_MEDIA_SURFACE_INFO_KHR).shared_handle,
              handle);

    WriteResource(surface, Pattern(44 * 20));
    Owned<cl_event> released;
    ASSERT_CL(clEnqueueAcquireDX9ObjectsZORVA(cl.queue, 1, image.List(), NO_EVENTS));
    cl.Invert(image);
    ASSERT_CL(clEnqueueReleaseDX9ObjectsZORVA(cl.queue, 1, image.List(), 0, nullptr, released.Out()));
    EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, released, CL_EVENT_COMMAND_TYPE), 0x402Bu);
    EXPECT_EQ(ReadResource(surface), Inverted(Pattern(44 * 20)));
}

TEST(DX9Discovery, OneAdapterOfThisVendorIsEnough) {
    const LeakCheck leakCheck;
    const Com<IDirect3DDevice9> ours(CreateD3D9Device()), foreign(CreateD3D9Device(Vendor::Other));
    const Com<IDXVAHD_Device> ourVideo(CreateDxvaDevice()), foreignVideo(CreateDxvaDevice(Vendor::Other));
    cl_uint count = 0;
    // Asks for the number of devices only, with no room for a list; count is shared by all the
    // calls below.
    const auto vendor = [&](cl_uint source, void* object, cl_uint set = CL_ALL_DEVICES_FOR_DX9_ZORVA) {
        return clGetDeviceIDsFromDX9ZORVA(Platform(), source, object, set, 0, nullptr, &count);
    };
    EXPECT_CL(vendor(CL_D3D9EX_DEVICE_ZORVA, ours.get()));
    EXPECT_CL(vendor(CL_DXVA_DEVICE_ZORVA, ourVideo.get()));
    EXPECT_EQ(vendor(CL_D3D9_DEVICE_ZORVA, foreign.get()), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(vendor(CL_DXVA_DEVICE_ZORVA, foreignVideo.get()), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(vendor(CL_D3D9_DEVICE_ZORVA, ours.get(), 0x4023), CL_INVALID_VALUE);

    cl_uint types[] = {CL_ADAPTER_D3D9_KHR, CL_ADAPTER_DXVA_KHR};
    // The adapters are taken by value so that callers can write a braced list and data() still
    // yields a writable pointer.
    const auto khronos = [&](cl_uint length, cl_uint* typeList, std::vector<void*> adapters) {
        return clGetDeviceIDsFromDX9MediaAdapterKHR(Platform(), length, typeList, adapters.data(), 0x2024, 0, nullptr,
                                                    &count);
    };
    EXPECT_CL(khronos(2, types, {foreign.get(), ourVideo.get()}));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(khronos(2, types, {foreign.get(), foreignVideo.get()}), CL_DEVICE_NOT_FOUND);
    // An empty list is valid but matches nothing, whereas a missing type list or a null adapter is
    // an invalid value, even beside an adapter that would match.
    EXPECT_EQ(khronos(0, types, {ours.get()}), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(khronos(1, nullptr, {ours.get()}), CL_INVALID_VALUE);
    EXPECT_EQ(khronos(2, types, {ours.get(), nullptr}), CL_INVALID_VALUE);
    // An adapter that cannot be queried spoils the whole request, though the first one qualifies.
    // The count, 1 after the successful call, must then read 0.
    FailMethod(foreignVideo.get(), "GetVideoProcessorCaps");
    EXPECT_EQ(khronos(2, types, {ours.get(), foreignVideo.get()}), CL_INVALID_VALUE);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace quarn_test
