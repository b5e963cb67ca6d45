// The object behind cl_kernel: one kernel of a built program, with its own copy of the heaps and of the cross-thread
// data into which its arguments are written. It lives by its reference count and holds a reference on its program.
//
// The application must not set the arguments of one kernel on two threads, or while it enqueues that kernel, so the
// kernel has no lock. A command copies what it needs at enqueue; the streams read only what never changes.
#pragma once

#include <CL/cl.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "instrumentation/kernel_profiler.h"
#include "kernel/kernel_records.h"
#include "kernel/patch_list.h"
#include "lumo/cache_policy.h"
#include "program/device_binary.h"
#include "shared/source/device.h"
#include "shared/source/info_writer.h"
#include "shared/source/ref_counter.h"

namespace QUARN {

class CDeviceEnqueueData;
class CHostAllocation;
class COCLDeviceQueue;
class COCLProgram;
struct AcceleratorDescriptor;
struct CDevResource;
struct CSurfaceStateRequest;
struct SamplerDescription;
struct SvmAllocationRecord;

// A block of cross-thread data: the kernel's own, or a dispatch's copy of it.
using CrossThreadData = std::span<std::byte>;
using WorkSizeValues = std::span<const uint32_t, 3>;

// The range with which a built-in media kernel runs, in place of the region that the application gave.
struct BuiltInWorkSizes {
    std::array<size_t, 2> global{};
    std::array<size_t, 2> local{};
};

// The handle that an argument's value holds. The value need not be aligned; a null one gives a null handle.
template <typename Handle>
Handle ArgumentHandle(const void* value) {
    Handle handle = nullptr;
    if (value) std::memcpy(&handle, value, sizeof(handle));
    return handle;
}

class COCLKernel {
public:
    virtual ~COCLKernel();
    COCLKernel(const COCLKernel&) = delete;
    COCLKernel& operator=(const COCLKernel&) = delete;

    // Lifetime. Either initialiser takes the first reference; a kernel for which it failed can only be deleted.
    cl_int Initialize(COCLProgram& program, std::string_view name, const KernelBinaryInfo& binaryInfo, bool isBuiltIn,
                      bool keepAfterRelease);
    // A second kernel with the arguments that `source` has now, and allocations of its own.
    cl_int CopyFrom(const COCLKernel& source);
    bool AcquirePollingSlot(COCLGpuSubAllocator& pool) { return m_refCounter.AttachSharedRefCount(pool); }
    // Forgets every argument and SVM pointer, before a released kernel is handed out again.
    void ResetForReuse();
    // Before Initialize.
    void MarkAsBlockKernel() { m_isBlockKernel = true; }
    void MarkAsScheduler() { m_isScheduler = true; }

    CRefCounter& RefCounter() { return m_refCounter; }
    COCLContext& Context() const { return *m_context; }
    COCLProgram& Program() const { return *m_program; }
    const std::string& GetName() const { return m_name; }
    const KernelBinaryInfo& BinaryInfo() const { return m_binaryInfo; }
    bool KeepsAfterRelease() const { return m_keepAfterRelease; }
    bool IsScheduler() const { return m_isScheduler; }
    // A parent kernel: its dispatches live in the device queue's heaps.
    bool RunsAsParent() const { return m_deviceEnqueueData != nullptr; }
    bool IsKov8() const { return m_generation == KernelGeneration::Kov8; }

    // What the binary declares
    const KernelPatchInfo& PatchInfo() const { return m_patchInfo; }
    const KernelExecutionEnvironment& GetExecutionEnvironment() const { return m_patchInfo.environment; }
    bool EnqueuesOnDevice() const { return m_patchInfo.enqueuesOnDevice; }
    bool UsesPrintf() const { return m_patchInfo.printfSurface.has_value(); }
    uint32_t PointerSize() const { return m_binaryInfo.binary->PointerSize(); }
    uint32_t GetCrossThreadDataSize() const { return m_patchInfo.crossThreadDataSize; }
    // The distance from a dispatch's copy of the dynamic-state heap to its cross-thread data.
    uint32_t GetDynamicStateHeapSize() const;
    uint32_t PrivateMemorySize() const;
    uint32_t ScratchSurfaceSize() const;

