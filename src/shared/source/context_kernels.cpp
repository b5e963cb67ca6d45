// The context methods for kernels and their arguments.

#include "kernel/kernel.h"
#include "memory/mem_object.h"
#include "program/program.h"
#include "shared/source/context.h"
#include "shared/source/scope_guard.h"

namespace QUARN {
namespace {

// Most methods give one code for every way in which a handle can be wrong.
cl_int FailAs(cl_int code, cl_int validation) { return validation == CL_SUCCESS ? CL_SUCCESS : code; }

HandleRecord<cl_kernel> MakeKernelHandle(COCLKernel& kernel) {
    HandleRecord<cl_kernel> record = MakeHandle<cl_kernel>(&kernel, kernel.Context().Handle());
    record->program = &kernel.Program();
    return record;
}

}  // namespace

cl_int COCLContext::ValidateKernel(cl_kernel kernel) const {
    return FailAs(CL_INVALID_KERNEL, ValidateKernels({&kernel, 1}));
}

cl_int COCLContext::CreateKernel(cl_program program, std::string_view name, cl_kernel& handle) {
    return Report([&] {
        CL_TRY(ValidatePrograms({&program, 1}));
        // Not under the lock: the build may be waiting for another's callback, which makes a kernel itself.
        program->object->WaitForBuild();

        const CScopedLock lock(m_kernelCreationLock);
        COCLProgram::NewKernel kernel;
        CL_TRY(program->object->CreateKernel(name, KernelUse::Application, kernel));
        handle = m_kernels.Insert(MakeKernelHandle(*kernel));
        kernel.release();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::CreateKernelsInProgram(cl_program program, cl_uint capacity, cl_kernel* handles, KernelUse use,
                                           cl_uint& kernelCount) {
    return Report([&] {
        CL_TRY(ValidatePrograms({&program, 1}));

        const CScopedLock lock(m_kernelCreationLock);
        std::vector<COCLProgram::NewKernel> kernels;
        size_t registered = 0;
        ScopeGuard takeBack([&] {
            for (size_t index = 0; index < registered; ++index) m_kernels.EraseAndFreeKey(handles[index]);
            std::fill_n(handles, kernels.size(), nullptr);
        });
        cl_uint count = 0;
        const std::optional<cl_uint> room = handles ? std::optional(capacity) : std::nullopt;
        CL_TRY(program->object->CreateKernelsInProgram(room, use, kernels, count));
        for (; registered < kernels.size(); ++registered) {
            handles[registered] = m_kernels.Insert(MakeKernelHandle(*kernels[registered]));
        }

        takeBack.Dismiss();
        for (COCLProgram::NewKernel& kernel : kernels) kernel.release();
        kernelCount = count;
        return CL_SUCCESS;
    });
}

cl_int COCLContext::RetainKernel(cl_kernel kernel) {
    return Report([&] {
        CL_TRY(ValidateKernel(kernel));
        kernel->object->RefCounter().AddRef();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::ReleaseKernel(cl_kernel handle) {
    return Report([&] {
        CL_TRY(ValidateKernel(handle));
        COCLKernel& kernel = *handle->object;
        // Held until the kernel is unregistered, or a command that retires meanwhile could destroy it.
        kernel.RefCounter().AddInternalRef();
        if (kernel.RefCounter().Release().apiCount == 0) {
            kernel.Program().UnregisterKernel(kernel);
            m_kernels.EraseAndFreeKey(handle);
        }
        if (kernel.RefCounter().ReleaseInternalRef()) COCLProgram::DisposeKernel(&kernel);
        return CL_SUCCESS;
    });
}

cl_int COCLContext::ValidateKernelArg(KernelArgKind kind, size_t size, const void* value) const {
    if (kind == KernelArgKind::ByValue) return size == 0 ? CL_INVALID_ARG_SIZE : CL_SUCCESS;
    if (size != sizeof(void*)) return CL_INVALID_ARG_SIZE;

    switch (kind) {
    case KernelArgKind::Sampler: {
        const auto sampler = ArgumentHandle<cl_sampler>(value);
        return ValidateSamplers({&sampler, 1});
    }
    case KernelArgKind::Accelerator: {
        const auto accelerator = ArgumentHandle<cl_accelerator_zorva>(value);
        return ValidateAccelerators({&accelerator, 1});
    }
    case KernelArgKind::DeviceQueue: {
        const auto queue = ArgumentHandle<cl_command_queue>(value);
        return FailAs(CL_INVALID_DEVICE_QUEUE, ValidateCommandQueues({&queue, 1}, DeviceQueue::Allowed));
    }
    default: {
        const auto object = ArgumentHandle<cl_mem>(value);
        if (!object && kind != KernelArgKind::Image) return CL_SUCCESS;
        CL_TRY(FailAs(CL_INVALID_MEM_OBJECT, ValidateMemObjects({&object, 1})));
        const bool isTooLarge =
            kind == KernelArgKind::ConstantBuffer && object->object->Size() > kMaxConstantBufferSize;
        return isTooLarge ? CL_INVALID_ARG_SIZE : CL_SUCCESS;
    }
    }
}

cl_int COCLContext::SetKernelArg(cl_kernel handle, cl_uint index, size_t size, const void* value) {
    return Report([&] {
        CL_TRY(ValidateKernel(handle));
        COCLKernel& kernel = *handle->object;
        CL_TRY(ValidateKernelArg(kernel.GetArgKind(index), size, value));
        return kernel.SetArg(index, size, value);
    });
}

cl_int COCLContext::SetKernelArgSvmPointer(cl_kernel kernel, cl_uint index, const void* pointer) {
    return Report([&] {
        CL_TRY(ValidateKernel(kernel));
        const SvmAllocationRecord* allocation = pointer ? FindSvmAllocation(pointer) : nullptr;
        if (pointer && !allocation) return CL_INVALID_ARG_VALUE;
        return kernel->object->SetArgSvmPointer(index, pointer, allocation);
    });
}

// This method reports nothing to the notify callback.
cl_int COCLContext::SetKernelExecInfo(cl_kernel kernel, cl_kernel_exec_info param, size_t size, const void* value) {
    CL_TRY(ValidateKernels({&kernel, 1}));
    if (param == CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM) return CL_INVALID_OPERATION;
    if (param != CL_KERNEL_EXEC_INFO_SVM_PTRS || size == 0 || size % sizeof(void*) != 0 || !value) {
        return CL_INVALID_VALUE;
    }

    kernel->object->ClearExecInfoSvmPointers();
    for (const void* pointer : std::span(static_cast<const void* const*>(value), size / sizeof(void*))) {
        const SvmAllocationRecord* allocation = FindSvmAllocation(pointer);
        if (!allocation) return CL_INVALID_VALUE;
        CL_TRY(kernel->object->AddExecInfoSvmPointer(pointer, *allocation));
    }
    return CL_SUCCESS;
}

cl_int COCLContext::GetKernelInfo(cl_kernel kernel, cl_kernel_info param, const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidateKernel(kernel));
        return kernel->object->GetInfo(param, info);
    });
}

cl_int COCLContext::GetKernelArgInfo(cl_kernel kernel, cl_uint index, cl_kernel_arg_info param,
                                     const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidateKernel(kernel));
        return kernel->object->GetArgInfo(param, index, info);
    });
}

cl_int COCLContext::GetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info param,
                                           const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidateKernel(kernel));
        if (device && device != m_device.Id()) return CL_INVALID_DEVICE;
        return kernel->object->GetWorkGroupInfo(param, info);
    });
}

cl_int COCLContext::GetKernelSubGroupInfo(cl_kernel kernel, cl_device_id device, cl_uint param, size_t inputSize,
                                          const void* input, const CInfoWriter& info) {
    return Report([&] {
        if (device && device != m_device.Id()) return CL_INVALID_DEVICE;
        CL_TRY(ValidateKernels({&kernel, 1}));
        return kernel->object->GetSubGroupInfo(param, inputSize, input, info);
    });
}

}  // namespace QUARN
