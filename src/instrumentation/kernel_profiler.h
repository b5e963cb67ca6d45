// Serves the vendor profiling extension for one context, which owns it. Its lock guards the table of
// instruction names and the making of each kernel's profiling information.
#pragma once

#include <CL/cl_ext_zorva.h>

#include <span>
#include <vector>

#include "program/formats/compiler_abi.h"
#include "shared/source/critical_section.h"
#include "shared/source/info_writer.h"

namespace QUARN {

class COCLKernel;
class COCLProgram;

// A kernel's answer to CL_KERNEL_PROFILING_INFO_ZORVA, made at the first query. The kernel owns it.
struct KernelProfilingInfo {
    cl_kernel_profiling_info_zorva answer{};
    std::vector<char> annotations;  // the entries, then the listing and the source that they point into
};

class CKernelProfiler {
public:
    static cl_int CreateProfiledProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                                  const size_t* lengths, const void* configuration,
                                                  cl_uint configurationCount, cl_program& program);
    static cl_int CreateProfilingJournal(cl_context context, const cl_profiling_journal_desc_zorva* descriptor);
    static cl_int GetProfilingModeCount(const CInfoWriter& info);
    static cl_int GetProfilingModeInfo(const CInfoWriter& info);

    cl_int GetKernelProfilingInfo(const COCLKernel& kernel, KernelProfilingInfo& kernelInfo, const CInfoWriter& info);

private:
    static cl_int SetProgramProfilingConfig(COCLProgram& program, const void* configuration, cl_uint count);
    void LoadInstructionNames();
    cl_int BuildKernelProfilingInfo(const COCLKernel& kernel, cl_uint flags, KernelProfilingInfo& kernelInfo) const;

    CCriticalSection m_lock;
    std::vector<InstructionName> m_instructionNames;
};

}  // namespace QUARN
