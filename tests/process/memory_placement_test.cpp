// Where memory objects put their bytes, on adapters and under settings that change it.

#include <cstring>

#include "lumo/lumo.h"
#include "memory/buffer.h"
#include "memory/image.h"
#include "memory/mem_flags.h"
#include "shared/source/context.h"
#include "sim/driver/control.h"
#include "support/creation.h"
#include "support/driver_calls.h"
#include "support/memory_objects.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using sim::driver::Call;

constexpr int kCopy = 0, kDirect = 261, kUnaligned = 262;

// For a buffer over application memory that is aligned, ends inside a cache line, does so and is read-only, starts
// inside a cache line, and starts inside a word: kCopy, or the usage with which the GPU works on that memory itself.
std::vector<int> HostMemoryUses() {
    alignas(4096) static char memory[4096];
    const Harness harness;
    std::vector<int> uses;
    for (const auto& [offset, size, access] :
         {std::tuple{64, 128, 0}, {64, 100, 0}, {64, 100, CL_MEM_READ_ONLY}, {4, 128, 0}, {2, 128, 0}}) {
        const Owned<cl_mem> buffer = harness.MakeBuffer(size, CL_MEM_USE_HOST_PTR | access, memory + offset);
        const COCLMemObject& object = *buffer.Get()->object;
        const bool direct = object.DescribeSurface().baseAddress == AddressOf(memory + offset);
        uses.push_back(direct ? static_cast<int>(LumoResGetUsage(*object.Description())) : kCopy);
        EXPECT_EQ(object.IsZeroCopy(), direct);
        EXPECT_EQ(object.HasUnalignedHostMemory(), uses.back() == kUnaligned);
    }
    return uses;
}

TEST(HostMemory, Kov8CopiesWhatDoesNotFillItsCacheLines) {
    UseAdapter("kov8");
    EXPECT_EQ(HostMemoryUses(), (std::vector{kDirect, kCopy, kDirect, kCopy, kCopy}));
}

TEST(HostMemory, Kov7_5TakesAnUnalignedEnd) {
    UseAdapter("kov7_5");
    EXPECT_EQ(HostMemoryUses(), (std::vector{kDirect, kUnaligned, kDirect, kCopy, kCopy}));
}

TEST(HostMemory, WithoutTheAlignmentCheckOnlyABrokenWordIsCopied) {
    UseAdapter("kov8");
    UseSettings([](COCLDebugSettings& settings) { settings.ZeroCopyAlignmentCheck = 0; });
    EXPECT_EQ(HostMemoryUses(), (std::vector{kDirect, kUnaligned, kDirect, kUnaligned, kCopy}));
    DebugSettingsInstance.ZeroCopyHostPtr = 0;
    EXPECT_EQ(HostMemoryUses(), (std::vector{kDirect, kDirect, kDirect, kDirect, kCopy}));
}

TEST(BufferSurface, IsPaddedWhereTheDeviceAsksForIt) {
    UseAdapter("kov7_5");
    const Harness harness;
    const Owned<cl_mem> buffer = harness.MakeBuffer(100, CL_MEM_READ_ONLY);
    const CSurfaceStateRequest whole = buffer.Get()->object->DescribeSurface();
    EXPECT_EQ(std::tuple(whole.width, whole.format.surfaceFormat, whole.cacheControl, whole.readOnly),
              std::tuple(128u + 8192, 0x1FFu, 5u, true));

    const CSurfaceStateRequest part = MakeSubBuffer(buffer, 4, 10).Get()->object->DescribeSurface();
    EXPECT_EQ(std::tuple(part.allocationHandle, part.offset, part.baseAddress, part.width),
              std::tuple(whole.allocationHandle, 4u, whole.baseAddress + 4, 12u));
}

