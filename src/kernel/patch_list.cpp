/*
 * Turns a kernel's patch list, a run of entries that each start with a kind and a size, into the
 * records that the kernel works from. One parser object walks the list once: it copies an entry
 * into the token type of its kind and hands it to that type's Apply overload, which fills the
 * patch info and files arguments, surfaces and data parameters in the bindings. State offsets are
 * checked as entries are applied, offsets into the cross-thread data only after the last entry.
 * The first failure ends the walk, and what was stored by then stays in the caller's records.
 */
#include "kernel/patch_list.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "kernel/interface_descriptor.h"
#include "kernel/sampler_state.h"
#include "kernel/surface_state_kov7.h"
#include "kernel/surface_state_kov8.h"
#include "shared/source/checked_math.h"
#include "shared/source/status.h"

namespace QUARN {
namespace {

// The code for what a generation does not know. It differs from CL_INVALID_BINARY, after which a program would be
// built again from its intermediate form.
constexpr cl_int kRefused = CL_OUT_OF_HOST_MEMORY;

// How many places in the cross-thread data one value may be copied to.
constexpr size_t kMaxOffsetsPerParameter = 6;
constexpr size_t kMaxAttributesLength = 1024;
// The interface descriptor has one byte for the length.
constexpr uint32_t kMaxCrossThreadDataSize = UINT8_MAX * kRegisterSize;

// Turns a condition into a status, so that CL_TRY can leave the parser at the first malformed
// entry.
cl_int Require(bool isWellFormed) { return isWellFormed ? CL_SUCCESS : CL_INVALID_BINARY; }

// Sorts out the kinds that belong to the other generation: those that reach a surface through the
// binding table alone are for Kov7, the stateless ones for Kov8. A kind that neither knows passes
// here and is refused at the end of Dispatch.
bool IsRefused(KernelTokenKind kind, KernelGeneration generation) {
    using enum KernelTokenKind;
    switch (kind) {
    case ConstantBufferArgument:
    case PrintfSurface:
    case ProgramConstantSurface:
    case ProgramGlobalSurface: return generation != KernelGeneration::Kov7;
    case StatelessBufferArgument:
    case StatelessConstantBufferArgument:
    case StatelessPrintfSurface:
    case StatelessPrivateMemory:
    case StatelessProgramGlobalSurface:
    case StatelessProgramConstantSurface:
    case StatelessDeviceQueueArgument: return generation != KernelGeneration::Kov8;
    default: return false;
    }
}

bool IsRefused(DataParameterKind kind, KernelGeneration generation) {
    using enum DataParameterKind;
    switch (kind) {
    case EnqueuedLocalWorkSize:
    case LocalWindowStart:
    case LocalWindowSize:
    case PrivateMemorySize:
    case ObjectId: return generation != KernelGeneration::Kov8;
    default:
        // Accepts two runs of enumerators and refuses what lies outside them. This depends on the
        // order in which DataParameterKind declares its values, so a kind added inside a run is
        // accepted at once.
        return !(kind >= ArgumentValue && kind <= WorkDimensions) && !(kind >= LocalMemoryArgument && kind <= ObjectId);
    }
}

bool NeedsOpenCL20(DataParameterKind kind) {
    using enum DataParameterKind;
    return kind == ParentEvent || kind == MaxWorkGroupSize || kind == PreferredWorkGroupMultiple || kind == SimdSize;
}

// The kinds whose value comes in pieces, each of which is found by adding the size of the one before.
bool IsWalkedBySize(DataParameterKind kind) {
    using enum DataParameterKind;
    // The first comparison also depends on the enumerators' order and covers each kind up to
    // WorkDimensions.
    return kind <= WorkDimensions || kind == GlobalWorkOffset || kind == ThreadsPerGroup || kind == ParentEvent ||
           kind == EnqueuedLocalWorkSize;
}

// In the tokens of internal surfaces, offset 0 says that the kernel does not want the address.
std::optional<uint32_t> OffsetUnlessZero(uint32_t offset) { return offset != 0 ? std::optional(offset) : std::nullopt; }

// Serves a single parse, since the flags that catch repeated entries are not reset. It keeps
// references to the limits and to both outputs, which must outlive it.
class CPatchListParser {
public:
    CPatchListParser(const PatchListLimits& limits, KernelPatchInfo& info, KernelBindings& bindings)
        : m_limits(limits), m_info(info), m_bindings(bindings) {}

