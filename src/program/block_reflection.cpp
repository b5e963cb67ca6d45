#include "program/block_reflection.h"

#include <algorithm>
#include <ranges>

#include "command/local_ids.h"
#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "memory/mem_object.h"
#include "shared/source/status.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

using enum DataParameterKind;

constexpr uint32_t kSurfaceAlignment = 64;
constexpr size_t kMaxDispatchValuePlaces = 4;

constexpr DataParameterKind kImageParameters[] = {ImageWidth,           ImageHeight,        ImageDepth,
                                                  ImageChannelDataType, ImageChannelOrder,  ImageArraySize,
                                                  ImageSampleCount,     ImageMipLevelCount, ObjectId};
constexpr DataParameterKind kDispatchValues[] = {LocalWorkSize,  GlobalWorkSize,       NumWorkGroups,
                                                 WorkDimensions, GlobalWorkOffset,     ThreadsPerGroup,
                                                 ParentEvent,    EnqueuedLocalWorkSize};

constexpr uint32_t NumberOf(DataParameterKind kind) { return static_cast<uint32_t>(kind); }

// The places of the local size go by their position, since only the first of each keeps the enqueued size.
bool ReflectionRecordLess(const ReflectionRecord& a, const ReflectionRecord& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.kind == NumberOf(LocalWorkSize) ? a.place < b.place : a.source < b.source;
}

// The records of one block kernel.
class CBlockRecords {
public:
    explicit CBlockRecords(const COCLKernel& block) : m_block(block) {}

    cl_int Collect() {
        for (uint32_t index = 0; index < m_block.PatchInfo().argumentCount; ++index) {
            CL_TRY(AddArgument(index));
            AddValue(index);
        }
        for (const DataParameterKind kind : kDispatchValues) CL_TRY(AddDispatchValue(kind));
        std::ranges::stable_sort(records, ReflectionRecordLess);
        return CL_SUCCESS;
    }

    std::vector<ReflectionRecord> records;
    uint64_t kindMask = 0;

private:
    const DataParameterRecord* Find(const DataParameterKey& key) const {
        const auto& parameters = m_block.Bindings().dataParameters;
        const auto entry = parameters.find(key);
        return entry == parameters.end() ? nullptr : &entry->second;
    }

    void Add(uint32_t maskBit, const ReflectionRecord& record) {
        records.push_back(record);
        kindMask |= uint64_t{1} << maskBit;
    }

    cl_int AddArgument(uint32_t index) {
        const auto entry = m_block.Bindings().arguments.find(index);
        if (entry == m_block.Bindings().arguments.end()) {
            records.push_back({.kind = ReflectionRecord::kArgument, .source = index});
            return CL_SUCCESS;
        }

        const KernelArgDescriptor& argument = entry->second;
        std::optional<uint32_t> bindingIndex = ReflectionRecord::kStateless;
        if (argument.kind == KernelArgKind::Buffer || argument.kind == KernelArgKind::ConstantBuffer) {
            const uint32_t place = m_block.Bindings().surfaces.at(argument.stateOffset).crossThreadOffset.value_or(0);
            Add(ReflectionBlock::kPointerBit, {ReflectionRecord::kPointer, m_block.PointerSize(), place, index});
        } else if (argument.kind == KernelArgKind::Image) {
            for (const DataParameterKind kind : kImageParameters) {
                if (const DataParameterRecord* parameter = Find({kind, index})) {
                    Add(ReflectionBlock::kImageParameterBit, {ReflectionRecord::kImageParameter + NumberOf(kind),
                                                              parameter->size, parameter->offsets.front(), index});
                }
            }
            bindingIndex = FindBinding(argument.stateOffset);
        }
        if (!bindingIndex) return CL_INVALID_BINARY;
        records.push_back({ReflectionRecord::kArgument, m_block.PointerSize(), *bindingIndex, index});
        return CL_SUCCESS;
    }

    std::optional<uint32_t> FindBinding(uint32_t stateOffset) const {
        const std::span<const std::byte> heap = m_block.GetHeapInfo().surfaceState;
        const BindingTableToken& table = m_block.PatchInfo().bindingTable;
        for (uint32_t index = 0; index < table.count; ++index) {
            const uint64_t entry = table.offset + uint64_t{index} * sizeof(uint32_t);
            if (ReadRecord<uint32_t>(AsBytes(heap.data(), heap.size()), entry) == stateOffset) return index;
        }
        return std::nullopt;
    }

    void AddValue(uint32_t index) {
        const DataParameterRecord* first = Find({ArgumentValue, index});
        if (!first) return;
        if (first->isLocal) {
            constexpr uint32_t kKind = NumberOf(LocalMemoryArgument);
            Add(kKind, {kKind, 0, first->offsets.front(), first->localAlignment});
            return;
        }
        uint32_t size = 0;
        while (const DataParameterRecord* piece = Find({ArgumentValue, index, size})) size += piece->size;
        Add(NumberOf(ArgumentValue), {NumberOf(ArgumentValue), size, first->offsets.front(), index});
    }

