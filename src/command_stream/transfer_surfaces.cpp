/*
 * Describes the surfaces, at most two, that the built-in kernel of a transfer works on, and picks
 * the formats through which it sees images. The command type decides how many there are; each side
 * of the transfer is then classed as SVM, host memory, buffer or image and paired with the
 * kernel's binding of the same index. A stream encodes an image's state from its description first
 * and then applies the view selection to the result.
 */
#include "command_stream/transfer_surfaces.h"

#include "lumo/cache_policy.h"
#include "memory/svm_allocation.h"

namespace QUARN {
namespace {

struct FormatSubstitute {
    uint32_t format;
    uint32_t writable;
};

// Formats that the GPU can only read, each with a writable one that has the same bits.
constexpr FormatSubstitute kFillFormats[] = {
    {193, 215}, {200, 215},              // sRGB, as one unsigned dword
    {227, 216}, {228, 216}, {229, 216},  // from here on a lone channel that is not red, as red: float
    {273, 266}, {274, 266}, {275, 266},  // normalised 16 bits
    {277, 270}, {278, 270}, {279, 270},  // half
    {324, 320}, {325, 320}, {326, 320},  // normalised 8 bits
};
constexpr FormatSubstitute kKov7DepthStencilFillFormats[] = {{136, 133}, {217, 241}};

// A format that is not in the table comes back unchanged, so one that needs no substitute needs no
// entry.
uint32_t Substitute(uint32_t format, std::span<const FormatSubstitute> table) {
    for (const FormatSubstitute& entry : table) {
        if (entry.format == format) return entry.writable;
    }
    return format;
}

uint32_t CountTransferSurfaces(const CDispatchRecord& record) {
    switch (record.commandType) {
    case CL_COMMAND_SVM_MAP:
    case CL_COMMAND_SVM_UNMAP: return 0;
    case CL_COMMAND_FILL_BUFFER:
    case CL_COMMAND_FILL_IMAGE:
    case CL_COMMAND_SVM_MEMFILL: return 1;
    // The destination must have an object for this command, as its type is read unchecked.
    case CL_COMMAND_UNMAP_MEM_OBJECT: return record.transfer.destination.object->Type() == CL_MEM_OBJECT_PIPE ? 0 : 2;
    default: return 2;
    }
}

CSurfaceStateRequest DescribeHostMemory(const TransferArguments& transfer) {
    const CDevResource& staging = *transfer.staging;
    return {.allocationHandle = staging.allocationHandle,
            .totalSize = transfer.stagingSize,
            .baseAddress = AddressOf(staging.hostPointer),
            .cacheControl = LumoCachePolicyGetResourceMemoryObject(staging.description.get())};
}

TransferSurface DescribeSide(const CDispatchRecord& record, const KernelSurfaceBinding& binding, bool isSource) {
    const TransferArguments& transfer = record.transfer;
    const TransferSide& side = isSource ? transfer.source : transfer.destination;
    // SVM is tested before the object, and a side that has neither is described by the staging
    // memory.
    if (side.svm) return {binding, TransferMemory::Svm, isSource, nullptr, DescribeSvmSurface(*side.svm)};
    if (!side.object) return {binding, TransferMemory::Host, isSource, nullptr, DescribeHostMemory(transfer)};
    if (!side.object->IsImage()) {
        return {binding, TransferMemory::Buffer, isSource, side.object, side.object->DescribeSurface()};
    }

    const COCLImage& image = *AsImage(side.object);
    const bool isFill = record.commandType == CL_COMMAND_FILL_IMAGE;
    return {.binding = binding,
            .memory = isFill ? TransferMemory::FilledImage : TransferMemory::Image,
            .isSource = isSource,
            .object = side.object,
            .request = image.DescribeSurfaceLevel(static_cast<int>(side.image.mipLevel)),
            .elementSize = isFill ? image.ElementSize() : side.image.elementSize,
            .extraElements = isSource && transfer.extraElement ? 1u : 0u};
}

}  // namespace

// Each result refers to a binding inside the record, so the record's surfaces must stay in place
// while the results are in use.
std::optional<std::vector<TransferSurface>> DescribeTransferSurfaces(const CDispatchRecord& record) {
    const uint32_t count = CountTransferSurfaces(record);
    if (record.surfaces.size() < count) return std::nullopt;
    std::vector<TransferSurface> surfaces;
    surfaces.reserve(count);
    // A surface is the source only when another follows it: of two, the first is, while the single
    // surface of a fill is the destination.
    for (uint32_t i = 0; i < count; ++i) surfaces.push_back(DescribeSide(record, record.surfaces[i], i + 1 < count));
    return surfaces;
}

void SelectTransferViewKov8(CSurfaceState state, const TransferSurface& surface) {
    if (surface.memory == TransferMemory::FilledImage) {
        state.SetFormat(WritableFillFormatKov8(surface.request.format.surfaceFormat));
    } else {
        state.SetFormat(GetSurfaceFormatForElementSize(surface.elementSize));
        state.SetWidthInElements(surface.request, surface.elementSize, surface.extraElements);
    }
}

uint32_t WritableFillFormatKov8(uint32_t format) { return Substitute(format, kFillFormats); }

uint32_t WritableFillFormatKov7(uint32_t format) {
    // Both tables apply in turn: 193 becomes 215 in the first and stays so in the second, while
    // 136 passes the first and becomes 133 in the second.
    return Substitute(WritableFillFormatKov8(format), kKov7DepthStencilFillFormats);
}

}  // namespace QUARN
