/* The OpenCL 2.0 API, arranged by object: its types, its constants, then its functions. The entries that later versions
 * deprecated stand at the end and are always declared. */
#pragma once

#include <CL/cl_platform.h>

/* Opens what CL_END_DECLARATIONS closes on the last line; a new declaration belongs between the
   two. */
CL_BEGIN_DECLARATIONS

#define CL_VERSION_1_0 1
#define CL_VERSION_1_1 1
#define CL_VERSION_1_2 1
#define CL_VERSION_2_0 1

/* Handles */

typedef struct _cl_platform_id* cl_platform_id;
/* Each kind of handle points to a structure of its own that is never defined here. The compiler
   therefore rejects a kernel passed as a queue, and a program can neither look inside an object
   nor copy it, only its handle. */
typedef struct _cl_device_id* cl_device_id;
typedef struct _cl_context* cl_context;
typedef struct _cl_command_queue* cl_command_queue;
/* Stands for buffers, images and pipes alike, so the compiler cannot tell them apart. CL_MEM_TYPE
   asks an object which of them it is. */
typedef struct _cl_mem* cl_mem;
typedef struct _cl_sampler* cl_sampler;
typedef struct _cl_program* cl_program;
typedef struct _cl_kernel* cl_kernel;
typedef struct _cl_event* cl_event;

/* Flags and truth values */

typedef cl_ulong cl_bitfield;
/* A 32-bit integer, not the bool of C or C++. Queries that answer with a truth value write 4
   bytes, so the variable that receives it must have this type. */
typedef cl_uint cl_bool;

#define CL_FALSE 0
#define CL_TRUE 1
/* Other names for the two truth values, for the blocking argument of the enqueue calls, where a
   bare CL_TRUE says little to the reader. */
#define CL_NON_BLOCKING CL_FALSE
#define CL_BLOCKING CL_TRUE

/* Results */

#define CL_SUCCESS 0
/* The codes down to -19 mostly report what went wrong while the runtime, the compiler or the
   device was at work. Their numbers are compiled into programs and drivers alike, so none may
   change. This one is also what clGetDeviceIDs returns when the platform has no device of the
   wanted type. */
#define CL_DEVICE_NOT_FOUND (-1)
#define CL_DEVICE_NOT_AVAILABLE (-2)
#define CL_COMPILER_NOT_AVAILABLE (-3)
#define CL_MEM_OBJECT_ALLOCATION_FAILURE (-4)
#define CL_OUT_OF_RESOURCES (-5)
#define CL_OUT_OF_HOST_MEMORY (-6)
/* Comes when the queue was made without CL_QUEUE_PROFILING_ENABLE, when the command has not
   completed yet, or when the event is a user event. */
#define CL_PROFILING_INFO_NOT_AVAILABLE (-7)
#define CL_MEM_COPY_OVERLAP (-8)
#define CL_IMAGE_FORMAT_MISMATCH (-9)
#define CL_IMAGE_FORMAT_NOT_SUPPORTED (-10)
/* Says only that the source did not build. The compiler's messages have to be fetched with
   clGetProgramBuildInfo and CL_PROGRAM_BUILD_LOG. */
#define CL_BUILD_PROGRAM_FAILURE (-11)
#define CL_MAP_FAILURE (-12)
/* The origin of a sub-buffer has to fit CL_DEVICE_MEM_BASE_ADDR_ALIGN, which counts bits: 1024
   there asks for origins that are multiples of 128 bytes. */
#define CL_MISALIGNED_SUB_BUFFER_OFFSET (-13)
/* The fault lies with an earlier command: an event in the list ended with a negative status. The
   event itself tells which error it was. */
#define CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST (-14)
#define CL_COMPILE_PROGRAM_FAILURE (-15)
#define CL_LINKER_NOT_AVAILABLE (-16)
#define CL_LINK_PROGRAM_FAILURE (-17)
#define CL_DEVICE_PARTITION_FAILED (-18)
/* Programs built from source keep the names and types of kernel arguments only when built with
   -cl-kernel-arg-info. */
#define CL_KERNEL_ARG_INFO_NOT_AVAILABLE (-19)

/* From here on the codes complain about what the caller passed in, so the same call would fail
   again with the same arguments. */
#define CL_INVALID_VALUE (-30)
#define CL_INVALID_DEVICE_TYPE (-31)
#define CL_INVALID_PLATFORM (-32)
#define CL_INVALID_DEVICE (-33)
#define CL_INVALID_CONTEXT (-34)
#define CL_INVALID_QUEUE_PROPERTIES (-35)
#define CL_INVALID_COMMAND_QUEUE (-36)
/* Pointer and flags must agree: a null pointer with CL_MEM_USE_HOST_PTR or CL_MEM_COPY_HOST_PTR
   gives this, and so does a pointer with neither flag. */
#define CL_INVALID_HOST_PTR (-37)
#define CL_INVALID_MEM_OBJECT (-38)
#define CL_INVALID_IMAGE_FORMAT_DESCRIPTOR (-39)
#define CL_INVALID_IMAGE_SIZE (-40)
#define CL_INVALID_SAMPLER (-41)
#define CL_INVALID_BINARY (-42)
#define CL_INVALID_BUILD_OPTIONS (-43)
#define CL_INVALID_PROGRAM (-44)
/* The program holds no successful build for the device, for example because clBuildProgram has not
   been called yet. */
#define CL_INVALID_PROGRAM_EXECUTABLE (-45)
#define CL_INVALID_KERNEL_NAME (-46)
#define CL_INVALID_KERNEL_DEFINITION (-47)
#define CL_INVALID_KERNEL (-48)
#define CL_INVALID_ARG_INDEX (-49)
#define CL_INVALID_ARG_VALUE (-50)
#define CL_INVALID_ARG_SIZE (-51)
/* An argument of the kernel was still unset when the kernel was enqueued. Setting arguments does
   not reveal this; the enqueue does. */
#define CL_INVALID_KERNEL_ARGS (-52)
#define CL_INVALID_WORK_DIMENSION (-53)
/* Typical causes are a group larger than the device or the kernel allows, or one that differs from
   the size that the kernel's source requires. */
#define CL_INVALID_WORK_GROUP_SIZE (-54)
#define CL_INVALID_WORK_ITEM_SIZE (-55)
#define CL_INVALID_GLOBAL_OFFSET (-56)
#define CL_INVALID_EVENT_WAIT_LIST (-57)
#define CL_INVALID_EVENT (-58)
#define CL_INVALID_OPERATION (-59)
#define CL_INVALID_GL_OBJECT (-60)
/* A size of zero gives this too, so code that may have nothing to store must skip the creation of
   the buffer. */
#define CL_INVALID_BUFFER_SIZE (-61)
#define CL_INVALID_MIP_LEVEL (-62)
#define CL_INVALID_GLOBAL_WORK_SIZE (-63)
#define CL_INVALID_PROPERTY (-64)
#define CL_INVALID_IMAGE_DESCRIPTOR (-65)
#define CL_INVALID_COMPILER_OPTIONS (-66)
#define CL_INVALID_LINKER_OPTIONS (-67)
#define CL_INVALID_DEVICE_PARTITION_COUNT (-68)
#define CL_INVALID_PIPE_SIZE (-69)
#define CL_INVALID_DEVICE_QUEUE (-70)

/* Platforms */

typedef cl_uint cl_platform_info;
/* Each kind of object has its own range of query numbers, here 0x09xx, so a constant passed to the
   wrong query function is normally refused instead of answering something else. */
#define CL_PLATFORM_PROFILE 0x0900
#define CL_PLATFORM_VERSION 0x0901
#define CL_PLATFORM_NAME 0x0902
#define CL_PLATFORM_VENDOR 0x0903
#define CL_PLATFORM_EXTENSIONS 0x0904

/* Usually called twice: first with no array to learn the count, then with an array of that length.
   A caller content with the first platform may ask for one entry at once. */
extern CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                        cl_uint* num_platforms);
/* The other queries with these last three parameters work alike. A null value with a size pointer
   asks how many bytes the answer takes. Too small a buffer is an error and does not give a
   shortened answer. The size of a string includes its terminating zero. */
extern CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name,
                                                         size_t param_value_size, void* param_value,
                                                         size_t* param_value_size_ret);
/* A hint that the compiler's resources may go. A later build is still allowed and loads the
   compiler again if need be. */
extern CL_API_ENTRY cl_int CL_API_CALL clUnloadPlatformCompiler(cl_platform_id platform);
/* The result must be cast to the function's type. Null means that the name is unknown, but a
   pointer does not prove that a device supports the extension; its extension string does. */
