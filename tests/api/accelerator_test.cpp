// Accelerator objects, and the list of built-in kernels that they drive.

#include <sstream>

#include "support/media_test.h"
#include "support/memory_objects.h"

namespace quarn_test {
namespace {

using Accelerators = MediaTest;

// The descriptor's size follows from the number of words in the row, so a row can be wrong in its
// values or in its length: type 0 takes four words, and {0, 0, 0} is refused for passing 12 bytes
// instead of 16. An unknown type, 9, has an error code of its own.
TEST_F(Accelerators, CreationChecksTypeAndDescriptor) {
    constexpr cl_int kBad = -1096;
    const struct {
        cl_uint type;
        std::vector<cl_uint> descriptor;
        cl_int expected;
    } cases[] = {
        {0, {2, 2, 1, 5}, CL_SUCCESS},
        {0, {3, 0, 0, 0}, kBad},
        {0, {0, 3, 0, 0}, kBad},
        {0, {0, 0, 2, 0}, kBad},
        {0, {0, 0, 0, 2}, kBad},
        {0, {0, 0, 0}, kBad},
        {1, {0, 0, 0, 15, 15, 0}, CL_SUCCESS},
        {2, {0, 0, 0, 16, 1, 0}, kBad},
        {2, {0, 0, 0, 1, 16, 0}, kBad},
        {3, {1, 0, 0, 3, 3, 0}, kBad},
        {4, {2, 0, 0, 3, 3, 0}, CL_SUCCESS},
        {4, {3, 0, 0, 3, 3, 0}, kBad},
        {4, {0, 1, 0, 3, 3, 0}, kBad},
        {4, {0, 0, 1, 3, 3, 0}, kBad},
        {4, {0}, kBad},
        {5, {0}, CL_SUCCESS},
        {8, {1}, kBad},
        {8, {0, 0}, kBad},
        {9, {0}, -1095},
    };
    cl_int code;
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        const Accelerator accelerator(clCreateAcceleratorZORVA(context, c.type, c.descriptor.size() * sizeof(cl_uint),
                                                               c.descriptor.data(), &code));
        EXPECT_EQ(code, c.expected);
        // The handle must agree with the code: null on each failure, and never null on success.
        EXPECT_EQ(accelerator.Get() != nullptr, code == CL_SUCCESS);
    }
    // The size is the one that type 5 accepted above, so only the null pointer can be the reason
    // for the refusal.
    EXPECT_EQ(clCreateAcceleratorZORVA(context, 5, sizeof(cl_uint), nullptr, &code), nullptr);
    EXPECT_EQ(code, kBad);
}

TEST_F(Accelerators, QueriesAnswerWhatWasGiven) {
    const cl_int weights[] = {1, 0};
    // The weights are compared as a pointer, not by content: the query has to return the very
    // address that was given, and null is a valid one.
    for (const void* given : {static_cast<const void*>(weights), static_cast<const void*>(nullptr)}) {
        const auto filter = MakeAccelerator(CL_ACCELERATOR_TYPE_DILATE_ZORVA,
                                            cl_filter_desc_zorva{.width = 2, .height = 1, .weights = given});
        const auto answer =
            Info<cl_filter_desc_zorva>(clGetAcceleratorInfoZORVA, filter.Get(), CL_ACCELERATOR_DESCRIPTOR_ZORVA);
        EXPECT_EQ(answer.weights, given);
        EXPECT_EQ(answer.width, 2u);
        EXPECT_EQ(Info<cl_uint>(clGetAcceleratorInfoZORVA, filter.Get(), CL_ACCELERATOR_TYPE_ZORVA), 2u);
    }

    const auto motion =
        MakeAccelerator(CL_ACCELERATOR_TYPE_MOTION_ESTIMATION_ZORVA, cl_motion_estimation_desc_zorva{2, 0, 1, 5});
    // Read back as plain words, the descriptor must keep both its four values and their order.
    EXPECT_EQ(InfoArray<cl_uint>(clGetAcceleratorInfoZORVA, motion.Get(), CL_ACCELERATOR_DESCRIPTOR_ZORVA),
              (std::vector<cl_uint>{2, 0, 1, 5}));
    EXPECT_EQ(Info<cl_context>(clGetAcceleratorInfoZORVA, motion.Get(), CL_ACCELERATOR_CONTEXT_ZORVA), context.Get());

    // A refused query leaves different sizes behind.
    constexpr size_t kUntouched = 99;
    // Starting from 99 tells a query that writes no size from one that writes 0. The buffer holds
    // one byte, so 0x4093 is refused but still reports 4.
    for (const auto& [param, expected] : {std::pair<cl_uint, size_t>{0x4090, kUntouched}, {0x4093, 4}, {0x4094, 0}}) {
        char byte;
        size_t size = kUntouched;
        EXPECT_EQ(clGetAcceleratorInfoZORVA(motion, param, 1, &byte, &size), CL_INVALID_VALUE);
        EXPECT_EQ(size, expected);
    }
}

TEST_F(Accelerators, HandlesAreCountedAndChecked) {
    const auto accelerator = MakeAccelerator(CL_ACCELERATOR_TYPE_BOOL_SUM_ZORVA, cl_uint{0});
    ASSERT_CL(clRetainAcceleratorZORVA(accelerator));
    EXPECT_EQ(Info<cl_uint>(clGetAcceleratorInfoZORVA, accelerator.Get(), CL_ACCELERATOR_REFERENCE_COUNT_ZORVA), 2u);
    // Takes back only the reference added above; the wrapper still owns the first one, and the
    // handle is used again below.
    ASSERT_CL(clReleaseAcceleratorZORVA(accelerator));

    const auto sampler = MakeSampler(context);
    // The sampler is a live object of another kind, so the call has to recognise what the handle
    // points to and not merely that it is not null.
    EXPECT_EQ(clReleaseAcceleratorZORVA(reinterpret_cast<cl_accelerator_zorva>(sampler.Get())), -1094);
    EXPECT_EQ(clRetainAcceleratorZORVA(nullptr), CL_INVALID_CONTEXT);

    const auto kernel = MakeBuiltInKernel("block_motion_estimate_zorva");
    // Argument 0 refuses an accelerator of the wrong type with -1095, and below one of type 0 that
    // belongs to another context with -1094.
    EXPECT_EQ(SetArg(kernel, 0, accelerator), -1095);
    // Declared before `foreign`, so that the accelerator is released while its context still
    // exists.
    const Harness other;
    const cl_motion_estimation_desc_zorva descriptor{};
    const Accelerator foreign(clCreateAcceleratorZORVA(other.context, 0, sizeof(descriptor), &descriptor, nullptr));
    EXPECT_EQ(SetArg(kernel, 0, foreign), -1094);
}

// Each listed name must create a kernel, and the argument counts are compared in the order of the
// list. A missing or additional kernel changes the length, and an internal argument that showed
// would raise a count.
TEST_F(Accelerators, EveryListedKernelExistsAndHidesItsOwnArguments) {
    std::istringstream names(InfoString(clGetDeviceInfo, device, CL_DEVICE_BUILT_IN_KERNELS));
    std::vector<cl_uint> argumentCounts;
    for (std::string name; std::getline(names, name, ';');) {
        argumentCounts.push_back(
            Info<cl_uint>(clGetKernelInfo, MakeBuiltInKernel(name.c_str()).Get(), CL_KERNEL_NUM_ARGS));
    }
    std::vector<cl_uint> expected = {6, 15};
    // The image kernels add nine entries of 3 arguments each behind the first two, which makes 11.
    if (HasImageKernels()) expected.resize(11, 3);
    EXPECT_EQ(argumentCounts, expected);
}

}  // namespace
}  // namespace quarn_test
