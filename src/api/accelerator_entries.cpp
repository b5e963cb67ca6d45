// Entry points for accelerators.

#include <CL/cl_ext_zorva.h>

#include "api/entry_frame.h"

using namespace QUARN;

// Forwards the accelerator calls of the C API to the owning COCLContext, which creation gets from
// the caller and the other calls reach through the accelerator handle.
cl_accelerator_zorva CL_API_CALL clCreateAcceleratorZORVA(cl_context context, cl_accelerator_type_zorva type,
                                                          size_t descriptorSize, const void* descriptor,
                                                          cl_int* errcodeOut) {
    // The new handle leaves the lambda through the reference and the status as its return value,
    // since the C signature returns the handle and reports the code through errcodeOut.
    return Returning<cl_accelerator_zorva>(errcodeOut, [&](cl_accelerator_zorva& accelerator) {
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return owner.CreateAccelerator(type, descriptorSize, descriptor, accelerator);
        });
    });
}

cl_int CL_API_CALL clGetAcceleratorInfoZORVA(cl_accelerator_zorva accelerator, cl_accelerator_info_zorva param,
                                             size_t capacity, void* value, size_t* sizeOut) {
    return CallEntry(accelerator, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        // Param, capacity, value and sizeOut go on as given, so which combinations are valid is up
        // to GetAcceleratorInfo.
        return owner.GetAcceleratorInfo(accelerator, param, {capacity, value, sizeOut});
    });
}

cl_int CL_API_CALL clRetainAcceleratorZORVA(cl_accelerator_zorva accelerator) {
    return CallEntry(accelerator, CL_INVALID_CONTEXT,
                     [&](COCLContext& owner) { return owner.RetainAccelerator(accelerator); });
}

cl_int CL_API_CALL clReleaseAcceleratorZORVA(cl_accelerator_zorva accelerator) {
    return CallEntry(accelerator, CL_INVALID_CONTEXT,
                     [&](COCLContext& owner) { return owner.ReleaseAccelerator(accelerator); });
}
