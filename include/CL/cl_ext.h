/* The cross-vendor extensions that need no graphics API. An extension's functions are found by name with
 * clGetExtensionFunctionAddressForPlatform; each has a pointer type, <name>_fn, for that purpose. */
#pragma once

#include <CL/cl.h>

/* Gathers constants and entry points for driver loading, portable binaries, images, sub-groups and
   device fission. Some sections only give core names a KHR alias, while others add functions of
   their own, each with a matching pointer type that has to keep the same signature. */
CL_BEGIN_DECLARATIONS

/* Half precision */

#define CL_DEVICE_HALF_FP_CONFIG 0x1033

/* Installable client drivers */

#define cl_khr_icd 1

#define CL_PLATFORM_ICD_SUFFIX_KHR 0x0920
#define CL_PLATFORM_NOT_FOUND_KHR (-1001)

extern CL_API_ENTRY cl_int CL_API_CALL clIcdGetPlatformIDsKHR(cl_uint num_entries, cl_platform_id* platforms,
                                                              cl_uint* num_platforms);
/* An installable client driver loader calls through this type to collect a vendor's platforms. */
typedef cl_int(CL_API_CALL* clIcdGetPlatformIDsKHR_fn)(cl_uint num_entries, cl_platform_id* platforms,
                                                       cl_uint* num_platforms);

/* Programs in the Standard Portable Intermediate Representation */

#define cl_khr_spir 1

#define CL_DEVICE_SPIR_VERSIONS 0x40E0
/* A possible answer to the program binary type query, beside the core API's own binary types. */
#define CL_PROGRAM_BINARY_TYPE_INTERMEDIATE 0x40E1

/* Depth images; CL_DEPTH is part of the core API. */

#define cl_khr_depth_images 1

/* 2-D images over a buffer */

#define cl_khr_image2d_from_buffer 1

/* Defined through the core names rather than as numbers, so the two spellings cannot drift apart. */
#define CL_DEVICE_IMAGE_PITCH_ALIGNMENT_KHR CL_DEVICE_IMAGE_PITCH_ALIGNMENT
#define CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT_KHR CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT

/* Images with mip levels */

#define cl_khr_mipmap_image 1

#define CL_SAMPLER_MIP_FILTER_MODE_KHR CL_SAMPLER_MIP_FILTER_MODE
#define CL_SAMPLER_LOD_MIN_KHR CL_SAMPLER_LOD_MIN
#define CL_SAMPLER_LOD_MAX_KHR CL_SAMPLER_LOD_MAX

/* Sub-groups */

#define cl_khr_subgroups 1

typedef cl_uint cl_kernel_sub_group_info;
/* Both answers depend on the local size passed as input_value. With 100 work-items and sub-groups
   of at most 16, there are 7 sub-groups, the last holding 4. */
#define CL_KERNEL_MAX_SUB_GROUP_SIZE_FOR_NDRANGE_KHR 0x2033
#define CL_KERNEL_SUB_GROUP_COUNT_FOR_NDRANGE_KHR 0x2034

/* input_value_size is in bytes and conveys the number of dimensions: a two-dimensional local size
   takes 2 * sizeof(size_t). */
extern CL_API_ENTRY cl_int CL_API_CALL clGetKernelSubGroupInfoKHR(cl_kernel kernel, cl_device_id device,
                                                                  cl_kernel_sub_group_info param_name,
                                                                  size_t input_value_size, const void* input_value,
                                                                  size_t param_value_size, void* param_value,
                                                                  size_t* param_value_size_ret);
typedef cl_int(CL_API_CALL* clGetKernelSubGroupInfoKHR_fn)(cl_kernel kernel, cl_device_id device,
                                                           cl_kernel_sub_group_info param_name, size_t input_value_size,
                                                           const void* input_value, size_t param_value_size,
                                                           void* param_value, size_t* param_value_size_ret);

/* Device fission, the forerunner of clCreateSubDevices */

#define cl_ext_device_fission 1

#define CL_DEVICE_PARTITION_FAILED_EXT (-1057)
#define CL_INVALID_PARTITION_COUNT_EXT (-1058)
#define CL_INVALID_PARTITION_NAME_EXT (-1059)

/* Always 64 bits wide, unlike the core partition property type, which is pointer-sized; the two
   kinds of list are not interchangeable. */
typedef cl_ulong cl_device_partition_property_ext;
#define CL_DEVICE_PARTITION_EQUALLY_EXT 0x4050
#define CL_DEVICE_PARTITION_BY_COUNTS_EXT 0x4051
#define CL_DEVICE_PARTITION_BY_NAMES_EXT 0x4052
#define CL_DEVICE_PARTITION_BY_AFFINITY_DOMAIN_EXT 0x4053
/* Ends the whole list, after any terminator of an inner list. Splitting by counts into 3 and 1
   units is written BY_COUNTS, 3, 1, 0, 0: the first 0 closes the counts, the second the
   properties. */
#define CL_PROPERTIES_LIST_END_EXT ((cl_device_partition_property_ext)0)
#define CL_PARTITION_BY_COUNTS_LIST_END_EXT ((cl_device_partition_property_ext)0)
/* Names are compute unit numbers starting at 0, so 0 cannot end them; -1, which becomes the
   largest 64-bit value, does. Units 0 and 1 are written BY_NAMES, 0, 1, -1, 0. */
#define CL_PARTITION_BY_NAMES_LIST_END_EXT ((cl_device_partition_property_ext)-1)

#define CL_DEVICE_PARENT_DEVICE_EXT 0x4054
#define CL_DEVICE_PARTITION_TYPES_EXT 0x4055
#define CL_DEVICE_AFFINITY_DOMAINS_EXT 0x4056
#define CL_DEVICE_REFERENCE_COUNT_EXT 0x4057
#define CL_DEVICE_PARTITION_STYLE_EXT 0x4058

/* The cache levels are plain numbers, not bit flags: L1 | L2 would equal 3, which is L3. Pass one
   domain at a time. */
#define CL_AFFINITY_DOMAIN_L1_CACHE_EXT 1
#define CL_AFFINITY_DOMAIN_L2_CACHE_EXT 2
#define CL_AFFINITY_DOMAIN_L3_CACHE_EXT 3
#define CL_AFFINITY_DOMAIN_L4_CACHE_EXT 4
#define CL_AFFINITY_DOMAIN_NUMA_EXT 0x10
#define CL_AFFINITY_DOMAIN_NEXT_FISSIONABLE_EXT 0x100

/* Splitting a device of 32 compute units equally by 8 yields 4 sub-devices, so out_devices needs
   room for 4. */
extern CL_API_ENTRY cl_int CL_API_CALL clCreateSubDevicesEXT(cl_device_id in_device,
                                                             const cl_device_partition_property_ext* properties,
                                                             cl_uint num_entries, cl_device_id* out_devices,
                                                             cl_uint* num_devices);
typedef cl_int(CL_API_CALL* clCreateSubDevicesEXT_fn)(cl_device_id in_device,
                                                      const cl_device_partition_property_ext* properties,
                                                      cl_uint num_entries, cl_device_id* out_devices,
                                                      cl_uint* num_devices);

extern CL_API_ENTRY cl_int CL_API_CALL clRetainDeviceEXT(cl_device_id device);
typedef cl_int(CL_API_CALL* clRetainDeviceEXT_fn)(cl_device_id device);

/* Balances a retain, or the reference that creating the sub-device gave its caller. */
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseDeviceEXT(cl_device_id device);
typedef cl_int(CL_API_CALL* clReleaseDeviceEXT_fn)(cl_device_id device);

CL_END_DECLARATIONS
