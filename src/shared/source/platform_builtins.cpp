// Loading the built-in programs of a new context. Each program and kernel goes into the context's
// BuiltInPrograms as soon as it exists, so a creation that fails releases all of them.

#include "builtins/embedded_programs.h"
#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "program/program.h"
#include "shared/source/context.h"
#include "shared/source/platform.h"
#include "shared/source/stepping.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

using embedded::Container;

// These counts are exact, not upper limits: LoadKernels refuses a program that reports another
// number, so a binary with a kernel more or less needs its count changed too.
constexpr cl_uint kCopyKernelCount = 81;
constexpr cl_uint kSchedulerKernelCount = 3;
constexpr uint32_t kSchedulerSimdSize = 8;

const CAdapterInfo& Adapter() { return OsInterfaceInstance.AdapterInfo(); }
bool NeedsSteppedBinaries() { return Adapter().Has(Workaround::SteppingSpecificBinaries); }

// An empty container means that no program fits, and LoadBuiltInCopyKernels then fails, so such a
// device gets no context. The low-power product is decided before the stepping, which therefore
// makes no difference to it.
Container ChooseCopyProgram(DeviceKind kind) {
    if (kind == DeviceKind::Kov7_5) return embedded::kCopyKov7_5;
    if (kind != DeviceKind::Kov8) return {};
    if (Adapter().Product() == ProductFamily::Kov8LowPower) return embedded::kCopyKov8Lp;
    return NeedsSteppedBinaries() ? embedded::kCopyKov8Stepped : embedded::kCopyKov8;
}

struct ProgramWithOptions {
    Container container;
    std::string_view options;
};

// Unlike the copy program, this one may be missing: an empty container lets the context be made
// without it. A Kov8 kind whose product is neither of the two named here gets none, and the
// stepped binary goes without the OpenCL 2.0 option.
ProgramWithOptions ChooseMotionEstimationProgram(DeviceKind kind) {
    if (kind == DeviceKind::Kov7_5) return {embedded::kMotionEstimationKov7_5};
    if (kind != DeviceKind::Kov8) return {};
    if (Adapter().Product() == ProductFamily::Kov8LowPower) return {embedded::kMotionEstimationKov8Lp, kOpenCL20Option};
    if (Adapter().Product() != ProductFamily::Kov8) return {};
    if (NeedsSteppedBinaries()) return {embedded::kMotionEstimationKov8Stepped};
    return {embedded::kMotionEstimationKov8, kOpenCL20Option};
}

// The setting KernelDebugMode picks the second of each pair. Of the steppings only a0 and b0 have
// binaries of their own; a later one falls through to the common pair at the end.
Container ChooseDummyProgram(DeviceKind kind) {
    const auto variant = [](Container normal, Container debug) {
        return DebugSettingsInstance.KernelDebugMode ? debug : normal;
    };
    const auto isStepping = [](std::string_view name) {
        return Adapter().platform.revisionId == SteppingNameToRevisionId(Adapter().platform, name);
    };
    if (kind == DeviceKind::Kov7_5) return variant(embedded::kDummyKov7_5, embedded::kDebugDummyKov7_5);
    if (kind != DeviceKind::Kov8) return {};
    if (Adapter().Product() == ProductFamily::Kov8LowPower) {
        return variant(embedded::kDummyKov8Lp, embedded::kDebugDummyKov8Lp);
    }
    if (Adapter().Product() != ProductFamily::Kov8) return {};
    if (isStepping("a0")) return variant(embedded::kDummyKov8A0, embedded::kDebugDummyKov8A0);
    if (isStepping("b0")) return variant(embedded::kDummyKov8B0, embedded::kDebugDummyKov8B0);
    return variant(embedded::kDummyKov8, embedded::kDebugDummyKov8);
}

// Refuses an empty container before anything is created, so the functions that choose a program
// can answer "none" with {}. The handle goes straight into the caller's slot in BuiltInPrograms,
// whose context then owns it even if a later step fails.
bool LoadProgram(COCLContext& context, Container container, cl_program& program) {
    // One binary serves both pointer sizes; with the check, Force64BitPointers would allow no context at all.
    return !container.empty() &&
           context.CreateProgramWithBinary(container, PointerSizeCheck::Skipped, nullptr, program) == CL_SUCCESS;
}

// The kernels are used by their position, so a program with fewer is as useless as one with more.
bool LoadKernels(COCLContext& context, cl_program program, std::span<cl_kernel> kernels) {
    // Success alone is not enough: a call that succeeds but reports 80 kernels for 81 slots is
    // refused by the comparison, since the last slot would have no kernel.
    cl_uint count = 0;
    return context.CreateKernelsInProgram(program, kernels.size(), kernels.data(), KernelUse::Runtime, count) ==
               CL_SUCCESS &&
           count == kernels.size();
}

}  // namespace

