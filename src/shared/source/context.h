#pragma once

#include <CL/cl.h>
#include <CL/cl_ext_zorva.h>
#include <CL/cl_gl.h>

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "instrumentation/kernel_profiler.h"
#include "shared/source/byte_reader.h"
#include "shared/source/context_properties.h"
#include "shared/source/context_ref.h"
#include "shared/source/critical_section.h"
#include "shared/source/device.h"
#include "shared/source/error_strings.h"
#include "shared/source/handle.h"
#include "shared/source/info_writer.h"
#include "shared/source/internal_ref.h"
#include "shared/source/locked_map.h"
#include "shared/source/platform.h"
#include "shared/source/status.h"

struct ID3D10Buffer;
struct ID3D10Texture2D;
struct ID3D10Texture3D;
struct ID3D11Buffer;
struct ID3D11Texture2D;
struct ID3D11Texture3D;

namespace QUARN {

class CContextWorker;
class CEnqueueCall;
class CHostAllocation;
class COCLHostCommandQueue;
class COCLGpuSubAllocator;
class COCLImageFormatTable;
class CPoolUnit;
struct CCommandDescriptor;
struct CImageFormatRecord;
struct DX9MediaSurface;
struct GLTextureLevel;
struct SamplerDescription;
struct BuildArguments;
struct SvmAllocationRecord;
enum class KernelArgKind;
enum class KernelUse;
enum class PointerSizeCheck;

using EventNotifyFunction = void(CL_CALLBACK*)(cl_event event, cl_int status, void* userData);
using SvmFreeFunction = void(CL_CALLBACK*)(cl_command_queue queue, cl_uint count, void** pointers, void* userData);

// The work sizes of clEnqueueNDRangeKernel, as the application passed them.
struct WorkSizes {
    cl_uint workDim = 1;
    const size_t* offset = nullptr;
    const size_t* global = nullptr;
    const size_t* local = nullptr;
};

// Where a rectangle lies in a buffer or in host memory, in bytes. A pitch of 0 stands for rows or slices without gaps.
struct BufferRect {
    const size_t* origin = nullptr;
    size_t rowPitch = 0;
    size_t slicePitch = 0;
};

// How AllocateGpuBuffer treats the application's memory.
struct HostMemoryRules {
    // The GPU only reads it, so it is cached as usual also where it does not fill whole cache lines.
    bool ignoreAlignment = false;
    // Without another way to reach the memory, a failure is the call's and goes to the notify callback.
    bool isLastResort = true;
};

// The three arguments with which every enqueue call ends, as the application passed them.
struct EnqueueEvents {
    cl_uint waitCount = 0;
    const cl_event* waitList = nullptr;
    cl_event* event = nullptr;
};

enum class DeviceQueue { Refused, Allowed };

struct WaitListRules {
    bool allowGLSync = false;
    bool refuseFailedEvents = false;
};

// The pre-built programs that each context loads for itself. They count as its children.
struct BuiltInPrograms {
    cl_program copyProgram = nullptr;
    std::vector<cl_kernel> copyKernels;
    cl_program motionEstimationProgram = nullptr;
    cl_program schedulerProgram = nullptr;
    std::vector<cl_kernel> schedulerKernels;
    cl_program dummyProgram = nullptr;
    cl_kernel dummyKernel = nullptr;

    uint32_t ProgramCount() const;
};

// The object behind cl_context, with one method for each API call on it or on one of its children. The platform owns
// it, and destroys it when neither the application nor a child holds it. Its maps and pools lock themselves.
//
// An API method returns an OpenCL code and reports it to the notify callback; what it creates goes to its last
// argument. The methods are defined in files named for their subjects (context_buffers.cpp, context_events.cpp, ...).
class COCLContext {
public:
    COCLContext(const COCLDevice& device, std::vector<cl_context_properties> propertyList,
                const ContextPropertyRecord& properties);
    ~COCLContext();

    cl_int Init();
    // False when the worker did not end in time and still uses the context.
    bool StopWorker();