    // Queries
    cl_int GetInfo(cl_kernel_info param, const CInfoWriter& info) const;
    cl_int GetWorkGroupInfo(cl_kernel_work_group_info param, const CInfoWriter& info) const;
    cl_int GetSubGroupInfo(cl_uint param, size_t inputSize, const void* input, const CInfoWriter& info) const;
    cl_int GetArgInfo(cl_kernel_arg_info param, cl_uint index, const CInfoWriter& info) const;

    // Arguments. The context has validated the handles among the values. A call that fails changes nothing.
    cl_int SetArg(cl_uint index, size_t size, const void* value);
    // `allocation` holds `pointer`; both are null for a null pointer.
    cl_int SetArgSvmPointer(cl_uint index, const void* pointer, const SvmAllocationRecord* allocation);
    virtual cl_int AddExecInfoSvmPointer(const void* pointer, const SvmAllocationRecord& allocation);
    void ClearExecInfoSvmPointers() { m_execInfoSvm.clear(); }
    void SetDeviceQueueArg(cl_uint index, const COCLDeviceQueue& queue);
    // For a built-in media kernel: checks and completes its arguments, then points the two sizes into `storage`.
    cl_int PrepareBuiltInArgs(cl_uint workDim, const size_t* offset, const size_t*& globalSize,
                              const size_t*& localSize, BuiltInWorkSizes& storage);

    bool AreAllArgumentsSet() const { return m_unsetSlots == 0; }
    // ByValue also for a __local argument and for an index past the last one.
    KernelArgKind GetArgKind(cl_uint index) const;
    const KernelBindings& Bindings() const { return m_bindings; }
    // Whether the GPU must see the host's writes at once, because fine-grained SVM is bound.
    bool NeedsCoherentPath() const;

    // What a command copies at enqueue
    KernelHeapInfo GetHeapInfo() const;
    CrossThreadData GetCrossThreadData() { return m_crossThreadData; }
    std::span<const std::byte> GetCrossThreadData() const { return m_crossThreadData; }
    std::vector<KernelArgDescriptor> GetArgDescriptors() const;
    // In the order of their states.
    std::vector<KernelSurfaceBinding> GetSurfaceRecords() const;
    std::vector<ExecInfoSvmRecord> GetExecInfoSvmAllocations() const { return m_execInfoSvm; }

    // Appends the bytes of a by-value argument as they were set; none when there is no such argument.
    void AppendArgumentBytes(cl_uint index, std::vector<std::byte>& bytes) const;

    // Dispatch values. A value that the kernel does not ask for is not written.
    void PatchLocalWorkSize(CrossThreadData data, WorkSizeValues size) const;
    // Leaves the first place of each value alone: that one keeps the enqueued size, from which global IDs are made.
    void PatchLocalWorkSize2(CrossThreadData data, WorkSizeValues size) const;
    void PatchEnqueuedLocalWorkSize(CrossThreadData data, WorkSizeValues size) const;
    void PatchGlobalWorkSize(CrossThreadData data, WorkSizeValues size) const;
    void PatchNumWorkGroups(CrossThreadData data, WorkSizeValues count) const;
    void PatchGlobalWorkOffset(CrossThreadData data, WorkSizeValues offset) const;
    void PatchWorkDim(CrossThreadData data, uint32_t workDim) const;
    void PatchDispatchValue(CrossThreadData data, uint32_t threadsPerGroup) const;
    // Writes a by-value argument of a transfer kernel; bytes beyond the argument's last piece are ignored.
    void PatchArgumentValue(CrossThreadData data, uint32_t index, const void* value, size_t size) const;
    // Lays the __local arguments out, in `data` unless that is empty, and returns their size plus that of the kernel's
    // own local memory.
    uint64_t ComputeLocalMemorySize(CrossThreadData data) const;
    // Makes `dynamicState`, a dispatch's copy of the heap at `heapOffset` from the dynamic-state base, point at its
    // own samplers. False when the kernel has no interface descriptor.
    bool RelocateSamplerStates(std::span<std::byte> dynamicState, uint32_t heapOffset) const;

