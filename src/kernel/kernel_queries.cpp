// The answers to the four kernel queries.
#include <CL/cl_ext.h>

#include <algorithm>

#include "kernel/kernel.h"
#include "program/build_options.h"
#include "program/program.h"
#include "shared/source/checked_math.h"
#include "shared/source/context.h"
#include "shared/source/text.h"

namespace QUARN {
namespace {

// One row of a lookup table: a qualifier as the compiler spells it and the OpenCL constant that
// stands for it.
struct Qualifier {
    std::string_view text;
    cl_uint value;
};

// An unknown qualifier is an error only for a caller that asks for the value, not just for its size.
cl_int WriteQualifier(std::string_view text, std::initializer_list<Qualifier> known, const CInfoWriter& info) {
    // The comparison is for the whole text, so "global" without its underscores would not match
    // "__global".
    const auto match = std::ranges::find(known, text, &Qualifier::text);
    if (match != known.end()) return info.Write<cl_uint>(match->value);
    // A buffer too small for a cl_uint does not leave here but goes on to the write below, so that
    // the writer judges the size as it does for a known qualifier.
    if (info.Buffer() && info.Capacity() >= sizeof(cl_uint)) return CL_KERNEL_ARG_INFO_NOT_AVAILABLE;
    return info.Write<cl_uint>(0);
}

// Looks for each word anywhere in the text, so neither order nor separators matter: "const
// volatile" gives the const and volatile bits together, and an empty text gives
// CL_KERNEL_ARG_TYPE_NONE.
cl_kernel_arg_type_qualifier TypeQualifierBits(std::string_view text) {
    constexpr Qualifier kBits[] = {{"const", CL_KERNEL_ARG_TYPE_CONST},
                                   {"restrict", CL_KERNEL_ARG_TYPE_RESTRICT},
                                   {"volatile", CL_KERNEL_ARG_TYPE_VOLATILE},
                                   {"pipe", CL_KERNEL_ARG_TYPE_PIPE}};
    cl_kernel_arg_type_qualifier bits = CL_KERNEL_ARG_TYPE_NONE;
    for (const Qualifier& bit : kBits) {
        if (Contains(text, bit.text)) bits |= bit.value;
    }
    return bits;
}

// In OpenCL's own spelling, and without the size that the compiler may have appended.
std::string ReportedTypeName(const std::string& declared) {
    // The trailing space belongs to the match, so that "unsigned int" becomes "uint" with no gap.
    constexpr std::string_view kUnsigned = "unsigned ";
    // Without a semicolon, find returns npos and substr keeps the whole text. "float4*;8" becomes
    // "float4*".
    std::string name = declared.substr(0, declared.find(';'));
    if (const size_t position = name.find(kUnsigned); position != name.npos) {
        name.replace(position, kUnsigned.size(), "u");
    }
    return name;
}

}  // namespace

cl_int COCLKernel::GetInfo(cl_kernel_info param, const CInfoWriter& info) const {
    switch (param) {
    case CL_KERNEL_FUNCTION_NAME: return info.WriteString(m_name);
    // The reported count can be lower than the real one, because AdjustBuiltInArgCount takes off
    // the hidden arguments of the built-in media kernels.
    case CL_KERNEL_NUM_ARGS: return info.Write<cl_uint>(m_reportedArgumentCount);
    case CL_KERNEL_REFERENCE_COUNT: return info.Write<cl_uint>(m_refCounter.ApiCount());
    case CL_KERNEL_CONTEXT: return info.Write<cl_context>(m_context->Handle());
    case CL_KERNEL_PROGRAM: return info.Write<cl_program>(m_programHandle);
    case CL_KERNEL_ATTRIBUTES:
        // A device below OpenCL 1.2 answers as if the parameter did not exist.
        return Device().level >= OpenCLLevel::V1_2 ? info.WriteStringOrNothing(m_patchInfo.attributes)
                                                   : CL_INVALID_VALUE;
    case CL_KERNEL_PROFILING_INFO_ZORVA:
        return m_context->Profiler().GetKernelProfilingInfo(*this, m_profilingInfo, info);
    case CL_KERNEL_INSTRUCTIONS_ZORVA:
        // The instructions are the first part of the kernel's binary, so a prefix of it is enough.
        // The heap size must not exceed the size of the data, which span::first requires.
        return info.WriteArray(m_binaryInfo.data.first(m_binaryInfo.instructionHeapSize));
    case CL_KERNEL_BINARY_ZORVA: return info.WriteThroughPointer(m_binaryInfo.data.data(), m_binaryInfo.data.size());
    case CL_KERNEL_BINARY_SIZE_ZORVA: return info.Write<cl_uint>(m_binaryInfo.data.size());
    default: return CL_INVALID_VALUE;
    }
}

cl_int COCLKernel::GetWorkGroupInfo(cl_kernel_work_group_info param, const CInfoWriter& info) const {
    switch (param) {
    case CL_KERNEL_WORK_GROUP_SIZE: return info.Write<size_t>(Device().maxWorkGroupSize);
    // Reports three zeros when the kernel declares no required size.
    case CL_KERNEL_COMPILE_WORK_GROUP_SIZE: return info.WriteArray(GetExecutionEnvironment().requiredWorkGroupSize);
    case CL_KERNEL_LOCAL_MEM_SIZE: return info.Write<cl_ulong>(ComputeLocalMemorySize({}));
    case CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE: return info.Write<size_t>(GetExecutionEnvironment().simdSize);
    case CL_KERNEL_PRIVATE_MEM_SIZE: return info.Write<cl_ulong>(PrivateMemorySize());
    // That includes CL_KERNEL_GLOBAL_WORK_SIZE, which only a custom device answers.
    default: return CL_INVALID_VALUE;
    }
}

// The input is the local size that the sub-groups are to be worked out for. Both answers follow
// from its number of work-items and the kernel's SIMD size.
cl_int COCLKernel::GetSubGroupInfo(cl_uint param, size_t inputSize, const void* input, const CInfoWriter& info) const {
    // Dimensions that the caller leaves out count as 1 and so do not change the product.
    std::array<size_t, kMaxWorkItemDimensions> localSize{1, 1, 1};
    if (input) {
        // Takes one, two or three whole size_t values, which is 8, 16 or 24 bytes where size_t has
        // 8. The upper bound also keeps the copy below inside the array.
        if (inputSize == 0 || inputSize % sizeof(size_t) != 0 || inputSize > sizeof(localSize)) return CL_INVALID_VALUE;
        std::memcpy(localSize.data(), input, inputSize);
    } else if (info.Buffer()) {
        // Without a local size there is no value to compute. A caller that passes no buffer asks
        // only for the size of the answer and may go on.
        return CL_INVALID_VALUE;
    }

    // Saturates, since a product that wrapped round could turn a huge local size into a small,
    // plausible count.
    const uint64_t workItems = SaturatingProduct(localSize[0], localSize[1], localSize[2]);
    const uint64_t simdSize = GetExecutionEnvironment().simdSize;
    switch (param) {
    // A group smaller than the SIMD size limits the sub-group: 5 work-items at SIMD 16 give 5,
    // while 100 give 16.
    case CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE_KHR: return info.Write<size_t>(std::min(workItems, simdSize));
    case CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE_KHR:
        // A last, partly filled sub-group counts too: 100 work-items at SIMD 16 make 7. The cap
        // matters where size_t is narrower than 64 bits.
        return info.Write<size_t>(std::min<uint64_t>(DivideRoundUp(workItems, simdSize), SIZE_MAX));
    default: return CL_INVALID_VALUE;
    }
}

// The compiler always describes the arguments, but only an application that asked for it gets to see that.
bool COCLKernel::HasKernelArgInfoOption() const { return m_program->HasOption(kKernelArgInfoOption); }

cl_int COCLKernel::GetArgInfo(cl_kernel_arg_info param, cl_uint index, const CInfoWriter& info) const {
    // A hidden argument of a built-in kernel does exist, so the second test is what keeps it from
    // the application.
    if (!HasArgument(index) || index >= m_reportedArgumentCount) return CL_INVALID_ARG_INDEX;
    if (!HasKernelArgInfoOption()) return CL_KERNEL_ARG_INFO_NOT_AVAILABLE;
    const auto entry = m_patchInfo.argumentInfo.find(index);
    // The argument exists but the patch list brought no description of it, which is told apart
    // from a description that was not asked for.
    if (entry == m_patchInfo.argumentInfo.end()) return CL_OUT_OF_HOST_MEMORY;
    const ArgInfoRecord& record = entry->second;
    // The patch-list parser leaves a text empty when it runs past its declared length, so a record
    // can be there without a type name.
    if (record.typeName.empty()) return CL_KERNEL_ARG_INFO_NOT_AVAILABLE;

    const bool isImage = GetArgKind(index) == KernelArgKind::Image;
    // These defaults stand in when the compiler names no qualifier: an image counts as global and
    // read-only, anything else as private and without access.
    const cl_uint defaultAddress = isImage ? CL_KERNEL_ARG_ADDRESS_GLOBAL : CL_KERNEL_ARG_ADDRESS_PRIVATE;
    const cl_uint defaultAccess = isImage ? CL_KERNEL_ARG_ACCESS_READ_ONLY : CL_KERNEL_ARG_ACCESS_NONE;
    switch (param) {
    case CL_KERNEL_ARG_ADDRESS_QUALIFIER:
        return WriteQualifier(record.addressQualifier,
                              {{"__global", CL_KERNEL_ARG_ADDRESS_GLOBAL},
                               {"__local", CL_KERNEL_ARG_ADDRESS_LOCAL},
                               {"__private", CL_KERNEL_ARG_ADDRESS_PRIVATE},
                               {"__constant", CL_KERNEL_ARG_ADDRESS_CONSTANT},
                               {"__not_specified", defaultAddress}},
                              info);
    case CL_KERNEL_ARG_ACCESS_QUALIFIER:
        return WriteQualifier(record.accessQualifier,
                              {{"__read_only", CL_KERNEL_ARG_ACCESS_READ_ONLY},
                               {"__write_only", CL_KERNEL_ARG_ACCESS_WRITE_ONLY},
                               {"__read_write", CL_KERNEL_ARG_ACCESS_READ_WRITE},
                               {"NONE", defaultAccess}},
                              info);
    case CL_KERNEL_ARG_TYPE_NAME: return info.WriteString(ReportedTypeName(record.typeName));
    case CL_KERNEL_ARG_TYPE_QUALIFIER:
        return info.Write<cl_kernel_arg_type_qualifier>(TypeQualifierBits(record.typeQualifier));
    case CL_KERNEL_ARG_NAME: return info.WriteStringOrNothing(record.name);
    default: return CL_INVALID_VALUE;
    }
}

}  // namespace QUARN