    cl_int AddDispatchValue(DataParameterKind kind) {
        for (uint32_t source = 0; const DataParameterRecord* piece = Find({kind, 0, source}); source += piece->size) {
            if (piece->offsets.size() > kMaxDispatchValuePlaces) return CL_INVALID_OPERATION;
            for (const uint32_t place : piece->offsets | std::views::reverse) {
                Add(NumberOf(kind), {NumberOf(kind), piece->size, place, source});
            }
        }
        return CL_SUCCESS;
    }

    const COCLKernel& m_block;
};

bool ForbidsPreemption(const COCLKernel& parent) {
    const CAdapterInfo& adapter = OsInterfaceInstance.AdapterInfo();
    return (parent.GetExecutionEnvironment().needsFenceGuard && adapter.Has(Workaround::GuardFenceKernels)) ||
           (adapter.Family() == RenderCoreFamily::Kov8 && parent.PatchInfo().builtInKind != BuiltInKernelKind::Sampler);
}

ReflectionBlock DescribeBlock(const COCLKernel& parent, const COCLKernel& block, const CBlockRecords& collected) {
    const KernelExecutionEnvironment& environment = block.GetExecutionEnvironment();
    const auto& required = environment.requiredWorkGroupSize;
    const uint64_t scratchWord = block.BlockScratchWord();
    const bool hasOwnMemory = block.ScratchAllocation() || block.ScratchSurfaceSize() || block.PrivateMemorySize();
    return {
        .recordCount = collected.records.size(),
        .patchRecordCount = collected.records.size() - block.PatchInfo().argumentCount,
        .crossThreadDataSize = block.GetCrossThreadDataSize(),
        .kindMask = {GetQwordLow(collected.kindMask), GetQwordHigh(collected.kindMask)},
        .scratchWord = {GetQwordLow(scratchWord), GetQwordHigh(scratchWord)},
        .simdSize = environment.simdSize,
        .usesBarrier = environment.usesBarrier,
        .requiredWorkGroupSize = {required[0], required[1], required[2]},
        .staticLocalMemorySize = block.PatchInfo().staticLocalMemorySize,
        .needsLocalIds = environment.hasLocalIdX || environment.hasLocalIdY || environment.hasLocalIdZ ||
                         environment.hasFlattenedLocalId,
        .threadPayloadSize = ComputeThreadPayloadSize(environment),
        .parentForbidsPreemption = ForbidsPreemption(parent),
        .canRunConcurrently = DebugSettingsInstance.DeviceEnqueueReflection != 0 && !hasOwnMemory,
    };
}

auto ImageArgumentsOf(const COCLKernel& kernel) {
    return kernel.Bindings().arguments | std::views::values |
           std::views::filter(
               [](const KernelArgDescriptor& argument) { return argument.kind == KernelArgKind::Image; });
}

}  // namespace

cl_int LayOutReflectionSurface(const COCLKernel& parent, std::span<const std::unique_ptr<COCLKernel>> blocks,
                               std::vector<uint8_t>& surface) {
    uint32_t largestCrossThreadData = 0;
    for (const auto& block : blocks) {
        largestCrossThreadData = std::max(largestCrossThreadData, block->GetCrossThreadDataSize());
    }

    std::vector<ReflectionEntry> entries;
    surface.assign(sizeof(ReflectionHeader) + (blocks.size() + 1) * sizeof(ReflectionEntry), 0);
    for (const auto& block : blocks) {
        CBlockRecords collected(*block);
        CL_TRY(collected.Collect());
        ReflectionEntry& entry = entries.emplace_back();
        entry.blockOffset = surface.size();
        entry.bindingTableSize = block->PatchInfo().bindingTable.count * sizeof(uint32_t);

        AppendRecord(surface, DescribeBlock(parent, *block, collected));
        for (const ReflectionRecord& record : collected.records) {
            if (record.kind == ReflectionRecord::kArgument && entry.argumentRecordsOffset == 0) {
                entry.argumentRecordsOffset = surface.size();
            }
            AppendRecord(surface, record);
        }
        surface.resize(surface.size() + sizeof(ReflectionRecord) + largestCrossThreadData);
    }

    const uint32_t imageCount = std::ranges::distance(ImageArgumentsOf(parent));
    const ReflectionHeader header{
        .blockCount = blocks.size(), .imagesOffset = imageCount != 0 ? surface.size() : 0, .imageCount = imageCount};
    surface.resize(AlignUp(surface.size() + imageCount * sizeof(ReflectionImage), kSurfaceAlignment));
    std::memcpy(surface.data(), &header, sizeof(header));
    std::ranges::copy(AsBytes(entries.data(), entries.size() * sizeof(ReflectionEntry)), &surface[sizeof(header)]);
    return CL_SUCCESS;
}

std::vector<ReflectionImage> DescribeImageArguments(const COCLKernel& parent) {
    std::vector<ReflectionImage> images;
    for (const KernelArgDescriptor& argument : ImageArgumentsOf(parent)) {
        const CSurfaceStateRequest image = argument.memObject->DescribeSurface();
        images.push_back({image.width, image.height, image.depth, image.arraySize, image.mipCount, image.sampleCount,
                          image.format.channelOrder, image.format.channelType, argument.stateOffset});
    }
    return images;
}

}  // namespace QUARN
