// Entry points of the kernel-profiling extension.

#include "api/entry_frame.h"
#include "instrumentation/kernel_profiler.h"

using namespace QUARN;

// Both calls refuse with CL_INVALID_PLATFORM when the platform does not support kernel profiling,
// whatever the other arguments are. They then go through CreateEntry and leave the work to
// CKernelProfiler.
cl_program CL_API_CALL clCreateProfiledProgramWithSourceZORVA(cl_context context, cl_uint count, const char** strings,
                                                              const size_t* lengths, const void* configuration,
                                                              cl_uint configurationCount, cl_int* errcodeOut) {
    return Returning<cl_program>(errcodeOut, [&](cl_program& program) {
        if (!PlatformInstance.IsKernelProfilingSupported()) return CL_INVALID_PLATFORM;
        // The lambda ignores the resolved context, because CKernelProfiler takes the raw handle.
        // CreateEntry is still needed to turn a bad handle into CL_INVALID_CONTEXT.
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext&) {
            return CKernelProfiler::CreateProfiledProgramWithSource(context, count, strings, lengths, configuration,
                                                                    configurationCount, program);
        });
    });
}

cl_int CL_API_CALL clCreateKernelProfilingJournalZORVA(cl_context context, const void* descriptor) {
    if (!PlatformInstance.IsKernelProfilingSupported()) return CL_INVALID_PLATFORM;
    return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext&) {
        // The descriptor is cast but not read here, so a null one reaches CKernelProfiler as null.
        return CKernelProfiler::CreateProfilingJournal(context,
                                                       static_cast<const cl_profiling_journal_desc_zorva*>(descriptor));
    });
}