    // An empty list is well formed and leaves the records as they were.
    cl_int Parse(ByteSpan patchList) {
        CByteReader list(patchList);
        while (!list.AtEnd()) {
            const auto header = list.Read<PatchTokenHeader>();
            // An entry's size counts its own header. A smaller one would make the subtraction
            // below wrap round to a huge length.
            CL_TRY(Require(header && header->size >= sizeof(PatchTokenHeader)));
            const auto payload = list.Take(header->size - sizeof(PatchTokenHeader));
            // Take yields nothing when the entry claims more bytes than the list has left.
            CL_TRY(Require(payload.has_value()));
            CL_TRY(ParseEntry(KernelTokenKind{header->kind}, *payload));
        }
        // These checks come last, because the size of the cross-thread data may be the last entry.
        return Require(AddressesFit() && DataParametersFit());
    }

private:
    cl_int ParseEntry(KernelTokenKind kind, ByteSpan payload) {
        // Comes before the payload is looked at, so an entry for the other generation is refused
        // as such and not reported as malformed.
        if (IsRefused(kind, m_limits.generation)) return kRefused;
        // A new token type takes effect only when it is added to this list and has an Apply
        // overload.
        return Dispatch<
            KernelValueToken, KernelValue19Token, SamplerStateTableToken, BindingTableToken, ScratchSurfaceToken,
            DebugSurfaceToken, BufferArgumentToken, ImageArgumentToken, ConstantBufferArgumentToken, LocalMemoryToken,
            SamplerArgumentToken, DataParameterToken, PerThreadScratchToken, InterfaceDescriptorToken,
            ThreadPayloadToken, ExecutionEnvironmentToken, PrivateMemoryToken, CrossThreadDataToken, ArgumentInfoToken,
            KernelAttributesToken, PrintfStringToken, PrintfSurfaceToken, StatelessBufferArgumentToken,
            StatelessConstantBufferArgumentToken, StatelessPrintfSurfaceToken, EventPoolSurfaceToken,
            DefaultSurfaceToken, StatelessPrivateMemoryToken, ProgramConstantSurfaceToken, ProgramGlobalSurfaceToken,
            StatelessProgramGlobalSurfaceToken, StatelessProgramConstantSurfaceToken, DeviceQueueSurfaceToken,
            StatelessDeviceQueueArgumentToken>(kind, payload);
    }

    // Hands the payload to the Apply overload of the token type that has this kind.
    template <typename Token, typename... Others>
    cl_int Dispatch(KernelTokenKind kind, ByteSpan payload) {
        // Compares the kind with one type after another. The recursion is unrolled at compile time
        // and ends when no types are left.
        if (kind == Token::kKind) {
            const size_t size = RequiredSize(Token{});
            // The payload may be longer than the token, because texts can follow the fixed fields.
            CL_TRY(Require(payload.size() >= size));
            // Fields past the copied size keep the values of an empty token. Copying also spares
            // the code any demand on the payload's alignment.
            Token token{};
            std::memcpy(&token, payload.data(), size);
            // Set before Apply, since the overloads for texts read from here.
            m_trailingBytes = payload.subspan(size);
            return Apply(token);
        }
        if constexpr (sizeof...(Others) > 0) return Dispatch<Others...>(kind, payload);
        // No token type has this kind.
        return kRefused;
    }

    template <typename Token>
    size_t RequiredSize(const Token&) const {
        return sizeof(Token);
    }
    size_t RequiredSize(const ThreadPayloadToken&) const {
        // A Kov7 entry may end before the three flags that say what the kernel reads, and a Kov8
        // entry before the padding. As only that much is copied, the flags stay at their defaults
        // on Kov7.
        return IsKov8() ? offsetof(ThreadPayloadToken, padding) : offsetof(ThreadPayloadToken, readsLocalId);
    }