extern CL_API_ENTRY void* CL_API_CALL clGetExtensionFunctionAddressForPlatform(cl_platform_id platform,
                                                                               const char* func_name);

/* Devices */

typedef cl_bitfield cl_device_type;
/* Each type is a bit, so a caller may join several with | to look for them in one call, and a
   device may report more than one. */
#define CL_DEVICE_TYPE_DEFAULT (1 << 0)
#define CL_DEVICE_TYPE_CPU (1 << 1)
#define CL_DEVICE_TYPE_GPU (1 << 2)
#define CL_DEVICE_TYPE_ACCELERATOR (1 << 3)
#define CL_DEVICE_TYPE_CUSTOM (1 << 4)
/* Leaves out custom devices although their bit is set in the mask; those must be asked for with
   CL_DEVICE_TYPE_CUSTOM. */
#define CL_DEVICE_TYPE_ALL 0xFFFFFFFF

typedef cl_uint cl_device_info;
/* A query, not a type. The answer is a cl_device_type made of the bits above; handing this
   constant to clGetDeviceIDs as a type would be a mistake that the compiler does not notice. */
#define CL_DEVICE_TYPE 0x1000
#define CL_DEVICE_VENDOR_ID 0x1001
#define CL_DEVICE_MAX_COMPUTE_UNITS 0x1002
#define CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS 0x1003
#define CL_DEVICE_MAX_WORK_GROUP_SIZE 0x1004
/* Answers with an array of size_t, one for each dimension. Ask CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS
   first to know how much room it needs. */
#define CL_DEVICE_MAX_WORK_ITEM_SIZES 0x1005
#define CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR 0x1006
#define CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT 0x1007
#define CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT 0x1008
#define CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG 0x1009
#define CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT 0x100A
#define CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE 0x100B
#define CL_DEVICE_MAX_CLOCK_FREQUENCY 0x100C
/* The width of addresses and of size_t inside kernels. The host's may differ, which is why a
   size_t is not allowed as a kernel argument. */
#define CL_DEVICE_ADDRESS_BITS 0x100D
#define CL_DEVICE_MAX_READ_IMAGE_ARGS 0x100E
#define CL_DEVICE_MAX_WRITE_IMAGE_ARGS 0x100F
/* The limit for a single buffer in bytes, which may be well below the whole of the device's
   memory. Larger buffers are refused with CL_INVALID_BUFFER_SIZE. */
#define CL_DEVICE_MAX_MEM_ALLOC_SIZE 0x1010
#define CL_DEVICE_IMAGE2D_MAX_WIDTH 0x1011
#define CL_DEVICE_IMAGE2D_MAX_HEIGHT 0x1012
#define CL_DEVICE_IMAGE3D_MAX_WIDTH 0x1013
#define CL_DEVICE_IMAGE3D_MAX_HEIGHT 0x1014
#define CL_DEVICE_IMAGE3D_MAX_DEPTH 0x1015
/* The image and sampler limits mean something only when this is true, so test it before relying on
   them. */
#define CL_DEVICE_IMAGE_SUPPORT 0x1016
#define CL_DEVICE_MAX_PARAMETER_SIZE 0x1017
#define CL_DEVICE_MAX_SAMPLERS 0x1018
/* In bits, unlike most sizes here: divide by 8 for the alignment in bytes. */
#define CL_DEVICE_MEM_BASE_ADDR_ALIGN 0x1019
#define CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE 0x101A
#define CL_DEVICE_SINGLE_FP_CONFIG 0x101B
#define CL_DEVICE_GLOBAL_MEM_CACHE_TYPE 0x101C
#define CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE 0x101D
#define CL_DEVICE_GLOBAL_MEM_CACHE_SIZE 0x101E
/* Answers in bytes as a cl_ulong, since a 32-bit number would end at 4 GiB. Shifting right by 20
   gives MiB. */
#define CL_DEVICE_GLOBAL_MEM_SIZE 0x101F
#define CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE 0x1020
#define CL_DEVICE_MAX_CONSTANT_ARGS 0x1021
/* Answers with CL_LOCAL or CL_GLOBAL. With the latter, local memory is a part of global memory,
   and copying data there need not make a kernel faster. */
#define CL_DEVICE_LOCAL_MEM_TYPE 0x1022
#define CL_DEVICE_LOCAL_MEM_SIZE 0x1023
#define CL_DEVICE_ERROR_CORRECTION_SUPPORT 0x1024
/* In nanoseconds. Differences between profiling times that are no larger than this carry no
   information. */
#define CL_DEVICE_PROFILING_TIMER_RESOLUTION 0x1025
#define CL_DEVICE_ENDIAN_LITTLE 0x1026
#define CL_DEVICE_AVAILABLE 0x1027
#define CL_DEVICE_COMPILER_AVAILABLE 0x1028
#define CL_DEVICE_EXECUTION_CAPABILITIES 0x1029
#define CL_DEVICE_QUEUE_ON_HOST_PROPERTIES 0x102A
#define CL_DEVICE_NAME 0x102B
#define CL_DEVICE_VENDOR 0x102C
/* Has no DEVICE in its name but is asked of a device, through clGetDeviceInfo. */
#define CL_DRIVER_VERSION 0x102D
#define CL_DEVICE_PROFILE 0x102E
/* Speaks for the device, while CL_DEVICE_OPENCL_C_VERSION speaks for the kernel language that its
   compiler takes. The two strings begin differently, "OpenCL " and "OpenCL C ", so code that reads
   the number must skip the right prefix. */
#define CL_DEVICE_VERSION 0x102F
#define CL_DEVICE_EXTENSIONS 0x1030
#define CL_DEVICE_PLATFORM 0x1031
/* Zero means that the device has no double precision, which makes this a test for it as well. */
#define CL_DEVICE_DOUBLE_FP_CONFIG 0x1032
/* The number skipped before this one, 0x1033, belongs to CL_DEVICE_HALF_FP_CONFIG of the
   cl_khr_fp16 extension and must not be given to anything else. */
#define CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF 0x1034
#define CL_DEVICE_HOST_UNIFIED_MEMORY 0x1035
/* The native widths tell what the hardware's vector units hold, the preferred ones above what
   kernels had best use. A compiler that joins work items into vectors by itself may prefer 1 where
   the native width is larger. */
#define CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR 0x1036
#define CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT 0x1037
#define CL_DEVICE_NATIVE_VECTOR_WIDTH_INT 0x1038
#define CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG 0x1039
#define CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT 0x103A
#define CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE 0x103B
#define CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF 0x103C
#define CL_DEVICE_OPENCL_C_VERSION 0x103D
#define CL_DEVICE_LINKER_AVAILABLE 0x103E
/* One string of names parted by semicolons, empty when there are none.
   clCreateProgramWithBuiltInKernels takes a list in the same form. */
#define CL_DEVICE_BUILT_IN_KERNELS 0x103F
#define CL_DEVICE_IMAGE_MAX_BUFFER_SIZE 0x1040
#define CL_DEVICE_IMAGE_MAX_ARRAY_SIZE 0x1041
/* Null for a device that came from clGetDeviceIDs, so this tells sub-devices from whole ones. */
#define CL_DEVICE_PARENT_DEVICE 0x1042
#define CL_DEVICE_PARTITION_MAX_SUB_DEVICES 0x1043
#define CL_DEVICE_PARTITION_PROPERTIES 0x1044
#define CL_DEVICE_PARTITION_AFFINITY_DOMAIN 0x1045
#define CL_DEVICE_PARTITION_TYPE 0x1046
#define CL_DEVICE_REFERENCE_COUNT 0x1047
#define CL_DEVICE_PREFERRED_INTEROP_USER_SYNC 0x1048
/* In bytes, for the output of one kernel run. What a kernel prints beyond it may be lost. */
#define CL_DEVICE_PRINTF_BUFFER_SIZE 0x1049
/* Counted in pixels, not bytes. It matters for 2D images laid over a buffer, whose row pitch has
   to be a multiple of it. */
