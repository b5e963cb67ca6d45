// What a kernel tells about itself, and which arguments it takes.

#include <CL/cl_ext.h>
#include <CL/cl_ext_zorva.h>

#include <array>

#include "support/crafted_kernel.h"
#include "support/creation.h"

using namespace quarn_test;

namespace {

// Kernel objects are questioned and given right and wrong arguments through the OpenCL host API,
// and the answers are compared with what their source or binary says. kEveryKind is the common
// source for the tests of arguments, attributes and argument descriptions, so a change to its
// parameters or local array reaches all of these. Other tests use short sources of their own, or a
// CraftedKernel where they need control over the binary. Refused calls are often followed by a
// launch or a query, which shows that they left the kernel as it was. The fixture adds makers for
// small images and samplers and a shortcut for work-group queries.
struct KernelTest : ApiTest {
    Owned<cl_mem> MakeImage(cl_mem_object_type type, std::vector<cl_uint> texels = std::vector<cl_uint>(8)) const {
        const cl_image_format format{CL_R, CL_UNSIGNED_INT32};
        // The same sizes serve both image types: a 2D image uses 2 * 2 = 4 texels, and a 3D image
        // uses all 8 of the default.
        const cl_image_desc desc{.image_type = type, .image_width = 2, .image_height = 2, .image_depth = 2};
        return Create(clCreateImage, context, CL_MEM_COPY_HOST_PTR, &format, &desc, texels.data());
    }

    Owned<cl_sampler> MakeSampler(cl_addressing_mode addressing) const {
        // Coordinates are not normalized, so the kernel addresses texels by number.
        return Create(clCreateSampler, context, CL_FALSE, addressing, CL_FILTER_NEAREST);
    }

    template <typename T>
    T WorkGroupInfo(cl_kernel kernel, cl_kernel_work_group_info param) const {
        return Info<T>(clGetKernelWorkGroupInfo, kernel, device, param);
    }
};

// Each parameter leaves a trace in `out`, so a wrong or lost argument can be told by its position.
// Work items in the same column write the same 21, and the barrier completes these writes before
// the first item adds shared[3] and own[2], which others wrote. The texel (5, 1) lies outside the
// 2 by 2 image, so its value depends on the sampler.
constexpr const char* kEveryKind = R"(
    typedef struct { char tag; float weight; short pair[2]; } Record;
    kernel __attribute__((reqd_work_group_size(4, 2, 1)))
    void mix(global uint* restrict out, constant uint* table, unsigned char small, int3 vector, Record record,
             local volatile uint* shared, read_only image2d_t image, sampler_t sampler) {
        local uint own[10];
        own[get_local_id(0)] = shared[get_local_id(0)] = 21;
        barrier(CLK_LOCAL_MEM_FENCE);
        if (get_global_id(0) + get_global_id(1) != 0) return;
        out[0] = table ? table[1] : 99;
        out[1] = small;
        out[2] = vector.z;
        out[3] = record.tag + record.weight + record.pair[1];
        out[4] = shared[3] + own[2];
        out[5] = read_imageui(image, sampler, (int2)(5, 1)).x;
        out[6] = get_image_width(image);
    })";

// Must keep the layout of the Record in kEveryKind, as its bytes are passed as they are: the tag,
// 3 bytes of padding, the float and two shorts, 12 bytes in all.
struct Record {
    char tag;
    float weight;
    short pair[2];
};

