/* Sharing buffers and textures with Direct3D 10. The interfaces are only named here: include <d3d10.h> to use them. */
#pragma once

#include <CL/cl.h>

/* Lets a program run OpenCL commands on buffers and textures that Direct3D 10 created. A caller
   finds the devices that match a Direct3D object, creates a context with the device property,
   wraps each resource in a cl_mem, and then encloses the OpenCL commands that use it between an
   acquire and a release. Each function appears as a prototype and again as a pointer type with the
   same parameters, so a change to one signature has to be made in both places. */
CL_BEGIN_DECLARATIONS

#define cl_khr_d3d10_sharing 1

struct ID3D10Buffer;
/* In C, a struct first named inside a parameter list is local to that prototype. Declaring these
   at file scope makes the prototypes, the pointer types and the caller's code agree on one type. */
struct ID3D10Texture2D;
struct ID3D10Texture3D;

/* The parentheses keep the minus sign attached to the number wherever the macro is expanded. */
#define CL_INVALID_D3D10_DEVICE_KHR (-1002)
#define CL_INVALID_D3D10_RESOURCE_KHR (-1003)
/* This and the next code guard the acquire and release pairing: the first reports an acquire of an
   object already held, the second a release or use of one that is not held. */
#define CL_D3D10_RESOURCE_ALREADY_ACQUIRED_KHR (-1004)
#define CL_D3D10_RESOURCE_NOT_ACQUIRED_KHR (-1005)

/* Tells the function how to read its untyped d3d_object: as an ID3D10Device or as an IDXGIAdapter.
   The compiler cannot catch a mismatch, because both arrive as void*. */
typedef cl_uint cl_d3d10_device_source_khr;
#define CL_D3D10_DEVICE_KHR 0x4010
#define CL_D3D10_DXGI_ADAPTER_KHR 0x4011

typedef cl_uint cl_d3d10_device_set_khr;
#define CL_PREFERRED_DEVICES_FOR_D3D10_KHR 0x4012
#define CL_ALL_DEVICES_FOR_D3D10_KHR 0x4013

/* The context property that names the device, and the context query */
#define CL_CONTEXT_D3D10_DEVICE_KHR 0x4014
#define CL_CONTEXT_D3D10_PREFER_SHARED_RESOURCES_KHR 0x402C

/* Queries of memory objects and images */
#define CL_MEM_D3D10_RESOURCE_KHR 0x4015
#define CL_IMAGE_D3D10_SUBRESOURCE_KHR 0x4016

#define CL_COMMAND_ACQUIRE_D3D10_OBJECTS_KHR 0x4017
#define CL_COMMAND_RELEASE_D3D10_OBJECTS_KHR 0x4018

/* Usually called twice: first with num_entries 0 and a null devices to learn the count through
   num_devices, then with an array of that size. */
extern CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromD3D10KHR(
    cl_platform_id platform, cl_d3d10_device_source_khr d3d_device_source, void* d3d_object,
    cl_d3d10_device_set_khr d3d_device_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices);
/* CL_API_CALL must be repeated here, since the calling convention is part of the type; on 32-bit
   Windows a mismatch can corrupt the stack. */
typedef cl_int(CL_API_CALL* clGetDeviceIDsFromD3D10KHR_fn)(cl_platform_id platform,
                                                           cl_d3d10_device_source_khr d3d_device_source,
                                                           void* d3d_object, cl_d3d10_device_set_khr d3d_device_set,
                                                           cl_uint num_entries, cl_device_id* devices,
                                                           cl_uint* num_devices);

extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D10BufferKHR(cl_context context, cl_mem_flags flags,
                                                                  struct ID3D10Buffer* resource, cl_int* errcode_ret);
typedef cl_mem(CL_API_CALL* clCreateFromD3D10BufferKHR_fn)(cl_context context, cl_mem_flags flags,
                                                           struct ID3D10Buffer* resource, cl_int* errcode_ret);

/* One call wraps one subresource, numbered mip + slice * mip levels. In an array texture with 4
   mip levels, mip 1 of slice 2 is 1 + 2 * 4 = 9. */
extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D10Texture2DKHR(cl_context context, cl_mem_flags flags,
                                                                     struct ID3D10Texture2D* resource,
                                                                     cl_uint subresource, cl_int* errcode_ret);
typedef cl_mem(CL_API_CALL* clCreateFromD3D10Texture2DKHR_fn)(cl_context context, cl_mem_flags flags,
                                                              struct ID3D10Texture2D* resource, cl_uint subresource,
                                                              cl_int* errcode_ret);

/* A volume texture has no array slices, so here the subresource is simply the mip level. */
extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromD3D10Texture3DKHR(cl_context context, cl_mem_flags flags,
                                                                     struct ID3D10Texture3D* resource,
                                                                     cl_uint subresource, cl_int* errcode_ret);
typedef cl_mem(CL_API_CALL* clCreateFromD3D10Texture3DKHR_fn)(cl_context context, cl_mem_flags flags,
                                                              struct ID3D10Texture3D* resource, cl_uint subresource,
                                                              cl_int* errcode_ret);

/* Must come before the OpenCL commands that use the objects; those commands should wait on its
   event unless the queue runs in order. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireD3D10ObjectsKHR(cl_command_queue command_queue,
                                                                       cl_uint num_objects, const cl_mem* mem_objects,
                                                                       cl_uint num_events_in_wait_list,
                                                                       const cl_event* event_wait_list,
                                                                       cl_event* event);
typedef cl_int(CL_API_CALL* clEnqueueAcquireD3D10ObjectsKHR_fn)(cl_command_queue command_queue, cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list, cl_event* event);

extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseD3D10ObjectsKHR(cl_command_queue command_queue,
                                                                       cl_uint num_objects, const cl_mem* mem_objects,
                                                                       cl_uint num_events_in_wait_list,
                                                                       const cl_event* event_wait_list,
                                                                       cl_event* event);
typedef cl_int(CL_API_CALL* clEnqueueReleaseD3D10ObjectsKHR_fn)(cl_command_queue command_queue, cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list, cl_event* event);

CL_END_DECLARATIONS