    bool IsKov8() const { return m_limits.generation == KernelGeneration::Kov8; }

    // Heaps and execution

    cl_int Apply(const KernelValueToken& token) {
        m_info.systemRoutineOffset = token.value;
        return CL_SUCCESS;
    }

    // Accepted without effect. Without this overload and its place in the list, a kernel with such
    // an entry would be refused.
    cl_int Apply(const KernelValue19Token&) { return CL_SUCCESS; }

    cl_int Apply(const SamplerStateTableToken& token) {
        m_info.samplerTable = token;
        // The special offset says that there is no table, so there is no range to check. The
        // product is taken in 64 bits so that a large count cannot wrap round and seem to fit.
        return Require(token.offset == kNoStateOffset ||
                       FitsDynamicState(token.offset, uint64_t{token.count} * kSamplerStateSize));
    }

    cl_int Apply(const BindingTableToken& token) {
        m_info.bindingTable = token;
        // The table lies in the surface-state heap, with 4 bytes for each entry: 10 entries need
        // 40 bytes.
        return Require(
            RangeFits(token.offset, uint64_t{token.count} * sizeof(uint32_t), m_limits.surfaceStateHeapSize));
    }

    cl_int Apply(const DefaultSurfaceToken& token) {
        m_info.defaultSurfaceOffset = token.stateOffset;
        return Require(SurfaceStateFits(token.stateOffset));
    }

    cl_int Apply(const InterfaceDescriptorToken& token) {
        m_info.interfaceDescriptorOffset = token.offset;
        return Require(FitsDynamicState(token.offset, kInterfaceDescriptorSize));
    }

    cl_int Apply(const CrossThreadDataToken& token) {
        m_info.crossThreadDataSize = token.size;
        // The exchange runs whatever the size is, so the flag is set by the first entry and a
        // second one is malformed.
        return Require(!std::exchange(m_sawCrossThreadData, true) && token.size <= kMaxCrossThreadDataSize);
    }

    cl_int Apply(const LocalMemoryToken& token) {
        m_info.staticLocalMemorySize = token.staticSize;
        return CL_SUCCESS;
    }

    cl_int Apply(const PerThreadScratchToken& token) {
        m_info.perThreadScratchKb = token.bytesPerThread / kKilobyte;
        // At most one bit may be set, so zero and the powers of two pass: 4 has one bit, while 6
        // is binary 110 and is refused.
        return std::popcount(m_info.perThreadScratchKb) <= 1 ? CL_SUCCESS : kRefused;
    }

    cl_int Apply(const ThreadPayloadToken& token) {
        KernelExecutionEnvironment& environment = m_info.environment;
        environment.hasPayloadHeader = token.hasHeader;
        environment.hasLocalIdX = token.hasLocalIdX;
        environment.hasLocalIdY = token.hasLocalIdY;
        environment.hasLocalIdZ = token.hasLocalIdZ;
        environment.hasFlattenedLocalId = token.hasFlattenedLocalId;
        environment.usesIndirectPayload = token.usesIndirectPayload;
        environment.hasExtraRegister = token.hasExtraRegister;
        // These three are filled from the entry on Kov8 only. On Kov7 they come from the empty
        // token.
        environment.readsLocalId = token.readsLocalId;
        environment.readsGroupId = token.readsGroupId;
        environment.readsGlobalOffset = token.readsGlobalOffset;
        return CL_SUCCESS;
    }