TEST_F(KernelTest, TakesEveryKindOfArgumentAndKeepsThemThroughRefusedOnes) {
    const auto kernel = BuildKernel(kEveryKind, "mix");
    const auto out = MakeBuffer(std::vector<cl_uint>(7));
    const auto table = MakeBuffer(std::vector<cl_uint>{10, 11});
    const auto image = MakeImage(CL_MEM_OBJECT_IMAGE2D, {1, 2, 3, 4});
    const auto sampler = MakeSampler(CL_ADDRESS_CLAMP_TO_EDGE);
    const NDRange range{{4, 2}, {4, 2}};

    // Sets arguments 0 to 6 and leaves out the sampler, so the kernel cannot be enqueued yet.
    SetArgs(kernel, out, table, cl_uchar{200}, cl_int3{{1, 2, 3}}, Record{1, 20.0f, {0, 300}}, LocalMemory{16}, image);
    EXPECT_EQ(EnqueueKernel(queue, kernel, range), CL_INVALID_KERNEL_ARGS);
    // This is the eighth successful setting, as many as there are parameters, yet argument 7 is
    // still missing. An implementation that counted calls would accept the kernel here.
    ASSERT_CL(SetArg(kernel, 6, image));
    EXPECT_EQ(EnqueueKernel(queue, kernel, range), CL_INVALID_KERNEL_ARGS) << "an argument counts once";
    ASSERT_CL(SetArg(kernel, 7, sampler));

    {
        // These go away at once, so the kernel must not have kept them.
        const auto volume = MakeImage(CL_MEM_OBJECT_IMAGE3D);
        const auto buffer = MakeBuffer(64);
        EXPECT_EQ(SetArg(kernel, 0, volume), CL_INVALID_ARG_VALUE);
        EXPECT_EQ(SetArg(kernel, 6, volume), CL_INVALID_ARG_VALUE);
        EXPECT_EQ(SetArg(kernel, 6, buffer), CL_INVALID_ARG_VALUE);
    }
    // The stranger has a context of its own, and a memory object of another context is not valid
    // for this kernel.
    const Harness stranger;
    EXPECT_EQ(SetArg(kernel, 0, stranger.MakeBuffer(64)), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(SetArg(kernel, 0, cl_ulong{0}), CL_INVALID_ARG_SIZE);
    // 0x10001 is 65537, one byte more than 64 KiB.
    EXPECT_EQ(SetArg(kernel, 1, MakeBuffer(0x10001)), CL_INVALID_ARG_SIZE) << "too large for a constant buffer";
    EXPECT_EQ(SetArg(kernel, 6, cl_mem{}), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(SetArg(kernel, 7, image), CL_INVALID_SAMPLER);
    // A null pointer instead of a sampler is refused as well, although a null buffer is accepted
    // further down.
    EXPECT_EQ(clSetKernelArg(kernel, 7, sizeof(cl_sampler), nullptr), CL_INVALID_SAMPLER);
    EXPECT_EQ(SetArg(kernel, 8, 0), CL_INVALID_ARG_INDEX);
    EXPECT_EQ(SetArg(kernel, 2, cl_ushort{1}), CL_INVALID_ARG_SIZE);
    // Three ints are 12 bytes, but an int3 takes 16 like an int4, so the size has to match the
    // type and not the number of elements.
    EXPECT_EQ(SetArg(kernel, 3, std::array<cl_int, 3>{}), CL_INVALID_ARG_SIZE);
    EXPECT_EQ(SetArg(kernel, 4, cl_ulong{0}), CL_INVALID_ARG_SIZE);
    EXPECT_EQ(clSetKernelArg(kernel, 2, 1, nullptr), CL_INVALID_ARG_VALUE);
    // A local argument is described by its size alone, so a value is refused, and so is a size of
    // 0.
    EXPECT_EQ(SetArg(kernel, 5, cl_uint{0}), CL_INVALID_ARG_VALUE);
    EXPECT_EQ(SetArg(kernel, 5, LocalMemory{0}), CL_INVALID_ARG_SIZE);

    // None of the refused calls above may have replaced an argument, so the launch still works
    // with the first set.
    Launch(kernel, range);
    // The record gives 1 + 20 + 300 = 321 and the local arrays 21 + 21 = 42. Clamping to the edge
    // turns (5, 1) into (1, 1), the last texel, 4.
    EXPECT_EQ(ReadBuffer<cl_uint>(out), (std::vector<cl_uint>{11, 200, 3, 321, 42, 4, 2}));

    // CL_ADDRESS_CLAMP reads the border colour outside the image, so out[5] turns from 4 to 0.
    const auto border = MakeSampler(CL_ADDRESS_CLAMP);
    // A null memory object is allowed for a constant pointer. The kernel sees a null `table` and
    // writes 99 instead of table[1].
    ASSERT_CL(SetArg(kernel, 1, cl_mem{}));
    ASSERT_CL(SetArg(kernel, 7, border));
    Launch(kernel, range);
    EXPECT_EQ(ReadBuffer<cl_uint>(out), (std::vector<cl_uint>{99, 200, 3, 321, 42, 0, 2}));
}

TEST_F(KernelTest, TakesArgumentsWhoseTypesHaveNamesOfTheirOwn) {
    // Parameter sizes have to come from the types behind the names, here typedefs, an enum and a
    // union. scratch[9] is the last int of the 40 bytes, and `out` first holds that index and then
    // the result. The float16 has no use in the body but is still a parameter that must be set.
    const auto kernel = BuildKernel(R"(
        typedef local int* Scratch;
        typedef unsigned short Count;
        enum Mode { kOff, kOn };
        union Word { int whole; char bytes[4]; };
        kernel void k(global int* out, Scratch scratch, Count count, enum Mode mode, union Word word, float16 unused) {
            scratch[9] = count + mode + word.bytes[1];
            barrier(CLK_LOCAL_MEM_FENCE);
            *out = scratch[*out];
        })",
                                    "k");
    const auto out = MakeBuffer(std::vector{9});
    SetArgs(kernel, out, LocalMemory{40}, cl_ushort{300}, 1, 0x1400, cl_float16{});
    // An int has 4 bytes and Count has 2, so this is refused, and the value set before must
    // remain.
    EXPECT_EQ(SetArg(kernel, 2, 300), CL_INVALID_ARG_SIZE);
    Launch(kernel, {{1}});
    // Byte 1 of 0x1400 is 0x14, or 20, in little-endian order, so the sum is 300 + 1 + 20 = 321.
    EXPECT_EQ(ReadBuffer<int>(out), std::vector{321});
}

TEST_F(KernelTest, ReportsItsNameSizesAndAttributes) {
    const auto program = BuildProgram(kEveryKind, "-DZORVA_SIMD=8");
    const auto kernel = MakeKernel(program, "mix");
    EXPECT_EQ(InfoString(clGetKernelInfo, kernel.Get(), CL_KERNEL_FUNCTION_NAME), "mix");
    // The attribute comes back without the spaces that the source has between its numbers.
    EXPECT_EQ(InfoString(clGetKernelInfo, kernel.Get(), CL_KERNEL_ATTRIBUTES), "reqd_work_group_size(4,2,1)");
    EXPECT_EQ(Info<cl_uint>(clGetKernelInfo, kernel.Get(), CL_KERNEL_NUM_ARGS), 8u);
    // The extra reference is released again below, so that the owner's release remains the last
    // one.
    ASSERT_CL(clRetainKernel(kernel));
    EXPECT_EQ(Info<cl_uint>(clGetKernelInfo, kernel.Get(), CL_KERNEL_REFERENCE_COUNT), 2u);
    ASSERT_CL(clReleaseKernel(kernel));
    EXPECT_EQ(Info<cl_program>(clGetKernelInfo, kernel.Get(), CL_KERNEL_PROGRAM), program.Get());
    EXPECT_EQ(Info<cl_context>(clGetKernelInfo, kernel.Get(), CL_KERNEL_CONTEXT), context.Get());
    // "mix" needs 4 bytes with its terminator, so a buffer of 3 is refused rather than filled with
    // a cut-off name.
    char name[3];
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof(name), name, nullptr), CL_INVALID_VALUE);

    using Size3 = std::array<size_t, 3>;
    EXPECT_EQ(WorkGroupInfo<Size3>(kernel, CL_KERNEL_COMPILE_WORK_GROUP_SIZE), (Size3{4, 2, 1}));
    // Follows from the -DZORVA_SIMD=8 in the build options.
    EXPECT_EQ(WorkGroupInfo<size_t>(kernel, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE), 8u);
    // This query is meant for custom devices and built-in kernels, and an ordinary kernel is
    // neither.
    EXPECT_EQ(clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_GLOBAL_WORK_SIZE, 0, nullptr, nullptr),
              CL_INVALID_VALUE);

    // Without an enqueue.
    EXPECT_EQ(WorkGroupInfo<cl_ulong>(kernel, CL_KERNEL_LOCAL_MEM_SIZE), 40u);
    // Setting the argument is enough to change the answer: 40 + 100 = 140.
    ASSERT_CL(SetArg(kernel, 5, LocalMemory{100}));
    EXPECT_EQ(WorkGroupInfo<cl_ulong>(kernel, CL_KERNEL_LOCAL_MEM_SIZE), 140u);
}