// Under AlternateBuiltinBinaries only the override counts. If it is empty, the load fails instead
// of falling back on the embedded program.
cl_int COCLPlatform::LoadBuiltInCopyKernels(COCLContext& context) {
    const Container container = DebugSettingsInstance.AlternateBuiltinBinaries
                                    ? Container(m_overrides.copyKernels)
                                    : ChooseCopyProgram(context.Device().kind);
    BuiltInPrograms& builtIns = context.BuiltIns();
    if (!LoadProgram(context, container, builtIns.copyProgram)) return CL_OUT_OF_HOST_MEMORY;
    builtIns.copyProgram->object->SkipBlockKernelSearch();
    // Sized before the load, because the length of the span is the number of kernels that
    // LoadKernels asks for.
    builtIns.copyKernels.resize(kCopyKernelCount);
    return LoadKernels(context, builtIns.copyProgram, builtIns.copyKernels) ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY;
}

cl_int COCLPlatform::LoadBuiltInMotionEstimationKernels(COCLContext& context) {
    ProgramWithOptions choice = ChooseMotionEstimationProgram(context.Device().kind);
    // Replaces the binary but keeps the options chosen for the device. An empty override leaves
    // the context without motion estimation, even where an embedded program exists.
    if (DebugSettingsInstance.AlternateBuiltinBinaries) choice.container = m_overrides.motionEstimationKernels;
    if (choice.container.empty()) return CL_SUCCESS;

    // A reference into the context, so that the program belongs to it from its creation. No
    // kernels are made from it here.
    cl_program& program = context.BuiltIns().motionEstimationProgram;
    if (!LoadProgram(context, choice.container, program)) return CL_OUT_OF_HOST_MEMORY;
    program->object->SkipBlockKernelSearch();
    program->object->SetOptions(choice.options);
    return CL_SUCCESS;
}

cl_int COCLPlatform::LoadSchedulerKernels(COCLContext& context) {
    // Fails the load and does not merely skip it: LoadBuiltIns passes the error on, so no context
    // is made on an OpenCL 2.0 device while this is set.
    if (DebugSettingsInstance.DisableSchedulerKernels) return CL_OUT_OF_HOST_MEMORY;
    // The one scheduler binary fits only the Kov8 product without stepping-specific binaries.
    // Elsewhere, as on the low-power product, the load succeeds and leaves the scheduler's slots
    // untouched.
    const bool hasScheduler = context.Device().kind == DeviceKind::Kov8 && Adapter().Product() == ProductFamily::Kov8 &&
                              !NeedsSteppedBinaries();
    if (!hasScheduler) return CL_SUCCESS;

    BuiltInPrograms& builtIns = context.BuiltIns();
    if (!LoadProgram(context, embedded::kSchedulerKov8, builtIns.schedulerProgram)) return CL_OUT_OF_HOST_MEMORY;
    builtIns.schedulerProgram->object->SkipBlockKernelSearch();
    builtIns.schedulerKernels.resize(kSchedulerKernelCount);
    if (!LoadKernels(context, builtIns.schedulerProgram, builtIns.schedulerKernels)) return CL_OUT_OF_HOST_MEMORY;

    // The commands that dispatch the scheduler assume this SIMD size, and bind no private memory or scratch space.
    const COCLKernel& first = *builtIns.schedulerKernels.front()->object;
    if (first.GetExecutionEnvironment().simdSize != kSchedulerSimdSize || first.PrivateMemorySize() != 0 ||
        first.ScratchSurfaceSize() != 0) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    // Marked last, so that a set of kernels refused above is never marked.
    for (const cl_kernel kernel : builtIns.schedulerKernels) kernel->object->MarkAsScheduler();
    return CL_SUCCESS;
}

cl_int COCLPlatform::LoadDummyKernel(COCLContext& context) {
    const COCLDevice& device = context.Device();
    // Compares the order of the enumerators. Kinds from Kov7_5 on that have no dummy program get
    // past this and fail in LoadProgram, with CL_INVALID_PROGRAM_EXECUTABLE.
    if (device.kind < DeviceKind::Kov7_5) return CL_INVALID_DEVICE;

    BuiltInPrograms& builtIns = context.BuiltIns();
    if (!LoadProgram(context, ChooseDummyProgram(device.kind), builtIns.dummyProgram)) {
        return CL_INVALID_PROGRAM_EXECUTABLE;
    }
    // The single handle is passed as a span of length one, so the program must hold exactly one
    // kernel.
    return LoadKernels(context, builtIns.dummyProgram, {&builtIns.dummyKernel, 1}) ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY;
}

}  // namespace QUARN