    cl_int Apply(const ExecutionEnvironmentToken& token) {
        KernelExecutionEnvironment& environment = m_info.environment;
        environment.simdSize = token.simdSize;
        environment.requiredWorkGroupSize = std::to_array(token.requiredWorkGroupSize);
        environment.usesBarrier = token.usesBarrier;
        environment.usesPerThreadScratch = token.usesPerThreadScratch;
        environment.padsBindingTable = token.padsBindingTable;
        // The guard applies to Kov8 only, whatever the entry says.
        environment.needsFenceGuard = token.needsFenceGuard && IsKov8();
        // Other code divides by the SIMD size, as GetSubGroupInfo does, so a zero must not get
        // through.
        return Require(token.simdSize == 8 || token.simdSize == 16 || token.simdSize == 32);
    }

    // Arguments

    template <KernelTokenKind Kind>
    cl_int Apply(const BoundArgumentToken<Kind>& token) {
        const bool isConstant = Kind == KernelTokenKind::ConstantBufferArgument;
        // Passes no cross-thread offset, because a kernel reaches this kind of argument through
        // its binding table.
        return AddBufferArgument({.index = token.argIndex,
                                  .kind = isConstant ? KernelArgKind::ConstantBuffer : KernelArgKind::Buffer,
                                  .stateOffset = token.stateOffset},
                                 std::nullopt);
    }

    template <KernelTokenKind Kind>
    cl_int Apply(const StatelessArgumentToken<Kind>& token) {
        KernelArgDescriptor argument{.index = token.argIndex, .stateOffset = token.stateOffset};
        if (Kind == KernelTokenKind::StatelessConstantBufferArgument) argument.kind = KernelArgKind::ConstantBuffer;
        if (Kind == KernelTokenKind::StatelessDeviceQueueArgument) argument.kind = KernelArgKind::DeviceQueue;
        // Without SVM the expected size stays that of a host pointer.
        if (m_limits.supportsSvm) argument.expectedSize = token.pointerSize;
        // The offset is taken as it stands. Here 0 is a real position, unlike in the tokens of
        // internal surfaces.
        return AddBufferArgument(argument, token.crossThreadOffset);
    }

    cl_int Apply(const ImageArgumentToken& token) {
        // An image is filed twice under the same state offset: as an argument, for what the
        // application sets, and as a surface, for what the kernel binds.
        CL_TRY(AddArgument({.index = token.argIndex,
                            .kind = KernelArgKind::Image,
                            .stateOffset = token.stateOffset,
                            .imageKind = token.imageKind}));
        return AddSurface({.kind = SurfaceKind::Image,
                           .stateOffset = token.stateOffset,
                           .hasMediaState = token.imageKind == ImageArgKind::Media});
    }

    cl_int Apply(const SamplerArgumentToken& token) {
        m_info.builtInKind = token.builtInKind;
        // How much room the state takes depends on the built-in kind, so the range is checked for
        // that kind.
        CL_TRY(Require(FitsDynamicState(token.stateOffset, SamplerArgumentStateSize(token.builtInKind))));
        const bool isSampler = token.builtInKind == BuiltInKernelKind::Sampler;
        // Only an argument record is made. The state lies in the dynamic-state heap, and the
        // surface records describe the other heap.
        return AddArgument({.index = token.argIndex,
                            .kind = isSampler ? KernelArgKind::Sampler : KernelArgKind::Accelerator,
                            .stateOffset = token.stateOffset,
                            .builtInKind = token.builtInKind});
    }

