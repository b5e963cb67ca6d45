// Entry points for programs.

#include <algorithm>

#include "api/entry_frame.h"
#include "program/program.h"

using namespace QUARN;

namespace {

using BuildNotifyFunction = void(CL_CALLBACK*)(cl_program, void*);

// A count and its list must be both present or both absent. So (0, null) and (2, list) match,
// while (2, null) and (0, list) do not.
bool CountMatchesList(cl_uint count, const void* list) { return (count != 0) == (list != nullptr); }

// Shared by build, compile and link. An empty device list passes, and user data is accepted only
// along with a callback that can receive it.
cl_int CheckBuildArguments(cl_uint deviceCount, const cl_device_id* devices, BuildNotifyFunction notify,
                           const void* userData) {
    return CountMatchesList(deviceCount, devices) && (notify || !userData) ? CL_SUCCESS : CL_INVALID_VALUE;
}

}  // namespace

cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                                 const size_t* lengths, cl_int* errcodeOut) {
    return Returning<cl_program>(errcodeOut, [&](cl_program& program) {
        // The tests run from left to right, so the array is scanned only when it is non-null and
        // count is positive. One null string refuses the whole call. The lengths may be null and
        // are passed on as they are.
        if (count == 0 || !strings || std::count(strings, strings + count, nullptr) != 0) return CL_INVALID_VALUE;
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return owner.CreateProgramWithSource({strings, count}, lengths, program);
        });
    });
}

cl_program CL_API_CALL clCreateProgramWithBinary(cl_context context, cl_uint deviceCount, const cl_device_id* devices,
                                                 const size_t* lengths, const unsigned char** binaries,
                                                 cl_int* binaryStatus, cl_int* errcodeOut) {
    return Returning<cl_program>(errcodeOut, [&](cl_program& program) {
        // The program takes ApiLock itself, since it may have to let go of it and wait for the compiler.
        return CallEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            // These checks sit inside the lambda, so a bad context is reported ahead of a bad
            // device list. clCreateProgramWithSource does it the other way round and checks its
            // arguments first.
            if (!devices || deviceCount == 0) return CL_INVALID_VALUE;
            // The list may name only the device of this context. That is why index 0 of lengths
            // and binaries is the only one read below.
            if (!owner.Device().IsOnlyEntryOf({devices, deviceCount})) return CL_INVALID_DEVICE;
            // The arrays are tested before their first elements are read. A refusal here or above
            // leaves binaryStatus unwritten.
            if (!lengths || !binaries || lengths[0] == 0 || !binaries[0]) return CL_INVALID_VALUE;
            return owner.CreateProgramWithBinary({binaries[0], lengths[0]}, PointerSizeCheck::AsSet, binaryStatus,
                                                 program);
        });
    });
}

cl_program CL_API_CALL clCreateProgramWithBuiltInKernels(cl_context context, cl_uint deviceCount,
                                                         const cl_device_id* devices, const char* kernelNames,
                                                         cl_int* errcodeOut) {
    return Returning<cl_program>(errcodeOut, [&](cl_program& program) {
        // Only the presence of the arguments is tested here. Whether the devices and the names
        // suit the context is left to CreateProgramWithBuiltInKernels.
        if (!devices || deviceCount == 0 || !kernelNames) return CL_INVALID_VALUE;
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return owner.CreateProgramWithBuiltInKernels({devices, deviceCount}, kernelNames, program);
        });
    });
}

cl_int CL_API_CALL clRetainProgram(cl_program program) {
    return CallEntry(program, CL_INVALID_PROGRAM, [&](COCLContext& owner) { return owner.RetainProgram(program); });
}

cl_int CL_API_CALL clReleaseProgram(cl_program program) {
    return CallEntry(program, CL_INVALID_PROGRAM, [&](COCLContext& owner) { return owner.ReleaseProgram(program); });
}

cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint deviceCount, const cl_device_id* devices,
                                  const char* options, BuildNotifyFunction notify, void* userData) {
    // The arguments are checked before the program is resolved, so a mismatched device list gives
    // CL_INVALID_VALUE even for a bad program handle.
    CL_TRY(CheckBuildArguments(deviceCount, devices, notify, userData));
    return CallEntry(program, CL_INVALID_PROGRAM, [&](COCLContext& owner) {
        // The braces group the arguments as device list, options and callback with its user data.
        // Compile and link pass the same group, so the three have to change together.
        return owner.BuildProgram(program, {{devices, deviceCount}, options, {notify, userData}});
    });
}

cl_int CL_API_CALL clCompileProgram(cl_program program, cl_uint deviceCount, const cl_device_id* devices,
                                    const char* options, cl_uint headerCount, const cl_program* headers,
                                    const char** includeNames, BuildNotifyFunction notify, void* userData) {
    CL_TRY(CheckBuildArguments(deviceCount, devices, notify, userData));
    // Headers and include names are parallel lists that share one count. With a headerCount of 2
    // both must be given, and with 0 both must be null.
    if (!CountMatchesList(headerCount, headers) || !CountMatchesList(headerCount, includeNames)) {
        return CL_INVALID_VALUE;
    }
    return CallEntry(program, CL_INVALID_PROGRAM, [&](COCLContext& owner) {
        // The include names travel without a count of their own; headerCount in the span before
        // them covers both lists.
        return owner.CompileProgram(program, {{devices, deviceCount}, options, {notify, userData}},
                                    {headers, headerCount}, includeNames);
    });
}

// Creates a program from already existing ones. The context is resolved by CallEntry and not by
// CreateEntry, as in clCreateProgramWithBinary, although a new handle is returned.
cl_program CL_API_CALL clLinkProgram(cl_context context, cl_uint deviceCount, const cl_device_id* devices,
                                     const char* options, cl_uint inputCount, const cl_program* inputs,
                                     BuildNotifyFunction notify, void* userData, cl_int* errcodeOut) {
    return Returning<cl_program>(errcodeOut, [&](cl_program& program) {
        CL_TRY(CheckBuildArguments(deviceCount, devices, notify, userData));
        // CountMatchesList would not do here, since it accepts 0 with a null list, and a link
        // needs at least one input.
        if (inputCount == 0 || !inputs) return CL_INVALID_VALUE;
        return CallEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return owner.LinkProgram({{devices, deviceCount}, options, {notify, userData}}, {inputs, inputCount},
                                     program);
        });
    });
}

// Both are hints; the compiler libraries stay loaded.
cl_int CL_API_CALL clUnloadPlatformCompiler(cl_platform_id platform) {
    // A null platform is refused, unlike in clGetPlatformInfo.
    return platform == PlatformHandle() ? CL_SUCCESS : CL_INVALID_PLATFORM;
}

cl_int CL_API_CALL clUnloadCompiler() { return CL_SUCCESS; }

cl_int CL_API_CALL clGetProgramInfo(cl_program program, cl_program_info param, size_t size, void* value,
                                    size_t* sizeOut) {
    return CallEntry(program, CL_INVALID_PROGRAM, [&](COCLContext& owner) {
        return owner.GetProgramInfo(program, param, {size, value, sizeOut});
    });
}

cl_int CL_API_CALL clGetProgramBuildInfo(cl_program program, cl_device_id device, cl_program_build_info param,
                                         size_t size, void* value, size_t* sizeOut) {
    return CallEntry(program, CL_INVALID_PROGRAM, [&](COCLContext& owner) {
        // The device is not checked here. It goes to the owning context along with the query, so
        // only a bad program handle is refused at this level.
        return owner.GetProgramBuildInfo(program, device, param, {size, value, sizeOut});
    });
}
