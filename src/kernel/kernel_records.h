// The plain records that describe a kernel's arguments, surfaces and needs. The kernel owns them; a command takes
// copies when it is enqueued, so that later changes to the kernel do not reach it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "program/formats/patch_tokens.h"
#include "shared/source/size3.h"

namespace QUARN {

class COCLAccelerator;
class COCLDeviceQueue;
class COCLMemObject;
class COCLSampler;

struct KernelExecutionEnvironment {
    uint32_t simdSize = 16;         // 8, 16 or 32
    Size3 requiredWorkGroupSize{};  // zero when the kernel declares none
    bool usesBarrier = false;
    bool usesPerThreadScratch = false;
    bool padsBindingTable = false;
    bool needsFenceGuard = false;

    // The parts of each hardware thread's payload.
    bool hasPayloadHeader = false;
    bool hasLocalIdX = true;
    bool hasLocalIdY = true;
    bool hasLocalIdZ = true;
    bool hasFlattenedLocalId = false;
    bool hasExtraRegister = false;
    // The walker reads the payload itself, in place of a constant-data load.
    bool usesIndirectPayload = false;

    // A kernel that reads any of these would notice that its range was split at an unaligned offset.
    bool readsLocalId = false;
    bool readsGroupId = false;
    bool readsGlobalOffset = false;
};

// The low bits of a scratch space's address: its size code, once for the space and once for the stack within it.
constexpr uint32_t ScratchSpaceBits(uint32_t encoding) { return encoding << 4 | encoding; }

enum class KernelArgKind { Buffer, Image, ConstantBuffer, Sampler, Accelerator, DeviceQueue, ByValue };

// An argument that binds an object. By-value and __local arguments have data parameters only.
struct KernelArgDescriptor {
    uint32_t index = 0;
    KernelArgKind kind = KernelArgKind::Buffer;
    // In the dynamic-state heap for a sampler or accelerator, otherwise in the surface-state heap.
    uint32_t stateOffset = 0;
    uint32_t expectedSize = sizeof(void*);
    ImageArgKind imageKind = ImageArgKind::Image2D;
    BuiltInKernelKind builtInKind = BuiltInKernelKind::None;

    bool isSet = false;
    // What a command must hold a reference on. All are null for a null buffer and an SVM pointer.
    COCLMemObject* memObject = nullptr;
    COCLSampler* sampler = nullptr;
    COCLAccelerator* accelerator = nullptr;
    COCLDeviceQueue* deviceQueue = nullptr;
};

enum class SurfaceKind {
    Buffer,
    Image,
    ConstantBuffer,
    Program,
    Scratch,
    PrivateMemory,
    DeviceQueue,
    EventPool,
    QueueStorage,
};

// The memory behind a surface. It owns nothing.
struct SurfaceMemory {
    // Null for everything but a buffer, pipe or image argument. An object's allocation is looked up again at
    // submission, because a shared object has it only while it is acquired.
    COCLMemObject* object = nullptr;
    uint32_t allocationHandle = 0;
    uint32_t allocationOffset = 0;
    uint32_t size = 0;
    uint32_t auxiliarySize = 0;  // of a multisampled image's control surface
    // These two are for memory without an object: its CPU address, and the value that the streams put into its state.
    const void* hostAddress = nullptr;
    std::optional<uint32_t> cacheControl;
    bool readOnly = false;
    bool isNull = false;
    // Only the driver knows the address, so the stream has the GPU store it into the cross-thread data.
    bool needsAddressPatch = false;
};

// One surface that the kernel binds, for an argument or for its own use.
struct KernelSurfaceRecord {
    SurfaceKind kind = SurfaceKind::Buffer;
    uint32_t stateOffset = 0;
    // Where the kernel expects the surface's address; nothing when it goes through the binding table alone.
    std::optional<uint32_t> crossThreadOffset;
    bool hasMediaState = false;
    SurfaceMemory memory;
};

// A command's copy of a surface record.
using KernelSurfaceBinding = KernelSurfaceRecord;

// An SVM allocation that the kernel may reach without an argument.
struct ExecInfoSvmRecord {
    const void* pointer = nullptr;
    uint32_t allocationHandle = 0;
    uint32_t allocationOffset = 0;
    uint32_t size = 0;
    bool readOnly = false;
};

struct ArgInfoRecord {
    std::string addressQualifier;
    std::string accessQualifier;
    std::string name;
    std::string typeName;
    std::string typeQualifier;
};

// A __local argument is filed under DataParameterKind::ArgumentValue, like a by-value one.
struct DataParameterKey {
    DataParameterKind kind;
    uint32_t argIndex = 0;
    uint32_t sourceOffset = 0;

    auto operator<=>(const DataParameterKey&) const = default;
};

struct DataParameterRecord {
    std::vector<uint32_t> offsets;  // in the cross-thread data; never empty
    uint32_t size = 0;              // for a __local argument: the size that the application set
    bool isLocal = false;
    uint32_t localAlignment = 0;
    bool isSet = false;
};

// The kernel's own copy of its heaps, with the states of the arguments set so far.
struct KernelHeapInfo {
    std::span<const std::byte> instructions;
    std::span<const std::byte> surfaceState;
    std::span<const std::byte> dynamicState;
    uint32_t instructionAllocation = 0;
    uint32_t instructionCacheControl = 0;
};

}  // namespace QUARN