    cl_context Handle() { return &m_handle; }
    const COCLDevice& Device() const { return m_device; }
    const ContextPropertyRecord& Properties() const { return m_properties; }
    const COCLImageFormatTable& ImageFormats() const { return *m_imageFormats; }
    BuiltInPrograms& BuiltIns() { return m_builtIns; }
    CContextWorker& Worker() { return *m_worker; }
    // Held while a kernel is made and while a program's count drops, so that a kernel has its hold on the program
    // before a release can destroy it.
    CCriticalSection& KernelCreationLock() { return m_kernelCreationLock; }
    COCLGpuSubAllocator& StampPool() { return *m_stampPool; }
    COCLGpuSubAllocator& EventTagPool() { return *m_eventTagPool; }
    COCLGpuSubAllocator& SharedCountPool() { return *m_sharedCountPool; }

    cl_int GetInfo(cl_context_info param, const CInfoWriter& info);

    // Lifetime. Children hold their internal reference through CContextRef.
    void AddRef();
    void Release();
    void IncInternalRef();
    // True when the application has released the context, so that it may have become unused.
    bool DecInternalRef();
    bool IsReferenced() const;
    // True when the context may now be destroyed. The caller holds ApiLock.
    bool ReleaseBuiltInsIfUnused();
    // Adds a use of each of the context's host queues. Under the event-map lock.
    void TakeUsesOfHostQueues(std::vector<InternalRef<COCLHostCommandQueue>>& uses) const;

    // Error reports. The callback is set once, when the context is complete: its creation reports nothing.
    void SetNotifyCallback(ContextNotifyFunction notify, void* userData);
    void Notify(const char* text) const;
    void NotifyError(cl_int code) const;
    // An optional note, sent with its flags when the application's notification mask has one of them.
    void NotifyWithFlags(const char* text, uint32_t flags) const;

    // The frame of every API method: runs `body`, and reports and returns its code.
    template <typename Body>
    cl_int Report(Body&& body) const {
        const cl_int code = CatchOutOfMemory(body);
        NotifyError(code);
        return code;
    }

    // Validation. An object is registered only once it is initialised, so a handle that passes can be followed.
    cl_int ValidateMemObjects(std::span<const cl_mem> handles) const;
    cl_int ValidateKernels(std::span<const cl_kernel> handles) const;
    cl_int ValidateSamplers(std::span<const cl_sampler> handles) const;
    cl_int ValidateCommandQueues(std::span<const cl_command_queue> handles, DeviceQueue deviceQueue) const;
    cl_int ValidateAccelerators(std::span<const cl_accelerator_zorva> handles) const;
    cl_int ValidatePrograms(std::span<const cl_program> handles) const;
    cl_int ValidateEventWaitList(const EnqueueEvents& events, WaitListRules rules = {}) const;
    cl_event AddEvent(HandleRecord<cl_event> record) { return m_events.Insert(std::move(record)); }
    void RemoveEvent(cl_event event) { m_events.EraseAndFreeKey(event); }

    // Command queues
    cl_int CreateCommandQueue(cl_device_id device, cl_command_queue_properties properties, cl_command_queue& queue);
    cl_int CreateCommandQueueWithProperties(cl_device_id device, cl_command_queue_properties properties,
                                            cl_uint queueSize, cl_command_queue& queue);
    cl_int EnablePerfCounters(cl_command_queue queue, cl_uint configuration);
    cl_int RetainCommandQueue(cl_command_queue queue);
    cl_int ReleaseCommandQueue(cl_command_queue queue);
    cl_int GetCommandQueueInfo(cl_command_queue queue, cl_command_queue_info param, const CInfoWriter& info);
    cl_int SetCommandQueueProperty(cl_command_queue queue, cl_command_queue_properties properties, bool enable,
                                   cl_command_queue_properties* oldProperties);
    cl_int Flush(cl_command_queue queue);
    // clFlush without the checks, for a queue that the caller holds a use of.
    cl_int FlushHostQueue(COCLHostCommandQueue& queue);
    cl_int Finish(cl_command_queue queue);

