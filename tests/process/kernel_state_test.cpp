// What a kernel writes into its cross-thread data and its heaps.

#include <CL/cl_ext_zorva.h>

#include <cstring>

#include "kernel/kernel.h"
#include "memory/mem_object.h"
#include "shared/source/context.h"
#include "support/batch_rig.h"
#include "support/creation.h"
#include "support/memory_objects.h"

using namespace quarn_test;
using namespace QUARN;

namespace {

// This returns a copy, so a test can compare the state from before and after another call. The
// byte count must be a multiple of four, because the copy takes every byte while the vector has
// room for whole dwords only.
Dwords DwordsOf(std::span<const std::byte> bytes) {
    Dwords dwords(bytes.size() / 4);
    std::memcpy(dwords.data(), bytes.data(), bytes.size());
    return dwords;
}

COCLKernel& ObjectOf(cl_kernel kernel) { return *kernel->object; }
Dwords CrossThreadDataOf(cl_kernel kernel) { return DwordsOf(ObjectOf(kernel).GetCrossThreadData()); }
Dwords SurfaceStatesOf(cl_kernel kernel) { return DwordsOf(ObjectOf(kernel).GetHeapInfo().surfaceState); }

// With 32 bytes of cross-thread data.
CraftedKernel KernelOf(std::vector<Dwords> tokens) { return CraftedKernel{std::move(tokens)}.Add(Token(25, {32})); }

TEST(KernelState, ValuesGoPieceByPieceToEveryPlace) {
    Harness harness;
    // Each parameter gives the argument, the destination offset, the size and the source offset.
    // The third takes source byte 12, so the value 4 lands at byte 8, which is dword 2. The last
    // sends source byte 0 to byte 28 as well, so the value 1 shows up twice.
    const auto kernel = KernelOf({DataParameter(1, 0, 0, 4, 0), DataParameter(1, 0, 16, 8, 4),
                                  DataParameter(1, 0, 8, 4, 12), DataParameter(1, 0, 28, 4, 0)})
                            .Create(harness.context);
    EXPECT_EQ(Info<cl_uint>(clGetKernelInfo, kernel.Get(), CL_KERNEL_NUM_ARGS), 1u);
    EXPECT_FALSE(ObjectOf(kernel).AreAllArgumentsSet());
    SetArgs(kernel, cl_uint4{{1, 2, 3, 4}});
    EXPECT_TRUE(ObjectOf(kernel).AreAllArgumentsSet()) << "the repeated piece counts once";
    EXPECT_EQ(CrossThreadDataOf(kernel), (Dwords{1, 0, 4, 0, 2, 3, 0, 1}));
}

TEST(KernelState, LocalArgumentsAndDispatchValues) {
    Harness harness;
    const auto kernel =
        KernelOf({Token(15, {0, 1000}), DataParameter(8, 1, 4, 4, 16), DataParameter(8, 0, 0),
                  DataParameter(2, 0, 8, 4, 4), DataParameter(2, 0, 12, 4, 4), DataParameter(17, 0, 16)})
            .Create(harness.context);
    SetArgs(kernel, LocalMemory{100}, LocalMemory{8});
    // Filling with 7 shows which dwords the calls below leave alone.
    Dwords data(8, 7);
    const CrossThreadData bytes = std::as_writable_bytes(std::span(data));
    // The first argument takes 100 bytes from offset 0. The second is aligned to 16, so it starts
    // at 112 and ends at 120. The kernel's own 1000 bytes bring the sum to 1120.
    EXPECT_EQ(ObjectOf(kernel).ComputeLocalMemorySize(bytes), 1120u);
    ObjectOf(kernel).PatchLocalWorkSize(bytes, std::array{1u, 2u, 3u});
    ObjectOf(kernel).PatchLocalWorkSize2(bytes, std::array{4u, 5u, 6u});
    ObjectOf(kernel).PatchDispatchValue(bytes, 9);
    // No parameter of this kernel asks for the number of dimensions, so the 3 must appear nowhere
    // in the data.
    ObjectOf(kernel).PatchWorkDim(bytes, 3);
    EXPECT_EQ(data, (Dwords{0, 112, 2, 5, 9, 7, 7, 7}));
}

TEST(KernelState, DeviceValuesAndInternalSurfaces) {
    UseAdapter("kov8-patched");
    Harness harness;
    const auto kernel =
        KernelOf({Token(38, {0, 28, 0, 12}), Token(9, {64, 100}), ExecutionEnvironment(8), DataParameter(29, 0, 0),
                  DataParameter(34, 0, 4), DataParameter(19, 0, 8), DataParameter(33, 0, 12), DataParameter(32, 0, 16),
                  DataParameter(31, 0, 20), DataParameter(31, 0, 24)})
            .Create(harness.context);
    // Thread ids stay below 336. The window's start goes to its first place only.
    Dwords data = CrossThreadDataOf(kernel);
    // The start is an address that can differ between runs, so it is only checked for being
    // nonzero. Swapping in 0 lets the next line compare all eight dwords exactly.
    EXPECT_NE(std::exchange(data[5], 0), 0u);
    // Dword 7 is the place for the private memory's address, at byte 28. It is still 0 because
    // that address is left to a patch.
    EXPECT_EQ(data, (Dwords{256, 8, 0x400000, 12 * 336 * 8, 0x10000, 0, 0, 0}));

    const std::vector<KernelSurfaceBinding> surfaces = ObjectOf(kernel).GetSurfaceRecords();
    // Both sizes are the bytes per thread id times 336, plus 128. Private memory has 12 bytes for
    // each of 8 lanes, so 32256 + 128 = 32384. The other surface has 100 * 336 + 128 = 33728.
    EXPECT_EQ(std::tie(surfaces[0].memory.size, surfaces[1].memory.size), std::tuple(32384u, 33728u));
    EXPECT_TRUE(surfaces[0].memory.needsAddressPatch);
    // The state holds the size less one, split in two. 32383 is 0x7E7F, whose low seven bits give
    // 0x7F, and the rest, 0xFC, goes into the upper half.
    EXPECT_EQ(SurfaceStatesOf(kernel)[2], 0x00FC007Fu);
}

// The address of private memory in the cross-thread data, the two dwords of it in the state, and its record.
auto PrivateMemoryOf(cl_kernel kernel) {
    // The indexes fit kernels whose token 38 starts with 0, 28. The state is then at heap offset
    // 0, with its address in dwords 8 and 9, and the data has the address at byte 28, dword 7.
    const Dwords state = SurfaceStatesOf(kernel);
    return std::tuple(CrossThreadDataOf(kernel)[7], Dwords{state[8], state[9]},
                      ObjectOf(kernel).GetSurfaceRecords()[0].memory);
}

TEST(KernelState, PrivateMemoryAtAFixedAddressNeedsNoPatch) {
    UseAdapter({"kov8-patched", {}, {SkuFeature::FixedGpuAddresses}});
    Harness harness;
    const auto kernel = KernelOf({Token(38, {0, 28, 0, 12})}).Create(harness.context);
    const auto [address, stateAddress, memory] = PrivateMemoryOf(kernel);
    // With a fixed address the value is known when the kernel is created, so the data and the
    // state already hold it and no patch is left to do.
    EXPECT_NE(address, 0u);
    EXPECT_EQ(stateAddress[0], address);
    EXPECT_FALSE(memory.needsAddressPatch);
}

TEST(KernelState, PrivateMemoryIsTheHostsInPollingMode) {
    UseSettings([](COCLDebugSettings& settings) { settings.EnablePollingMode = 1; });
    UseAdapter("kov8");
    Harness harness;
    // Without polling mode the kernel would take another path and the checks below would say
    // nothing about host memory.
    ASSERT_TRUE(IsPollingMode());
    const auto kernel = KernelOf({Token(38, {0, 28, 0, 1024})}).Create(harness.context);
    const auto [address, stateAddress, memory] = PrivateMemoryOf(kernel);
    EXPECT_EQ(address, AddressOf(memory.hostAddress));
    EXPECT_EQ(stateAddress, (Dwords{address, 0})) << "not sign-extended";
}

TEST(KernelState, AReusedKernelHasForgottenItsSharedMemory) {
    Harness harness;
    const auto program = harness.BuildProgram("kernel void k() {}");
    void* const svm = clSVMAlloc(harness.context, CL_MEM_READ_WRITE | CL_MEM_SVM_FINE_GRAIN_BUFFER, 64, 0);
    auto kernel = Harness::MakeKernel(program, "k");
    // The bare pointer is kept only to recognise the object later. Between the reset and the
    // second creation it must not be followed.
    const COCLKernel* const object = &ObjectOf(kernel);
    ASSERT_CL(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof(svm), &svm));
    EXPECT_TRUE(object->NeedsCoherentPath());
    // The kernel goes before the allocation it lists, so no live kernel refers to freed memory.
    kernel.Reset();
    clSVMFree(harness.context, svm);

