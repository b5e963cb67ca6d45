// A kernel's lifetime, and what a command copies of it.
#include "kernel/kernel.h"

#include <algorithm>

#include "instrumentation/debug_settings.h"
#include "kernel/device_enqueue_data.h"
#include "kernel/interface_descriptor.h"
#include "kernel/kernel_kov7.h"
#include "kernel/kernel_kov8.h"
#include "kernel/sampler_state.h"
#include "memory/host_allocation.h"
#include "program/program.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

std::vector<std::byte> CopyOf(ByteSpan bytes) {
    const auto view = std::as_bytes(bytes);
    return {view.begin(), view.end()};
}

// The values come in key order: arguments by index, surfaces by state offset.
template <typename Key, typename Record>
std::vector<Record> ValuesOf(const std::map<Key, Record>& records) {
    std::vector<Record> values;
    values.reserve(records.size());
    for (const auto& entry : records) values.push_back(entry.second);
    return values;
}

// The length is stored in whole registers, so 96 bytes become 3 and any remainder would be lost.
// The sampler pointer counts from the start of the kernel's own heap and is moved by the place of
// the copy.
template <typename Descriptor>
void RelocateDescriptor(CStateView descriptor, uint32_t crossThreadDataSize, uint32_t heapOffset) {
    descriptor.Set(Descriptor::kCrossThreadRegisters, crossThreadDataSize / kRegisterSize);
    descriptor.Advance(Descriptor::kSamplerStatePointer, heapOffset);
}

}  // namespace

// Returns null for a device of any other kind. The new kernel is empty until Initialize or
// CopyFrom has succeeded.
std::unique_ptr<COCLKernel> CreateKernelForGeneration(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::Kov7_5: return std::make_unique<COCLKernelKov7>();
    case DeviceKind::Kov8: return std::make_unique<COCLKernelKov8>();
    default: return nullptr;
    }
}

COCLKernel::COCLKernel(KernelGeneration generation) : m_generation(generation) {}

// Defined here, where the types of the owned allocations are complete, as unique_ptr needs to
// delete them.
COCLKernel::~COCLKernel() = default;

// The order matters: the patch list fills m_patchInfo and m_bindings, these size the cross-thread
// data, and the later steps write into the data and the heaps. After a failure m_program stays
// set, so the same object cannot be initialized again. The reference is added only on success.
cl_int COCLKernel::Initialize(COCLProgram& program, std::string_view name, const KernelBinaryInfo& binaryInfo,
                              bool isBuiltIn, bool keepAfterRelease) {
    if (m_program) return CL_INVALID_KERNEL;
    m_context = &program.Context();
    m_program = &program;
    m_programHandle = program.Handle();
    m_name = name;
    m_binaryInfo = binaryInfo;
    m_isBuiltIn = isBuiltIn;
    m_keepAfterRelease = keepAfterRelease && DebugSettingsInstance.KernelInfoOptionA != 0;

    // The patch list follows the three heaps in the binary. With heaps of 4096, 128 and 256 bytes
    // it begins at 4480.
    const uint32_t patchListOffset =
        binaryInfo.instructionHeapSize + binaryInfo.dynamicStateHeapSize + binaryInfo.surfaceStateHeapSize;
    CL_TRY(ParsePatchList(binaryInfo.data.subspan(patchListOffset, binaryInfo.patchListSize), MakePatchListLimits(),
                          m_patchInfo, m_bindings));
    // Each kernel patches its own copies, so the binary's heaps stay usable as templates for the
    // next kernel.
    m_dynamicStateHeap = CopyOf(DynamicStateTemplate());
    m_surfaceStateHeap = CopyOf(SurfaceStateTemplate());
    m_crossThreadData.resize(m_patchInfo.crossThreadDataSize);
    ResetForReuse();

    CL_TRY(BindProgramSurfaces());
    CL_TRY(CreateInternalSurfaces());
    CL_TRY(PatchDeviceParameters());
    CL_TRY(AllocateInstructionHeap());

    m_reportedArgumentCount = m_patchInfo.argumentCount;
    if (m_isBuiltIn) AdjustBuiltInArgCount();
    m_refCounter.AddRef();
    return CL_SUCCESS;
}