    // Events, markers and barriers
    cl_int WaitForEvents(std::span<const cl_event> events);
    cl_int GetEventInfo(cl_event event, cl_event_info param, const CInfoWriter& info);
    cl_int GetEventProfilingInfo(cl_event event, cl_profiling_info param, const CInfoWriter& info);
    cl_int CreateUserEvent(cl_event& event);
    cl_int SetUserEventStatus(cl_event event, cl_int status);
    cl_int SetEventCallback(cl_event event, cl_int type, EventNotifyFunction notify, void* userData);
    cl_int RetainEvent(cl_event event);
    cl_int ReleaseEvent(cl_event event);
    cl_int EnqueueMarker(cl_command_queue queue, cl_event* event);
    cl_int EnqueueBarrier(cl_command_queue queue);
    cl_int EnqueueWaitForEvents(cl_command_queue queue, std::span<const cl_event> events);
    cl_int EnqueueMarkerWithWaitList(cl_command_queue queue, const EnqueueEvents& events);
    cl_int EnqueueBarrierWithWaitList(cl_command_queue queue, const EnqueueEvents& events);
    cl_int EnqueueMigrateMemObjects(cl_command_queue queue, std::span<const cl_mem> objects,
                                    const EnqueueEvents& events);

    // Kernel launches
    cl_int EnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, WorkSizes sizes, const EnqueueEvents& events);
    cl_int EnqueueTask(cl_command_queue queue, cl_kernel kernel, const EnqueueEvents& events);

    // For all enqueue methods. These do not report their codes. The first two hand the call's command to its queue.
    // Each record names its built-in kernel and work items; the local sizes are chosen here.
    cl_int EnqueueBuiltInKernel(CEnqueueCall& call, cl_uint workDim);
    // For a command that turns out to need no GPU work. Its event keeps the command's own type.
    cl_int SubmitAsMarkerOrBarrier(CEnqueueCall& call, bool blocking);
    // Both make the host allocation of the call's command. The first lets the GPU reach the application's memory, the
    // second a page-aligned copy of it.
    cl_int AllocateGpuBuffer(CEnqueueCall& call, const void* memory, size_t size, HostMemoryRules rules = {});
    cl_int CreateStagingCopy(CEnqueueCall& call, const void* source, size_t size);
    // The record of an OpenGL release, for the command and the event that it has now.
    bool CreateCommandSyncObject(CCommandDescriptor& command);

    // Buffers and pipes, and what all memory objects have in common
    cl_int CreateBuffer(cl_mem_flags flags, size_t size, void* hostPtr, cl_mem& buffer);
    cl_int CreateSubBuffer(cl_mem parent, cl_mem_flags flags, const cl_buffer_region& region, cl_mem& buffer);
    cl_int CreatePipe(cl_mem_flags flags, cl_uint packetSize, cl_uint maxPackets, void* hostMemory, cl_mem& pipe);
    cl_int GetPipeInfo(cl_mem pipe, cl_pipe_info param, const CInfoWriter& info);
    cl_int GetMemObjectInfo(cl_mem handle, cl_mem_info param, const CInfoWriter& info);
    cl_int RetainMemObject(cl_mem handle);
    cl_int ReleaseMemObject(cl_mem handle);
    cl_int SetMemObjectDestructorCallback(cl_mem handle, void(CL_CALLBACK* callback)(cl_mem, void*), void* userData);
    // Null for a handle that is not one of this context's.
    COCLMemObject* FindMemObject(cl_mem handle) const { return m_memObjects.Find(handle); }

    // Images
    cl_int CreateImage(cl_mem_flags flags, const cl_image_format* format, const cl_image_desc* desc, void* hostPtr,
                       cl_mem& image);
    cl_int GetImageInfo(cl_mem handle, cl_image_info param, const CInfoWriter& info);
    cl_int GetSupportedImageFormats(cl_mem_flags flags, cl_mem_object_type imageType, cl_uint numEntries,
                                    cl_image_format* formats, cl_uint* numFormats);
    cl_int QueryImagePitches(const cl_image_format& format, const cl_image_desc& desc, size_t* rowPitch,
                             size_t* slicePitch) const;

    // Samplers
    cl_int CreateSampler(const SamplerDescription& description, cl_sampler& sampler);
    cl_int GetSamplerInfo(cl_sampler sampler, cl_sampler_info param, const CInfoWriter& info);
    cl_int RetainSampler(cl_sampler sampler);
    cl_int ReleaseSampler(cl_sampler sampler);