TEST(ImageSurface, IsLinearOnAnAdapterWithLittleMemory) {
    UseAdapter({.name = "kov8", .memorySize = 256 << 20});
    Harness harness;
    const cl_image_desc desc = DescribeImage(CL_MEM_OBJECT_IMAGE2D, {64, 64});
    EXPECT_FALSE(MakeImage(harness.context, kRgba8, desc).Get()->object->DescribeSurface().tiled);

    // So there is nothing left to fall back on.
    sim::driver::FailCall(Call::CreateAllocation, 1);
    EXPECT_EQ(CodeOf(clCreateImage, harness.context, 0, &kRgba8, &desc, nullptr), CL_OUT_OF_RESOURCES);
}

// Only the driver's answer can mark a buffer's description as one that an image may view on its own.
TEST(ImageOverBuffer, GetsAnAllocationOfItsOwnWhenTheDriverOffersIt) {
    UseAdapter("kov8");
    Harness harness;
    const Owned<cl_mem> buffer = [&] {
        const OnCall<D3DKMT_CREATEALLOCATION> offerViews(Call::CreateAllocation, [](auto& create, const auto& proceed) {
            const KmtStatus status = proceed();
            static_cast<LumoResourceInfo*>(create.pAllocationInfo->pPrivateDriverData)
                ->main.flags.Set(LumoFlag::Reallocatable);
            return status;
        });
        return harness.MakeBuffer(4096);
    }();
    const int allocations = sim::driver::CountLive().allocations;

    const cl_image_desc desc = DescribeImage(CL_MEM_OBJECT_IMAGE2D, {16, 4}, 0, buffer);
    sim::driver::FailCall(Call::CreateAllocation, 1);
    EXPECT_EQ(CodeOf(clCreateImage, harness.context, 0, &kRgba8, &desc, nullptr), CL_OUT_OF_RESOURCES);
    Owned<cl_mem> image = MakeImage(harness.context, kRgba8, desc);
    EXPECT_NE(image.Get()->object->AllocationHandle(), buffer.Get()->object->AllocationHandle());
    EXPECT_EQ(sim::driver::CountLive().allocations, allocations + 1);
    image.Reset();
    EXPECT_EQ(sim::driver::CountLive().allocations, allocations);

    // The failed creation has not cost the context a reference: its buffer and queue still keep it alive.
    harness.context.Reset();
    harness.queue.Reset();
    EXPECT_EQ(Info<size_t>(clGetMemObjectInfo, buffer, CL_MEM_SIZE), 4096u);
}

// No context can be made on Kov9, so the image gets one that was never initialised.
TEST(Kov9Image, GetsItsSlicesWhereTheGpuLooksForThem) {
    UseAdapter("kov9");
    Device();
    COCLContext context(PlatformInstance.Device(), {}, {});
    const std::byte* texels = nullptr;
    const OnCall<D3DKMT_LOCK> watchLocks(Call::Lock, [&](auto& lock, const auto& proceed) {
        const KmtStatus status = proceed();
        texels = static_cast<std::byte*>(lock.pData);
        return status;
    });
    Bytes host = CountingBytes(4 * 5 * 2 * 4);
    COCLNativeImage image(context);
    ASSERT_CL(image.InitializeFromDesc(CL_MEM_COPY_HOST_PTR, *FindKnownImageFormat(kRgba8),
                                       DescribeImage(CL_MEM_OBJECT_IMAGE2D_ARRAY, {4, 5, 2}), host.data()));

    const CSurfaceStateRequest surface = image.DescribeSurface();
    ASSERT_GT(surface.qPitch, 5u);
    EXPECT_EQ(std::memcmp(texels + surface.qPitch * surface.rowPitch, &host[4 * 5 * 4], 16), 0);
}

TEST(MemFlags, AWorkaroundTakesTheSvmFlagsAway) {
    sim::driver::AdapterDescription adapter = sim::driver::NamedAdapter("kov8");
    adapter.info.workarounds.words[26] |= 1u << 13;
    sim::driver::SetAdapter(adapter);
    Device();
    EXPECT_EQ(ValidateSvmMemFlags(CL_MEM_SVM_FINE_GRAIN_BUFFER), CL_INVALID_VALUE);
    EXPECT_CL(ValidateMemFlagsAgainstParent(CL_MEM_SVM_FINE_GRAIN_BUFFER, 0));
}

}  // namespace
}  // namespace quarn_test
