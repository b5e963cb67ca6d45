/* Sharing media surfaces with Direct3D 9. The interface is only named here: include <d3d9.h> to use it. */
#pragma once

#include <CL/cl.h>

/* Lets OpenCL work on Direct3D 9 and DXVA surfaces, such as decoded video frames, as images. The
   adapter kind runs through the whole sequence: it selects the devices, then the context property,
   and is given again when a surface is wrapped. Surfaces are wrapped one plane at a time, and the
   resulting objects have to be acquired before OpenCL commands use them and released before
   Direct3D does again. */
CL_BEGIN_DECLARATIONS

#define cl_khr_dx9_media_sharing 1

struct IDirect3DSurface9;

#define CL_INVALID_DX9_MEDIA_ADAPTER_KHR (-1010)
#define CL_INVALID_DX9_MEDIA_SURFACE_KHR (-1011)
/* A surface is either held by OpenCL or not; these two codes report an acquire in the first state
   and a release or use in the second. */
#define CL_DX9_MEDIA_SURFACE_ALREADY_ACQUIRED_KHR (-1012)
#define CL_DX9_MEDIA_SURFACE_NOT_ACQUIRED_KHR (-1013)

typedef cl_uint cl_dx9_media_adapter_type_khr;
#define CL_ADAPTER_D3D9_KHR 0x2020
#define CL_ADAPTER_D3D9EX_KHR 0x2021
#define CL_ADAPTER_DXVA_KHR 0x2022

typedef cl_uint cl_dx9_media_adapter_set_khr;
/* Chooses between the devices best suited to the adapters and every device that can share with
   them. */
#define CL_PREFERRED_DEVICES_FOR_DX9_MEDIA_ADAPTER_KHR 0x2023
#define CL_ALL_DEVICES_FOR_DX9_MEDIA_ADAPTER_KHR 0x2024

/* Context properties that name the adapter */
#define CL_CONTEXT_ADAPTER_D3D9_KHR 0x2025
/* The property has to fit the adapter kind: a Direct3D 9Ex device goes under this one, not under
   the plain Direct3D 9 property. */
#define CL_CONTEXT_ADAPTER_D3D9EX_KHR 0x2026
#define CL_CONTEXT_ADAPTER_DXVA_KHR 0x2027

/* Queries of memory objects and images */
#define CL_MEM_DX9_MEDIA_ADAPTER_TYPE_KHR 0x2028
#define CL_MEM_DX9_MEDIA_SURFACE_INFO_KHR 0x2029
#define CL_IMAGE_DX9_MEDIA_PLANE_KHR 0x202A

#define CL_COMMAND_ACQUIRE_DX9_MEDIA_SURFACES_KHR 0x202B
#define CL_COMMAND_RELEASE_DX9_MEDIA_SURFACES_KHR 0x202C

/* The creation call takes this struct through its untyped surface_info, so its layout is part of
   the binary interface: reordering or adding members would break programs already compiled. */
typedef struct _cl_dx9_surface_info_khr {
    struct IDirect3DSurface9* resource;
    /* Null when the surface was created without a shared handle; otherwise the handle Direct3D
       returned at its creation. */
    void* shared_handle;
} cl_dx9_surface_info_khr;

/* The types and the adapters are parallel arrays of num_media_adapters elements: entry i of one
   describes entry i of the other, although media_adapters is declared as a plain void*. */
extern CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromDX9MediaAdapterKHR(
    cl_platform_id platform, cl_uint num_media_adapters, cl_dx9_media_adapter_type_khr* media_adapter_type,
    void* media_adapters, cl_dx9_media_adapter_set_khr media_adapter_set, cl_uint num_entries, cl_device_id* devices,
    cl_uint* num_devices);
typedef cl_int(CL_API_CALL* clGetDeviceIDsFromDX9MediaAdapterKHR_fn)(
    cl_platform_id platform, cl_uint num_media_adapters, cl_dx9_media_adapter_type_khr* media_adapter_type,
    void* media_adapters, cl_dx9_media_adapter_set_khr media_adapter_set, cl_uint num_entries, cl_device_id* devices,
    cl_uint* num_devices);

/* A planar surface needs one call for each plane. For a 1920 x 1080 NV12 frame, plane 0 is the
   1920 x 1080 luma and plane 1 the 960 x 540 interleaved chroma. Packed formats use plane 0. */
extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromDX9MediaSurfaceKHR(cl_context context, cl_mem_flags flags,
                                                                      cl_dx9_media_adapter_type_khr adapter_type,
                                                                      void* surface_info, cl_uint plane,
                                                                      cl_int* errcode_ret);
typedef cl_mem(CL_API_CALL* clCreateFromDX9MediaSurfaceKHR_fn)(cl_context context, cl_mem_flags flags,
                                                               cl_dx9_media_adapter_type_khr adapter_type,
                                                               void* surface_info, cl_uint plane, cl_int* errcode_ret);

extern CL_API_ENTRY cl_int CL_API_CALL
clEnqueueAcquireDX9MediaSurfacesKHR(cl_command_queue command_queue, cl_uint num_objects, const cl_mem* mem_objects,
                                    cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event* event);
typedef cl_int(CL_API_CALL* clEnqueueAcquireDX9MediaSurfacesKHR_fn)(cl_command_queue command_queue, cl_uint num_objects,
                                                                    const cl_mem* mem_objects,
                                                                    cl_uint num_events_in_wait_list,
                                                                    const cl_event* event_wait_list, cl_event* event);

/* Direct3D should touch the surfaces only after this command has completed, not merely after it
   was enqueued. */
extern CL_API_ENTRY cl_int CL_API_CALL
clEnqueueReleaseDX9MediaSurfacesKHR(cl_command_queue command_queue, cl_uint num_objects, const cl_mem* mem_objects,
                                    cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event* event);
typedef cl_int(CL_API_CALL* clEnqueueReleaseDX9MediaSurfacesKHR_fn)(cl_command_queue command_queue, cl_uint num_objects,
                                                                    const cl_mem* mem_objects,
                                                                    cl_uint num_events_in_wait_list,
                                                                    const cl_event* event_wait_list, cl_event* event);

CL_END_DECLARATIONS
