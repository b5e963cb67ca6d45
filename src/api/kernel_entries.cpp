// Entry points for kernels.

#include <CL/cl_ext.h>

#include "api/entry_frame.h"
#include "instrumentation/debug_settings.h"
#include "program/program.h"

using namespace QUARN;

namespace {

constexpr size_t kMaxKernelNameSize = 1024;

// Under UseNullKernel every kernel is the program's "NullKernel", which takes none of the arguments.
template <typename Method>
cl_int ArgumentEntry(cl_kernel kernel, Method&& method) {
    return DebugSettingsInstance.UseNullKernel ? CL_SUCCESS : CallEntry(kernel, CL_INVALID_KERNEL, method);
}

}  // namespace

cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* kernelName, cl_int* errcodeOut) {
    return Returning<cl_kernel>(errcodeOut, [&](cl_kernel& kernel) {
        const char* name = DebugSettingsInstance.UseNullKernel == 1 ? "NullKernel" : kernelName;
        if (!name) return CL_INVALID_VALUE;
        if (strnlen(name, kMaxKernelNameSize) == kMaxKernelNameSize) return CL_INVALID_KERNEL_NAME;
        return CallEntry(program, CL_INVALID_PROGRAM, [&](COCLContext& owner) {
            const cl_int code = owner.CreateKernel(program, name, kernel);
            CountersInstance.CountKernelsCreated(1);
            return code;
        });
    });
}

cl_int CL_API_CALL clCreateKernelsInProgram(cl_program program, cl_uint capacity, cl_kernel* kernels,
                                            cl_uint* kernelCountOut) {
    return CallEntry(program, CL_INVALID_PROGRAM, [&](COCLContext& owner) {
        cl_uint kernelCount = 0;
        CL_TRY(owner.CreateKernelsInProgram(program, capacity, kernels, KernelUse::Application, kernelCount));
        if (kernelCountOut) *kernelCountOut = kernelCount;
        CountersInstance.CountKernelsCreated(kernelCount);
        return CL_SUCCESS;
    });
}

cl_int CL_API_CALL clRetainKernel(cl_kernel kernel) {
    return CallEntry(kernel, CL_INVALID_KERNEL, [&](COCLContext& owner) { return owner.RetainKernel(kernel); });
}

cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel) {
    return CallEntry(kernel, CL_INVALID_KERNEL, [&](COCLContext& owner) { return owner.ReleaseKernel(kernel); });
}

cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint index, size_t size, const void* value) {
    return ArgumentEntry(kernel, [&](COCLContext& owner) { return owner.SetKernelArg(kernel, index, size, value); });
}

cl_int CL_API_CALL clSetKernelArgSVMPointer(cl_kernel kernel, cl_uint index, const void* pointer) {
    CL_TRY(RequireLevel(OpenCLLevel::V2_0));
    return ArgumentEntry(kernel,
                         [&](COCLContext& owner) { return owner.SetKernelArgSvmPointer(kernel, index, pointer); });
}

cl_int CL_API_CALL clSetKernelExecInfo(cl_kernel kernel, cl_kernel_exec_info param, size_t size, const void* value) {
    CL_TRY(RequireLevel(OpenCLLevel::V2_0));
    return ArgumentEntry(kernel,
                         [&](COCLContext& owner) { return owner.SetKernelExecInfo(kernel, param, size, value); });
}

cl_int CL_API_CALL clGetKernelInfo(cl_kernel kernel, cl_kernel_info param, size_t size, void* value, size_t* sizeOut) {
    return CallEntry(kernel, CL_INVALID_KERNEL, [&](COCLContext& owner) {
        return owner.GetKernelInfo(kernel, param, {size, value, sizeOut});
    });
}

cl_int CL_API_CALL clGetKernelArgInfo(cl_kernel kernel, cl_uint index, cl_kernel_arg_info param, size_t size,
                                      void* value, size_t* sizeOut) {
    return CallEntry(kernel, CL_INVALID_KERNEL, [&](COCLContext& owner) {
        return owner.GetKernelArgInfo(kernel, index, param, {size, value, sizeOut});
    });
}

cl_int CL_API_CALL clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info param,
                                            size_t size, void* value, size_t* sizeOut) {
    return CallEntry(kernel, CL_INVALID_KERNEL, [&](COCLContext& owner) {
        return owner.GetKernelWorkGroupInfo(kernel, device, param, {size, value, sizeOut});
    });
}

cl_int CL_API_CALL clGetKernelSubGroupInfoKHR(cl_kernel kernel, cl_device_id device, cl_kernel_sub_group_info param,
                                              size_t inputSize, const void* input, size_t size, void* value,
                                              size_t* sizeOut) {
    return CallEntry(kernel, CL_INVALID_KERNEL, [&](COCLContext& owner) {
        return owner.GetKernelSubGroupInfo(kernel, device, param, inputSize, input, {size, value, sizeOut});
    });
}
