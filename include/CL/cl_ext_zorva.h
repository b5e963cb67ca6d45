/* The Zorva extensions. Their functions are found by name with clGetExtensionFunctionAddressForPlatform; each has a
 * pointer type, <name>_fn, for that purpose. */
#pragma once

#include <CL/cl.h>

CL_BEGIN_DECLARATIONS

/* Accelerators: the fixed parameters of a built-in media kernel, passed as its "accelerator" argument */

#define cl_zorva_accelerator 1

typedef struct _cl_accelerator_zorva* cl_accelerator_zorva;

#define CL_INVALID_ACCELERATOR_ZORVA (-1094)
#define CL_INVALID_ACCELERATOR_TYPE_ZORVA (-1095)
#define CL_INVALID_ACCELERATOR_DESCRIPTOR_ZORVA (-1096)

typedef cl_uint cl_accelerator_type_zorva;
#define CL_ACCELERATOR_TYPE_MOTION_ESTIMATION_ZORVA 0
#define CL_ACCELERATOR_TYPE_ERODE_ZORVA 1
#define CL_ACCELERATOR_TYPE_DILATE_ZORVA 2
#define CL_ACCELERATOR_TYPE_MINMAX_FILTER_ZORVA 3
#define CL_ACCELERATOR_TYPE_CONVOLVE_ZORVA 4
#define CL_ACCELERATOR_TYPE_MINMAX_ZORVA 5
#define CL_ACCELERATOR_TYPE_CENTROID_ZORVA 6
#define CL_ACCELERATOR_TYPE_BOOL_CENTROID_ZORVA 7
#define CL_ACCELERATOR_TYPE_BOOL_SUM_ZORVA 8

typedef cl_uint cl_accelerator_info_zorva;
#define CL_ACCELERATOR_DESCRIPTOR_ZORVA 0x4090
#define CL_ACCELERATOR_REFERENCE_COUNT_ZORVA 0x4091
#define CL_ACCELERATOR_CONTEXT_ZORVA 0x4092
#define CL_ACCELERATOR_TYPE_ZORVA 0x4093

extern CL_API_ENTRY cl_accelerator_zorva CL_API_CALL
clCreateAcceleratorZORVA(cl_context context, cl_accelerator_type_zorva accelerator_type, size_t descriptor_size,
                         const void* descriptor, cl_int* errcode_ret);
typedef cl_accelerator_zorva(CL_API_CALL* clCreateAcceleratorZORVA_fn)(cl_context context,
                                                                       cl_accelerator_type_zorva accelerator_type,
                                                                       size_t descriptor_size, const void* descriptor,
                                                                       cl_int* errcode_ret);

extern CL_API_ENTRY cl_int CL_API_CALL clGetAcceleratorInfoZORVA(cl_accelerator_zorva accelerator,
                                                                 cl_accelerator_info_zorva param_name,
                                                                 size_t param_value_size, void* param_value,
                                                                 size_t* param_value_size_ret);
typedef cl_int(CL_API_CALL* clGetAcceleratorInfoZORVA_fn)(cl_accelerator_zorva accelerator,
                                                          cl_accelerator_info_zorva param_name, size_t param_value_size,
                                                          void* param_value, size_t* param_value_size_ret);

extern CL_API_ENTRY cl_int CL_API_CALL clRetainAcceleratorZORVA(cl_accelerator_zorva accelerator);
typedef cl_int(CL_API_CALL* clRetainAcceleratorZORVA_fn)(cl_accelerator_zorva accelerator);

extern CL_API_ENTRY cl_int CL_API_CALL clReleaseAcceleratorZORVA(cl_accelerator_zorva accelerator);
typedef cl_int(CL_API_CALL* clReleaseAcceleratorZORVA_fn)(cl_accelerator_zorva accelerator);

