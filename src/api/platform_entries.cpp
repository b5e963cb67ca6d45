// Entry points of the platform, the device and contexts.

#include <CL/cl_ext.h>

#include "api/entry_frame.h"

using namespace QUARN;

// Platform calls check their arguments, then call PlatformInstance.Initialize() before they use
// the platform or its device, and each call picks its own error code if that fails. There is one
// platform and one device, so handles are checked by comparison with PlatformHandle() or the
// device's Id(). Context creation goes directly to PlatformInstance, as there is no context yet to
// resolve. Calls on an existing context go through CallEntry.
cl_int CL_API_CALL clGetPlatformIDs(cl_uint capacity, cl_platform_id* platforms, cl_uint* platformCount) {
    if (platforms && capacity == 0) return CL_INVALID_VALUE;
    if (!PlatformInstance.Initialize()) return CL_INVALID_VALUE;
    // Only the first slot is written, whatever the capacity: with a capacity of 3 the other two
    // keep their contents.
    if (platforms) platforms[0] = PlatformHandle();
    if (platformCount) *platformCount = 1;
    return CL_SUCCESS;
}

cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param, size_t size, void* value,
                                     size_t* sizeOut) {
    // A null platform is accepted here and stands for the only one, whereas clGetDeviceIDs refuses
    // it.
    if (platform && platform != PlatformHandle()) return CL_INVALID_VALUE;
    if (!PlatformInstance.Initialize()) return CL_INVALID_VALUE;
    return PlatformInstance.GetPlatformInfo(param, {size, value, sizeOut});
}

cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint capacity, cl_device_id* devices,
                                  cl_uint* deviceCount) {
    if (platform != PlatformHandle()) return CL_INVALID_VALUE;
    // With a device array the capacity must not be 0; without one, deviceCount must be given, or
    // the call would have nowhere to put its answer.
    if (devices ? capacity == 0 : !deviceCount) return CL_INVALID_VALUE;
    if (!PlatformInstance.Initialize()) {
        // The first slot is cleared so that a program that ignores the code does not read a stale
        // handle. deviceCount is left unwritten.
        if (devices) devices[0] = nullptr;
        return CL_DEVICE_NOT_FOUND;
    }
    // The capacity is not passed on. The check above has made sure that a given array holds at
    // least one entry, which is enough for the one device.
    return PlatformInstance.GetDeviceIDs(type, devices, deviceCount);
}

cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info param, size_t size, void* value,
                                   size_t* sizeOut) {
    if (!PlatformInstance.Initialize()) return CL_INVALID_DEVICE;
    return PlatformInstance.GetDeviceInfo(device, param, {size, value, sizeOut});
}

namespace {

// The one device is a root device that reports no partition type, so whatever partition a program asks for is one
// that it does not support. Nothing is written for a refused partition.
cl_int RefusePartition(cl_device_id device) {
    // Initialize() has to come first, because the comparison reads the device.
    if (!PlatformInstance.Initialize() || device != PlatformInstance.Device().Id()) return CL_INVALID_DEVICE;
    return CL_INVALID_VALUE;
}

}  // namespace

cl_int CL_API_CALL clCreateSubDevices(cl_device_id device, const cl_device_partition_property*, cl_uint, cl_device_id*,
                                      cl_uint*) {
    return RefusePartition(device);
}

// The root device is not counted.
cl_int CL_API_CALL clRetainDevice(cl_device_id) { return CL_SUCCESS; }

cl_int CL_API_CALL clReleaseDevice(cl_device_id) { return CL_SUCCESS; }

cl_context CL_API_CALL clCreateContext(const cl_context_properties* properties, cl_uint deviceCount,
                                       const cl_device_id* devices, ContextNotifyFunction notify, void* userData,
                                       cl_int* errcodeOut) {
    return Returning<cl_context>(errcodeOut, [&](cl_context& context) {
        if (!devices || deviceCount == 0) return CL_INVALID_VALUE;
        // User data without a callback is refused, as nothing would ever receive it. A callback
        // without user data is fine.
        if (!notify && userData) return CL_INVALID_VALUE;
        if (!PlatformInstance.Initialize()) return CL_INVALID_DEVICE;
        return PlatformInstance.CreateContext(properties, {devices, deviceCount}, notify, userData, context);
    });
}

cl_context CL_API_CALL clCreateContextFromType(const cl_context_properties* properties, cl_device_type type,
                                               ContextNotifyFunction notify, void* userData, cl_int* errcodeOut) {
    return Returning<cl_context>(errcodeOut, [&](cl_context& context) {
        // A null list skips both checks. In any other list the first key must be
        // CL_CONTEXT_PLATFORM, and its value, in the next slot, must be this platform. Later pairs
        // are not looked at here.
        if (properties) {
            if (properties[0] != CL_CONTEXT_PLATFORM) return CL_INVALID_VALUE;
            if (reinterpret_cast<cl_platform_id>(properties[1]) != PlatformHandle()) return CL_INVALID_PLATFORM;
        }
        // The failure code differs from clCreateContext: no device handle was passed in that could
        // be called invalid, so no device of the type was found.
        if (!PlatformInstance.Initialize()) return CL_DEVICE_NOT_FOUND;
        return PlatformInstance.CreateContextFromType(properties, type, notify, userData, context);
    });
}

cl_int CL_API_CALL clRetainContext(cl_context handle) {
    return CallEntry(handle, CL_INVALID_CONTEXT, [](COCLContext& context) {
        context.AddRef();
        return CL_SUCCESS;
    });
}

cl_int CL_API_CALL clReleaseContext(cl_context handle) {
    return CallEntry(handle, CL_INVALID_CONTEXT, [](COCLContext& context) {
        // The context is not touched after this call, since the reference given up may have been
        // the last.
        context.Release();
        return CL_SUCCESS;
    });
}

cl_int CL_API_CALL clGetContextInfo(cl_context handle, cl_context_info param, size_t size, void* value,
                                    size_t* sizeOut) {
    return CallEntry(handle, CL_INVALID_CONTEXT, [&](COCLContext& context) {
        return context.GetInfo(param, {size, value, sizeOut});
    });
}

// The device does not offer the fission extension. Its dispatch slots partition nothing, as above, and count nothing.

cl_int CL_API_CALL clCreateSubDevicesEXT(cl_device_id device, const cl_device_partition_property_ext*, cl_uint,
                                         cl_device_id*, cl_uint*) {
    return RefusePartition(device);
}

cl_int CL_API_CALL clRetainDeviceEXT(cl_device_id) { return CL_SUCCESS; }

cl_int CL_API_CALL clReleaseDeviceEXT(cl_device_id) { return CL_SUCCESS; }