    kernel = Harness::MakeKernel(program, "k");
    // The test needs the very same object back. A fresh one would have an empty list anyway and
    // would prove nothing.
    ASSERT_EQ(&ObjectOf(kernel), object);
    EXPECT_TRUE(object->GetExecInfoSvmAllocations().empty());
    EXPECT_FALSE(object->NeedsCoherentPath());
}

TEST(KernelState, SamplersStartFromTheTemplateAndMoveWithTheirHeap) {
    Harness harness;
    CraftedKernel crafted = KernelOf({Token(21, {0, 0, 0, 0}), Token(5, {32, 1, 64}), Token(16, {0, 1, 32}),
                                      DataParameter(14, 0, 0), DataParameter(15, 0, 4), DataParameter(21, 0, 8),
                                      DataParameter(35, 0, 12), DataParameter(22, 0, 16)});
    // Dword 3 holds the sampler's offset 32 with a 4 in its low bits. Dword 10 is the third dword
    // of the sampler state at byte 32 and holds the offset 64. Both are offsets within the heap,
    // so both have to move with it.
    crafted.dynamicState[3] = 32 | 4;
    crafted.dynamicState[10] = 64;
    const auto kernel = crafted.Create(harness.context);
    const auto linear = MakeSampler(harness.context, CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_LINEAR);
    const auto nearest = MakeSampler(harness.context, CL_FALSE, CL_ADDRESS_CLAMP);
    SetArgs(kernel, linear);
    EXPECT_EQ(CrossThreadDataOf(kernel), (Dwords{3, 8, 0, 0x3F60, 0xFFFFFFFF, 0, 0, 0}));
    // Binding a second sampler has to rewrite all three places that depend on it. The 8 from the
    // first one must go back to 0, while dwords 3 and 4 are the same for both.
    SetArgs(kernel, nearest);
    EXPECT_EQ(CrossThreadDataOf(kernel), (Dwords{1, 0, 0xFFFFFFFF, 0x3F60, 0xFFFFFFFF, 0, 0, 0}));

    Dwords heap = DwordsOf(ObjectOf(kernel).GetHeapInfo().dynamicState);
    // The move is made in a copy, so the kernel's own heap keeps its offsets. Adding 0x1000 turns
    // 0x24 into 0x1024, low bits included, and 0x40 into 0x1040.
    ASSERT_TRUE(ObjectOf(kernel).RelocateSamplerStates(std::as_writable_bytes(std::span(heap)), 0x1000));
    EXPECT_EQ(std::tie(heap[3], heap[7], heap[10], heap[11]), std::tuple(0x1024u, 1u, 0x1040u, 0x524u));
}