// Builds a second kernel from the same binary, then takes over the argument state of `source`. It
// needs a fresh object, since Initialize refuses one that has a program. Whatever goes wrong in
// Initialize is reported as CL_OUT_OF_HOST_MEMORY.
cl_int COCLKernel::CopyFrom(const COCLKernel& source) {
    if (Initialize(source.Program(), source.m_name, source.m_binaryInfo, source.m_isBuiltIn,
                   source.m_keepAfterRelease) != CL_SUCCESS) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    m_bindings.arguments = source.m_bindings.arguments;
    m_bindings.dataParameters = source.m_bindings.dataParameters;
    m_unsetSlots = source.m_unsetSlots;
    m_execInfoSvm = source.m_execInfoSvm;
    m_bindsCoherentMemory = source.m_bindsCoherentMemory;
    m_dynamicStateHeap = source.m_dynamicStateHeap;

    // The scratch and private surfaces are this kernel's own; the rest is taken over.
    std::vector<std::byte> crossThreadData = source.m_crossThreadData;
    for (auto& [offset, surface] : m_bindings.surfaces) {
        if (surface.kind != SurfaceKind::Scratch && surface.kind != SurfaceKind::PrivateMemory) {
            surface = source.m_bindings.surfaces.at(offset);
            std::memcpy(SurfaceState(offset), &source.m_surfaceStateHeap[offset], SurfaceStateSize(m_generation));
        } else if (const auto place = surface.crossThreadOffset) {
            // The cross-thread data comes whole from the source, so the pointers that Initialize
            // patched for this kernel's own memory are put back. Without this the copy would run
            // in the source's private and scratch memory.
            std::memcpy(&crossThreadData[*place], &m_crossThreadData[*place], sizeof(uint32_t));
        }
    }
    // Moved in only now, because the loop still reads this kernel's own pointers from
    // m_crossThreadData.
    m_crossThreadData = std::move(crossThreadData);
    return CL_SUCCESS;
}

// Marks every argument as unset and counts what has to be set again: two entries in `arguments`
// and three ArgumentValue parameters give 5. Internal surfaces keep their memory, and the bytes in
// the heaps and the cross-thread data are not cleared.
void COCLKernel::ResetForReuse() {
    m_unsetSlots = 0;
    for (auto& [index, argument] : m_bindings.arguments) {
        argument.isSet = false;
        argument.memObject = nullptr;
        argument.sampler = nullptr;
        argument.accelerator = nullptr;
        argument.deviceQueue = nullptr;
        // Samplers and accelerators have their states in the dynamic-state heap. Looking up their
        // offset among the surfaces would throw or clear the record of another argument.
        if (argument.kind != KernelArgKind::Sampler && argument.kind != KernelArgKind::Accelerator) {
            m_bindings.surfaces.at(argument.stateOffset).memory = {};
        }
        ++m_unsetSlots;
    }
    for (auto& [key, record] : m_bindings.dataParameters) {
        if (key.kind != DataParameterKind::ArgumentValue) continue;
        record.isSet = false;
        ++m_unsetSlots;
    }
    m_execInfoSvm.clear();
    m_profilingInfo = {};
    m_bindsCoherentMemory = false;
}

const COCLDevice& COCLKernel::Device() const { return m_context->Device(); }

PatchListLimits COCLKernel::MakePatchListLimits() const {
    // Addresses take 8 bytes only on Kov8, in a 64-bit process or when the debug setting forces
    // it. Otherwise they take 4.
    const bool hasWideAddresses =
        IsKov8() && (PointerSize() == sizeof(uint64_t) || DebugSettingsInstance.ForceStatelessAddressing != 0);
    return {
        .generation = m_generation,
        .supportsOpenCL20 = Device().SupportsOpenCL20(),
        .supportsSvm = Device().SupportsSvm(),
        .addressSize = hasWideAddresses ? sizeof(uint64_t) : sizeof(uint32_t),
        .surfaceStateHeapSize = m_binaryInfo.surfaceStateHeapSize,
        .dynamicStateHeapSize = m_binaryInfo.dynamicStateHeapSize,
    };
}

ByteSpan COCLKernel::DynamicStateTemplate() const {
    return m_binaryInfo.data.subspan(m_binaryInfo.instructionHeapSize, m_binaryInfo.dynamicStateHeapSize);
}

ByteSpan COCLKernel::SurfaceStateTemplate() const {
    return m_binaryInfo.data.subspan(m_binaryInfo.instructionHeapSize + m_binaryInfo.dynamicStateHeapSize,
                                     m_binaryInfo.surfaceStateHeapSize);
}