#define CL_DEVICE_IMAGE_PITCH_ALIGNMENT 0x104A
#define CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT 0x104B
#define CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS 0x104C
#define CL_DEVICE_MAX_GLOBAL_VARIABLE_SIZE 0x104D
#define CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES 0x104E
#define CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE 0x104F
#define CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE 0x1050
#define CL_DEVICE_MAX_ON_DEVICE_QUEUES 0x1051
#define CL_DEVICE_MAX_ON_DEVICE_EVENTS 0x1052
#define CL_DEVICE_SVM_CAPABILITIES 0x1053
#define CL_DEVICE_GLOBAL_VARIABLE_PREFERRED_TOTAL_SIZE 0x1054
#define CL_DEVICE_MAX_PIPE_ARGS 0x1055
#define CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS 0x1056
#define CL_DEVICE_PIPE_MAX_PACKET_SIZE 0x1057
#define CL_DEVICE_PREFERRED_PLATFORM_ATOMIC_ALIGNMENT 0x1058
#define CL_DEVICE_PREFERRED_GLOBAL_ATOMIC_ALIGNMENT 0x1059
#define CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT 0x105A
/* The older name of the same query. Both have the number 0x102A, so a switch can have a case for
   only one of them. */
#define CL_DEVICE_QUEUE_PROPERTIES CL_DEVICE_QUEUE_ON_HOST_PROPERTIES

typedef cl_bitfield cl_device_fp_config;
/* The bits answer the queries for single and double precision. A missing bit is a warning to the
   kernel's author: without CL_FP_DENORM, for instance, very small results may be flushed to zero. */
#define CL_FP_DENORM (1 << 0)
#define CL_FP_INF_NAN (1 << 1)
#define CL_FP_ROUND_TO_NEAREST (1 << 2)
#define CL_FP_ROUND_TO_ZERO (1 << 3)
#define CL_FP_ROUND_TO_INF (1 << 4)
#define CL_FP_FMA (1 << 5)
#define CL_FP_SOFT_FLOAT (1 << 6)
#define CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT (1 << 7)

typedef cl_uint cl_device_mem_cache_type;
/* Shared by several queries: no cache when asked for the cache type, and no local memory when a
   custom device is asked for the type of that. */
#define CL_NONE 0
#define CL_READ_ONLY_CACHE 1
#define CL_READ_WRITE_CACHE 2

typedef cl_uint cl_device_local_mem_type;
#define CL_LOCAL 1
#define CL_GLOBAL 2

typedef cl_bitfield cl_device_exec_capabilities;
#define CL_EXEC_KERNEL (1 << 0)
#define CL_EXEC_NATIVE_KERNEL (1 << 1)

typedef cl_bitfield cl_device_svm_capabilities;
/* Buffers of this kind must be mapped before the host touches them and unmapped before a kernel
   does. The finer kinds below let both sides work without those calls. */
#define CL_DEVICE_SVM_COARSE_GRAIN_BUFFER (1 << 0)
#define CL_DEVICE_SVM_FINE_GRAIN_BUFFER (1 << 1)
#define CL_DEVICE_SVM_FINE_GRAIN_SYSTEM (1 << 2)
#define CL_DEVICE_SVM_ATOMICS (1 << 3)

/* A partition is described by a list that starts with one of the modes and ends with 0. On a
   device of 16 units, {CL_DEVICE_PARTITION_EQUALLY, 4, 0} makes four sub-devices of 4 units each. */
typedef intptr_t cl_device_partition_property;
#define CL_DEVICE_PARTITION_EQUALLY 0x1086
#define CL_DEVICE_PARTITION_BY_COUNTS 0x1087
#define CL_DEVICE_PARTITION_BY_AFFINITY_DOMAIN 0x1088
/* Ends the counts, not the whole list, though its value is also 0. Two sub-devices of 3 and 1
   units take {CL_DEVICE_PARTITION_BY_COUNTS, 3, 1, CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0}. */
#define CL_DEVICE_PARTITION_BY_COUNTS_LIST_END 0

typedef cl_bitfield cl_device_affinity_domain;
#define CL_DEVICE_AFFINITY_DOMAIN_NUMA (1 << 0)
#define CL_DEVICE_AFFINITY_DOMAIN_L4_CACHE (1 << 1)
#define CL_DEVICE_AFFINITY_DOMAIN_L3_CACHE (1 << 2)
#define CL_DEVICE_AFFINITY_DOMAIN_L2_CACHE (1 << 3)
#define CL_DEVICE_AFFINITY_DOMAIN_L1_CACHE (1 << 4)
/* Leaves the choice of level to the device: it splits along the first of the levels above, from
   the widest down, at which it can be divided. */
#define CL_DEVICE_AFFINITY_DOMAIN_NEXT_PARTITIONABLE (1 << 5)

/* `num_devices` receives the number of all matching devices, even when the array has room for
   fewer. No match is an error, CL_DEVICE_NOT_FOUND, and not a count of zero with success. */
extern CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type,
                                                      cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices);
extern CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info param_name,
                                                       size_t param_value_size, void* param_value,
                                                       size_t* param_value_size_ret);
/* The new devices are owned by the caller and each needs a clReleaseDevice. */
extern CL_API_ENTRY cl_int CL_API_CALL clCreateSubDevices(cl_device_id in_device,
                                                          const cl_device_partition_property* properties,
                                                          cl_uint num_devices, cl_device_id* out_devices,
                                                          cl_uint* num_devices_ret);
/* Counts references to sub-devices only. For a whole device both this call and the release succeed
   and change nothing. */
extern CL_API_ENTRY cl_int CL_API_CALL clRetainDevice(cl_device_id device);
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseDevice(cl_device_id device);

/* Contexts */

typedef cl_uint cl_context_info;
/* Like the other reference counts, this may be out of date by the time the caller reads it. It
   helps to look for leaks, but no decision in a program should hang on it. */
#define CL_CONTEXT_REFERENCE_COUNT 0x1080
/* Answers with an array of cl_device_id. A single handle is room enough only if the context was
   made for one device; with two, the query would fail for want of space. */
#define CL_CONTEXT_DEVICES 0x1081
#define CL_CONTEXT_PROPERTIES 0x1082
#define CL_CONTEXT_NUM_DEVICES 0x1083

/* Properties come as pairs of a key and a value with a 0 behind the last pair, for example
   {CL_CONTEXT_PLATFORM, (cl_context_properties)platform, 0}. Without the final 0 the reader would
   run past the array. */
typedef intptr_t cl_context_properties;
#define CL_CONTEXT_PLATFORM 0x1084
#define CL_CONTEXT_INTEROP_USER_SYNC 0x1085

/* The callback may run at any time and on another thread while the context lives, so it and its
   `user_data` must be ready for that. A failed creation returns null; the reason goes to
   `errcode_ret`, which may be null if nobody wants it. */
extern CL_API_ENTRY cl_context CL_API_CALL clCreateContext(
    const cl_context_properties* properties, cl_uint num_devices, const cl_device_id* devices,
    void(CL_CALLBACK* pfn_notify)(const char* errinfo, const void* private_info, size_t cb, void* user_data),
    void* user_data, cl_int* errcode_ret);
extern CL_API_ENTRY cl_context CL_API_CALL clCreateContextFromType(
    const cl_context_properties* properties, cl_device_type device_type,
    void(CL_CALLBACK* pfn_notify)(const char* errinfo, const void* private_info, size_t cb, void* user_data),
    void* user_data, cl_int* errcode_ret);
/* Creation counts as the first reference, so a retain is needed only for a further owner, and each
   retain needs its own release. The other kinds of objects follow the same rule. */
extern CL_API_ENTRY cl_int CL_API_CALL clRetainContext(cl_context context);
/* The context stays until the queues, buffers and other objects made from it are gone too. */
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseContext(cl_context context);
extern CL_API_ENTRY cl_int CL_API_CALL clGetContextInfo(cl_context context, cl_context_info param_name,
                                                        size_t param_value_size, void* param_value,
                                                        size_t* param_value_size_ret);

/* Command queues */

typedef cl_bitfield cl_command_queue_properties;
/* Not the same as the type above, although both are bit fields of 64 bits. That one is a mask of
   flags; this one is the element of a list of keys and values ended by 0. */
typedef cl_bitfield cl_queue_properties;
/* Without this bit the commands of a queue take effect in the order in which they were enqueued.
   Code that passes no events between its commands relies on that and would break if the bit were
   set. */
#define CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE (1 << 0)
/* Has to be given when the queue is made; otherwise its events have no times to offer. */
#define CL_QUEUE_PROFILING_ENABLE (1 << 1)
/* Makes a queue that kernels enqueue to. It has to be joined with the out-of-order bit, and the
   host cannot send commands to it. */
#define CL_QUEUE_ON_DEVICE (1 << 2)
#define CL_QUEUE_ON_DEVICE_DEFAULT (1 << 3)