TEST(KernelState, AnAcceleratorOfAnotherTypeLeavesTheBoundOneInPlace) {
    Harness harness;
    const auto kernel = KernelOf({Token(16, {0, 7, 32})}).Create(harness.context);
    const Dwords zeros(4);
    const auto motion = Create(clCreateAcceleratorZORVA, harness.context, 0, 16, zeros.data());
    const auto minMax = Create(clCreateAcceleratorZORVA, harness.context, 5, 4, zeros.data());
    SetArgs(kernel, motion);
    // The argument is checked before it is stored, so the failed call must leave the first
    // accelerator in the descriptor.
    EXPECT_EQ(SetArg(kernel, 0, minMax), -1095);
    EXPECT_EQ(ObjectOf(kernel).GetArgDescriptors()[0].accelerator, motion.Get()->object);
}

// Only a graphics API can make a multisampled image.
class CDescribedImage : public COCLMemObject {
public:
    CDescribedImage(cl_context context, const CSurfaceStateRequest& request)
        : COCLMemObject(*context->object, SharingKind::None), m_request(request) {
        // The handle lives inside the object and points back at it, so an image must not be copied
        // or moved. A copy's handle would still lead to the first object.
        handle.object = this;
        handle.type = CL_MEM_OBJECT_IMAGE2D;
    }
    CSurfaceStateRequest DescribeSurface() const override { return m_request; }

    _cl_mem handle;

private:
    CSurfaceStateRequest m_request;
};

class KernelImages : public testing::TestWithParam<const char*> {};

TEST_P(KernelImages, APlainImageKeepsNothingOfAMultisampledOne) {
    UseAdapter(GetParam());
    Harness harness;
    const auto kernel = KernelOf({Token(12, {0, 4, 0}), DataParameter(20, 0, 0)}).Create(harness.context);
    CDescribedImage plain(harness.context, {.width = 8});
    CDescribedImage multisampled(harness.context,
                                 {.sampleCount = 4, .mcsPitch = 2, .mcsSize = 4096, .mcsGpuAddress = 5});
    // This binds an image and returns all that the binding left behind, so two bindings can be
    // compared as a whole. It uses EXPECT because a GoogleTest ASSERT returns no value and cannot
    // stand in a lambda that has a result.
    const auto set = [&](CDescribedImage& image) {
        const cl_mem handle = &image.handle;
        EXPECT_CL(ObjectOf(kernel).SetArg(0, sizeof(handle), &handle));
        return std::tuple(SurfaceStatesOf(kernel), CrossThreadDataOf(kernel)[0],
                          ObjectOf(kernel).GetSurfaceRecords()[0].memory.auxiliarySize);
    };
    const auto first = set(plain);
    const auto [states, samples, auxiliarySize] = set(multisampled);
    // This shows that the middle binding really wrote its values. Otherwise the comparison with
    // the first result would pass without any reset.
    EXPECT_EQ(std::tie(states[6], samples, auxiliarySize), std::tuple(9u, 4u, 4096u));
    EXPECT_EQ(set(plain), first);
}

