// The context methods that launch kernels: the application's, and the built-in ones of transfers.

#include <algorithm>
#include <optional>

#include "command/dispatch_data.h"
#include "command/enqueue_call.h"
#include "kernel/device_enqueue_data.h"
#include "kernel/kernel.h"
#include "program/program.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

Size3 ToSize3(const size_t* values, cl_uint workDim, Size3 unused) {
    if (values) std::copy_n(values, workDim, unused.begin());
    return unused;
}

// A kernel that asks for the local size more than once per dimension reads it itself, and so would notice a split.
bool IsBlindToSplits(const COCLKernel& kernel) {
    return kernel.PatchInfo().localWorkSizeParameterCount <= kMaxWorkItemDimensions;
}

KernelTraits TraitsOf(const CDispatchRecord& dispatch) {
    const COCLKernel& kernel = *dispatch.kernel;
    const KernelExecutionEnvironment& environment = kernel.GetExecutionEnvironment();
    KernelTraits traits{
        .staticLocalMemory = kernel.PatchInfo().staticLocalMemorySize,
        .usesBarrier = environment.usesBarrier,
        .seesItsGroups = environment.readsLocalId || environment.readsGroupId || environment.readsGlobalOffset};

    const auto note = [&](const COCLMemObject* object) {
        if (!object || !object->IsImage()) return;
        traits.hasImage = true;
        traits.hasXMajorImage |= GetMemObjectTileMode(*object) == LumoHwTileMode::XMajor;
        traits.hasYMajorImage |= GetMemObjectTileMode(*object) == LumoHwTileMode::YMajor;
    };
    note(dispatch.transfer.source.object);
    note(dispatch.transfer.destination.object);
    for (const auto& [index, argument] : kernel.Bindings().arguments) note(argument.memObject);
    return traits;
}

void BeginDispatch(CDispatchRecord& dispatch, COCLKernel& kernel, cl_uint workDim, const size_t* globalSize) {
    dispatch.kernel = &kernel;
    dispatch.usesBarrier = kernel.GetExecutionEnvironment().usesBarrier;
    dispatch.range = {.workDim = workDim,
                      .globalSize = ToSize3(globalSize, workDim, kUnitSize),
                      .simdSize = kernel.GetExecutionEnvironment().simdSize};
}

cl_int CompleteRange(CNDRange& range, const COCLDevice& device) {
    CL_TRY(ComputeRegionGroupCounts(range));
    ComputeLastThreadMasks(range, device.kind);
    return CL_SUCCESS;
}

cl_int CheckKernelIsRunnable(const COCLKernel& kernel) {
    if (!kernel.AreAllArgumentsSet()) return CL_INVALID_KERNEL_ARGS;
    return kernel.Program().BuildStatus() == CL_BUILD_SUCCESS ? CL_SUCCESS : CL_INVALID_PROGRAM_EXECUTABLE;
}

// A child can print only into its parent's buffer.
cl_int CheckChildrenCanPrint(COCLKernel& kernel) {
    if (!kernel.EnqueuesOnDevice() || kernel.UsesPrintf()) return CL_SUCCESS;
    const auto blocks = kernel.GetDeviceEnqueueData().BlockKernels();
    return std::ranges::any_of(blocks, &COCLKernel::UsesPrintf) ? CL_INVALID_KERNEL : CL_SUCCESS;
}

bool AllowsNonUniformGroups(const COCLKernel& kernel, const COCLDevice& device) {
    return device.SupportsOpenCL20() && kernel.Program().GetWorkGroupUniformity();
}

// The application's local size must also fit into the range; one that the kernel requires need not.
enum class LocalSizeSource { Application, Kernel };

cl_int CheckLocalSize(const Size3& local, LocalSizeSource source, const CDispatchRecord& dispatch,
                      const COCLDevice& device) {
    const CNDRange& range = dispatch.range;
    const bool allowNonUniform = AllowsNonUniformGroups(*dispatch.kernel, device);
    for (uint32_t dim = 0; dim < range.workDim; ++dim) {
        const uint32_t global = range.globalSize[dim];
        if (local[dim] > device.maxWorkGroupSize) return CL_INVALID_WORK_ITEM_SIZE;
        if (local[dim] == 0 || (source == LocalSizeSource::Application && local[dim] > global)) {
            return CL_INVALID_WORK_GROUP_SIZE;
        }
        if (global % local[dim] != 0 && !allowNonUniform) return CL_INVALID_WORK_GROUP_SIZE;
    }
    const bool fits = SaturatingProduct(local[0], local[1], local[2]) <= device.maxWorkGroupSize;
    return fits ? CL_SUCCESS : CL_INVALID_WORK_GROUP_SIZE;
}

