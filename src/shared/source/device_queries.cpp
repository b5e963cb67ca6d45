// The answers of clGetDeviceInfo.

#include <CL/cl_ext.h>
#include <CL/cl_ext_zorva.h>

#include <algorithm>

#include "shared/source/device.h"
#include "shared/source/platform.h"

namespace QUARN {
namespace {

// A numeric answer that is the same on every device.
struct FixedAnswer {
    template <typename T>
    static constexpr FixedAnswer Of(cl_device_info param, std::type_identity_t<T> value) {
        return {param, sizeof(T), value};
    }

    cl_device_info param;
    size_t size;
    uint64_t value;
};

constexpr auto Uint = FixedAnswer::Of<cl_uint>;
constexpr auto Size = FixedAnswer::Of<size_t>;
constexpr auto Ulong = FixedAnswer::Of<cl_ulong>;

constexpr FixedAnswer kFixedAnswers[] = {
    Ulong(CL_DEVICE_TYPE, CL_DEVICE_TYPE_GPU),
    Uint(CL_DEVICE_VENDOR_ID, kZorvaVendorId),
    Uint(CL_DEVICE_AVAILABLE, CL_TRUE),
    Uint(CL_DEVICE_COMPILER_AVAILABLE, CL_TRUE),
    Uint(CL_DEVICE_LINKER_AVAILABLE, CL_TRUE),
    Uint(CL_DEVICE_ENDIAN_LITTLE, CL_TRUE),
    Uint(CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, kMaxWorkItemDimensions),
    Size(CL_DEVICE_MAX_PARAMETER_SIZE, 1024),
    Ulong(CL_DEVICE_EXECUTION_CAPABILITIES, CL_EXEC_KERNEL),
    Ulong(CL_DEVICE_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE),
    Ulong(CL_DEVICE_DOUBLE_FP_CONFIG, 0),
    Size(CL_DEVICE_PRINTF_BUFFER_SIZE, kPrintfBufferSize),
    Uint(CL_DEVICE_PREFERRED_INTEROP_USER_SYNC, CL_TRUE),

    Uint(CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, 1),
    Uint(CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, 1),
    Uint(CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, 1),
    Uint(CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, 1),
    Uint(CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, 1),
    Uint(CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, 0),
    Uint(CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF, 1),
    Uint(CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR, 1),
    Uint(CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT, 1),
    Uint(CL_DEVICE_NATIVE_VECTOR_WIDTH_INT, 1),
    Uint(CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG, 1),
    Uint(CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, 1),
    Uint(CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE, 0),
    Uint(CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF, 1),

    Uint(CL_DEVICE_MEM_BASE_ADDR_ALIGN, 1024),
    Uint(CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, 128),
    Uint(CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, CL_READ_WRITE_CACHE),
    Ulong(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, kMaxConstantBufferSize),
    Uint(CL_DEVICE_MAX_CONSTANT_ARGS, 8),
    Uint(CL_DEVICE_LOCAL_MEM_TYPE, CL_LOCAL),
    Uint(CL_DEVICE_ERROR_CORRECTION_SUPPORT, CL_FALSE),
    Uint(CL_DEVICE_HOST_UNIFIED_MEMORY, CL_TRUE),
    Size(CL_DEVICE_MAX_GLOBAL_VARIABLE_SIZE, 0x10000),

    Uint(CL_DEVICE_IMAGE_SUPPORT, CL_TRUE),
    Uint(CL_DEVICE_MAX_READ_IMAGE_ARGS, 128),
    Uint(CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS, 128),
    Size(CL_DEVICE_IMAGE2D_MAX_WIDTH, kImage2DMaxExtent),
    Size(CL_DEVICE_IMAGE2D_MAX_HEIGHT, kImage2DMaxExtent),
    Size(CL_DEVICE_IMAGE3D_MAX_WIDTH, kImage3DMaxExtent),
    Size(CL_DEVICE_IMAGE3D_MAX_HEIGHT, kImage3DMaxExtent),
    Size(CL_DEVICE_IMAGE3D_MAX_DEPTH, kImage3DMaxExtent),
    Size(CL_DEVICE_IMAGE_MAX_ARRAY_SIZE, kImageMaxArraySize),
    Uint(CL_DEVICE_MAX_SAMPLERS, 16),

    Ulong(CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES, CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE),
    Uint(CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE, kDeviceQueuePreferredSize),
    Uint(CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE, kDeviceQueueMaxSize),
    Uint(CL_DEVICE_MAX_ON_DEVICE_QUEUES, 1),
    Uint(CL_DEVICE_MAX_ON_DEVICE_EVENTS, kMaxOnDeviceEvents),
    Uint(CL_DEVICE_MAX_PIPE_ARGS, 16),
    Uint(CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS, 1),
    Uint(CL_DEVICE_PIPE_MAX_PACKET_SIZE, kPipeMaxPacketSize),

    // A root device that cannot be partitioned.
    Size(CL_DEVICE_PARENT_DEVICE, 0),
    Uint(CL_DEVICE_PARTITION_MAX_SUB_DEVICES, 0),
    Size(CL_DEVICE_PARTITION_PROPERTIES, 0),
    Ulong(CL_DEVICE_PARTITION_AFFINITY_DOMAIN, 0),
    {CL_DEVICE_PARTITION_TYPE, 0, 0},
    Uint(CL_DEVICE_REFERENCE_COUNT, 1),

    Uint(CL_DEVICE_ME_VERSION_ZORVA, 1),
    Uint(CL_DEVICE_MAX_MORPHOLOGY_MASK_SIZE_ZORVA, 15),
    Uint(CL_DEVICE_MAX_MINMAX_FILTER_MASK_SIZE_ZORVA, 15),
    Uint(CL_DEVICE_MAX_CONVOLVE_MASK_SIZE_ZORVA, 15),
    Uint(CL_DEVICE_MAX_MASK_SIZE_ZORVA, 15),
};

bool IsAnswered(const COCLDevice& device, cl_device_info param) {
    const auto within = [&](cl_device_info first, cl_device_info last) { return param >= first && param <= last; };
    if (param == CL_DEVICE_DOUBLE_FP_CONFIG || within(CL_DEVICE_LINKER_AVAILABLE, CL_DEVICE_PRINTF_BUFFER_SIZE)) {
        return device.level >= OpenCLLevel::V1_2;
    }
    if (within(CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS, CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT)) {
        return device.SupportsOpenCL20();
    }
    if (within(CL_DEVICE_MAX_MORPHOLOGY_MASK_SIZE_ZORVA, CL_DEVICE_MAX_CONVOLVE_MASK_SIZE_ZORVA)) {
        return device.kind == DeviceKind::Kov8;
    }
    return true;
}

}  // namespace

cl_int COCLDevice::GetInfo(cl_device_info param, const CInfoWriter& info) const {
    if (!IsAnswered(*this, param)) return CL_INVALID_VALUE;

    switch (param) {
    case CL_DEVICE_PLATFORM: return info.Write<cl_platform_id>(PlatformHandle());
    case CL_DEVICE_NAME: return info.WriteString(name);
    case CL_DEVICE_VENDOR: return info.WriteString(kVendorName);
    case CL_DRIVER_VERSION: return info.WriteString(driverVersion);
    case CL_DEVICE_PROFILE: return info.WriteString(kProfileName);
    case CL_DEVICE_VERSION: return info.WriteString(Version());
    case CL_DEVICE_OPENCL_C_VERSION: return info.WriteString(OpenCLCVersion());
    case CL_DEVICE_SPIR_VERSIONS: return info.WriteString(spirVersions);
    case CL_DEVICE_EXTENSIONS: return info.WriteString(extensions);
    case CL_DEVICE_BUILT_IN_KERNELS: return info.WriteString(builtInKernels);

    case CL_DEVICE_MAX_COMPUTE_UNITS: return info.Write<cl_uint>(computeUnits);
    case CL_DEVICE_MAX_WORK_GROUP_SIZE: return info.Write<size_t>(maxWorkGroupSize);
    case CL_DEVICE_MAX_WORK_ITEM_SIZES:
        return info.Write<size_t[kMaxWorkItemDimensions]>({maxWorkGroupSize, maxWorkGroupSize, maxWorkGroupSize});
    case CL_DEVICE_MAX_CLOCK_FREQUENCY: return info.Write<cl_uint>(maxClockFrequency);
    case CL_DEVICE_PROFILING_TIMER_RESOLUTION: return info.Write<size_t>(static_cast<size_t>(timerResolutionNs));
    case CL_DEVICE_SINGLE_FP_CONFIG: return info.Write<cl_device_fp_config>(singleFpConfig);
    case CL_DEVICE_HALF_FP_CONFIG: return info.Write<cl_device_fp_config>(halfFpConfig);

    case CL_DEVICE_ADDRESS_BITS: return info.Write<cl_uint>(addressBits);
    case CL_DEVICE_GLOBAL_MEM_SIZE: return info.Write<cl_ulong>(globalMemorySize);
    case CL_DEVICE_MAX_MEM_ALLOC_SIZE: return info.Write<cl_ulong>(maxAllocationSize);
    case CL_DEVICE_GLOBAL_VARIABLE_PREFERRED_TOTAL_SIZE:
        return info.Write<size_t>(static_cast<size_t>(maxAllocationSize));
    case CL_DEVICE_GLOBAL_MEM_CACHE_SIZE: return info.Write<cl_ulong>(globalCacheSize);
    case CL_DEVICE_LOCAL_MEM_SIZE: return info.Write<cl_ulong>(localMemorySize);
    case CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE:
    case CL_DEVICE_PREFERRED_PLATFORM_ATOMIC_ALIGNMENT:
    case CL_DEVICE_PREFERRED_GLOBAL_ATOMIC_ALIGNMENT:
    case CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT: return info.Write<cl_uint>(cacheLineSize);
    case CL_DEVICE_SVM_CAPABILITIES: return info.Write<cl_device_svm_capabilities>(svmCapabilities);

    case CL_DEVICE_MAX_WRITE_IMAGE_ARGS: return info.Write<cl_uint>(SupportsOpenCL20() ? 128 : 8);
    case CL_DEVICE_IMAGE_MAX_BUFFER_SIZE: return info.Write<size_t>(static_cast<size_t>(imageMaxBufferSize));
    case CL_DEVICE_IMAGE_PITCH_ALIGNMENT: return info.Write<cl_uint>(imagePitchAlignment);
    case CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT: return info.Write<cl_uint>(imageBaseAddressAlignment);

    case CL_DEVICE_SIMULTANEOUS_INTEROPS_ZORVA: return info.WriteArray(m_simultaneousInterops);
    case CL_DEVICE_NUM_SIMULTANEOUS_INTEROPS_ZORVA:
        return info.Write<cl_uint>(std::ranges::count(m_simultaneousInterops, 0));
    }

    const auto answer = std::ranges::find(kFixedAnswers, param, &FixedAnswer::param);
    if (answer == std::end(kFixedAnswers)) return CL_INVALID_VALUE;
    // The target is little-endian, so a shorter answer is the start of the value.
    return info.WriteBytes(&answer->value, answer->size);
}

}  // namespace QUARN