    // Internal surfaces
    // Null unless the kernel takes its scratch space per thread.
    const CDevResource* ScratchAllocation() const;
    uint32_t ScratchAllocationSize() const { return m_scratchAllocationSize; }
    uint32_t ComputeScratchSpaceEncoding() const;
    // The scratch space's address with its encoding in the low bits, as the scheduler kernel needs it for a block.
    uint64_t BlockScratchWord() const;
    // Points the printf state at `buffer`, and writes its address into the kernel's cross-thread data.
    void BindPrintfSurface(const CDevResource& buffer);
    // Binds the device queue's EventPool or QueueStorage; does nothing when the kernel has no such surface.
    void BindDeviceQueueSurface(SurfaceKind kind, const CDevResource& buffer, uint32_t size);
    // Prints what a finished dispatch left in its printf buffer.
    cl_int ProcessPrintfOutput(const void* buffer) const;

    // Device-side enqueue. The program makes the data of every kernel that enqueues on the device, but not of a block.
    cl_int CreateDeviceEnqueueData(std::shared_ptr<const std::vector<std::unique_ptr<COCLKernel>>> blocks);
    CDeviceEnqueueData& GetDeviceEnqueueData() const { return *m_deviceEnqueueData; }

protected:
    explicit COCLKernel(KernelGeneration generation);

    // Each encoder writes over the compiler's template of the state.
    virtual void EncodeBufferSurfaceState(std::byte* state, uint32_t size, uint64_t address,
                                          uint32_t cacheControl) const = 0;
    virtual void EncodeBufferSurfaceStateFromRequest(std::byte* state, const CSurfaceStateRequest& request) const = 0;
    virtual void EncodeImageSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const = 0;
    virtual void EncodeImageBufferSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const = 0;
    virtual void EncodeMediaSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const = 0;
    virtual void WriteAcceleratorState(std::byte* state, const AcceleratorDescriptor& accelerator) = 0;
    virtual bool AcceptsBufferType(cl_uint index, cl_mem_object_type type) const = 0;
    virtual cl_int SetSvmArg(KernelArgDescriptor& argument, const void* pointer, const SvmAllocationRecord& allocation);
    virtual cl_int PackBuiltInArgs(const size_t* offset, BuiltInWorkSizes& sizes) = 0;

    // Each checks a media kernel's arguments, sets the hidden ones and turns the region into the dispatch's sizes.
    cl_int PackMotionEstimationArgs(const size_t* offset, BuiltInWorkSizes& sizes);
    cl_int PackBuiltInKernelArgs(const size_t* offset, BuiltInWorkSizes& sizes);

    std::byte* SurfaceState(uint32_t offset) { return &m_surfaceStateHeap[offset]; }
    // Without an `address` the stream has the GPU store it, if the kernel reads it from the cross-thread data.
    void BindBuffer(KernelArgDescriptor& argument, const CSurfaceStateRequest& request, const SurfaceMemory& memory,
                    std::optional<uint64_t> address);

    std::vector<ExecInfoSvmRecord> m_execInfoSvm;
    bool m_bindsCoherentMemory = false;

private:
    const COCLDevice& Device() const;
    PatchListLimits MakePatchListLimits() const;
    // The compiler's heaps, which hold a template of every state.
    ByteSpan DynamicStateTemplate() const;
    ByteSpan SurfaceStateTemplate() const;
    cl_int AllocateInstructionHeap();
    cl_int OutOfDeviceMemory(cl_int code) const;
    // Takes the hidden arguments of a built-in media kernel off the reported count.
    void AdjustBuiltInArgCount();