cl_int SetLocalSize(CDispatchRecord& dispatch, const std::optional<Size3>& givenSize, const COCLDevice& device) {
    const COCLKernel& kernel = *dispatch.kernel;
    CNDRange& range = dispatch.range;
    const Size3& required = kernel.GetExecutionEnvironment().requiredWorkGroupSize;
    const bool requiresSize = required != Size3{};

    if (givenSize) {
        if (requiresSize && *givenSize != required) return CL_INVALID_WORK_GROUP_SIZE;
        SplitNonUniformNDRange(range, *givenSize);
    } else if (requiresSize) {
        const bool hasItsDimensions = ToSize3(required.data(), range.workDim, kUnitSize) == required;
        if (!hasItsDimensions || !device.SupportsOpenCL20()) return CL_INVALID_WORK_GROUP_SIZE;
        CL_TRY(CheckLocalSize(required, LocalSizeSource::Kernel, dispatch, device));
        SplitNonUniformNDRange(range, required);
    } else {
        ChooseLocalWorkSize(range, TraitsOf(dispatch), device,
                            AllowsNonUniformGroups(kernel, device) || IsBlindToSplits(kernel));
    }
    return CL_SUCCESS;
}

}  // namespace

cl_int COCLContext::EnqueueNDRangeKernel(cl_command_queue queue, cl_kernel handle, WorkSizes sizes,
                                         const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        CL_TRY(call.ValidateQueueAndWaitList());
        CL_TRY(ValidateKernels({&handle, 1}));
        COCLKernel& kernel = *handle->object;
        BuiltInWorkSizes builtInSizes;
        CL_TRY(kernel.PrepareBuiltInArgs(sizes.workDim, sizes.offset, sizes.global, sizes.local, builtInSizes));
        CL_TRY(CheckKernelIsRunnable(kernel));

        CDispatchRecord& dispatch = call.CreateCommandDescriptor(CL_COMMAND_NDRANGE_KERNEL).First();
        BeginDispatch(dispatch, kernel, sizes.workDim, sizes.global);
        dispatch.range.globalOffset = ToSize3(sizes.offset, sizes.workDim, {});
        std::optional<Size3> localSize;
        if (sizes.local) {
            localSize = ToSize3(sizes.local, sizes.workDim, kUnitSize);
            CL_TRY(CheckLocalSize(*localSize, LocalSizeSource::Application, dispatch, m_device));
        }
        if (kernel.UsesPrintf()) CL_TRY(AllocatePrintfBuffer(call));
        CL_TRY(CheckChildrenCanPrint(kernel));
        CL_TRY(SetLocalSize(dispatch, localSize, m_device));
        return SubmitKernelCommand(call);
    });
}

cl_int COCLContext::EnqueueTask(cl_command_queue queue, cl_kernel handle, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        CL_TRY(call.ValidateQueueAndWaitList());
        CL_TRY(ValidateKernels({&handle, 1}));
        COCLKernel& kernel = *handle->object;
        CL_TRY(CheckKernelIsRunnable(kernel));
        CCommandDescriptor& command = call.CreateCommandDescriptor(CL_COMMAND_TASK);
        if (kernel.UsesPrintf()) CL_TRY(AllocatePrintfBuffer(call));
        const Size3& required = kernel.GetExecutionEnvironment().requiredWorkGroupSize;
        if (required != Size3{} && required != kUnitSize) return CL_INVALID_WORK_GROUP_SIZE;
        CL_TRY(CheckChildrenCanPrint(kernel));

        BeginDispatch(command.First(), kernel, 1, nullptr);
        return SubmitKernelCommand(call);
    });
}

cl_int COCLContext::SubmitKernelCommand(CEnqueueCall& call) {
    CCommandDescriptor& command = call.Command();
    const COCLKernel& kernel = *command.First().kernel;
    CL_TRY(CompleteRange(command.First().range, m_device));
    if (kernel.EnqueuesOnDevice()) CL_TRY(SetupScheduler(command));
    return call.Submit();
}

cl_int COCLContext::EnqueueBuiltInKernel(CEnqueueCall& call, cl_uint workDim) {
    bool splitPermitted = false;
    for (CDispatchRecord& piece : call.Command().dispatches) {
        COCLKernel& kernel = *piece.transfer.builtInKernel->object;
        splitPermitted |= IsBlindToSplits(kernel);
        BeginDispatch(piece, kernel, workDim, piece.transfer.workItems.data());
        ChooseLocalWorkSize(piece.range, TraitsOf(piece), m_device, splitPermitted);
        CL_TRY(CompleteRange(piece.range, m_device));
    }
    return call.Submit();
}

}  // namespace QUARN
