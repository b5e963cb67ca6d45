// The input is a program binary. Whatever loads is queried, given arguments and enqueued, but its code never runs.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "program/formats/device_binary_format.h"
#include "support/api_test.h"
#include "support/start_up.h"

using namespace QUARN;
using namespace quarn_test;

namespace {

// Without this hardly any change would get past the first check.
void MendChecksums(std::vector<uint8_t>& binary) {
    const uint32_t magic = DeviceBinaryHeader::kMagic;
    const auto* start = static_cast<const uint8_t*>(memmem(binary.data(), binary.size(), &magic, sizeof(magic)));
    if (!start) return;
    CByteReader reader(ByteSpan(binary).subspan(start - binary.data()));
    const auto header = reader.Read<DeviceBinaryHeader>();
    if (!header || !reader.Take(header->patchListSize)) return;

    for (uint32_t i = 0; i < header->kernelCount; ++i) {
        const size_t offset = reader.Rest().data() - binary.data();
        const auto kernel = reader.Read<KernelBinaryHeader>();
        const auto summed = kernel ? reader.Take(kernel->nameSize + kernel->DataSize()) : std::nullopt;
        if (!summed) return;
        const uint32_t checksum = ComputeKernelChecksum(*summed);
        std::memcpy(&binary[offset], &checksum, sizeof(checksum));
    }
}

class Target : Harness {
public:
    void Load(const std::vector<uint8_t>& binary) {
        const size_t size = binary.size();
        const uint8_t* bytes = binary.data();
        const Owned program(clCreateProgramWithBinary(context, 1, &device, &size, &bytes, nullptr, nullptr));
        cl_kernel kernels[8];
        cl_uint count = 0;
        if (program && clBuildProgram(program, 0, nullptr, "", nullptr, nullptr) == CL_SUCCESS &&
            clCreateKernelsInProgram(program, std::size(kernels), kernels, &count) == CL_SUCCESS) {
            for (cl_uint i = 0; i < count; ++i) Use(Owned(kernels[i]));
        }
        TakeNotifications();
    }

private:
    void Use(cl_kernel kernel) {
        char answer[256];
        clGetKernelInfo(kernel, CL_KERNEL_ATTRIBUTES, sizeof(answer), answer, nullptr);
        clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof(answer), answer, nullptr);
        clGetKernelWorkGroupInfo(kernel, device, CL_KERNEL_LOCAL_MEM_SIZE, sizeof(answer), answer, nullptr);
        for (cl_uint index = 0; index < 8; ++index) {
            clGetKernelArgInfo(kernel, index, CL_KERNEL_ARG_TYPE_NAME, sizeof(answer), answer, nullptr);
            SetAnyArgument(kernel, index);
        }
        EnqueueKernel(queue, kernel, {.global = {8}, .local = {4}});
        EnqueueKernel(queue, kernel, {.global = {33, 3}});
        Finish(2);
    }

    // A command that the stream refuses fails the clFinish that meets it, and those behind it wait for the next one.
    // Nothing may be left for the next input, or for the release at exit: once each command has failed on its own,
    // the queue has to finish.
    void Finish(int commands) const {
        for (int failures = 0; clFinish(queue) != CL_SUCCESS; ++failures) {
            if (failures == commands) std::abort();
        }
    }

    // Objects come first: an argument that wants one would follow any other value as a handle.
    void SetAnyArgument(cl_kernel kernel, cl_uint index) const {
        if (SetArg(kernel, index, m_buffer) == CL_SUCCESS || SetArg(kernel, index, m_image) == CL_SUCCESS ||
            SetArg(kernel, index, m_sampler) == CL_SUCCESS || SetArg(kernel, index, LocalMemory{64}) == CL_SUCCESS) {
            return;
        }
        SetArg(kernel, index, cl_long{0});
    }

    static constexpr cl_image_format kFormat = {CL_RGBA, CL_SIGNED_INT8};
    static constexpr cl_queue_properties kOnDevice[] = {CL_QUEUE_PROPERTIES,
                                                        CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE, 0};

    const Owned<cl_mem> m_buffer = MakeBuffer(4096);
    const Owned<cl_mem> m_image{clCreateImage2D(context, CL_MEM_READ_ONLY, &kFormat, 8, 8, 0, nullptr, nullptr)};
    const Owned<cl_sampler> m_sampler{clCreateSampler(context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, nullptr)};
    const Owned<cl_command_queue> m_deviceQueue{
        clCreateCommandQueueWithProperties(context, device, kOnDevice, nullptr)};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UseSettings([](COCLDebugSettings& settings) { settings.NullHardware = 1; });
    // A refused device binary is rebuilt from its intermediate form, and LLVM is not what is tested here.
    setenv("QUARN_SIM_COMPILER", "/nonexistent", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Target target;
    std::vector<uint8_t> binary(data, data + size);
    if (binary.empty()) return 0;
    MendChecksums(binary);
    target.Load(binary);
    return 0;
}
