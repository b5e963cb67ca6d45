// Reads a kernel's patch list, which may come from an application's binary and is not trusted. Every offset in the
// result has been checked against its heap or the cross-thread data, so nothing that uses it checks again.
#pragma once

#include <CL/cl.h>

#include <map>

#include "kernel/kernel_records.h"
#include "kernel/printf_output.h"
#include "shared/source/byte_reader.h"

namespace QUARN {

enum class KernelGeneration { Kov7, Kov8 };

uint32_t SurfaceStateSize(KernelGeneration generation);

// A surface that has a state in the kernel's heap but belongs to no argument.
struct InternalSurfaceInfo {
    uint32_t stateOffset = 0;
    std::optional<uint32_t> crossThreadOffset;
    uint32_t bytesPerThread = 0;
};

struct ProgramSurfaceReference {
    bool isGlobal = false;
    uint32_t surfaceIndex = 0;
    uint32_t stateOffset = 0;
};

// What a patch list declares and nothing changes afterwards.
struct KernelPatchInfo {
    KernelExecutionEnvironment environment;
    uint32_t crossThreadDataSize = 0;
    uint32_t staticLocalMemorySize = 0;
    uint32_t perThreadScratchKb = 0;
    uint32_t argumentCount = 0;
    uint32_t localWorkSizeParameterCount = 0;
    // That of the last sampler or accelerator argument.
    BuiltInKernelKind builtInKind = BuiltInKernelKind::Sampler;
    bool enqueuesOnDevice = false;

    uint32_t systemRoutineOffset = 0;
    uint32_t interfaceDescriptorOffset = 0;
    SamplerStateTableToken samplerTable{.offset = kNoStateOffset};
    BindingTableToken bindingTable{};
    std::optional<uint32_t> defaultSurfaceOffset;

    std::optional<InternalSurfaceInfo> scratchSurface;
    std::optional<InternalSurfaceInfo> privateSurface;
    std::optional<InternalSurfaceInfo> printfSurface;
    std::optional<InternalSurfaceInfo> debugSurface;
    std::optional<InternalSurfaceInfo> eventPoolSurface;
    std::optional<InternalSurfaceInfo> queueStorageSurface;
    std::vector<ProgramSurfaceReference> programSurfaces;

    std::string attributes;
    PrintfStringTable printfStrings;
    std::map<uint32_t, ArgInfoRecord> argumentInfo;
};

// The records that a patch list declares and setting arguments fills.
struct KernelBindings {
    std::map<uint32_t, KernelArgDescriptor> arguments;  // by argument index
    std::map<uint32_t, KernelSurfaceRecord> surfaces;   // by state offset
    std::map<DataParameterKey, DataParameterRecord> dataParameters;
};

// What a patch list is checked against.
struct PatchListLimits {
    KernelGeneration generation = KernelGeneration::Kov8;
    bool supportsOpenCL20 = false;
    bool supportsSvm = false;
    // The width of an address in the cross-thread data.
    uint32_t addressSize = 4;
    uint32_t surfaceStateHeapSize = 0;
    uint32_t dynamicStateHeapSize = 0;
};

// CL_INVALID_BINARY for a malformed list; CL_OUT_OF_HOST_MEMORY for a token that the generation does not know.
cl_int ParsePatchList(ByteSpan patchList, const PatchListLimits& limits, KernelPatchInfo& info,
                      KernelBindings& bindings);

}  // namespace QUARN