/* Motion estimation
 *
 * Like all built-in kernels, these two come from clCreateProgramWithBuiltInKernels and are enqueued in two dimensions
 * without a local size: the global offset and size give a region of the source image, in pixels. The images are CL_R,
 * CL_UNORM_INT8 and not made from a buffer; beyond its edges an image repeats its edge pixels. The region is cut into
 * macroblocks of 16 x 16 pixels, rounded up, and each of those into blocks of the descriptor's size. Every buffer lists
 * the macroblocks row by row, and within each its blocks row by row. A null buffer is left out.
 *
 * A vector is a short2 in quarter pixels, from a block of srcImg to its match in refImg. A residual is the sum of the
 * absolute differences of the two, at most 65535; with CL_ME_SAD_ADJUST_MODE_HAAR_ZORVA the differences first go
 * through a 2 x 2 Haar transform. The search tries every whole pixel within the radius of the rounded-down predictor,
 * then refines the best by halves and quarters, interpolating bilinearly. Of equal matches the predictor wins, then the
 * first row by row.
 *
 * block_motion_estimate_zorva(accelerator, srcImg, refImg,
 *     prediction_motion_vector_buffer,  one predictor a macroblock; (0, 0) without the buffer
 *     motion_vector_buffer,             one vector a block
 *     residuals)                        one ushort a block
 *
 * block_advanced_motion_estimate_check_zorva(accelerator, srcImg, refImg,
 *     flags,                         0, or CL_ME_LUMA_INTRA_PREDICT_ENABLED_ZORVA
 *     skip_block_type,               CL_ME_MB_TYPE_16x16_ZORVA or CL_ME_MB_TYPE_8x8_ZORVA
 *     search_cost_penalty,           0 to 3: what the search adds to a residual for each unit of distance, along both
 *     search_cost_precision,         axes, from the first predictor; the unit is 2^precision quarter pixels, 0 to 3
 *     count_motion_vector_buffer,    a short2 a macroblock: its numbers of predictors and of skip checks, 8 at most
 *     predictors_buffer,             8 vectors a macroblock; the search runs around each, or around (0, 0) without any
 *     skip_motion_vector_buffer,     8 checks a macroblock, each with one vector for every skip block
 *     motion_vector_buffer,          one vector a block
 *     intra_search_predictor_modes,  22 bytes a macroblock: the best CL_ME_LUMA_PREDICTOR_MODE_* of the whole, of its 4
 *                                    blocks of 8 x 8 and of its 16 of 4 x 4, then 0; written only when enabled
 *     residuals,                     one ushort a block, without the penalty
 *     skip_residuals,                one ushort for each vector of the skip checks that were asked for
 *     intra_residuals)               4 ushorts a macroblock: the total for each of the three sizes, then 0
 */

#define cl_zorva_motion_estimation 1
#define cl_zorva_advanced_motion_estimation 1

#define CL_DEVICE_ME_VERSION_ZORVA 0x407E

#define CL_ME_MB_TYPE_16x16_ZORVA 0
#define CL_ME_MB_TYPE_8x8_ZORVA 1
#define CL_ME_MB_TYPE_4x4_ZORVA 2

#define CL_ME_SUBPIXEL_MODE_INTEGER_ZORVA 0
#define CL_ME_SUBPIXEL_MODE_HPEL_ZORVA 1
#define CL_ME_SUBPIXEL_MODE_QPEL_ZORVA 2

#define CL_ME_SAD_ADJUST_MODE_NONE_ZORVA 0
#define CL_ME_SAD_ADJUST_MODE_HAAR_ZORVA 1

#define CL_ME_SEARCH_PATH_RADIUS_2_2_ZORVA 0
#define CL_ME_SEARCH_PATH_RADIUS_4_4_ZORVA 1
#define CL_ME_SEARCH_PATH_RADIUS_16_12_ZORVA 5

#define CL_ME_LUMA_INTRA_PREDICT_ENABLED_ZORVA 2

/* A block is predicted from the pixels above it, from those to its left, or as the mean of both. */
#define CL_ME_LUMA_PREDICTOR_MODE_VERTICAL_ZORVA 0
#define CL_ME_LUMA_PREDICTOR_MODE_HORIZONTAL_ZORVA 1
#define CL_ME_LUMA_PREDICTOR_MODE_DC_ZORVA 2

typedef struct _cl_motion_estimation_desc_zorva {
    cl_uint mb_block_type;
    cl_uint subpixel_mode;
    cl_uint sad_adjust_mode;
    cl_uint search_path_type;
} cl_motion_estimation_desc_zorva;