    // Entries with the same key describe one value that the kernel wants in several places. The
    // first creates the record, and later ones only add their offset.
    cl_int Apply(const DataParameterToken& token) {
        using enum DataParameterKind;
        if (IsRefused(token.kind, m_limits.generation)) return kRefused;
        CL_TRY(Require(m_limits.supportsOpenCL20 || !NeedsOpenCL20(token.kind)));
        // A walk that moves on by the size of each piece would never get past one of size 0.
        CL_TRY(Require(token.size != 0 || !IsWalkedBySize(token.kind)));

        const bool isLocal = token.kind == LocalMemoryArgument;
        // For a __local argument the source offset carries the alignment, so it is kept out of the
        // key and stored in the record instead.
        const DataParameterKey key = isLocal ? DataParameterKey{ArgumentValue, token.argIndex}
                                             : DataParameterKey{token.kind, token.argIndex, token.sourceOffset};
        const auto [entry, isNew] = m_bindings.dataParameters.try_emplace(key);
        DataParameterRecord& record = entry->second;
        if (isNew) {
            record.size = token.size;
            record.isLocal = isLocal;
            if (isLocal) record.localAlignment = token.sourceOffset;
            // A by-value argument may come in pieces, and only the piece at source offset 0
            // counts. A 16-byte value sent as pieces at 0 and 8 adds one argument, not two.
            if (key.kind == ArgumentValue && key.sourceOffset == 0) ++m_info.argumentCount;
        }
        // Checked before the push, so a sixth offset is taken and a seventh refused. A new record
        // passes, and thus no record is left without an offset.
        CL_TRY(Require(record.offsets.size() < kMaxOffsetsPerParameter));
        record.offsets.push_back(token.crossThreadOffset);

        // Counts entries and not keys, so a repeated offset for the same dimension adds to it as
        // well.
        if (token.kind == LocalWorkSize) ++m_info.localWorkSizeParameterCount;
        if (token.kind == ParentEvent) m_info.enqueuesOnDevice = true;
        return CL_SUCCESS;
    }

    // Internal surfaces

    cl_int Apply(const ScratchSurfaceToken& token) {
        // The cross-thread offset stays empty, so the final check has no address to look at for
        // this surface.
        m_info.scratchSurface = {.stateOffset = token.stateOffset, .bytesPerThread = token.bytesPerThread};
        return AddInternalSurface(SurfaceKind::Scratch, *m_info.scratchSurface);
    }

    cl_int Apply(const PrivateMemoryToken& token) {
        m_info.privateSurface = {.stateOffset = token.stateOffset, .bytesPerThread = token.bytesPerThread};
        return AddInternalSurface(SurfaceKind::PrivateMemory, *m_info.privateSurface);
    }

    cl_int Apply(const StatelessPrivateMemoryToken& token) {
        // Fills the same field as the token above, so the rest of the code need not know which of
        // the two forms the kernel came with.
        m_info.privateSurface = {token.stateOffset, OffsetUnlessZero(token.crossThreadOffset), token.bytesPerThread};
        return AddInternalSurface(SurfaceKind::PrivateMemory, *m_info.privateSurface);
    }

    cl_int Apply(const EventPoolSurfaceToken& token) {
        m_info.eventPoolSurface = {token.stateOffset, OffsetUnlessZero(token.crossThreadOffset)};
        return AddDeviceQueueSurface(SurfaceKind::EventPool, *m_info.eventPoolSurface);
    }

    cl_int Apply(const DeviceQueueSurfaceToken& token) {
        m_info.queueStorageSurface = {token.stateOffset, OffsetUnlessZero(token.crossThreadOffset)};
        return AddDeviceQueueSurface(SurfaceKind::QueueStorage, *m_info.queueStorageSurface);
    }

    // The printf and debug surfaces belong to the dispatch and to the queue, so the kernel keeps no record of them.
    cl_int Apply(const PrintfSurfaceToken& token) {
        m_info.printfSurface = {.stateOffset = token.stateOffset};
        return Require(SurfaceStateFits(token.stateOffset));
    }

    cl_int Apply(const StatelessPrintfSurfaceToken& token) {
        // The offset is kept even when it is 0. AddressesFit looks at it separately, because this
        // surface is not among the bindings.
        m_info.printfSurface = {token.stateOffset, token.crossThreadOffset};
        return Require(SurfaceStateFits(token.stateOffset));
    }

    cl_int Apply(const DebugSurfaceToken& token) {
        m_info.debugSurface = {.stateOffset = token.stateOffset};
        return Require(SurfaceStateFits(token.stateOffset));
    }

    template <KernelTokenKind Kind>
    cl_int Apply(const ProgramSurfaceReferenceToken<Kind>& token) {
        return AddProgramSurface({Kind == KernelTokenKind::ProgramGlobalSurface, token.surfaceIndex, token.stateOffset},
                                 std::nullopt);
    }

