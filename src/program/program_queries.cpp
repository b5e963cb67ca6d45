// What a program tells about itself. The answers are copied under the program lock, because a build
// thread may be replacing them.

#include "program/program.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

// For a kind of data that the program cannot have, the caller's pointer is checked all the same and then cleared.
cl_int WriteForDevice(const CInfoWriter& info, const std::vector<uint8_t>* data) {
    if (data) return info.WriteThroughPointer(data->data(), data->size());
    CL_TRY(info.WriteThroughPointer(nullptr, 0));
    return info.Write<void*>(nullptr);
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined.append(joined.empty() ? "" : ";").append(name);
    return joined;
}

}  // namespace

cl_int COCLProgram::GetInfo(cl_program_info param, const CInfoWriter& info) {
    const CScopedLock lock(m_lock);
    // Whatever is asked, the block kernels are found first, so that no answer ever counts them.
    CL_TRY(CreateBlockKernels());
    const COCLDevice& device = m_context->Device();
    switch (param) {
    case CL_PROGRAM_REFERENCE_COUNT: return info.Write<cl_uint>(m_handleRefs.ApiCount());
    case CL_PROGRAM_CONTEXT: return info.Write<cl_context>(m_context->Handle());
    case CL_PROGRAM_NUM_DEVICES: return info.Write<cl_uint>(1);
    case CL_PROGRAM_DEVICES: return info.Write<cl_device_id>(device.Id());
    case CL_PROGRAM_SOURCE: return info.WriteArray(m_source);

    case CL_PROGRAM_BINARY_SIZES:
    case CL_PROGRAM_BINARIES: {
        const bool exists = m_binaryType != CL_PROGRAM_BINARY_TYPE_NONE;
        if (exists) CL_TRY(SerializeBinary());
        if (param == CL_PROGRAM_BINARY_SIZES) return info.Write<size_t>(m_programBinary.size());
        return WriteForDevice(info, exists ? &m_programBinary : nullptr);
    }
    case CL_PROGRAM_DEBUG_INFO_SIZES_ZORVA:
    case CL_PROGRAM_DEBUG_INFO_ZORVA: {
        const bool exists = m_binaryType == CL_PROGRAM_BINARY_TYPE_EXECUTABLE;
        if (exists) CL_TRY(SerializeBinary());
        if (param == CL_PROGRAM_DEBUG_INFO_SIZES_ZORVA) return info.Write<size_t>(exists ? m_debugData.size() : 0);
        return WriteForDevice(info, exists ? &m_debugData : nullptr);
    }
    case CL_PROGRAM_NUM_KERNELS:
    case CL_PROGRAM_KERNEL_NAMES:
        if (device.level < OpenCLLevel::V1_2) return CL_INVALID_VALUE;
        if (m_buildStatus != CL_BUILD_SUCCESS) return CL_INVALID_PROGRAM_EXECUTABLE;
        if (param == CL_PROGRAM_NUM_KERNELS) return info.Write<size_t>(m_executable.kernelNames.size());
        return info.WriteStringOrNothing(JoinNames(m_executable.kernelNames));
    default: return CL_INVALID_VALUE;
    }
}

cl_int COCLProgram::GetBuildInfo(cl_program_build_info param, const CInfoWriter& info) const {
    const CScopedLock lock(m_lock);
    const OpenCLLevel level = m_context->Device().level;
    switch (param) {
    case CL_PROGRAM_BUILD_STATUS: return info.Write<cl_build_status>(m_buildStatus);
    case CL_PROGRAM_BUILD_OPTIONS: return m_options ? info.WriteString(*m_options) : info.WriteBytes(nullptr, 0);
    case CL_PROGRAM_BUILD_LOG: return info.WriteStringOrNothing(m_buildLog);
    case CL_PROGRAM_BINARY_TYPE:
        if (level < OpenCLLevel::V1_2) return CL_INVALID_VALUE;
        return info.Write<cl_program_binary_type>(m_binaryType);
    case CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE:
        if (level < OpenCLLevel::V2_0) return CL_INVALID_VALUE;
        return info.Write<size_t>(m_executable.binary ? m_executable.binary->GlobalVariableSize() : 0);
    default: return CL_INVALID_VALUE;
    }
}

bool COCLProgram::HasOption(std::string_view text) const {
    const CScopedLock lock(m_lock);
    return (m_options && Contains(*m_options, text)) || Contains(m_linkCompilerOptions, text);
}

bool COCLProgram::GetWorkGroupUniformity() const {
    const bool isOpenCL20 =
        HasOption(kOpenCL20Option) || (m_builtInSource && m_builtInSource->HasOption(kOpenCL20Option));
    return isOpenCL20 && !HasOption(kUniformWorkGroupsOption);
}

}  // namespace QUARN