/* 2-D filters and reductions
 *
 * The images are CL_R with 8-bit or 16-bit integer channels, normalised or not, and are taken as the integers they
 * store. A source row must be a multiple of 4 bytes. The erode, dilate and bool kernels take CL_UNSIGNED_INT8 images as
 * 8 pixels of one bit to a byte, lowest bit first, and their region counts those pixels.
 *
 * A filter, <name>(srcImg, accelerator, dstImg), writes the region of dstImg; erode and dilate write every byte that
 * the region touches. The mask lies over the pixel with its element (width / 2, height / 2), and the source repeats its
 * edge pixels. The region is run in groups of 16 x 4 pixels, 8 x 4 for erode and dilate; on an OpenCL 1.2 device it
 * must be whole groups, or less than one.
 *
 *     min_filter_2d_zorva, erode_2d_zorva   the least pixel under a weight that is not 0; without one, the pixel
 *     max_filter_2d_zorva, dilate_2d_zorva  likewise the greatest
 *     convolve_2d_zorva                     the convolution, which mirrors the mask; weights count in steps of 1/4096
 *                                           from -8 to below 8, and the sum is rounded and saturated to a short
 *
 * A reduction, <name>(srcImg, accelerator, results), merges the part of the region that lies in the image into what
 * `results` holds, so the application sets that first. Sums wrap at 32 bits; x and y are positions in the image.
 *
 *     minmax_2d_zorva         the least and the greatest pixel, as two values of the source's type
 *     centroid_2d_zorva       a uint2: the sums of x and of y, each weighted by its pixel
 *     bool_centroid_2d_zorva  a uint2: the sums of x and of y over the pixels that are set
 *     bool_sum_2d_zorva       a uint: the number of pixels that are set
 *
 * The descriptor of a reduction is one cl_uint, which must be 0.
 */

/* Device queries: the largest mask of a filter. Only devices with the 2-D kernels answer the first three. */
#define CL_DEVICE_MAX_MORPHOLOGY_MASK_SIZE_ZORVA 0x409C
#define CL_DEVICE_MAX_MINMAX_FILTER_MASK_SIZE_ZORVA 0x409D
#define CL_DEVICE_MAX_CONVOLVE_MASK_SIZE_ZORVA 0x409E
#define CL_DEVICE_MAX_MASK_SIZE_ZORVA 0x409F

/* Modes of a convolution: beyond its edges the source repeats the edge pixel, or is mirrored. Mode 1 acts as mode 0. */
#define CL_CONVOLVE_MODE_CLAMP_ZORVA 0
#define CL_CONVOLVE_MODE_MIRROR_ZORVA 2

typedef struct _cl_filter_desc_zorva {
    cl_uint mode;        /* 0, except for a convolution */
    cl_uint reserved[2]; /* must be 0 */
    cl_uint width;       /* at most 15, like the height */
    cl_uint height;
    /* Row by row: floats for a convolution, else 32-bit integers. Null gives weights of 1. They are not copied, but
     * read whenever the accelerator is set as an argument. */
    const void* weights;
} cl_filter_desc_zorva;

/* Sharing media surfaces with Direct3D 9. Its errors are those of <CL/cl_dx9_media_sharing.h>. */

#define cl_zorva_dx9_media_sharing 1

struct IDirect3DSurface9;

typedef cl_uint cl_dx9_device_source_zorva;
#define CL_D3D9_DEVICE_ZORVA 0x4022
#define CL_D3D9EX_DEVICE_ZORVA 0x4070
#define CL_DXVA_DEVICE_ZORVA 0x4071

typedef cl_uint cl_dx9_device_set_zorva;
#define CL_PREFERRED_DEVICES_FOR_DX9_ZORVA 0x4024
#define CL_ALL_DEVICES_FOR_DX9_ZORVA 0x4025

/* Context properties that name the device */
#define CL_CONTEXT_D3D9_DEVICE_ZORVA 0x4026
#define CL_CONTEXT_D3D9EX_DEVICE_ZORVA 0x4072
#define CL_CONTEXT_DXVA_DEVICE_ZORVA 0x4073

/* Queries of memory objects and images */
#define CL_MEM_DX9_RESOURCE_ZORVA 0x4027
#define CL_MEM_DX9_SHARED_HANDLE_ZORVA 0x4074
#define CL_IMAGE_DX9_PLANE_ZORVA 0x4075

#define CL_COMMAND_ACQUIRE_DX9_OBJECTS_ZORVA 0x402A
#define CL_COMMAND_RELEASE_DX9_OBJECTS_ZORVA 0x402B