    template <KernelTokenKind Kind>
    cl_int Apply(const StatelessSurfaceToken<Kind>& token) {
        const bool isGlobal = Kind == KernelTokenKind::StatelessProgramGlobalSurface;
        return AddProgramSurface({isGlobal, token.surfaceIndex, token.stateOffset}, token.crossThreadOffset);
    }

    // Texts

    cl_int Apply(const ArgumentInfoToken& token) {
        ArgInfoRecord record;
        // The order of the rows is the order in which the texts follow the token. The second
        // members are references, so the loop below writes straight into the record.
        const std::pair<uint32_t, std::string&> texts[] = {
            {token.addressQualifierSize, record.addressQualifier},
            {token.accessQualifierSize, record.accessQualifier},
            {token.nameSize, record.name},
            {token.typeNameSize, record.typeName},
            {token.typeQualifierSize, record.typeQualifier},
        };
        CByteReader reader(m_trailingBytes);
        for (const auto& [size, text] : texts) {
            // A text that is longer than it was declared is left out.
            const std::string_view whole = TextBeforeNul(reader.Rest());
            // Moves on by the declared size whether or not the text is kept, so one bad text does
            // not shift those after it.
            CL_TRY(Require(reader.Take(size).has_value()));
            // The text was measured to its NUL, beyond the declared size if need be. A declared
            // size of 4 keeps "int" with its NUL. With a size of 2 the same text has 3 characters
            // and stays empty.
            if (whole.size() <= size) text = whole;
        }
        // An argument may be described once; a second entry for it is malformed.
        return Require(m_info.argumentInfo.emplace(token.argIndex, std::move(record)).second);
    }

    cl_int Apply(const KernelAttributesToken& token) {
        // Cut to the limit before the comparison below, so a text of 2000 characters declared with
        // 2001 bytes is kept as its first 1024.
        m_info.attributes = TextBeforeNul(m_trailingBytes).substr(0, kMaxAttributesLength);
        return Require(!std::exchange(m_sawAttributes, true) && token.size <= m_trailingBytes.size() &&
                       m_info.attributes.size() <= token.size);
    }

    cl_int Apply(const PrintfStringToken& token) {
        const auto text = Slice(m_trailingBytes, 0, token.size);
        // Slice yields nothing when the declared size exceeds what is left, and the test comes
        // first so that an empty result is not dereferenced. A repeated string index is malformed.
        return Require(text && m_info.printfStrings.emplace(token.stringIndex, TextBeforeNul(*text)).second);
    }

    // Records

    cl_int AddArgument(const KernelArgDescriptor& argument) {
        // Together with the count of data parameters this gives the kernel's full number of
        // arguments, bound and by value.
        ++m_info.argumentCount;
        return Require(m_bindings.arguments.emplace(argument.index, argument).second);
    }

    cl_int AddSurface(const KernelSurfaceRecord& surface) {
        // Surfaces are filed by state offset, so two of them cannot claim the same state. The
        // range is tested first, and an offset outside the heap is never filed.
        return Require(SurfaceStateFits(surface.stateOffset) &&
                       m_bindings.surfaces.emplace(surface.stateOffset, surface).second);
    }

    cl_int AddBufferArgument(const KernelArgDescriptor& argument, std::optional<uint32_t> crossThreadOffset) {
        CL_TRY(AddArgument(argument));
        // The kind defaults to Buffer, and only the two others that can come here are set below.
        KernelSurfaceRecord surface{.stateOffset = argument.stateOffset, .crossThreadOffset = crossThreadOffset};
        if (argument.kind == KernelArgKind::ConstantBuffer) surface.kind = SurfaceKind::ConstantBuffer;
        if (argument.kind == KernelArgKind::DeviceQueue) surface.kind = SurfaceKind::DeviceQueue;
        return AddSurface(surface);
    }