typedef cl_uint cl_command_queue_info;
#define CL_QUEUE_CONTEXT 0x1090
#define CL_QUEUE_DEVICE 0x1091
#define CL_QUEUE_REFERENCE_COUNT 0x1092
#define CL_QUEUE_PROPERTIES 0x1093
#define CL_QUEUE_SIZE 0x1094

/* Takes the flags inside the list: {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0}. A null
   list gives an in-order host queue without profiling. */
extern CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueueWithProperties(
    cl_context context, cl_device_id device, const cl_queue_properties* properties, cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clRetainCommandQueue(cl_command_queue command_queue);
/* Commands already enqueued are still carried out, and the queue disappears after them. The call
   does not wait, so memory that they use must stay valid. */
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue command_queue);
extern CL_API_ENTRY cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue command_queue,
                                                             cl_command_queue_info param_name, size_t param_value_size,
                                                             void* param_value, size_t* param_value_size_ret);
/* Hands the commands over to the device but does not wait for them. It is needed when another
   queue waits for an event of this one, as the command behind that event might otherwise never be
   submitted. */
extern CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue command_queue);
/* Returns once every command enqueued before it has completed, so the host may then free or read
   the memory that they used. */
extern CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue command_queue);

/* Memory objects and buffers */

typedef cl_bitfield cl_mem_flags;
/* This and the next two speak of access by kernels and exclude one another. Flags that name none
   of them mean read and write. */
#define CL_MEM_READ_WRITE (1 << 0)
#define CL_MEM_WRITE_ONLY (1 << 1)
#define CL_MEM_READ_ONLY (1 << 2)
/* The object lives in the caller's memory, which must stay valid until the object is gone. While
   it exists, the host should map the object to see or change the contents, since the device may
   work on a copy of them. */
#define CL_MEM_USE_HOST_PTR (1 << 3)
#define CL_MEM_ALLOC_HOST_PTR (1 << 4)
/* The contents are copied before the creating call returns, so the source may be changed or freed
   at once. May be joined with CL_MEM_ALLOC_HOST_PTR, but not with CL_MEM_USE_HOST_PTR. */
#define CL_MEM_COPY_HOST_PTR (1 << 5)
/* These three restrict the host, not the kernels, and at most one may be set. A host read of an
   object marked for writing only fails with CL_INVALID_OPERATION. */
#define CL_MEM_HOST_WRITE_ONLY (1 << 7)
#define CL_MEM_HOST_READ_ONLY (1 << 8)
#define CL_MEM_HOST_NO_ACCESS (1 << 9)
/* Serves clGetSupportedImageFormats, to ask for formats that one kernel can both read and write in
   the same image. */
#define CL_MEM_KERNEL_READ_AND_WRITE (1 << 12)

typedef cl_uint cl_mem_object_type;
#define CL_MEM_OBJECT_BUFFER 0x10F0
#define CL_MEM_OBJECT_IMAGE2D 0x10F1
#define CL_MEM_OBJECT_IMAGE3D 0x10F2
#define CL_MEM_OBJECT_IMAGE2D_ARRAY 0x10F3
#define CL_MEM_OBJECT_IMAGE1D 0x10F4
#define CL_MEM_OBJECT_IMAGE1D_ARRAY 0x10F5
#define CL_MEM_OBJECT_IMAGE1D_BUFFER 0x10F6
#define CL_MEM_OBJECT_PIPE 0x10F7

typedef cl_uint cl_mem_info;
#define CL_MEM_TYPE 0x1100
#define CL_MEM_FLAGS 0x1101
#define CL_MEM_SIZE 0x1102
#define CL_MEM_HOST_PTR 0x1103
#define CL_MEM_MAP_COUNT 0x1104
#define CL_MEM_REFERENCE_COUNT 0x1105
#define CL_MEM_CONTEXT 0x1106
/* Leads from a sub-buffer to the buffer that it is part of, and from an image laid over a buffer
   to that buffer. Null for objects that stand alone. */
#define CL_MEM_ASSOCIATED_MEMOBJECT 0x1107
#define CL_MEM_OFFSET 0x1108
#define CL_MEM_USES_SVM_POINTER 0x1109

typedef cl_uint cl_buffer_create_type;
#define CL_BUFFER_CREATE_TYPE_REGION 0x1220

/* A range in bytes, not elements: origin 4096 and size 1024 cover the bytes 4096 to 5119 of the
   parent buffer. */
typedef struct _cl_buffer_region {
    size_t origin;
    size_t size;
} cl_buffer_region;

/* Where a host pointer is used, the memory behind it must hold at least `size` bytes; the call has
   no way to check that. */
extern CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size,
                                                      void* host_ptr, cl_int* errcode_ret);
/* Shares the memory of the parent and keeps the parent alive. A sub-buffer cannot be divided
   again, and commands that write to overlapping ones at the same time have undefined results. */
extern CL_API_ENTRY cl_mem CL_API_CALL clCreateSubBuffer(cl_mem buffer, cl_mem_flags flags,
                                                         cl_buffer_create_type buffer_create_type,
                                                         const void* buffer_create_info, cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clRetainMemObject(cl_mem memobj);
/* Allowed while commands that use the object are still queued: it is deleted only after they have
   finished. */
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem memobj);
extern CL_API_ENTRY cl_int CL_API_CALL clGetMemObjectInfo(cl_mem memobj, cl_mem_info param_name,
                                                          size_t param_value_size, void* param_value,
                                                          size_t* param_value_size_ret);
/* Callbacks run in the reverse order of their registration. For an object over host memory this is
   the moment at which that memory may be freed or used again. */
extern CL_API_ENTRY cl_int CL_API_CALL clSetMemObjectDestructorCallback(
    cl_mem memobj, void(CL_CALLBACK* pfn_notify)(cl_mem memobj, void* user_data), void* user_data);

/* Images */

typedef cl_uint cl_channel_order;
#define CL_R 0x10B0
#define CL_A 0x10B1
#define CL_RG 0x10B2
#define CL_RA 0x10B3
#define CL_RGB 0x10B4
#define CL_RGBA 0x10B5
#define CL_BGRA 0x10B6
#define CL_ARGB 0x10B7
#define CL_INTENSITY 0x10B8
#define CL_LUMINANCE 0x10B9
/* The x marks a channel that takes up room in the pixel but carries no data. */
#define CL_Rx 0x10BA
#define CL_RGx 0x10BB
#define CL_RGBx 0x10BC
#define CL_DEPTH 0x10BD
#define CL_DEPTH_STENCIL 0x10BE
/* The s orders hold colours in sRGB encoding; reading them in a kernel gives linear values, so the
   kernel must not convert them again. */
#define CL_sRGB 0x10BF
#define CL_sRGBx 0x10C0
#define CL_sRGBA 0x10C1
#define CL_sBGRA 0x10C2
#define CL_ABGR 0x10C3

typedef cl_uint cl_channel_type;
/* Normalized types reach kernels as floats: an unsigned 8-bit 255 is read as 1.0, a signed 127
   likewise. The CL_SIGNED and CL_UNSIGNED types further down keep their integer values. */
#define CL_SNORM_INT8 0x10D0
#define CL_SNORM_INT16 0x10D1
#define CL_UNORM_INT8 0x10D2
#define CL_UNORM_INT16 0x10D3
/* Here and in the next two, one 16-bit or 32-bit word holds all the channels together, so the name
   describes the whole pixel and not a single channel. */
#define CL_UNORM_SHORT_565 0x10D4
#define CL_UNORM_SHORT_555 0x10D5
#define CL_UNORM_INT_101010 0x10D6
#define CL_SIGNED_INT8 0x10D7
#define CL_SIGNED_INT16 0x10D8
#define CL_SIGNED_INT32 0x10D9
#define CL_UNSIGNED_INT8 0x10DA
#define CL_UNSIGNED_INT16 0x10DB
#define CL_UNSIGNED_INT32 0x10DC
#define CL_HALF_FLOAT 0x10DD
#define CL_FLOAT 0x10DE
#define CL_UNORM_INT24 0x10DF

typedef cl_uint cl_image_info;
#define CL_IMAGE_FORMAT 0x1110
/* In bytes for a whole pixel: CL_RGBA with CL_UNORM_INT8 gives 4, with CL_FLOAT 16. */
#define CL_IMAGE_ELEMENT_SIZE 0x1111
#define CL_IMAGE_ROW_PITCH 0x1112
#define CL_IMAGE_SLICE_PITCH 0x1113
#define CL_IMAGE_WIDTH 0x1114
#define CL_IMAGE_HEIGHT 0x1115
#define CL_IMAGE_DEPTH 0x1116
#define CL_IMAGE_ARRAY_SIZE 0x1117
#define CL_IMAGE_BUFFER 0x1118
#define CL_IMAGE_NUM_MIP_LEVELS 0x1119
#define CL_IMAGE_NUM_SAMPLES 0x111A