// Gives the kernel its own copy of the instructions in memory that the GPU can read. GetHeapInfo
// dereferences this block, so it may be called only after Initialize has succeeded.
cl_int COCLKernel::AllocateInstructionHeap() {
    const ByteSpan instructions = m_binaryInfo.data.first(m_binaryInfo.instructionHeapSize);
    const AllocationFlags flags =
        kSystemMemoryBuffer | (IsKov8() ? AllocationFlags::InstructionHeap : AllocationFlags::None);
    m_instructionHeap = AllocateZeroedGpuBlock(instructions.size(), LumoUsage::InstructionHeap, flags);
    if (!m_instructionHeap) return OutOfDeviceMemory(CL_OUT_OF_RESOURCES);
    std::ranges::copy(std::as_bytes(instructions), m_instructionHeap->Bytes());
    return CL_SUCCESS;
}

// Tells the context and hands `code` back, so that a failing path can return the call itself.
// m_context must be set, which Initialize does before anything can fail for lack of memory.
cl_int COCLKernel::OutOfDeviceMemory(cl_int code) const {
    m_context->Notify(kOutOfDeviceMemoryText);
    return code;
}

// The room to reserve, which on Kov8 can exceed what there is to copy: a heap of 100 bytes
// reserves 128, while m_dynamicStateHeap still holds 100.
uint32_t COCLKernel::GetDynamicStateHeapSize() const {
    constexpr uint32_t kKov8Alignment = 64;
    return IsKov8() ? AlignUp(m_binaryInfo.dynamicStateHeapSize, kKov8Alignment) : m_binaryInfo.dynamicStateHeapSize;
}

// The heaps are views of the kernel's memory, valid only while it lives. The instruction length is
// the binary's, not that of the allocated block.
KernelHeapInfo COCLKernel::GetHeapInfo() const {
    const CDevResource& allocation = m_instructionHeap->resource;
    return {
        .instructions = {m_instructionHeap->Bytes(), m_binaryInfo.instructionHeapSize},
        .surfaceState = m_surfaceStateHeap,
        .dynamicState = m_dynamicStateHeap,
        .instructionAllocation = allocation.allocationHandle,
        .instructionCacheControl = LumoCachePolicyGetResourceMemoryObject(allocation.description.get()),
    };
}

std::vector<KernelArgDescriptor> COCLKernel::GetArgDescriptors() const { return ValuesOf(m_bindings.arguments); }

std::vector<KernelSurfaceBinding> COCLKernel::GetSurfaceRecords() const { return ValuesOf(m_bindings.surfaces); }

// False while an argument is unset, even when the debug setting forces the path.
bool COCLKernel::NeedsCoherentPath() const {
    return AreAllArgumentsSet() && (m_bindsCoherentMemory || DebugSettingsInstance.ForceHostCoherentPath != 0);
}

// `dynamicState` is a dispatch's copy of m_dynamicStateHeap, placed at `heapOffset`, and must be
// at least as long, since the range is checked against the original. The offset is added to the
// pointers, so each copy may be relocated only once. Returns false if the descriptor lies outside
// the heap.
bool COCLKernel::RelocateSamplerStates(std::span<std::byte> dynamicState, uint32_t heapOffset) const {
    const uint32_t descriptorOffset = m_patchInfo.interfaceDescriptorOffset;
    if (!RangeFits(descriptorOffset, kInterfaceDescriptorSize, m_dynamicStateHeap.size())) return false;
    const auto relocate =
        IsKov8() ? RelocateDescriptor<InterfaceDescriptorKov8> : RelocateDescriptor<InterfaceDescriptorKov7>;
    relocate(CStateView(&dynamicState[descriptorOffset]), m_patchInfo.crossThreadDataSize, heapOffset);

    // On Kov8 an accelerator's state has weights where a sampler's has the pointer.
    const bool holdsSamplers = !IsKov8() || m_patchInfo.builtInKind == BuiltInKernelKind::Sampler;
    const SamplerStateTableToken& samplers = m_patchInfo.samplerTable;
    if (holdsSamplers && samplers.offset != kNoStateOffset && samplers.borderColorOffset != kNoStateOffset) {
        // All samplers of the table hold a border color pointer relative to the kernel's heap. At
        // a `heapOffset` of 1024, a pointer of 32 becomes 1056.
        for (uint32_t i = 0; i < samplers.count; ++i) {
            CStateView(&dynamicState[samplers.offset + i * kSamplerStateSize]).Advance(kBorderColorPointer, heapOffset);
        }
    }
    return true;
}

// Reads a span of kPrintfBufferSize bytes whatever the kernel printed, so `buffer` must be that
// long.
cl_int COCLKernel::ProcessPrintfOutput(const void* buffer) const {
    return WritePrintfOutput(AsBytes(buffer, kPrintfBufferSize), m_patchInfo.printfStrings, Device().addressBits);
}

}  // namespace QUARN