    // Arguments
    bool HasArgument(cl_uint index) const;
    bool HasKernelArgInfoOption() const;
    cl_int SetValueArg(cl_uint index, size_t size, const void* value);
    bool MatchesDeclaredType(cl_uint index, size_t size) const;
    bool MatchesObjectSize(const KernelArgDescriptor& argument, size_t size) const;
    cl_int SetBufferArg(KernelArgDescriptor& argument, cl_mem buffer);
    cl_int SetImageArg(KernelArgDescriptor& argument, cl_mem image);
    cl_int SetSamplerArg(KernelArgDescriptor& argument, cl_sampler sampler);
    cl_int SetAcceleratorArg(KernelArgDescriptor& argument, cl_accelerator_zorva accelerator);
    cl_int SetQueueHandleArg(cl_uint index, cl_command_queue queue);
    std::byte* RestoreSurfaceState(uint32_t offset);
    void MarkSlotSet(bool& isSet);

    // Cross-thread data
    const DataParameterRecord* FindDataParameter(const DataParameterKey& key) const;
    // A value can have several places in the data.
    void PatchDataParameterFrom(CrossThreadData data, const DataParameterKey& key, uint32_t value,
                                size_t firstPlace) const;
    void PatchDataParameter(CrossThreadData data, const DataParameterKey& key, uint32_t value) const {
        PatchDataParameterFrom(data, key, value, 0);
    }
    void PatchSizes(CrossThreadData data, DataParameterKind kind, WorkSizeValues values, size_t firstPlace = 0) const;
    void PatchAddress(std::optional<uint32_t> offset, uint32_t address);
    // Leaves it to the stream when `address` is 0, that is, unknown.
    void PatchSurfaceAddress(KernelSurfaceRecord& surface, uint32_t address);
    cl_int PatchDeviceParameters();
    void PatchImageParameters(const KernelArgDescriptor& argument, const CSurfaceStateRequest& image);
    void PatchSamplerParameters(const KernelArgDescriptor& argument, const SamplerDescription& sampler);
    void PatchAcceleratorParameters(const KernelArgDescriptor& argument, const AcceleratorDescriptor& accelerator);

    // Internal surfaces
    cl_int BindProgramSurfaces();
    cl_int CreateInternalSurfaces();
    cl_int CreatePerThreadSurface(const InternalSurfaceInfo& info, uint32_t lanes, LumoUsage usage);
    cl_int AllocateInternalSurface(KernelSurfaceRecord& surface, uint64_t size, LumoUsage usage);
    cl_int EncodePollingInternalSurface(KernelSurfaceRecord& surface, uint64_t size, LumoUsage usage);
    cl_int AllocatePerThreadScratch();
    void BindInternalSurface(KernelSurfaceRecord& surface, const CDevResource& resource, uint32_t size);
    uint32_t ThreadSlotCount() const;

    const KernelGeneration m_generation;
    COCLContext* m_context = nullptr;
    COCLProgram* m_program = nullptr;
    // Only for the query: the program can outlive its handle.
    cl_program m_programHandle = nullptr;
    std::string m_name;
    KernelBinaryInfo m_binaryInfo;
    CRefCounter m_refCounter;
    bool m_isBuiltIn = false;
    bool m_keepAfterRelease = false;
    bool m_isBlockKernel = false;
    bool m_isScheduler = false;

    KernelPatchInfo m_patchInfo;
    KernelBindings m_bindings;
    uint32_t m_reportedArgumentCount = 0;
    // Each object argument and each piece of a by-value or __local argument is one slot.
    uint32_t m_unsetSlots = 0;

    std::vector<std::byte> m_crossThreadData;
    std::vector<std::byte> m_surfaceStateHeap;
    std::vector<std::byte> m_dynamicStateHeap;
    std::unique_ptr<CHostAllocation> m_instructionHeap;
    std::vector<std::unique_ptr<CHostAllocation>> m_internalAllocations;
    std::unique_ptr<CHostAllocation> m_scratchSpace;
    uint32_t m_scratchAllocationSize = 0;
    std::unique_ptr<CDeviceEnqueueData> m_deviceEnqueueData;
    // Filled by the first query, under the profiler's lock.
    mutable KernelProfilingInfo m_profilingInfo;
};

// Null for a device that has no kernel class.
std::unique_ptr<COCLKernel> CreateKernelForGeneration(DeviceKind kind);

}  // namespace QUARN