    // Buffer transfers. Here and below, a region has three elements and none of them is 0.
    cl_int EnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, bool blocking, size_t offset, size_t size,
                             void* memory, const EnqueueEvents& events);
    cl_int EnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, bool blocking, size_t offset, size_t size,
                              const void* memory, const EnqueueEvents& events);
    cl_int EnqueueReadBufferRect(cl_command_queue queue, cl_mem buffer, bool blocking, BufferRect inBuffer,
                                 BufferRect inHost, const size_t* region, void* memory, const EnqueueEvents& events);
    cl_int EnqueueWriteBufferRect(cl_command_queue queue, cl_mem buffer, bool blocking, BufferRect inBuffer,
                                  BufferRect inHost, const size_t* region, const void* memory,
                                  const EnqueueEvents& events);
    cl_int EnqueueCopyBuffer(cl_command_queue queue, cl_mem source, cl_mem destination, size_t sourceOffset,
                             size_t destinationOffset, size_t size, const EnqueueEvents& events);
    cl_int EnqueueCopyBufferRect(cl_command_queue queue, cl_mem source, cl_mem destination, BufferRect from,
                                 BufferRect to, const size_t* region, const EnqueueEvents& events);
    cl_int EnqueueFillBuffer(cl_command_queue queue, cl_mem buffer, const void* pattern, size_t patternSize,
                             size_t offset, size_t size, const EnqueueEvents& events);

    // Image transfers
    cl_int EnqueueReadImage(cl_command_queue queue, cl_mem image, bool blocking, const size_t* origin,
                            const size_t* region, size_t rowPitch, size_t slicePitch, void* memory,
                            const EnqueueEvents& events);
    cl_int EnqueueWriteImage(cl_command_queue queue, cl_mem image, bool blocking, const size_t* origin,
                             const size_t* region, size_t rowPitch, size_t slicePitch, const void* memory,
                             const EnqueueEvents& events);
    cl_int EnqueueCopyImage(cl_command_queue queue, cl_mem sourceHandle, cl_mem destinationHandle,
                            const size_t* sourceOrigin, const size_t* destinationOrigin, const size_t* region,
                            const EnqueueEvents& events);
    cl_int EnqueueCopyImageToBuffer(cl_command_queue queue, cl_mem image, cl_mem buffer, const size_t* origin,
                                    const size_t* region, size_t offset, const EnqueueEvents& events);
    cl_int EnqueueCopyBufferToImage(cl_command_queue queue, cl_mem buffer, cl_mem image, size_t offset,
                                    const size_t* origin, const size_t* region, const EnqueueEvents& events);
    cl_int EnqueueFillImage(cl_command_queue queue, cl_mem handle, const void* color, const size_t* origin,
                            const size_t* region, const EnqueueEvents& events);

    // Maps
    cl_int EnqueueMapBuffer(cl_command_queue queue, cl_mem handle, bool blocking, cl_map_flags flags, size_t offset,
                            size_t size, const EnqueueEvents& events, void*& mapped);
    cl_int EnqueueMapImage(cl_command_queue queue, cl_mem handle, bool blocking, cl_map_flags flags,
                           const size_t* origin, const size_t* region, size_t& rowPitch, size_t* slicePitch,
                           const EnqueueEvents& events, void*& mapped);
    cl_int EnqueueUnmapMemObject(cl_command_queue queue, cl_mem handle, void* mapped, const EnqueueEvents& events);

    // Shared virtual memory. A pointer anywhere inside an allocation is as good as its base.
    void* SvmAlloc(cl_svm_mem_flags flags, size_t size, cl_uint alignment);
    void SvmFree(const void* pointer);
    cl_int EnqueueSvmFree(cl_command_queue queue, std::span<void* const> pointers, SvmFreeFunction callback,
                          void* userData, const EnqueueEvents& events);
    cl_int EnqueueSvmMemcpy(cl_command_queue queue, bool blocking, void* destination, const void* source, size_t size,
                            const EnqueueEvents& events);
    cl_int EnqueueSvmMemFill(cl_command_queue queue, void* pointer, const void* pattern, size_t patternSize,
                             size_t size, const EnqueueEvents& events);
    cl_int EnqueueSvmMap(cl_command_queue queue, bool blocking, cl_map_flags flags, void* pointer, size_t size,
                         const EnqueueEvents& events);
    cl_int EnqueueSvmUnmap(cl_command_queue queue, void* pointer, const EnqueueEvents& events);
    // The allocation that holds the address, or null.
    SvmAllocationRecord* FindSvmAllocation(const void* pointer) const;

    // Programs and kernels
    cl_int CreateProgramWithSource(std::span<const char* const> strings, const size_t* lengths, cl_program& handle);
    cl_int CreateProgramWithBinary(ByteSpan binary, PointerSizeCheck check, cl_int* binaryStatusOut,
                                   cl_program& handle);
    cl_int CreateProgramWithBuiltInKernels(std::span<const cl_device_id> devices, const char* names,
                                           cl_program& handle);
    cl_int LinkProgram(const BuildArguments& arguments, std::span<const cl_program> inputs, cl_program& handle);
    cl_int RetainProgram(cl_program program);
    cl_int ReleaseProgram(cl_program program);
    HandleRecord<cl_program> UnregisterProgram(cl_program program) { return m_programs.Extract(program); }
    cl_int BuildProgram(cl_program program, const BuildArguments& arguments);
    cl_int CompileProgram(cl_program program, const BuildArguments& arguments,
                          std::span<const cl_program> headerPrograms, const char* const* includeNames);
    cl_int GetProgramInfo(cl_program program, cl_program_info param, const CInfoWriter& info);
    cl_int GetProgramBuildInfo(cl_program program, cl_device_id device, cl_program_build_info param,
                               const CInfoWriter& info);
    cl_int CreateKernel(cl_program program, std::string_view name, cl_kernel& handle);
    // Without `handles` it only counts. A failure leaves no kernel behind.
    cl_int CreateKernelsInProgram(cl_program program, cl_uint capacity, cl_kernel* handles, KernelUse use,
                                  cl_uint& kernelCount);
    cl_int RetainKernel(cl_kernel kernel);
    cl_int ReleaseKernel(cl_kernel handle);
    cl_int SetKernelArg(cl_kernel handle, cl_uint index, size_t size, const void* value);
    cl_int SetKernelArgSvmPointer(cl_kernel kernel, cl_uint index, const void* pointer);
    cl_int SetKernelExecInfo(cl_kernel kernel, cl_kernel_exec_info param, size_t size, const void* value);
    cl_int GetKernelInfo(cl_kernel kernel, cl_kernel_info param, const CInfoWriter& info);
    cl_int GetKernelArgInfo(cl_kernel kernel, cl_uint index, cl_kernel_arg_info param, const CInfoWriter& info);
    cl_int GetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info param,
                                  const CInfoWriter& info);
    cl_int GetKernelSubGroupInfo(cl_kernel kernel, cl_device_id device, cl_uint param, size_t inputSize,
                                 const void* input, const CInfoWriter& info);

    // Kernel profiling. Every device on which a context can be made has it.
    CKernelProfiler& Profiler() { return m_profiler; }

    // Accelerators
    cl_int CreateAccelerator(cl_accelerator_type_zorva type, size_t descriptorSize, const void* descriptor,
                             cl_accelerator_zorva& accelerator);
    cl_int GetAcceleratorInfo(cl_accelerator_zorva accelerator, cl_accelerator_info_zorva param,
                              const CInfoWriter& info);
    cl_int RetainAccelerator(cl_accelerator_zorva accelerator);
    cl_int ReleaseAccelerator(cl_accelerator_zorva accelerator);

    // Sharing with OpenGL
    HGLRC PrivateGLContext() const { return m_privateGLContext; }
    cl_int CreateFromGLBuffer(cl_mem_flags flags, cl_GLuint name, cl_mem& buffer);
    cl_int CreateFromGLTextureBuffer(cl_mem_flags flags, cl_GLuint name, cl_mem& image);
    cl_int CreateFromGLTexture1D(cl_mem_flags flags, const GLTextureLevel& texture, cl_mem& image);
    cl_int CreateFromGLTexture2D(cl_mem_flags flags, const GLTextureLevel& texture, cl_mem& image);
    cl_int CreateFromGLTexture3D(cl_mem_flags flags, const GLTextureLevel& texture, cl_mem& image);
    cl_int CreateFromGLRenderbuffer(cl_mem_flags flags, cl_GLuint name, cl_mem& image);
    cl_int GetGLObjectInfo(cl_mem handle, cl_gl_object_type* type, cl_GLuint* name);
    cl_int GetGLTextureInfo(cl_mem handle, cl_gl_texture_info param, const CInfoWriter& info);
    cl_int EnqueueAcquireGLObjects(cl_command_queue queue, std::span<const cl_mem> objects,
                                   const EnqueueEvents& events);
    cl_int EnqueueReleaseGLObjects(cl_command_queue queue, std::span<const cl_mem> objects,
                                   const EnqueueEvents& events);
    cl_int CreateEventFromGLsync(cl_GLsync sync, cl_event& event);

    // Sharing with Direct3D
    cl_int CreateFromD3D10Buffer(cl_mem_flags flags, ID3D10Buffer* resource, cl_mem& buffer);
    cl_int CreateFromD3D10Texture2D(cl_mem_flags flags, ID3D10Texture2D* resource, cl_uint subresource, cl_mem& image);
    cl_int CreateFromD3D10Texture3D(cl_mem_flags flags, ID3D10Texture3D* resource, cl_uint subresource, cl_mem& image);
    cl_int CreateFromD3D11Buffer(cl_mem_flags flags, ID3D11Buffer* resource, cl_mem& buffer);
    cl_int CreateFromD3D11Texture2D(cl_mem_flags flags, ID3D11Texture2D* resource, cl_uint subresource, cl_mem& image);
    cl_int CreateFromD3D11Texture3D(cl_mem_flags flags, ID3D11Texture3D* resource, cl_uint subresource, cl_mem& image);
    cl_int CreateFromDX9MediaSurface(cl_mem_flags flags, const DX9MediaSurface& source, cl_mem& image);
    cl_int EnqueueAcquireD3D10Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                      const EnqueueEvents& events);
    cl_int EnqueueReleaseD3D10Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                      const EnqueueEvents& events);
    cl_int EnqueueAcquireD3D11Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                      const EnqueueEvents& events);
    cl_int EnqueueReleaseD3D11Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                      const EnqueueEvents& events);
    // The Khronos and the Zorva extension each have their own command types.
    cl_int EnqueueAcquireDX9Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                    const EnqueueEvents& events, cl_command_type type);
    cl_int EnqueueReleaseDX9Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                    const EnqueueEvents& events, cl_command_type type);

