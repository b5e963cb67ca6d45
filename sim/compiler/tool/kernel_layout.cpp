#include "kernel_layout.h"

#include "build_error.h"
#include "program/formats/device_binary_format.h"
#include "shared/source/checked_math.h"

namespace sim::compiler {
namespace {

using namespace QUARN;

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kRegisterSize = 32;
constexpr uint32_t kHeapAlignment = 64;
// The interface descriptor has one byte for the length in registers.
constexpr uint32_t kMaxCrossThreadSize = 255 * kRegisterSize;
// The runtime may write an address as 64 bits.
constexpr uint32_t kAddressSlotSize = 8;

constexpr uint32_t kSamplerTableOffset = 64;
constexpr uint32_t kSamplerStateSize = 16;
constexpr uint32_t kAcceleratorStateSize = 32;
constexpr uint32_t kConvolutionStateSize = 576;
constexpr uint32_t kBorderColorSize = 64;
constexpr uint32_t kBorderColorPointerWord = 2;
constexpr uint32_t kKov7SurfaceStateSize = 32;
constexpr uint32_t kKov8SurfaceStateSize = 64;
constexpr uint32_t kNullSurfaceType = 7u << 29;
constexpr uint32_t kMaxPrefetchedBindings = 31;

// Dwords of the interface descriptor.
struct DescriptorWords {
    uint32_t samplerPointer;
    uint32_t bindingTablePointer;
    uint32_t crossThreadLength;
};
constexpr DescriptorWords kKov7Descriptor{2, 3, 6};
constexpr DescriptorWords kKov8Descriptor{3, 4, 7};

template <typename Token>
void AppendToken(Bytes& list, const Token& token, std::string_view trailer = {}) {
    const uint32_t size = AlignUp<uint32_t>(sizeof(PatchTokenHeader) + sizeof(Token) + trailer.size(), kWordSize);
    const size_t end = list.size() + size;
    AppendRecord(list, PatchTokenHeader{static_cast<uint32_t>(Token::kKind), size});
    AppendRecord(list, token);
    AppendBytes(list, AsBytes(trailer));
    list.resize(end);
}

uint32_t SizeWithNul(const std::string& text) { return text.size() + 1; }

void AppendArgumentInfo(Bytes& list, uint32_t index, const ArgumentInfo& info) {
    const ArgumentInfoToken token{index,
                                  SizeWithNul(info.addressQualifier),
                                  SizeWithNul(info.accessQualifier),
                                  SizeWithNul(info.name),
                                  SizeWithNul(info.typeName),
                                  SizeWithNul(info.typeQualifier)};
    AppendToken(list, token,
                info.addressQualifier + '\0' + info.accessQualifier + '\0' + info.name + '\0' + info.typeName + '\0' +
                    info.typeQualifier + '\0');
}

void SetWord(Bytes& heap, uint32_t offset, uint32_t value) { std::memcpy(&heap[offset], &value, sizeof(value)); }

}  // namespace

// Cross-thread-data offset 0 means "none" to the runtime, so nothing is placed there.
KernelLayout::KernelLayout(const Kernel& kernel, const Options& options)
    : m_kernel(kernel), m_options(options), m_crossThreadEnd(kWordSize) {
    for (uint32_t index = 0; index < kernel.arguments.size(); ++index) {
        m_arguments.push_back(PlaceArgument(index));
        if (const auto& info = kernel.arguments[index].info) AppendArgumentInfo(m_tokens, index, *info);
    }
    PlaceSamplers();
    if (options.debugSurface) AppendToken(m_tokens, DebugSurfaceToken{StateOffset(m_bindingCount++)});
    if (!options.target.IsKov8()) AppendToken(m_tokens, DefaultSurfaceToken{StateOffset(m_bindingCount++)});
}

Place KernelLayout::PlaceArgument(uint32_t index) {
    const Argument& argument = m_kernel.arguments[index];
    switch (argument.kind) {
    case ArgumentKind::Value: {
        const uint32_t offset = Allocate(argument.size, std::clamp(argument.alignment, kWordSize, kRegisterSize));
        AppendToken(m_tokens, DataParameterToken{ParameterKind::ArgumentValue, index, offset, argument.size, 0});
        return {.crossThreadOffset = offset};
    }
    case ArgumentKind::LocalMemory: {
        const uint32_t offset = Allocate(kWordSize, kWordSize);
        AppendToken(m_tokens, DataParameterToken{ParameterKind::LocalMemoryArgument, index, offset, kWordSize,
                                                 argument.alignment});
        return {.crossThreadOffset = offset};
    }
    case ArgumentKind::Image: {
        const Place place = NewSurface(false);
        AppendToken(m_tokens, ImageArgumentToken{index, argument.imageKind, StateOffset(place.binding)});
        return place;
    }
    case ArgumentKind::Sampler: return {};
    case ArgumentKind::Buffer:
    case ArgumentKind::ConstantBuffer:
    case ArgumentKind::DeviceQueue: break;
    }

    const Place place = NewSurface(m_options.target.IsKov8());
    const uint32_t state = StateOffset(place.binding);
    const auto stateless = [&]<typename Token>(Token) {
        AppendToken(m_tokens, Token{index, state, *place.crossThreadOffset, m_options.bufferArgumentSize});
    };
    if (argument.kind == ArgumentKind::DeviceQueue) {
        if (!place.crossThreadOffset) throw BuildError("this device takes no queue_t argument");
        stateless(StatelessDeviceQueueArgumentToken{});
    } else if (argument.kind == ArgumentKind::Buffer) {
        place.crossThreadOffset ? stateless(StatelessBufferArgumentToken{})
                                : AppendToken(m_tokens, BufferArgumentToken{index, state});
    } else {
        place.crossThreadOffset ? stateless(StatelessConstantBufferArgumentToken{})
                                : AppendToken(m_tokens, ConstantBufferArgumentToken{index, state});
    }
    return place;
}

// The runtime walks the sampler states as an array, so the accelerators' states, of other sizes, come after them.
void KernelLayout::PlaceSamplers() {
    for (const bool samplers : {true, false}) {
        for (uint32_t index = 0; index < m_arguments.size(); ++index) {
            const Argument& argument = m_kernel.arguments[index];
            const BuiltInKernelKind kind = argument.samplerKind;
            if (argument.kind != ArgumentKind::Sampler || (kind == BuiltInKernelKind::Sampler) != samplers) continue;

            m_arguments[index].samplerOffset = m_samplerBytes;
            AppendToken(m_tokens, SamplerArgumentToken{index, kind, kSamplerTableOffset + m_samplerBytes});
            m_samplerCount += samplers;
            m_samplerBytes += samplers                              ? kSamplerStateSize
                              : kind == BuiltInKernelKind::Convolve ? kConvolutionStateSize
                                                                    : kAcceleratorStateSize;
        }
    }
}

const Place& KernelLayout::Surface(InternalSurface surface) {
    if (const auto found = m_surfaces.find(surface); found != m_surfaces.end()) return found->second;

    const bool stateless =
        m_options.target.IsKov8() || surface == InternalSurface::EventPool || surface == InternalSurface::DeviceQueue;
    const Place& place = m_surfaces[surface] = NewSurface(stateless);
    // The private surface's size is known only once the code has been optimised, so its token waits for the list.
    if (surface != InternalSurface::Private) AppendSurfaceToken(m_tokens, surface, place);
    return place;
}

void KernelLayout::AppendSurfaceToken(Bytes& list, InternalSurface surface, const Place& place) const {
    const uint32_t state = StateOffset(place.binding);
    const uint32_t address = place.crossThreadOffset.value_or(0);
    const auto append = [&](const auto& statelessToken, const auto& boundToken) {
        place.crossThreadOffset ? AppendToken(list, statelessToken) : AppendToken(list, boundToken);
    };
    switch (surface) {
    case InternalSurface::Printf:
        append(StatelessPrintfSurfaceToken{0, state, address}, PrintfSurfaceToken{0, state});
        break;
    case InternalSurface::Private:
        append(StatelessPrivateMemoryToken{state, address, 0, traits.privateSize},
               PrivateMemoryToken{state, traits.privateSize});
        break;
    case InternalSurface::ProgramConstants:
        append(StatelessProgramConstantSurfaceToken{0, state, address}, ProgramConstantSurfaceToken{0, state});
        break;
    case InternalSurface::ProgramGlobals:
        append(StatelessProgramGlobalSurfaceToken{0, state, address}, ProgramGlobalSurfaceToken{0, state});
        break;
    case InternalSurface::EventPool: AppendToken(list, EventPoolSurfaceToken{0, state, address}); break;
    case InternalSurface::DeviceQueue: AppendToken(list, DeviceQueueSurfaceToken{state, address}); break;
    }
}

uint32_t KernelLayout::Parameter(ParameterKind kind, uint32_t argumentIndex) {
    uint32_t& offset = m_parameters[{kind, argumentIndex}];
    if (offset == 0) {
        offset = Allocate(kWordSize, kWordSize);
        AppendToken(m_tokens, DataParameterToken{kind, argumentIndex, offset, kWordSize, 0});
    }
    return offset;
}

uint32_t KernelLayout::SizeParameter(ParameterKind kind) {
    // Family 10 has no non-uniform ranges, and no parameter for the enqueued size.
    if (kind == ParameterKind::EnqueuedLocalWorkSize && !m_options.target.IsKov8()) kind = ParameterKind::LocalWorkSize;
    uint32_t& offset = m_parameters[{kind, 0}];
    if (offset == 0) offset = AllocateSizes(kind);
    return offset;
}

// The runtime gives a region's size to every set of local-size parameters but the first.
uint32_t KernelLayout::RegionLocalSize() {
    SizeParameter(ParameterKind::LocalWorkSize);
    if (!m_regionLocalSize) m_regionLocalSize = AllocateSizes(ParameterKind::LocalWorkSize);
    return *m_regionLocalSize;
}

// A block kernel reads the samplers of the kernel that the host enqueued.
uint32_t KernelLayout::SamplerBytes() const {
    return m_kernel.isBlock && traits.readsSamplerStates ? kSamplerStateSize : m_samplerBytes;
}

Place KernelLayout::NewSurface(bool addressInCrossThreadData) {
    Place place{.binding = m_bindingCount++};
    if (addressInCrossThreadData) place.crossThreadOffset = Allocate(kAddressSlotSize, kAddressSlotSize);
    return place;
}

uint32_t KernelLayout::Allocate(uint32_t size, uint32_t alignment) {
    const uint32_t offset = AlignUp(m_crossThreadEnd, alignment);
    if (!RangeFits(offset, size, kMaxCrossThreadSize)) {
        throw BuildError("the arguments of kernel '" + m_kernel.name + "' are too large");
    }
    m_crossThreadEnd = offset + size;
    return offset;
}

uint32_t KernelLayout::AllocateSizes(ParameterKind kind) {
    constexpr uint32_t kSize = 3 * kWordSize;
    const uint32_t offset = Allocate(kSize, kWordSize);
    for (uint32_t source = 0; source < kSize; source += kWordSize) {
        AppendToken(m_tokens, DataParameterToken{kind, 0, offset + source, kWordSize, source});
    }
    return offset;
}

uint32_t KernelLayout::StateOffset(uint32_t binding) const {
    return binding * (m_options.target.IsKov8() ? kKov8SurfaceStateSize : kKov7SurfaceStateSize);
}

uint32_t KernelLayout::CrossThreadSize() const { return AlignUp(m_crossThreadEnd, kRegisterSize); }

uint32_t KernelLayout::BorderColorOffset() const {
    return m_samplerCount ? AlignUp(kSamplerTableOffset + m_samplerBytes, kHeapAlignment) : kNoStateOffset;
}

Bytes KernelLayout::DynamicStateHeap() const {
    Bytes heap(AlignUp(kSamplerTableOffset + m_samplerBytes, kHeapAlignment) + (m_samplerCount ? kBorderColorSize : 0));

    const DescriptorWords& words = m_options.target.IsKov8() ? kKov8Descriptor : kKov7Descriptor;
    SetWord(heap, words.samplerPointer * kWordSize, m_samplerBytes ? kSamplerTableOffset : 0);
    SetWord(heap, words.bindingTablePointer * kWordSize,
            StateOffset(m_bindingCount) | std::min(m_bindingCount, kMaxPrefetchedBindings));
    SetWord(heap, words.crossThreadLength * kWordSize, CrossThreadSize() / kRegisterSize);

    for (uint32_t sampler = 0; sampler < m_samplerCount; ++sampler) {
        const uint32_t state = kSamplerTableOffset + sampler * kSamplerStateSize;
        SetWord(heap, state + kBorderColorPointerWord * kWordSize, BorderColorOffset());
    }
    return heap;
}

Bytes KernelLayout::SurfaceStateHeap() const {
    const uint32_t table = StateOffset(m_bindingCount);
    Bytes heap(AlignUp(table + m_bindingCount * kWordSize, kHeapAlignment));
    for (uint32_t binding = 0; binding < m_bindingCount; ++binding) {
        SetWord(heap, StateOffset(binding), kNullSurfaceType);
        SetWord(heap, table + binding * kWordSize, StateOffset(binding));
    }
    return heap;
}

Bytes KernelLayout::PatchList(const std::vector<std::string>& printfStrings) const {
    // The scheduler starts block kernels without a constant-data load, under the state of their parent.
    const bool onDeviceQueue = m_kernel.isBlock || HasSurface(InternalSurface::DeviceQueue);
    const auto& required = m_kernel.requiredGroupSize;

    Bytes list;
    AppendToken(list, InterfaceDescriptorToken{0});
    AppendToken(list, CrossThreadDataToken{CrossThreadSize()});
    AppendToken(list, BindingTableToken{StateOffset(m_bindingCount), m_bindingCount});
    if (m_samplerBytes) {
        AppendToken(list, SamplerStateTableToken{kSamplerTableOffset, m_samplerCount, BorderColorOffset()});
    }
    if (traits.staticLocalSize) AppendToken(list, LocalMemoryToken{.staticSize = traits.staticLocalSize});
    AppendToken(list, ThreadPayloadToken{.hasLocalIdX = true,
                                         .hasLocalIdY = true,
                                         .hasLocalIdZ = true,
                                         .usesIndirectPayload =
                                             m_options.target.IsKov8() && (m_kernel.indirectPayload || onDeviceQueue),
                                         .readsLocalId = traits.readsLocalId,
                                         .readsGroupId = traits.readsGroupId,
                                         .readsGlobalOffset = traits.readsGlobalOffset});
    AppendToken(list, ExecutionEnvironmentToken{.requiredWorkGroupSize = {required[0], required[1], required[2]},
                                                .simdSize = m_kernel.simdSize,
                                                .usesBarrier = traits.synchronizes});
    if (!m_kernel.attributes.empty()) {
        AppendToken(list, KernelAttributesToken{SizeWithNul(m_kernel.attributes)}, m_kernel.attributes + '\0');
    }
    if (HasSurface(InternalSurface::Printf)) {
        for (uint32_t index = 0; const std::string& text : printfStrings) {
            AppendToken(list, PrintfStringToken{index++, SizeWithNul(text)}, text + '\0');
        }
    }
    AppendBytes(list, m_tokens);
    if (const auto found = m_surfaces.find(InternalSurface::Private); found != m_surfaces.end()) {
        AppendSurfaceToken(list, InternalSurface::Private, found->second);
    }
    return list;
}

Bytes KernelLayout::Serialize(ByteSpan code, const std::vector<std::string>& printfStrings) const {
    const Bytes dynamicState = DynamicStateHeap();
    const Bytes surfaceState = SurfaceStateHeap();
    const Bytes patchList = PatchList(printfStrings);
    KernelBinaryHeader header{.nameSize = AlignUp(SizeWithNul(m_kernel.name), kWordSize),
                              .patchListSize = uint32_t(patchList.size()),
                              .instructionHeapSize = uint32_t(code.size()),
                              .dynamicStateHeapSize = uint32_t(dynamicState.size()),
                              .surfaceStateHeapSize = uint32_t(surfaceState.size())};
    if (header.nameSize > KernelBinaryHeader::kMaxNameSize) throw BuildError("a kernel's name is too long");

    Bytes body(m_kernel.name.begin(), m_kernel.name.end());
    body.resize(header.nameSize);
    for (const ByteSpan part : {code, ByteSpan(dynamicState), ByteSpan(surfaceState), ByteSpan(patchList)}) {
        AppendBytes(body, part);
    }
    header.checksum = ComputeKernelChecksum(body);

    Bytes entry;
    AppendRecord(entry, header);
    AppendBytes(entry, body);
    return entry;
}

}  // namespace sim::compiler
