/*
 * Gives tests a context, a queue and short ways to make OpenCL objects. Creations go through
 * Create, which throws on failure, while EnqueueKernel returns its code so that a test can expect
 * an error. The context reports problems to OnNotify, which stores them under a mutex until
 * TakeNotifications collects them.
 */
#include "support/api_test.h"

#include <stdexcept>

#include "support/creation.h"
#include "windows/headers/os_interface.h"

namespace quarn_test {
namespace {

template <typename T>
const T* DataOrNull(const std::vector<T>& values) {
    // OpenCL rejects a non-null wait list with a count of 0, and data() of an empty vector may be
    // non-null.
    return values.empty() ? nullptr : values.data();
}

}  // namespace

// The default `site` is evaluated at the call, so the message names the caller; for a failure
// inside Info or InfoArray that is the template, not the test.
void Check(cl_int code, std::source_location site) {
    if (code == CL_SUCCESS) return;
    throw std::runtime_error("OpenCL error " + std::to_string(code) + " in " + site.function_name() + ", line " +
                             std::to_string(site.line()));
}

cl_platform_id Platform() {
    cl_platform_id platform = nullptr;
    Check(clGetPlatformIDs(1, &platform, nullptr));
    return platform;
}

cl_device_id Device() {
    cl_device_id device = nullptr;
    Check(clGetDeviceIDs(Platform(), CL_DEVICE_TYPE_GPU, 1, &device, nullptr));
    return device;
}

// The version number is followed by a space and vendor text, so this is true only when that text
// is empty.
bool SupportsOpenCL20() { return InfoString(clGetDeviceInfo, Device(), CL_DEVICE_VERSION) == "OpenCL 2.0 "; }

bool IsPollingMode() { return Platform() && QUARN::OsInterfaceInstance.IsPollingMode(); }

// The version comes first: an older device may reject the SVM query, and Info would then throw
// instead of giving false.
bool SupportsSvm() {
    return SupportsOpenCL20() && Info<cl_bitfield>(clGetDeviceInfo, Device(), CL_DEVICE_SVM_CAPABILITIES) != 0;
}

// The number of dimensions comes from `global`, so `local` and `offset` must be empty or just as
// long.
cl_int EnqueueKernel(cl_command_queue queue, cl_kernel kernel, const NDRange& range,
                     const std::vector<cl_event>& waitList, cl_event* event) {
    return clEnqueueNDRangeKernel(queue, kernel, range.global.size(), DataOrNull(range.offset), range.global.data(),
                                  DataOrNull(range.local), waitList.size(), DataOrNull(waitList), event);
}

// The mutex and the list are declared before `context`, so they exist if OnNotify runs during
// clCreateContext, and they outlive the context member.
Harness::Harness(const cl_context_properties* properties)
    : context(Create(clCreateContext, properties, 1, &device, &OnNotify, this)), queue(MakeQueue()) {}

Owned<cl_command_queue> Harness::MakeQueue(cl_command_queue_properties properties) const {
    return Create(clCreateCommandQueue, context, device, properties);
}

Owned<cl_event> Harness::MakeUserEvent() const { return Create(clCreateUserEvent, context); }

Owned<cl_mem> Harness::MakeBuffer(size_t size, cl_mem_flags flags, void* host) const {
    return Create(clCreateBuffer, context, flags, size, host);
}

Owned<cl_program> Harness::MakeProgram(const std::string& source) const {
    const char* text = source.c_str();
    return Create(clCreateProgramWithSource, context, 1, &text, nullptr);
}

Owned<cl_program> Harness::BuildProgram(const std::string& source, const char* options) const {
    Owned<cl_program> program = MakeProgram(source);
    // Not passed to Check, so that the build log gets into the exception. Without a callback,
    // clBuildProgram returns after the build has ended.
    if (const cl_int code = clBuildProgram(program, 0, nullptr, options, nullptr, nullptr); code != CL_SUCCESS) {
        throw std::runtime_error("build failed with " + std::to_string(code) + ":\n" +
                                 InfoString(clGetProgramBuildInfo, program, device, CL_PROGRAM_BUILD_LOG));
    }
    return program;
}

Owned<cl_kernel> Harness::BuildKernel(const std::string& source, const char* name, const char* options) const {
    return MakeKernel(BuildProgram(source, options), name);
}

Owned<cl_kernel> Harness::MakeKernel(cl_program program, const char* name) {
    return Create(clCreateKernel, program, name);
}

void Harness::Launch(cl_kernel kernel, const NDRange& range) const {
    Check(EnqueueKernel(queue, kernel, range));
    Check(clFinish(queue));
}

std::vector<std::string> Harness::TakeNotifications() {
    const std::scoped_lock lock(m_notificationsMutex);
    return std::exchange(m_notifications, {});
}

void CL_CALLBACK Harness::OnNotify(const char* text, const void*, size_t, void* self) {
    Harness& harness = *static_cast<Harness*>(self);
    const std::scoped_lock lock(harness.m_notificationsMutex);
    harness.m_notifications.emplace_back(text);
}

}  // namespace quarn_test