// GoogleTest accepts only letters, digits and underscores in these names, so an adapter added here
// must have a name of that form.
INSTANTIATE_TEST_SUITE_P(, KernelImages, testing::Values("kov8", "kov7_5"),
                         [](const auto& info) { return info.param; });

TEST(KernelState, OnlyAStatelessBufferPutsItsAddressIntoTheCrossThreadData) {
    UseSettings([](COCLDebugSettings& settings) { settings.ForceStatelessAddressing = 1; });
    Harness harness;
    const auto kernel = KernelOf({Token(30, {0, 0, 8, 8}), DataParameter(1, 1, 0, 16)}).Create(harness.context);
    char* const svm = static_cast<char*>(clSVMAlloc(harness.context, CL_MEM_READ_WRITE, 4096, 0));
    // The order matters, because the two arguments overlap. This one fills bytes 0 to 15 with
    // sevens, and the pointer then replaces bytes 8 to 15.
    ASSERT_CL(SetArg(kernel, 1, cl_uint4{{7, 7, 7, 7}}));
    ASSERT_CL(clSetKernelArgSVMPointer(kernel, 0, svm + 100));

    // The pointer itself, sign-extended; the surface is the whole allocation, with its 8 KB of padding.
    const uint32_t base = AddressOf(svm);
    EXPECT_EQ(CrossThreadDataOf(kernel), (Dwords{7, 7, base + 100, base >> 31 ? ~0u : 0u, 0, 0, 0, 0}));
    // The surface starts at the allocation, without the 100 that the pointer adds. Its size is
    // 4096 + 8192 = 12288, and less one that is 0x2FFF, split into 0x7F and 0x5F.
    EXPECT_EQ(std::tuple(SurfaceStatesOf(kernel)[2], SurfaceStatesOf(kernel)[8]), std::tuple(0x005F007Fu, base));
    ASSERT_CL(SetArg(kernel, 0, cl_mem{}));
    // Binding null writes zeros over both dwords of the pointer and does not bring the sevens
    // back.
    EXPECT_EQ(CrossThreadDataOf(kernel), (Dwords{7, 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SurfaceStatesOf(kernel)[0], 0xE7FC0000u);
    clSVMFree(harness.context, svm);
}

TEST(KernelState, ABufferThatIsOnlyBoundLeavesTheCrossThreadDataAlone) {
    Harness harness;
    // The buffer's only offset, 0, is in the surface heap. Taken for an offset in the cross-thread
    // data, it would overwrite the 7.
    const auto kernel = KernelOf({DataParameter(1, 0, 0), Token(11, {1, 0})}).Create(harness.context);
    SetArgs(kernel, 7, harness.MakeBuffer(64));
    ASSERT_CL(SetArg(kernel, 1, cl_mem{}));
    EXPECT_EQ(CrossThreadDataOf(kernel)[0], 7u);
}

TEST(KernelState, ACopyHasTheArgumentsButSurfacesOfItsOwn) {
    UseSettings([](COCLDebugSettings& settings) {
        settings.KernelInfoOptionA = 0;
        settings.KernelInfoOptionB = 1;
    });
    Harness harness;
    const auto program = harness.BuildProgram(R"(
        kernel void k(global int* out, int n) {
            int squares[200];
            for (int i = 0; i < n; ++i) squares[i] = i * i;
            out[0] = squares[out[0]];
        })");
    const auto out = harness.MakeBuffer(std::vector{12});
    auto first = Harness::MakeKernel(program, "k");
    // Without private memory there would be no surface that the copy could wrongly share.
    ASSERT_GT(ObjectOf(first).PrivateMemorySize(), 0u);
    SetArgs(first, out, 200);
    const auto copy = Harness::MakeKernel(program, "k");
    // The first kernel is gone before the launch, so the copy has to live on its own surfaces. It
    // gets no arguments here either: only the inherited buffer and the inherited count of 200 lead
    // from the input 12 to 144.
    first = {};
    harness.Launch(copy, {{1}});
    EXPECT_EQ(harness.ReadBuffer<int>(out), std::vector{144});
}

}  // namespace