/* Both members are 32-bit integers. An initializer without names, such as {CL_RGBA,
   CL_UNORM_INT8}, therefore depends on this order, and the compiler would accept the two values
   swapped. */
typedef struct _cl_image_format {
    cl_channel_order image_channel_order;
    cl_channel_type image_channel_data_type;
} cl_image_format;

/* Set the whole structure to zero before filling it in. Which members count depends on the type of
   image; the mip level and sample counts must be 0 unless an extension gives them a meaning. */
typedef struct _cl_image_desc {
    cl_mem_object_type image_type;
    size_t image_width;
    size_t image_height;
    size_t image_depth;
    size_t image_array_size;
    /* Zero means tightly packed rows: 2048 pixels of 4 bytes give 8192. Another value must be at
       least that and a multiple of the pixel size. Without host memory or a buffer behind the
       image it must be zero. */
    size_t image_row_pitch;
    size_t image_slice_pitch;
    cl_uint num_mip_levels;
    cl_uint num_samples;
    /* Two names for one handle: the buffer, or in the wider sense the memory object, from which
       the image is made. Setting one sets the other; null means that the image has storage of its
       own. */
    CL_ANONYMOUS union {
        cl_mem buffer;
        cl_mem mem_object;
    };
} cl_image_desc;

extern CL_API_ENTRY cl_mem CL_API_CALL clCreateImage(cl_context context, cl_mem_flags flags,
                                                     const cl_image_format* image_format,
                                                     const cl_image_desc* image_desc, void* host_ptr,
                                                     cl_int* errcode_ret);
/* Formats differ between devices, flags and image types, so the question should use the same flags
   and type as the later clCreateImage. */
extern CL_API_ENTRY cl_int CL_API_CALL clGetSupportedImageFormats(cl_context context, cl_mem_flags flags,
                                                                  cl_mem_object_type image_type, cl_uint num_entries,
                                                                  cl_image_format* image_formats,
                                                                  cl_uint* num_image_formats);
extern CL_API_ENTRY cl_int CL_API_CALL clGetImageInfo(cl_mem image, cl_image_info param_name, size_t param_value_size,
                                                      void* param_value, size_t* param_value_size_ret);

/* Pipes */

typedef intptr_t cl_pipe_properties;

typedef cl_uint cl_pipe_info;
#define CL_PIPE_PACKET_SIZE 0x1120
#define CL_PIPE_MAX_PACKETS 0x1121

/* Packets travel between kernels only; the host can create a pipe but neither read nor write its
   contents. The packet size is in bytes. */