/* Channel orders of packed 4:2:2 video; the channel type is CL_UNORM_INT8. */
#define CL_YUYV_ZORVA 0x4076
#define CL_UYVY_ZORVA 0x4077
#define CL_YVYU_ZORVA 0x4078
#define CL_VYUY_ZORVA 0x4079

extern CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDsFromDX9ZORVA(
    cl_platform_id platform, cl_dx9_device_source_zorva dx9_device_source, void* dx9_object,
    cl_dx9_device_set_zorva dx9_device_set, cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices);
typedef cl_int(CL_API_CALL* clGetDeviceIDsFromDX9ZORVA_fn)(cl_platform_id platform,
                                                           cl_dx9_device_source_zorva dx9_device_source,
                                                           void* dx9_object, cl_dx9_device_set_zorva dx9_device_set,
                                                           cl_uint num_entries, cl_device_id* devices,
                                                           cl_uint* num_devices);

extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromDX9MediaSurfaceZORVA(cl_context context, cl_mem_flags flags,
                                                                        struct IDirect3DSurface9* resource,
                                                                        void* shared_handle, cl_uint plane,
                                                                        cl_int* errcode_ret);
typedef cl_mem(CL_API_CALL* clCreateFromDX9MediaSurfaceZORVA_fn)(cl_context context, cl_mem_flags flags,
                                                                 struct IDirect3DSurface9* resource,
                                                                 void* shared_handle, cl_uint plane,
                                                                 cl_int* errcode_ret);

extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireDX9ObjectsZORVA(cl_command_queue command_queue,
                                                                       cl_uint num_objects, const cl_mem* mem_objects,
                                                                       cl_uint num_events_in_wait_list,
                                                                       const cl_event* event_wait_list,
                                                                       cl_event* event);
typedef cl_int(CL_API_CALL* clEnqueueAcquireDX9ObjectsZORVA_fn)(cl_command_queue command_queue, cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list, cl_event* event);

extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseDX9ObjectsZORVA(cl_command_queue command_queue,
                                                                       cl_uint num_objects, const cl_mem* mem_objects,
                                                                       cl_uint num_events_in_wait_list,
                                                                       const cl_event* event_wait_list,
                                                                       cl_event* event);
typedef cl_int(CL_API_CALL* clEnqueueReleaseDX9ObjectsZORVA_fn)(cl_command_queue command_queue, cl_uint num_objects,
                                                                const cl_mem* mem_objects,
                                                                cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list, cl_event* event);

/* Sharing with several graphics APIs in one context */

#define cl_zorva_simultaneous_sharing 1

/* Device queries: the combinations of context properties that may be given together, and their number */
#define CL_DEVICE_SIMULTANEOUS_INTEROPS_ZORVA 0x4104
#define CL_DEVICE_NUM_SIMULTANEOUS_INTEROPS_ZORVA 0x4105

/* Debugging */

/* A context property that takes any value */
#define CL_CONTEXT_DEBUG_FLAGS_ZORVA 0x1234

/* Program queries: the compiler's debug data */
#define CL_PROGRAM_DEBUG_INFO_ZORVA 0x4100
#define CL_PROGRAM_DEBUG_INFO_SIZES_ZORVA 0x4101

/* Kernel queries: its machine code alone, and its whole entry in the device binary */
#define CL_KERNEL_INSTRUCTIONS_ZORVA 0x407D
#define CL_KERNEL_BINARY_ZORVA 0x4102
#define CL_KERNEL_BINARY_SIZE_ZORVA 0x4103

/* Performance counters */

/* The event profiling query that gives a command's counter report */
#define CL_PROFILING_COMMAND_PERFCOUNTERS_ZORVA 0x407F

extern CL_API_ENTRY cl_command_queue CL_API_CALL
clCreatePerfCountersCommandQueueZORVA(cl_context context, cl_device_id device, cl_command_queue_properties properties,
                                      cl_uint configuration, cl_int* errcode_ret);
typedef cl_command_queue(CL_API_CALL* clCreatePerfCountersCommandQueueZORVA_fn)(cl_context context, cl_device_id device,
                                                                                cl_command_queue_properties properties,
                                                                                cl_uint configuration,
                                                                                cl_int* errcode_ret);

/* Kernel profiling */

/* Every member named "reserved" must be 0. */