private:
    void ReleaseBuiltIns();

    // Helpers of the queue, event and launch methods
    // Only clCreateCommandQueue starts the submission capture anew.
    enum class QueueCapture { None, StartsAnew };
    // A queue handle that is not registered yet, nor tied to its queue.
    HandleRecord<cl_command_queue> NewQueueHandle();
    cl_int CreateHostQueue(cl_command_queue_properties properties, QueueCapture capture, CPoolUnit stampSlot,
                           HandleRecord<cl_command_queue> record, cl_command_queue& handle);
    // Takes another reference on the default on-device queue, if there is one, and names it.
    bool RetainDefaultDeviceQueue(cl_command_queue& handle);
    cl_int CreateDeviceQueue(cl_command_queue_properties properties, cl_uint size,
                             HandleRecord<cl_command_queue> record, cl_command_queue& handle);
    // Adds the scheduler's dispatch to the command of a kernel that enqueues on the device.
    cl_int SetupScheduler(CCommandDescriptor& command);
    cl_command_queue RegisterQueue(std::unique_ptr<COCLCommandQueue> queue, HandleRecord<cl_command_queue> record);
    // Has the worker come back for the commands that are still waiting.
    void HandOverToWorker(COCLHostCommandQueue& queue);
    cl_int ValidateEvent(cl_event event) const;
    void BroadcastUserEventStatus(const COCLEvent& event);
    cl_int SubmitKernelCommand(CEnqueueCall& call);
    cl_int AllocatePrintfBuffer(CEnqueueCall& call);

    // Helpers of the memory-object methods
    // Runs `initialize` on a new object and, when that succeeds, hands the object to the application. The handle
    // carries the object's type unless `handleType` names another.
    template <typename Object, typename Initialize>
    cl_int CreateMemObject(std::unique_ptr<Object> object, cl_mem& handle, Initialize&& initialize,
                           std::optional<cl_mem_object_type> handleType = std::nullopt) {
        if (!object->RefCounter().AttachSharedRefCount(SharedCountPool())) return CL_OUT_OF_HOST_MEMORY;
        CL_TRY(initialize(*object));
        handle = RegisterMemObject(std::move(object), handleType);
        return CL_SUCCESS;
    }
    cl_mem RegisterMemObject(std::unique_ptr<COCLMemObject> object, std::optional<cl_mem_object_type> handleType);
    cl_int CreateImageObject(cl_mem_flags flags, const CImageFormatRecord& format, const cl_image_desc& desc,
                             void* hostPtr, cl_mem& image);
    cl_int CreateImageFromParent(cl_mem_flags flags, const CImageFormatRecord& format, const cl_image_desc& desc,
                                 cl_mem& image);
    // These two complete the flags and fill the format record.
    cl_int ValidateImageDescriptor(const cl_image_format* format, const cl_image_desc* desc, const void* hostPtr,
                                   cl_mem_flags& flags, CImageFormatRecord& record) const;
    cl_int ValidateImageFromBuffer(const cl_image_desc& desc, const void* hostPtr, cl_mem_flags& flags,
                                   CImageFormatRecord& record) const;

    // Helpers of the program and kernel methods
    cl_program RegisterProgram(std::unique_ptr<COCLProgram> program);
    cl_int ValidateKernel(cl_kernel kernel) const;
    cl_int ValidateKernelArg(KernelArgKind kind, size_t size, const void* value) const;

    // Helpers of the sharing methods
    template <typename Object, typename Initialize>
    cl_int CreateGLObject(cl_int outOfMemoryCode, cl_mem& handle, Initialize&& initialize,
                          std::optional<cl_mem_object_type> handleType = std::nullopt);
    template <typename Object, typename Initialize>
    cl_int CreateD3DObject(const void* resource, cl_uint subresource, cl_mem& handle, Initialize&& initialize);
    cl_int InitGLSharing();

    const COCLDevice& m_device;
    _cl_context m_handle;
    // With its terminating zero; empty when the application gave no list.
    const std::vector<cl_context_properties> m_propertyList;
    ContextPropertyRecord m_properties;
    ContextNotifyFunction m_notify = nullptr;
    void* m_notifyUserData = nullptr;
    // Shares its objects with the application's OpenGL context, and stands in where that one is busy.
    HGLRC m_privateGLContext = nullptr;

    // The API count in the high half and the internal count in the low half. One word, so that whoever drops a
    // reference learns both at that moment and need not touch the context again.
    std::atomic<uint64_t> m_counts = 0;

    // Declared ahead of everything that takes units from them, and so destroyed after it.
    std::unique_ptr<COCLGpuSubAllocator> m_stampPool;
    std::unique_ptr<COCLGpuSubAllocator> m_eventTagPool;
    std::unique_ptr<COCLGpuSubAllocator> m_sharedCountPool;
    std::unique_ptr<COCLImageFormatTable> m_imageFormats;

    CHandleRegistry<cl_command_queue> m_queues;
    CHandleRegistry<cl_event> m_events;
    CHandleRegistry<cl_mem> m_memObjects;
    CHandleRegistry<cl_sampler> m_samplers;
    CHandleRegistry<cl_program> m_programs;
    CHandleRegistry<cl_kernel> m_kernels;
    CHandleRegistry<cl_accelerator_zorva> m_accelerators;

    std::atomic<cl_command_queue> m_defaultDeviceQueue = nullptr;

    CCriticalSection m_kernelCreationLock;
    BuiltInPrograms m_builtIns;
    CKernelProfiler m_profiler;

    // Held while shared virtual memory is allocated or freed.
    CCriticalSection m_svmLock;
    // By base address.
    CLockedMap<const void*, std::unique_ptr<SvmAllocationRecord>> m_svmAllocations;

    std::unique_ptr<CContextWorker> m_worker;
};

}  // namespace QUARN