TEST_F(KernelTest, DescribesItsArgumentsOnlyWhenBuiltForThat) {
    // Without -cl-kernel-arg-info the names and types are not kept, and the query has an error
    // code of its own for that.
    EXPECT_EQ(clGetKernelArgInfo(BuildKernel(kEveryKind, "mix"), 0, CL_KERNEL_ARG_NAME, 0, nullptr, nullptr),
              CL_KERNEL_ARG_INFO_NOT_AVAILABLE);

    const auto kernel = BuildKernel(kEveryKind, "mix", "-cl-kernel-arg-info");
    using Description = std::tuple<std::string, std::string, cl_uint, cl_uint, cl_ulong>;
    // Gathers the five answers about one parameter in a tuple, so that a single comparison covers
    // them all.
    const auto describe = [&](cl_uint index) {
        return Description{InfoString(clGetKernelArgInfo, kernel.Get(), index, CL_KERNEL_ARG_NAME),
                           InfoString(clGetKernelArgInfo, kernel.Get(), index, CL_KERNEL_ARG_TYPE_NAME),
                           Info<cl_uint>(clGetKernelArgInfo, kernel.Get(), index, CL_KERNEL_ARG_ADDRESS_QUALIFIER),
                           Info<cl_uint>(clGetKernelArgInfo, kernel.Get(), index, CL_KERNEL_ARG_ACCESS_QUALIFIER),
                           Info<cl_ulong>(clGetKernelArgInfo, kernel.Get(), index, CL_KERNEL_ARG_TYPE_QUALIFIER)};
    };
    constexpr cl_uint kNone = CL_KERNEL_ARG_ACCESS_NONE;
    // The type name leaves out the address space and the qualifiers, which are reported
    // separately.
    EXPECT_EQ(describe(0),
              Description("out", "uint*", CL_KERNEL_ARG_ADDRESS_GLOBAL, kNone, CL_KERNEL_ARG_TYPE_RESTRICT));
    EXPECT_EQ(describe(1),
              Description("table", "uint*", CL_KERNEL_ARG_ADDRESS_CONSTANT, kNone, CL_KERNEL_ARG_TYPE_CONST));
    // The source says `unsigned char`, but the answer uses the short OpenCL name.
    EXPECT_EQ(describe(2), Description("small", "uchar", CL_KERNEL_ARG_ADDRESS_PRIVATE, kNone, 0));
    EXPECT_EQ(describe(4), Description("record", "Record", CL_KERNEL_ARG_ADDRESS_PRIVATE, kNone, 0));
    EXPECT_EQ(describe(5),
              Description("shared", "uint*", CL_KERNEL_ARG_ADDRESS_LOCAL, kNone, CL_KERNEL_ARG_TYPE_VOLATILE));
    // An image counts as global, although the source names no address space for it, and its access
    // qualifier is not part of the type name.
    EXPECT_EQ(describe(6),
              Description("image", "image2d_t", CL_KERNEL_ARG_ADDRESS_GLOBAL, CL_KERNEL_ARG_ACCESS_READ_ONLY, 0));
    EXPECT_EQ(clGetKernelArgInfo(kernel, 8, CL_KERNEL_ARG_NAME, 0, nullptr, nullptr), CL_INVALID_ARG_INDEX);
}