extern CL_API_ENTRY cl_mem CL_API_CALL clCreatePipe(cl_context context, cl_mem_flags flags, cl_uint pipe_packet_size,
                                                    cl_uint pipe_max_packets, const cl_pipe_properties* properties,
                                                    cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clGetPipeInfo(cl_mem pipe, cl_pipe_info param_name, size_t param_value_size,
                                                     void* param_value, size_t* param_value_size_ret);

/* Shared virtual memory */

typedef cl_bitfield cl_svm_mem_flags;
/* This and the next take bits 10 and 11, which cl_mem_flags leaves free, so the two sets of flags
   can be joined in one mask. Atomics need the fine-grain bit as well. */
#define CL_MEM_SVM_FINE_GRAIN_BUFFER (1 << 10)
#define CL_MEM_SVM_ATOMICS (1 << 11)

/* Reports failure by a null pointer alone, with no error code. An alignment of 0 leaves the choice
   to the implementation; any other has to be a power of two. */
extern CL_API_ENTRY void* CL_API_CALL clSVMAlloc(cl_context context, cl_svm_mem_flags flags, size_t size,
                                                 cl_uint alignment);
/* Does not wait for commands that still use the memory. Finish them first, or let clEnqueueSVMFree
   do the work in its turn on a queue. */
extern CL_API_ENTRY void CL_API_CALL clSVMFree(cl_context context, void* svm_pointer);

/* Samplers */

typedef cl_uint cl_addressing_mode;
#define CL_ADDRESS_NONE 0x1130
/* Coordinates outside the image read its outermost pixels, whereas CL_ADDRESS_CLAMP gives a border
   colour there. */
#define CL_ADDRESS_CLAMP_TO_EDGE 0x1131
#define CL_ADDRESS_CLAMP 0x1132
/* Repeating, mirrored or not, works only with normalized coordinates. */
#define CL_ADDRESS_REPEAT 0x1133
#define CL_ADDRESS_MIRRORED_REPEAT 0x1134

typedef cl_uint cl_filter_mode;
#define CL_FILTER_NEAREST 0x1140
/* Blends neighbouring pixels, and so suits formats that are read as floats; for integer formats
   the result is undefined. */
#define CL_FILTER_LINEAR 0x1141

typedef cl_uint cl_sampler_info;
typedef cl_bitfield cl_sampler_properties;
#define CL_SAMPLER_REFERENCE_COUNT 0x1150
#define CL_SAMPLER_CONTEXT 0x1151
#define CL_SAMPLER_NORMALIZED_COORDS 0x1152
#define CL_SAMPLER_ADDRESSING_MODE 0x1153
#define CL_SAMPLER_FILTER_MODE 0x1154
#define CL_SAMPLER_MIP_FILTER_MODE 0x1155
#define CL_SAMPLER_LOD_MIN 0x1156
#define CL_SAMPLER_LOD_MAX 0x1157

/* Takes pairs ended by 0, and a property left out has its default: normalized coordinates,
   clamping and the nearest pixel. {CL_SAMPLER_FILTER_MODE, CL_FILTER_LINEAR, 0} changes the filter
   alone. */
extern CL_API_ENTRY cl_sampler CL_API_CALL
clCreateSamplerWithProperties(cl_context context, const cl_sampler_properties* sampler_properties, cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clRetainSampler(cl_sampler sampler);
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseSampler(cl_sampler sampler);
extern CL_API_ENTRY cl_int CL_API_CALL clGetSamplerInfo(cl_sampler sampler, cl_sampler_info param_name,
                                                        size_t param_value_size, void* param_value,
                                                        size_t* param_value_size_ret);

/* Programs */

typedef cl_uint cl_program_info;
#define CL_PROGRAM_REFERENCE_COUNT 0x1160
#define CL_PROGRAM_CONTEXT 0x1161
#define CL_PROGRAM_NUM_DEVICES 0x1162
#define CL_PROGRAM_DEVICES 0x1163
#define CL_PROGRAM_SOURCE 0x1164
/* One size for each device of the program, in the order of CL_PROGRAM_DEVICES. A size of 0 means
   that there is no binary for that device. */
#define CL_PROGRAM_BINARY_SIZES 0x1165
/* The answer is written through an array of pointers that the caller supplies, each to a block of
   the size learned from CL_PROGRAM_BINARY_SIZES. The value size is that of the pointer array, not
   of the binaries. A null pointer skips a device. */
#define CL_PROGRAM_BINARIES 0x1166
/* This and the names below are known only after a successful build for at least one device. */
#define CL_PROGRAM_NUM_KERNELS 0x1167
#define CL_PROGRAM_KERNEL_NAMES 0x1168

typedef cl_uint cl_program_build_info;
#define CL_PROGRAM_BUILD_STATUS 0x1181
#define CL_PROGRAM_BUILD_OPTIONS 0x1182
/* Can hold warnings after a successful build too. Its length has no fixed limit, so ask for the
   size before fetching it. */
#define CL_PROGRAM_BUILD_LOG 0x1183
#define CL_PROGRAM_BINARY_TYPE 0x1184
#define CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE 0x1185

typedef cl_uint cl_program_binary_type;
/* Tells what a build step left for the device: nothing yet, the result of compiling, a library to
   link with, or something kernels can be made from. */
#define CL_PROGRAM_BINARY_TYPE_NONE 0
#define CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT (1 << 0)
#define CL_PROGRAM_BINARY_TYPE_LIBRARY (1 << 1)
#define CL_PROGRAM_BINARY_TYPE_EXECUTABLE (1 << 2)

typedef cl_int cl_build_status;
#define CL_BUILD_SUCCESS 0
#define CL_BUILD_NONE (-1)
#define CL_BUILD_ERROR (-2)
/* Seen while a build that was started with a callback is still running. */
#define CL_BUILD_IN_PROGRESS (-3)

/* Joins the strings into one source. Null `lengths`, or a length of 0, means that the string ends
   at its zero byte. The text is only stored here, so its mistakes come to light in the build. */
extern CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count,
                                                                     const char** strings, const size_t* lengths,
                                                                     cl_int* errcode_ret);
/* Takes one binary for each listed device, and `binary_status` tells for each whether it was
   accepted. The program must still be built before kernels can be made. */
extern CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithBinary(cl_context context, cl_uint num_devices,
                                                                     const cl_device_id* device_list,
                                                                     const size_t* lengths,
                                                                     const unsigned char** binaries,
                                                                     cl_int* binary_status, cl_int* errcode_ret);
extern CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithBuiltInKernels(cl_context context, cl_uint num_devices,
                                                                             const cl_device_id* device_list,
                                                                             const char* kernel_names,
                                                                             cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clRetainProgram(cl_program program);
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program);
/* Without a callback the call returns when the build is done; with one it may return earlier, and
   the callback may come on another thread. A program that still has kernels cannot be built again. */
extern CL_API_ENTRY cl_int CL_API_CALL
clBuildProgram(cl_program program, cl_uint num_devices, const cl_device_id* device_list, const char* options,
               void(CL_CALLBACK* pfn_notify)(cl_program program, void* user_data), void* user_data);
/* Headers are program objects too. The entry at the same index of `header_include_names` is the
   name under which the source includes them. */
extern CL_API_ENTRY cl_int CL_API_CALL
clCompileProgram(cl_program program, cl_uint num_devices, const cl_device_id* device_list, const char* options,
                 cl_uint num_input_headers, const cl_program* input_headers, const char** header_include_names,
                 void(CL_CALLBACK* pfn_notify)(cl_program program, void* user_data), void* user_data);
/* Gives a new program and leaves the inputs as they are, so the result has to be released on its
   own. */
extern CL_API_ENTRY cl_program CL_API_CALL
clLinkProgram(cl_context context, cl_uint num_devices, const cl_device_id* device_list, const char* options,
              cl_uint num_input_programs, const cl_program* input_programs,
              void(CL_CALLBACK* pfn_notify)(cl_program program, void* user_data), void* user_data, cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clGetProgramInfo(cl_program program, cl_program_info param_name,
                                                        size_t param_value_size, void* param_value,
                                                        size_t* param_value_size_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clGetProgramBuildInfo(cl_program program, cl_device_id device,
                                                             cl_program_build_info param_name, size_t param_value_size,
                                                             void* param_value, size_t* param_value_size_ret);

/* Kernels */

typedef cl_uint cl_kernel_info;
#define CL_KERNEL_FUNCTION_NAME 0x1190
#define CL_KERNEL_NUM_ARGS 0x1191
#define CL_KERNEL_REFERENCE_COUNT 0x1192
#define CL_KERNEL_CONTEXT 0x1193
#define CL_KERNEL_PROGRAM 0x1194
#define CL_KERNEL_ATTRIBUTES 0x1195

typedef cl_uint cl_kernel_arg_info;
#define CL_KERNEL_ARG_ADDRESS_QUALIFIER 0x1196
#define CL_KERNEL_ARG_ACCESS_QUALIFIER 0x1197
#define CL_KERNEL_ARG_TYPE_NAME 0x1198
#define CL_KERNEL_ARG_TYPE_QUALIFIER 0x1199
#define CL_KERNEL_ARG_NAME 0x119A

typedef cl_uint cl_kernel_arg_address_qualifier;
#define CL_KERNEL_ARG_ADDRESS_GLOBAL 0x119B
#define CL_KERNEL_ARG_ADDRESS_LOCAL 0x119C
#define CL_KERNEL_ARG_ADDRESS_CONSTANT 0x119D
#define CL_KERNEL_ARG_ADDRESS_PRIVATE 0x119E

typedef cl_uint cl_kernel_arg_access_qualifier;
#define CL_KERNEL_ARG_ACCESS_READ_ONLY 0x11A0
#define CL_KERNEL_ARG_ACCESS_WRITE_ONLY 0x11A1
#define CL_KERNEL_ARG_ACCESS_READ_WRITE 0x11A2
#define CL_KERNEL_ARG_ACCESS_NONE 0x11A3

typedef cl_bitfield cl_kernel_arg_type_qualifier;
#define CL_KERNEL_ARG_TYPE_NONE 0
#define CL_KERNEL_ARG_TYPE_CONST (1 << 0)
#define CL_KERNEL_ARG_TYPE_RESTRICT (1 << 1)
#define CL_KERNEL_ARG_TYPE_VOLATILE (1 << 2)
#define CL_KERNEL_ARG_TYPE_PIPE (1 << 3)

typedef cl_uint cl_kernel_work_group_info;
/* The limit for this kernel on this device. It can be lower than the device's own limit, as a
   kernel that needs many registers may leave room for fewer items. */
#define CL_KERNEL_WORK_GROUP_SIZE 0x11B0
/* Three size_t values, all 0 when the kernel's source asks for no particular size. */
#define CL_KERNEL_COMPILE_WORK_GROUP_SIZE 0x11B1
#define CL_KERNEL_LOCAL_MEM_SIZE 0x11B2
/* Advice for speed only: group sizes that are not multiples of it remain valid. */
#define CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE 0x11B3
#define CL_KERNEL_PRIVATE_MEM_SIZE 0x11B4
#define CL_KERNEL_GLOBAL_WORK_SIZE 0x11B5

typedef cl_uint cl_kernel_exec_info;
/* Names shared memory that the kernel reaches through pointers inside other data. The runtime sees
   only the arguments themselves and could not know of it otherwise. */
#define CL_KERNEL_EXEC_INFO_SVM_PTRS 0x11B6
#define CL_KERNEL_EXEC_INFO_SVM_FINE_GRAIN_SYSTEM 0x11B7

/* The name must be that of a kernel function in a program that has been built. Each call makes a
   separate object with arguments of its own. */
extern CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* kernel_name,
                                                         cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clCreateKernelsInProgram(cl_program program, cl_uint num_kernels,
                                                                cl_kernel* kernels, cl_uint* num_kernels_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clRetainKernel(cl_kernel kernel);
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel);
/* Copies `arg_size` bytes at once, so the variable may be reused, and the value stays for later
   enqueues until it is set anew. For a buffer, pass the address of the handle; for local memory, a
   size and a null pointer. Two threads must not set arguments of one kernel object at the same
   time. */
extern CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint arg_index, size_t arg_size,
                                                      const void* arg_value);
/* Takes the shared pointer itself, not the address of a variable that holds it as clSetKernelArg
   would. */
extern CL_API_ENTRY cl_int CL_API_CALL clSetKernelArgSVMPointer(cl_kernel kernel, cl_uint arg_index,
                                                                const void* arg_value);
extern CL_API_ENTRY cl_int CL_API_CALL clSetKernelExecInfo(cl_kernel kernel, cl_kernel_exec_info param_name,
                                                           size_t param_value_size, const void* param_value);
extern CL_API_ENTRY cl_int CL_API_CALL clGetKernelInfo(cl_kernel kernel, cl_kernel_info param_name,
                                                       size_t param_value_size, void* param_value,
                                                       size_t* param_value_size_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clGetKernelArgInfo(cl_kernel kernel, cl_uint arg_index,
                                                          cl_kernel_arg_info param_name, size_t param_value_size,
                                                          void* param_value, size_t* param_value_size_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device,
                                                                cl_kernel_work_group_info param_name,
                                                                size_t param_value_size, void* param_value,
                                                                size_t* param_value_size_ret);

/* Events */

typedef cl_uint cl_event_info;
/* Null for a user event, since that belongs to no queue. */
#define CL_EVENT_COMMAND_QUEUE 0x11D0
#define CL_EVENT_COMMAND_TYPE 0x11D1
#define CL_EVENT_REFERENCE_COUNT 0x11D2
#define CL_EVENT_COMMAND_EXECUTION_STATUS 0x11D3
#define CL_EVENT_CONTEXT 0x11D4

/* A command's execution status counts down to completion; a negative one is an error code. */
#define CL_COMPLETE 0
/* Because the numbers fall towards 0 and errors lie below it, `status <= CL_COMPLETE` is true for
   each command that has ended, well or badly. */
#define CL_RUNNING 1
#define CL_SUBMITTED 2
#define CL_QUEUED 3

typedef cl_uint cl_command_type;
#define CL_COMMAND_NDRANGE_KERNEL 0x11F0
#define CL_COMMAND_TASK 0x11F1
#define CL_COMMAND_NATIVE_KERNEL 0x11F2
#define CL_COMMAND_READ_BUFFER 0x11F3
#define CL_COMMAND_WRITE_BUFFER 0x11F4
#define CL_COMMAND_COPY_BUFFER 0x11F5
#define CL_COMMAND_READ_IMAGE 0x11F6
#define CL_COMMAND_WRITE_IMAGE 0x11F7
#define CL_COMMAND_COPY_IMAGE 0x11F8
#define CL_COMMAND_COPY_IMAGE_TO_BUFFER 0x11F9
#define CL_COMMAND_COPY_BUFFER_TO_IMAGE 0x11FA
#define CL_COMMAND_MAP_BUFFER 0x11FB
#define CL_COMMAND_MAP_IMAGE 0x11FC
#define CL_COMMAND_UNMAP_MEM_OBJECT 0x11FD
#define CL_COMMAND_MARKER 0x11FE
#define CL_COMMAND_ACQUIRE_GL_OBJECTS 0x11FF
#define CL_COMMAND_RELEASE_GL_OBJECTS 0x1200
#define CL_COMMAND_READ_BUFFER_RECT 0x1201
#define CL_COMMAND_WRITE_BUFFER_RECT 0x1202
#define CL_COMMAND_COPY_BUFFER_RECT 0x1203
#define CL_COMMAND_USER 0x1204
#define CL_COMMAND_BARRIER 0x1205
#define CL_COMMAND_MIGRATE_MEM_OBJECTS 0x1206
#define CL_COMMAND_FILL_BUFFER 0x1207
#define CL_COMMAND_FILL_IMAGE 0x1208
#define CL_COMMAND_SVM_FREE 0x1209
#define CL_COMMAND_SVM_MEMCPY 0x120A
#define CL_COMMAND_SVM_MEMFILL 0x120B
#define CL_COMMAND_SVM_MAP 0x120C
#define CL_COMMAND_SVM_UNMAP 0x120D

typedef cl_uint cl_profiling_info;
/* This and the next three follow one another, so code may step through the stages by adding to it.
   The times are nanoseconds on the device's clock and are meant to be subtracted from one another. */
#define CL_PROFILING_COMMAND_QUEUED 0x1280
#define CL_PROFILING_COMMAND_SUBMIT 0x1281
#define CL_PROFILING_COMMAND_START 0x1282
#define CL_PROFILING_COMMAND_END 0x1283
/* Later than CL_PROFILING_COMMAND_END when the kernel has enqueued further kernels on the device,
   as it includes them. */
#define CL_PROFILING_COMMAND_COMPLETE 0x1284

/* Begins as CL_SUBMITTED and stays there until the host acts, holding back every command that
   waits for it. */
extern CL_API_ENTRY cl_event CL_API_CALL clCreateUserEvent(cl_context context, cl_int* errcode_ret);
/* May be called once for an event, with CL_COMPLETE or a negative error. An error makes the
   commands that wait for the event fail as well. An event that is never set leaves them waiting
   for good. */
extern CL_API_ENTRY cl_int CL_API_CALL clSetUserEventStatus(cl_event event, cl_int execution_status);
extern CL_API_ENTRY cl_int CL_API_CALL clRetainEvent(cl_event event);
/* Gives up the reference only; the command behind the event goes on. */
extern CL_API_ENTRY cl_int CL_API_CALL clReleaseEvent(cl_event event);
extern CL_API_ENTRY cl_int CL_API_CALL clWaitForEvents(cl_uint num_events, const cl_event* event_list);
/* The callback may run on another thread and should return quickly, without blocking OpenCL calls.
   One registered for CL_COMPLETE also runs when the command fails, so it has to look at the status
   it is given. */
extern CL_API_ENTRY cl_int CL_API_CALL clSetEventCallback(
    cl_event event, cl_int command_exec_callback_type,
    void(CL_CALLBACK* pfn_notify)(cl_event event, cl_int event_command_status, void* user_data), void* user_data);
extern CL_API_ENTRY cl_int CL_API_CALL clGetEventInfo(cl_event event, cl_event_info param_name, size_t param_value_size,
                                                      void* param_value, size_t* param_value_size_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clGetEventProfilingInfo(cl_event event, cl_profiling_info param_name,
                                                               size_t param_value_size, void* param_value,
                                                               size_t* param_value_size_ret);

/* Commands on buffers */

extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                           cl_bool blocking_read, size_t offset, size_t size, void* ptr,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event* event_wait_list, cl_event* event);
/* A blocking write returns when the host's memory may be reused, which can be before the data has
   reached the buffer. After a non-blocking one the memory must stay unchanged until the command
   has completed. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                            cl_bool blocking_write, size_t offset, size_t size,
                                                            const void* ptr, cl_uint num_events_in_wait_list,
                                                            const cl_event* event_wait_list, cl_event* event);
/* Source and target may be the same buffer as long as the ranges do not meet; if they do, the call
   gives CL_MEM_COPY_OVERLAP. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBuffer(cl_command_queue command_queue, cl_mem src_buffer,
                                                           cl_mem dst_buffer, size_t src_offset, size_t dst_offset,
                                                           size_t size, cl_uint num_events_in_wait_list,
                                                           const cl_event* event_wait_list, cl_event* event);
/* The pattern is 1 to 128 bytes long, a power of two, and offset and size must be multiples of its
   length. It is copied during the call, so the host may change it afterwards. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                           const void* pattern, size_t pattern_size, size_t offset,
                                                           size_t size, cl_uint num_events_in_wait_list,
                                                           const cl_event* event_wait_list, cl_event* event);
/* The first number of origins and region counts bytes, the second rows, the third slices. With a
   row pitch of 256 the origin {16, 2, 0} lies at 2 * 256 + 16 = byte 528. A pitch of 0 stands for
   rows without gaps. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                                               cl_bool blocking_read, const size_t* buffer_origin,
                                                               const size_t* host_origin, const size_t* region,
                                                               size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                               size_t host_row_pitch, size_t host_slice_pitch,
                                                               void* ptr, cl_uint num_events_in_wait_list,
                                                               const cl_event* event_wait_list, cl_event* event);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBufferRect(cl_command_queue command_queue, cl_mem buffer,
                                                                cl_bool blocking_write, const size_t* buffer_origin,
                                                                const size_t* host_origin, const size_t* region,
                                                                size_t buffer_row_pitch, size_t buffer_slice_pitch,
                                                                size_t host_row_pitch, size_t host_slice_pitch,
                                                                const void* ptr, cl_uint num_events_in_wait_list,
                                                                const cl_event* event_wait_list, cl_event* event);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferRect(
    cl_command_queue command_queue, cl_mem src_buffer, cl_mem dst_buffer, const size_t* src_origin,
    const size_t* dst_origin, const size_t* region, size_t src_row_pitch, size_t src_slice_pitch, size_t dst_row_pitch,
    size_t dst_slice_pitch, cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event* event);

/* Commands on images */

extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadImage(cl_command_queue command_queue, cl_mem image,
                                                          cl_bool blocking_read, const size_t* origin,
                                                          const size_t* region, size_t row_pitch, size_t slice_pitch,
                                                          void* ptr, cl_uint num_events_in_wait_list,
                                                          const cl_event* event_wait_list, cl_event* event);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteImage(cl_command_queue command_queue, cl_mem image,
                                                           cl_bool blocking_write, const size_t* origin,
                                                           const size_t* region, size_t input_row_pitch,
                                                           size_t input_slice_pitch, const void* ptr,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event* event_wait_list, cl_event* event);
/* Converts nothing: both images must have the same format, or the call gives
   CL_IMAGE_FORMAT_MISMATCH. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImage(cl_command_queue command_queue, cl_mem src_image,
                                                          cl_mem dst_image, const size_t* src_origin,
                                                          const size_t* dst_origin, const size_t* region,
                                                          cl_uint num_events_in_wait_list,
                                                          const cl_event* event_wait_list, cl_event* event);
/* The colour is four floats, four signed or four unsigned integers, depending on how kernels read
   the format. It is converted to the pixel format on the way. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueFillImage(cl_command_queue command_queue, cl_mem image,
                                                          const void* fill_color, const size_t* origin,
                                                          const size_t* region, cl_uint num_events_in_wait_list,
                                                          const cl_event* event_wait_list, cl_event* event);
/* Writes the pixels as raw bytes without gaps. A region of 64 x 64 x 1 with 4 bytes a pixel fills
   16,384 bytes from `dst_offset` on. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyImageToBuffer(cl_command_queue command_queue, cl_mem src_image,
                                                                  cl_mem dst_buffer, const size_t* src_origin,
                                                                  const size_t* region, size_t dst_offset,
                                                                  cl_uint num_events_in_wait_list,
                                                                  const cl_event* event_wait_list, cl_event* event);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueCopyBufferToImage(cl_command_queue command_queue, cl_mem src_buffer,
                                                                  cl_mem dst_image, size_t src_offset,
                                                                  const size_t* dst_origin, const size_t* region,
                                                                  cl_uint num_events_in_wait_list,
                                                                  const cl_event* event_wait_list, cl_event* event);

/* Commands that map and move memory objects */

typedef cl_bitfield cl_map_flags;
#define CL_MAP_READ (1 << 0)
#define CL_MAP_WRITE (1 << 1)
/* Promises that the host will overwrite the whole range, so the old contents need not be fetched
   and must not be read. Cannot be joined with the two flags above. */
#define CL_MAP_WRITE_INVALIDATE_REGION (1 << 2)

typedef cl_bitfield cl_mem_migration_flags;
#define CL_MIGRATE_MEM_OBJECT_HOST (1 << 0)
/* Lets the object move without its data, which saves a transfer when a command will overwrite it
   anyway. */
#define CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED (1 << 1)

/* The pointer is the return value and the error goes to `errcode_ret`. After a non-blocking map
   the memory must not be touched until the command has completed. Each map needs its own unmap. */
extern CL_API_ENTRY void* CL_API_CALL clEnqueueMapBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                         cl_bool blocking_map, cl_map_flags map_flags, size_t offset,
                                                         size_t size, cl_uint num_events_in_wait_list,
                                                         const cl_event* event_wait_list, cl_event* event,
                                                         cl_int* errcode_ret);
/* The host must step from row to row by the returned pitch, which may be larger than the width
   times the pixel size. */
extern CL_API_ENTRY void* CL_API_CALL clEnqueueMapImage(
    cl_command_queue command_queue, cl_mem image, cl_bool blocking_map, cl_map_flags map_flags, const size_t* origin,
    const size_t* region, size_t* image_row_pitch, size_t* image_slice_pitch, cl_uint num_events_in_wait_list,
    const cl_event* event_wait_list, cl_event* event, cl_int* errcode_ret);
/* Takes the pointer that the map returned. The host must stop using it once this is enqueued, and
   a kernel sees the host's writes only if it runs after this command. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue command_queue, cl_mem memobj,
                                                               void* mapped_ptr, cl_uint num_events_in_wait_list,
                                                               const cl_event* event_wait_list, cl_event* event);
/* Lets a program move objects to the queue's device ahead of time, so that the first kernel to use
   them need not wait for it. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueMigrateMemObjects(cl_command_queue command_queue,
                                                                  cl_uint num_mem_objects, const cl_mem* mem_objects,
                                                                  cl_mem_migration_flags flags,
                                                                  cl_uint num_events_in_wait_list,
                                                                  const cl_event* event_wait_list, cl_event* event);

/* Commands on shared virtual memory */

extern CL_API_ENTRY cl_int CL_API_CALL
clEnqueueSVMFree(cl_command_queue command_queue, cl_uint num_svm_pointers, void* svm_pointers[],
                 void(CL_CALLBACK* pfn_free_func)(cl_command_queue queue, cl_uint num_svm_pointers,
                                                  void* svm_pointers[], void* user_data),
                 void* user_data, cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event* event);
/* The target comes before the source, as in memcpy, which is the opposite of clEnqueueCopyBuffer. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMemcpy(cl_command_queue command_queue, cl_bool blocking_copy,
                                                          void* dst_ptr, const void* src_ptr, size_t size,
                                                          cl_uint num_events_in_wait_list,
                                                          const cl_event* event_wait_list, cl_event* event);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMemFill(cl_command_queue command_queue, void* svm_ptr,
                                                           const void* pattern, size_t pattern_size, size_t size,
                                                           cl_uint num_events_in_wait_list,
                                                           const cl_event* event_wait_list, cl_event* event);
/* Returns no pointer, since the host uses the same address as before. Coarse-grained memory needs
   this and the unmap around the host's access. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMMap(cl_command_queue command_queue, cl_bool blocking_map,
                                                       cl_map_flags flags, void* svm_ptr, size_t size,
                                                       cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                                       cl_event* event);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueSVMUnmap(cl_command_queue command_queue, void* svm_ptr,
                                                         cl_uint num_events_in_wait_list,
                                                         const cl_event* event_wait_list, cl_event* event);

/* Commands that run kernels and order other commands */

extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue command_queue, cl_kernel kernel,
                                                              cl_uint work_dim, const size_t* global_work_offset,
                                                              const size_t* global_work_size,
                                                              const size_t* local_work_size,
                                                              cl_uint num_events_in_wait_list,
                                                              const cl_event* event_wait_list, cl_event* event);
/* Runs a host function as a command, on devices that report CL_EXEC_NATIVE_KERNEL. The arguments
   are copied, and `args_mem_loc` points to the places among them where handles are replaced by
   addresses of the memory. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueNativeKernel(cl_command_queue command_queue,
                                                             void(CL_CALLBACK* user_func)(void*), void* args,
                                                             size_t cb_args, cl_uint num_mem_objects,
                                                             const cl_mem* mem_list, const void** args_mem_loc,
                                                             cl_uint num_events_in_wait_list,
                                                             const cl_event* event_wait_list, cl_event* event);
/* With an empty list its event completes after all earlier commands of the queue. Later commands
   are not held back by it. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue command_queue,
                                                                   cl_uint num_events_in_wait_list,
                                                                   const cl_event* event_wait_list, cl_event* event);
/* Waits like the marker but also keeps later commands from starting before it has completed, which
   matters in an out-of-order queue. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrierWithWaitList(cl_command_queue command_queue,
                                                                    cl_uint num_events_in_wait_list,
                                                                    const cl_event* event_wait_list, cl_event* event);

/* Deprecated since OpenCL 1.1 */

extern CL_API_ENTRY cl_int CL_API_CALL clSetCommandQueueProperty(cl_command_queue command_queue,
                                                                 cl_command_queue_properties properties, cl_bool enable,
                                                                 cl_command_queue_properties* old_properties);

/* Deprecated since OpenCL 1.2 */

extern CL_API_ENTRY cl_mem CL_API_CALL clCreateImage2D(cl_context context, cl_mem_flags flags,
                                                       const cl_image_format* image_format, size_t image_width,
                                                       size_t image_height, size_t image_row_pitch, void* host_ptr,
                                                       cl_int* errcode_ret);
extern CL_API_ENTRY cl_mem CL_API_CALL clCreateImage3D(cl_context context, cl_mem_flags flags,
                                                       const cl_image_format* image_format, size_t image_width,
                                                       size_t image_height, size_t image_depth, size_t image_row_pitch,
                                                       size_t image_slice_pitch, void* host_ptr, cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueMarker(cl_command_queue command_queue, cl_event* event);
/* Makes later commands of the queue wait for the events. The host does not wait, unlike in
   clWaitForEvents. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueWaitForEvents(cl_command_queue command_queue, cl_uint num_events,
                                                              const cl_event* event_list);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueBarrier(cl_command_queue command_queue);
extern CL_API_ENTRY cl_int CL_API_CALL clUnloadCompiler(void);
/* Names no platform, so with several installed it cannot tell whose function is wanted;
   clGetExtensionFunctionAddressForPlatform can. */
extern CL_API_ENTRY void* CL_API_CALL clGetExtensionFunctionAddress(const char* func_name);

/* Deprecated since OpenCL 2.0 */

extern CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device,
                                                                      cl_command_queue_properties properties,
                                                                      cl_int* errcode_ret);
/* Takes as three fixed arguments what clCreateSamplerWithProperties reads from its list, so here
   none of them has a default. */
extern CL_API_ENTRY cl_sampler CL_API_CALL clCreateSampler(cl_context context, cl_bool normalized_coords,
                                                           cl_addressing_mode addressing_mode,
                                                           cl_filter_mode filter_mode, cl_int* errcode_ret);
/* Runs the kernel as a single work item, like clEnqueueNDRangeKernel with one dimension and global
   and local sizes of 1. */
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueTask(cl_command_queue command_queue, cl_kernel kernel,
                                                     cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                                     cl_event* event);

CL_END_DECLARATIONS
