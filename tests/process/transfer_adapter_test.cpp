// Transfers on adapters with unusual descriptions.

#include "sim/driver/control.h"
#include "support/memory_objects.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

// Checks what a transfer or SVM call answers on an adapter whose description limits it. Each test
// installs its adapter before it builds the Harness, then compares return codes. The first also
// shows that a refused unmap leaves the mapping in place.
TEST(TransferAdapter, AWorkaroundRefusesWhatWritesAnImageExceptAFill) {
    sim::driver::AdapterDescription adapter = sim::driver::NamedAdapter("kov8");
    adapter.info.workarounds.words[4] |= 1u << 2;
    sim::driver::SetAdapter(adapter);
    const Harness cl;
    const Owned<cl_mem> image = MakeImage(cl.context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {4, 4}));
    const Xyz texel{1, 1, 1};
    cl_uint host[4] = {};
    size_t pitch = 0;

    EXPECT_CL(clEnqueueFillImage(cl.queue, image, host, Xyz{}, texel, NO_EVENTS));
    EXPECT_CL(clEnqueueReadImage(cl.queue, image, CL_TRUE, Xyz{}, texel, 0, 0, host, NO_EVENTS));
    EXPECT_EQ(clEnqueueWriteImage(cl.queue, image, CL_TRUE, Xyz{}, texel, 0, 0, host, NO_EVENTS), CL_INVALID_VALUE);
    // Texel 0 goes to texel 2 of the same image, so no overlap explains the refusal.
    EXPECT_EQ(clEnqueueCopyImage(cl.queue, image, image, Xyz{}, Xyz{2}, texel, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueCopyBufferToImage(cl.queue, cl.MakeBuffer(4), image, 0, Xyz{}, texel, NO_EVENTS),
              CL_INVALID_VALUE);

    // Mapping for writing is accepted, since the image is written only at the unmap.
    void* mapped =
        clEnqueueMapImage(cl.queue, image, CL_TRUE, CL_MAP_WRITE, Xyz{}, texel, &pitch, nullptr, NO_EVENTS, nullptr);
    EXPECT_EQ(clEnqueueUnmapMemObject(cl.queue, image, mapped, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_EQ(Info<cl_uint>(clGetMemObjectInfo, image, CL_MEM_MAP_COUNT), 1u);
}

TEST(TransferAdapter, AnSvmSizeThatWrapsWithItsPaddingIsRefused) {
    UseAdapter({.name = "kov8", .memorySize = uint64_t{64} << 30});
    const Harness cl;
    // Only 100 bytes remain below the top of size_t, so larger padding would wrap to a small size
    // that could be allocated.
    EXPECT_EQ(clSVMAlloc(cl.context, 0, SIZE_MAX - 100, 0), nullptr);
}

TEST(TransferAdapter, SvmNeedsOpenCL20) {
    sim::driver::SetAdapter(sim::driver::NamedAdapter("kov8-lp"));
    const Harness cl;
    int plain = 0;
    EXPECT_EQ(clSVMAlloc(cl.context, 0, 64, 0), nullptr);
    EXPECT_EQ(clEnqueueSVMUnmap(cl.queue, &plain, NO_EVENTS), CL_INVALID_DEVICE);
}

}  // namespace
}  // namespace quarn_test