TEST_F(KernelTest, CountsSubGroups) {
    REQUIRE_OPENCL_2_0();
    const auto kernel = CraftedKernel::WithOneBuffer().Create(context);
    // The first two sizes make a group of 65 * 2 = 130 items. The other two are there for the
    // query that passes too many dimensions.
    const size_t local[] = {65, 2, 1, 1};
    const auto ask = [&](cl_uint param, size_t inputSize) {
        size_t value = 0;
        const cl_int code =
            clGetKernelSubGroupInfoKHR(kernel, device, param, inputSize, local, sizeof(value), &value, nullptr);
        // Error codes are negative and sizes are not, so one int can carry either.
        return code == CL_SUCCESS ? static_cast<int>(value) : code;
    };
    EXPECT_EQ(ask(CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE_KHR, 8), 16);
    // 130 items in sub-groups of 16 fill eight and leave 2 over, which makes nine. The 8 bytes of
    // input are two dimensions of 4 bytes.
    EXPECT_EQ(ask(CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE_KHR, 8), 9);
    // No dimension at all, one and a half, and four, where an NDRange has at most three.
    for (const size_t badSize : {0, 6, 16}) {
        EXPECT_EQ(ask(CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE_KHR, badSize), CL_INVALID_VALUE);
    }
}

TEST_F(KernelTest, HandsOutItsBinaryAsTheCompilerMadeIt) {
    const CraftedKernel crafted = CraftedKernel::WithOneBuffer();
    const auto kernel = crafted.Create(context);
    // The argument is set before the binary is read, so a binary that had been patched with it
    // would differ from the crafted one.
    SetArgs(kernel, MakeBuffer(64));

    // The words start as 1, so a part that the query leaves unwritten does not pass for zeros.
    Dwords data(Info<cl_uint>(clGetKernelInfo, kernel.Get(), CL_KERNEL_BINARY_SIZE_ZORVA) / 4, 1);
    void* target = data.data();
    // The query takes an array of destinations, one per device, so the size passed is that of the
    // pointer and not of the binary.
    ASSERT_CL(clGetKernelInfo(kernel, CL_KERNEL_BINARY_ZORVA, sizeof(target), &target, nullptr));
    const Dwords instructions = InfoArray<uint32_t>(clGetKernelInfo, kernel.Get(), CL_KERNEL_INSTRUCTIONS_ZORVA);
    // The parts follow in this order without gaps: instructions, dynamic state, surface state and
    // tokens. The instructions come from a query of their own, the rest from the crafted kernel.
    EXPECT_EQ(data, Joined({instructions, crafted.dynamicState, crafted.surfaceState, Joined(crafted.tokens)}));
    target = nullptr;
    // A null destination is an error here, not a request to skip the device.
    EXPECT_EQ(clGetKernelInfo(kernel, CL_KERNEL_BINARY_ZORVA, sizeof(target), &target, nullptr), CL_INVALID_VALUE);
}