/* Context queries. The second reads the mode's index from its buffer, a cl_profiling_mode_info_zorva. */
#define CL_CONTEXT_PROFILING_MODE_COUNT_ZORVA 0x407A
#define CL_CONTEXT_PROFILING_MODE_INFO_ZORVA 0x407B

/* The kernel-mode driver's own description of a mode */
typedef struct {
    cl_uint driver_mode;
    cl_uint parameter;
    cl_bool low_flag;
    cl_uint values[3];
    cl_bool high_flag;
    cl_uint extra;
} cl_profiling_mode_state_zorva;

typedef struct {
    cl_uint reserved;
    cl_int mode;
    cl_uint name_length;
    const char* name;
    cl_profiling_mode_state_zorva state;
} cl_profiling_mode_info_zorva;

/* What a profile point records */
#define CL_PROFILE_POINT_TIMESTAMP_ZORVA 0x1
#define CL_PROFILE_POINT_WORKGROUP_X_ID_ZORVA 0x10
#define CL_PROFILE_POINT_WORKGROUP_Y_ID_ZORVA 0x20
#define CL_PROFILE_POINT_WORKGROUP_Z_ID_ZORVA 0x40
#define CL_PROFILE_POINT_EXECUTION_MASK_ZORVA 0x80
#define CL_PROFILE_POINT_HIT_COUNTER_ZORVA 0x100

typedef struct {
    cl_uint kind;
    cl_uint instruction_index; /* the point stands before this instruction of the kernel's listing */
} cl_profile_point_zorva;

/* The configuration of a profiled program is one cl_uint of 0, followed by one of these for each kernel. */
typedef struct {
    const char* kernel_name;
    cl_uint configuration;
    cl_uint num_points; /* the first 26 count */
    const cl_profile_point_zorva* points;
    cl_uint compiler_words[5];
    cl_uint unused;
} cl_kernel_profiling_config_zorva;

typedef struct {
    cl_uint reserved;
    cl_uint mode;
    cl_uint num_entries;
    cl_uint unused;
    cl_mem* journal; /* these two receive the new buffers */
    cl_mem* counter;
} cl_profiling_journal_desc_zorva;

/* Kernel query. Its buffer is a cl_kernel_profiling_info_zorva; the flags of a kernel's first query hold. */
#define CL_KERNEL_PROFILING_INFO_ZORVA 0x407C

#define CL_PROFILING_ANNOTATE_POINTS_ZORVA 0x1
#define CL_PROFILING_ANNOTATE_BLOCKS_ZORVA 0x2

#define CL_PROFILING_MARKER_BLOCK_START_ZORVA (-2)
#define CL_PROFILING_MARKER_BLOCK_END_ZORVA (-3)
#define CL_PROFILING_MARKER_POINT_ZORVA (-4)

/* One line of a kernel's listing. Each text ends at its line's end or first "(". Of a marker only il_line counts. */
typedef struct {
    cl_int index; /* of the instruction, or a marker */
    const char* il_line;
    cl_int source_line_number; /* -1 when the instruction starts no source line */
    const char* source_line;
    const char* kernel_definition;
} cl_profiling_mapping_zorva;

typedef struct {
    cl_uint reserved;
    cl_uint kernel_id;
    cl_uint flags;
    cl_uint size; /* of the mappings and the texts behind them, which live as long as the kernel */
    cl_uint num_mappings;
    const cl_profiling_mapping_zorva* mappings;
} cl_kernel_profiling_info_zorva;

extern CL_API_ENTRY cl_program CL_API_CALL
clCreateProfiledProgramWithSourceZORVA(cl_context context, cl_uint count, const char** strings, const size_t* lengths,
                                       const void* configuration, cl_uint configuration_count, cl_int* errcode_ret);
typedef cl_program(CL_API_CALL* clCreateProfiledProgramWithSourceZORVA_fn)(cl_context context, cl_uint count,
                                                                           const char** strings, const size_t* lengths,
                                                                           const void* configuration,
                                                                           cl_uint configuration_count,
                                                                           cl_int* errcode_ret);

extern CL_API_ENTRY cl_int CL_API_CALL clCreateKernelProfilingJournalZORVA(cl_context context, const void* descriptor);
typedef cl_int(CL_API_CALL* clCreateKernelProfilingJournalZORVA_fn)(cl_context context, const void* descriptor);

/* Shared virtual memory: the OpenCL 2.0 functions are also found under their names with the suffix ZORVA. */

CL_END_DECLARATIONS
