// The kernel patch list of a device binary: the entries by which the compiler tells the runtime where a kernel's
// arguments, states and dispatch values go. Shared with the compiler, so it needs only the standard library and has
// the same layout on every target.
#pragma once

#include <cstdint>

namespace QUARN {

// Opens every entry of a patch list. The next entry starts `size` bytes after the start of this one.
struct PatchTokenHeader {
    uint32_t kind;
    uint32_t size;
};
static_assert(sizeof(PatchTokenHeader) == 8);

enum class KernelTokenKind : uint32_t {
    KernelValue = 2,
    SamplerStateTable = 5,
    BindingTable = 8,
    ScratchSurface = 9,
    DebugSurface = 10,
    BufferArgument = 11,
    ImageArgument = 12,
    ConstantBufferArgument = 13,
    LocalMemory = 15,
    SamplerArgument = 16,
    DataParameter = 17,
    PerThreadScratch = 18,
    KernelValue19 = 19,
    InterfaceDescriptor = 21,
    ThreadPayload = 22,
    ExecutionEnvironment = 23,
    PrivateMemory = 24,
    CrossThreadData = 25,
    ArgumentInfo = 26,
    KernelAttributes = 27,
    PrintfString = 28,
    PrintfSurface = 29,
    StatelessBufferArgument = 30,
    StatelessConstantBufferArgument = 31,
    StatelessPrintfSurface = 33,
    EventPoolSurface = 36,
    DefaultSurface = 37,
    StatelessPrivateMemory = 38,
    ProgramConstantSurface = 39,
    ProgramGlobalSurface = 40,
    StatelessProgramGlobalSurface = 43,
    StatelessProgramConstantSurface = 44,
    DeviceQueueSurface = 45,
    StatelessDeviceQueueArgument = 46,
};

// The values that a kernel can ask for in its cross-thread data. The x, y and z of a work size are three tokens with
// the source offsets 0, 4 and 8.
enum class DataParameterKind : uint32_t {
    ArgumentValue = 1,
    LocalWorkSize = 2,
    GlobalWorkSize = 3,
    NumWorkGroups = 4,
    WorkDimensions = 5,
    LocalMemoryArgument = 8,
    ImageWidth = 9,
    ImageHeight = 10,
    ImageDepth = 11,
    ImageChannelDataType = 12,
    ImageChannelOrder = 13,
    SamplerAddressingMode = 14,
    SamplerNormalizedCoords = 15,
    GlobalWorkOffset = 16,
    ThreadsPerGroup = 17,
    ImageArraySize = 18,
    PrintfBufferSize = 19,
    ImageSampleCount = 20,
    SamplerCoordinateSnap = 21,
    ParentEvent = 22,
    MotionBlockType = 23,
    MotionSubpixelMode = 24,
    MotionSadAdjustMode = 25,
    MotionSearchPathType = 26,
    ImageMipLevelCount = 27,
    EnqueuedLocalWorkSize = 28,
    MaxWorkGroupSize = 29,
    PreferredWorkGroupMultiple = 30,
    LocalWindowStart = 31,
    LocalWindowSize = 32,
    PrivateMemorySize = 33,
    SimdSize = 34,
    ObjectId = 35,
};

// How a kernel declares an image argument. A kind that is not listed takes a 2-D image.
enum class ImageArgKind : uint32_t {
    Buffer = 1,
    Image1D = 2,
    Image1DArray = 3,
    Image2D = 4,
    Image2DArray = 5,
    Image3D = 6,
    Image2DArrayDepth = 10,
    Image2DArrayMultisampled = 13,
    Image2DArrayMultisampledDepth = 14,
    Media = 15,       // read through a media surface state
    MediaBlock = 16,  // a 2-D image whose width is counted in groups of four pixels
};

// What a sampler-typed argument takes: a sampler, or the accelerator of one of the built-in media kernels.
enum class BuiltInKernelKind : uint32_t {
    None = 0,
    Sampler = 1,
    Convolve = 3,
    Erode = 4,
    Dilate = 5,
    MinMaxFilter = 6,
    MotionEstimation = 7,
    MinMax = 8,
    Centroid = 9,
    BoolCentroid = 10,
    BoolSum = 11,
};

// Each struct below is the payload that follows the header; kKind is the kind in that header. State offsets count
// from the start of the surface-state heap, sampler and descriptor offsets from that of the dynamic-state heap.

// The first of these two gives, for the dummy kernel, where the system routine starts in the instruction heap. The
// runtime accepts the second and has no use for it.
template <KernelTokenKind Kind>
struct OpaqueValueToken {
    static constexpr auto kKind = Kind;
    uint32_t value;
};
using KernelValueToken = OpaqueValueToken<KernelTokenKind::KernelValue>;
using KernelValue19Token = OpaqueValueToken<KernelTokenKind::KernelValue19>;

// A sampler-state or border-colour offset of a kernel that has none.
inline constexpr uint32_t kNoStateOffset = 0xFFFFFFFF;

struct SamplerStateTableToken {
    static constexpr auto kKind = KernelTokenKind::SamplerStateTable;
    uint32_t offset;
    uint32_t count;
    uint32_t borderColorOffset;
};
static_assert(sizeof(SamplerStateTableToken) == 12);

struct BindingTableToken {
    static constexpr auto kKind = KernelTokenKind::BindingTable;
    uint32_t offset;
    uint32_t count;
    uint32_t reserved = 0;
};
static_assert(sizeof(BindingTableToken) == 12);

template <KernelTokenKind Kind>
struct PerThreadSurfaceToken {
    static constexpr auto kKind = Kind;
    uint32_t stateOffset;
    uint32_t bytesPerThread;
};
using ScratchSurfaceToken = PerThreadSurfaceToken<KernelTokenKind::ScratchSurface>;
using PrivateMemoryToken = PerThreadSurfaceToken<KernelTokenKind::PrivateMemory>;  // bytes per SIMD lane
static_assert(sizeof(ScratchSurfaceToken) == 8);

struct DebugSurfaceToken {
    static constexpr auto kKind = KernelTokenKind::DebugSurface;
    uint32_t stateOffset;
    uint32_t reserved[2] = {};
};
static_assert(sizeof(DebugSurfaceToken) == 12);

template <KernelTokenKind Kind>
struct BoundArgumentToken {
    static constexpr auto kKind = Kind;
    uint32_t argIndex;
    uint32_t stateOffset;
};
using BufferArgumentToken = BoundArgumentToken<KernelTokenKind::BufferArgument>;
using ConstantBufferArgumentToken = BoundArgumentToken<KernelTokenKind::ConstantBufferArgument>;  // Kov7 only
static_assert(sizeof(BufferArgumentToken) == 8);

struct ImageArgumentToken {
    static constexpr auto kKind = KernelTokenKind::ImageArgument;
    uint32_t argIndex;
    ImageArgKind imageKind;
    uint32_t stateOffset;
};
static_assert(sizeof(ImageArgumentToken) == 12);

struct LocalMemoryToken {
    static constexpr auto kKind = KernelTokenKind::LocalMemory;
    uint32_t reserved = 0;
    uint32_t staticSize;
};
static_assert(sizeof(LocalMemoryToken) == 8);

struct SamplerArgumentToken {
    static constexpr auto kKind = KernelTokenKind::SamplerArgument;
    uint32_t argIndex;
    BuiltInKernelKind builtInKind;
    uint32_t stateOffset;
};
static_assert(sizeof(SamplerArgumentToken) == 12);

struct DataParameterToken {
    static constexpr auto kKind = KernelTokenKind::DataParameter;
    DataParameterKind kind;
    uint32_t argIndex;  // 0 for a kind that belongs to no argument
    uint32_t crossThreadOffset;
    uint32_t size;
    uint32_t sourceOffset;  // for a LocalMemoryArgument: the alignment of its offset
};
static_assert(sizeof(DataParameterToken) == 20);

struct PerThreadScratchToken {
    static constexpr auto kKind = KernelTokenKind::PerThreadScratch;
    uint32_t reserved = 0;
    uint32_t bytesPerThread;  // a power of two, from 1024
};
static_assert(sizeof(PerThreadScratchToken) == 8);

struct InterfaceDescriptorToken {
    static constexpr auto kKind = KernelTokenKind::InterfaceDescriptor;
    uint32_t offset;
    uint32_t reserved[3] = {};
};
static_assert(sizeof(InterfaceDescriptorToken) == 16);

// What each hardware thread receives besides the cross-thread data. Kov7 reads the flags up to hasExtraRegister.
struct ThreadPayloadToken {
    static constexpr auto kKind = KernelTokenKind::ThreadPayload;
    uint8_t hasHeader = 0;
    uint8_t hasLocalIdX = 0;
    uint8_t hasLocalIdY = 0;
    uint8_t hasLocalIdZ = 0;
    uint8_t hasFlattenedLocalId = 0;
    uint8_t usesIndirectPayload = 0;
    uint8_t hasExtraRegister = 0;
    uint8_t readsLocalId = 0;
    uint8_t readsGroupId = 0;
    uint8_t readsGlobalOffset = 0;
    uint8_t padding[2] = {};
};
static_assert(sizeof(ThreadPayloadToken) == 12);

struct ExecutionEnvironmentToken {
    static constexpr auto kKind = KernelTokenKind::ExecutionEnvironment;
    uint32_t requiredWorkGroupSize[3] = {};
    uint32_t simdSize;
    uint8_t usesBarrier = 0;
    uint8_t reserved[4] = {};
    uint8_t padsBindingTable = 0;  // read by the Kov7 stream
    uint8_t needsFenceGuard = 0;   // Kov8 only
    uint8_t usesPerThreadScratch = 0;
    uint8_t padding[4] = {};
};
static_assert(sizeof(ExecutionEnvironmentToken) == 28);

struct CrossThreadDataToken {
    static constexpr auto kKind = KernelTokenKind::CrossThreadData;
    uint32_t size;
};
static_assert(sizeof(CrossThreadDataToken) == 4);

// Followed by the five texts in this order; each size includes the text's NUL.
struct ArgumentInfoToken {
    static constexpr auto kKind = KernelTokenKind::ArgumentInfo;
    uint32_t argIndex;
    uint32_t addressQualifierSize;
    uint32_t accessQualifierSize;
    uint32_t nameSize;
    uint32_t typeNameSize;
    uint32_t typeQualifierSize;
};
static_assert(sizeof(ArgumentInfoToken) == 24);

// Followed by the NUL-terminated text.
struct KernelAttributesToken {
    static constexpr auto kKind = KernelTokenKind::KernelAttributes;
    uint32_t size;
};
static_assert(sizeof(KernelAttributesToken) == 4);

// Followed by `size` bytes of text.
struct PrintfStringToken {
    static constexpr auto kKind = KernelTokenKind::PrintfString;
    uint32_t stringIndex;
    uint32_t size;
};
static_assert(sizeof(PrintfStringToken) == 8);

// Kov7 only.
struct PrintfSurfaceToken {
    static constexpr auto kKind = KernelTokenKind::PrintfSurface;
    uint32_t reserved = 0;
    uint32_t stateOffset;
};
static_assert(sizeof(PrintfSurfaceToken) == 8);

// Kov8 only, like every "stateless" token: the kernel reads the surface's address from its cross-thread data.
template <KernelTokenKind Kind>
struct StatelessArgumentToken {
    static constexpr auto kKind = Kind;
    uint32_t argIndex;
    uint32_t stateOffset;
    uint32_t crossThreadOffset;
    uint32_t pointerSize;
};
using StatelessBufferArgumentToken = StatelessArgumentToken<KernelTokenKind::StatelessBufferArgument>;
using StatelessConstantBufferArgumentToken = StatelessArgumentToken<KernelTokenKind::StatelessConstantBufferArgument>;
using StatelessDeviceQueueArgumentToken = StatelessArgumentToken<KernelTokenKind::StatelessDeviceQueueArgument>;
static_assert(sizeof(StatelessBufferArgumentToken) == 16);

// The surface index names one of the program's surfaces; the printf buffer and the event pool leave it 0.
template <KernelTokenKind Kind>
struct StatelessSurfaceToken {
    static constexpr auto kKind = Kind;
    uint32_t surfaceIndex = 0;
    uint32_t stateOffset;
    uint32_t crossThreadOffset;
    uint32_t reserved = 0;
};
using StatelessPrintfSurfaceToken = StatelessSurfaceToken<KernelTokenKind::StatelessPrintfSurface>;
using EventPoolSurfaceToken = StatelessSurfaceToken<KernelTokenKind::EventPoolSurface>;
using StatelessProgramGlobalSurfaceToken = StatelessSurfaceToken<KernelTokenKind::StatelessProgramGlobalSurface>;
using StatelessProgramConstantSurfaceToken = StatelessSurfaceToken<KernelTokenKind::StatelessProgramConstantSurface>;
static_assert(sizeof(StatelessPrintfSurfaceToken) == 16);

// The state that unused binding-table entries point at.
struct DefaultSurfaceToken {
    static constexpr auto kKind = KernelTokenKind::DefaultSurface;
    uint32_t stateOffset;
};
static_assert(sizeof(DefaultSurfaceToken) == 4);

struct StatelessPrivateMemoryToken {
    static constexpr auto kKind = KernelTokenKind::StatelessPrivateMemory;
    uint32_t stateOffset;
    uint32_t crossThreadOffset;
    uint32_t reserved = 0;
    uint32_t bytesPerThread;  // per SIMD lane
};
static_assert(sizeof(StatelessPrivateMemoryToken) == 16);

// Kov7 only.
template <KernelTokenKind Kind>
struct ProgramSurfaceReferenceToken {
    static constexpr auto kKind = Kind;
    uint32_t surfaceIndex;
    uint32_t stateOffset;
};
using ProgramConstantSurfaceToken = ProgramSurfaceReferenceToken<KernelTokenKind::ProgramConstantSurface>;
using ProgramGlobalSurfaceToken = ProgramSurfaceReferenceToken<KernelTokenKind::ProgramGlobalSurface>;
static_assert(sizeof(ProgramConstantSurfaceToken) == 8);

struct DeviceQueueSurfaceToken {
    static constexpr auto kKind = KernelTokenKind::DeviceQueueSurface;
    uint32_t stateOffset;
    uint32_t crossThreadOffset;
    uint32_t reserved = 0;
};
static_assert(sizeof(DeviceQueueSurfaceToken) == 12);

}  // namespace QUARN