TEST_F(KernelTest, PipesAndSvmPointersGoOnlyWhereTheyBelong) {
    REQUIRE_SVM();
    // The body is empty because only the setting of arguments is tested. Indices 0 to 4 are a
    // buffer, a pipe, an image, a sampler and a plain value.
    const auto kernel =
        BuildKernel("kernel void k(global int* p, write_only pipe int q, read_only image2d_t i, sampler_t s, int n) {}",
                    "k", "-cl-std=CL2.0");
    const Owned<cl_mem> pipe(clCreatePipe(context, 0, 4, 16, nullptr, nullptr));
    EXPECT_CL(SetArg(kernel, 1, pipe));
    EXPECT_EQ(SetArg(kernel, 0, pipe), CL_INVALID_ARG_VALUE);
    EXPECT_EQ(SetArg(kernel, 1, MakeBuffer(64)), CL_INVALID_ARG_VALUE);

    void* const svm = clSVMAlloc(context, CL_MEM_READ_WRITE, 64, 0);
    // A null pointer is a valid value for a global pointer, but it must not get past the checks of
    // the other kinds.
    for (void* pointer : {svm, static_cast<void*>(nullptr)}) {
        EXPECT_CL(clSetKernelArgSVMPointer(kernel, 0, pointer));
        for (const cl_uint index : {2, 3, 4}) {
            EXPECT_EQ(clSetKernelArgSVMPointer(kernel, index, pointer), CL_INVALID_ARG_VALUE);
        }
        EXPECT_EQ(clSetKernelArgSVMPointer(kernel, 5, pointer), CL_INVALID_ARG_INDEX);
    }
    int onHost = 0;
    // An address on the host's stack does not come from clSVMAlloc, and it is refused even for the
    // global pointer.
    EXPECT_EQ(clSetKernelArgSVMPointer(kernel, 0, &onHost), CL_INVALID_ARG_VALUE);

    // The size is given apart from the pointers, so that it can disagree with them.
    const auto name = [&](std::vector<void*> pointers, size_t size) {
        return clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_PTRS, size, pointers.data());
    };
    // Drops the notifications of the refused calls above, so that the check at the end sees just
    // those of clSetKernelExecInfo.
    TakeNotifications();
    EXPECT_EQ(name({svm, svm}, 8), CL_INVALID_KERNEL);
    // 6 bytes are not a whole number of 4-byte pointers.
    EXPECT_EQ(name({svm, svm}, 6), CL_INVALID_VALUE);
    // One pointer from outside SVM is enough to refuse the list.
    EXPECT_EQ(name({svm, &onHost}, 8), CL_INVALID_VALUE);
    EXPECT_CL(name({svm}, 4)) << "each call starts a new list";
    EXPECT_EQ(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM, 0, nullptr), CL_INVALID_OPERATION);
    // The calls refused since the notifications were taken must not have sent any.
    EXPECT_TRUE(TakeNotifications().empty());
    // Freed last, because the kernel was given this pointer as an argument and in its list.
    clSVMFree(context, svm);
}