    cl_int AddInternalSurface(SurfaceKind kind, const InternalSurfaceInfo& surface) {
        return AddSurface(
            {.kind = kind, .stateOffset = surface.stateOffset, .crossThreadOffset = surface.crossThreadOffset});
    }

    cl_int AddDeviceQueueSurface(SurfaceKind kind, const InternalSurfaceInfo& surface) {
        // Comes before anything is stored. On a device without OpenCL 2.0 these surfaces make the
        // list malformed.
        CL_TRY(Require(m_limits.supportsOpenCL20));
        m_info.enqueuesOnDevice = true;
        return AddInternalSurface(kind, surface);
    }

    cl_int AddProgramSurface(const ProgramSurfaceReference& reference, std::optional<uint32_t> crossThreadOffset) {
        // Keeps the surface's index and whether it is global or constant, which the surface record
        // below has no room for.
        m_info.programSurfaces.push_back(reference);
        return AddInternalSurface(SurfaceKind::Program, {reference.stateOffset, crossThreadOffset});
    }

    // Bounds

    // The driver patches a state's dwords where they lie.
    bool SurfaceStateFits(uint32_t offset) const {
        // The whole state has to fit, not just its start, and its size depends on the generation.
        return offset % sizeof(uint32_t) == 0 &&
               RangeFits(offset, SurfaceStateSize(m_limits.generation), m_limits.surfaceStateHeapSize);
    }

    bool FitsDynamicState(uint32_t offset, uint64_t size) const {
        return RangeFits(offset, size, m_limits.dynamicStateHeapSize);
    }

    bool AddressFits(std::optional<uint32_t> crossThreadOffset) const {
        // No offset means no address to store. With 8-byte addresses and 64 bytes of data, an
        // offset of 56 fits and one of 60 does not.
        return !crossThreadOffset || RangeFits(*crossThreadOffset, m_limits.addressSize, m_info.crossThreadDataSize);
    }

    bool AddressesFit() const {
        return (!m_info.printfSurface || AddressFits(m_info.printfSurface->crossThreadOffset)) &&
               std::ranges::all_of(m_bindings.surfaces,
                                   [&](const auto& entry) { return AddressFits(entry.second.crossThreadOffset); });
    }

    bool DataParametersFit() const {
        // All copies of a value have the same size, so checking the largest offset covers the
        // others.
        return std::ranges::all_of(m_bindings.dataParameters, [&](const auto& entry) {
            const auto& [key, record] = entry;
            const bool isValuePiece = key.kind == DataParameterKind::ArgumentValue && !record.isLocal;
            // A piece of a by-value argument needs just its own bytes, while any other value takes
            // at least 4. In 64 bytes of data, a 1-byte piece at offset 63 fits, but a work size
            // declared with 1 byte there does not.
            const uint32_t size = isValuePiece ? record.size : std::max<uint32_t>(record.size, sizeof(uint32_t));
            return RangeFits(std::ranges::max(record.offsets), size, m_info.crossThreadDataSize);
        });
    }

    // The two outputs below are references, so each Apply writes directly into the caller's
    // records.
    const PatchListLimits& m_limits;
    KernelPatchInfo& m_info;
    KernelBindings& m_bindings;
    // What follows the fixed fields of the entry being applied.
    ByteSpan m_trailingBytes;
    // These flags tell a repeated entry from a first one, which the stored value alone could not
    // do when it is zero or empty.
    bool m_sawCrossThreadData = false;
    bool m_sawAttributes = false;
};

}  // namespace

uint32_t SurfaceStateSize(KernelGeneration generation) {
    return generation == KernelGeneration::Kov8 ? CSurfaceStateKov8::kSize : CSurfaceStateKov7::kSize;
}

// Expects fresh records: the counts are added to, and an argument or surface that is already there
// would be taken for a duplicate. After a failure they are partly filled and not fit for use.
cl_int ParsePatchList(ByteSpan patchList, const PatchListLimits& limits, KernelPatchInfo& info,
                      KernelBindings& bindings) {
    return CPatchListParser(limits, info, bindings).Parse(patchList);
}

}  // namespace QUARN