TEST_F(KernelTest, LocalSizesDoNotWrapUnderTheLimit) {
    const auto kernel = BuildKernel("kernel void k(local int* a, local int* b) { a[0] = b[0]; }", "k");
    // Each size fits in 32 bits, but their sum does not: 0x80000000 + 0x80000010 = 0x100000010.
    SetArgs(kernel, LocalMemory{0x80000000}, LocalMemory{0x80000010});
    // A sum kept in 32 bits would wrap to 16, which looks harmless.
    EXPECT_EQ(WorkGroupInfo<cl_ulong>(kernel, CL_KERNEL_LOCAL_MEM_SIZE), 0x100000010u);
    // With a wrapped sum of 16 bytes the launch would be accepted and the kernel would get far too
    // little local memory.
    EXPECT_EQ(EnqueueKernel(queue, kernel, {{1}, {1}}), CL_OUT_OF_RESOURCES);
}

TEST_F(KernelTest, AnInternalSurfaceTooLargeForItsSizeIsNotMadeSmaller) {
    const Dwords perThreadScratch =
        Joined({ExecutionEnvironment(16, {0, 0, 0, 0, 0, 0, 0, 1}), Token(18, {0, 1u << 31})});
    std::vector<Dwords> tokens{Token(24, {64, 0x10000001}), Token(9, {64, 0x80000001})};
    // Polling mode has no per-thread scratch space.
    if (!IsPollingMode()) tokens.push_back(perThreadScratch);
    // The tokens are added one at a time to a fresh kernel, so each has to make the creation fail
    // by itself.
    for (const Dwords& token : tokens) {
        // Starts as success, so a creation that reported no error would fail the comparison below.
        cl_int code = CL_SUCCESS;
        CraftedKernel::WithOneBuffer().Add(token).Create(context, &code);
        EXPECT_EQ(code, IsPollingMode() ? CL_OUT_OF_HOST_MEMORY : CL_OUT_OF_RESOURCES);
        // The error must also arrive as a notification. at(0) throws when there is none, which
        // fails the test.
        EXPECT_EQ(TakeNotifications().at(0), "Out of device memory.");
    }
}

}  // namespace
