#include "program/device_binary.h"

#include "instrumentation/debug_settings.h"
#include "program/program_surface.h"
#include "shared/source/platform.h"
#include "shared/source/status.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr uint32_t kSurfaceAlignment = 64;

bool IsExpectedPointerSize(uint32_t pointerSize) {
    switch (DebugSettingsInstance.Force64BitPointers) {
    case 0: return pointerSize == sizeof(uint32_t);
    case 1: return pointerSize == sizeof(uint64_t);
    default: return pointerSize == sizeof(uint32_t) || pointerSize == sizeof(uint64_t);
    }
}

// `body` follows the header, and is known to hold the name and the data.
bool ValidateKernelChecksum(const KernelBinaryHeader& header, ByteSpan body) {
    return ComputeKernelChecksum(body.first(header.nameSize + header.DataSize())) == header.checksum;
}

}  // namespace

cl_int ValidateDeviceBinaryHeader(const DeviceBinaryHeader& header, const CAdapterInfo& adapter,
                                  PointerSizeCheck check) {
    if (header.magic != DeviceBinaryHeader::kMagic || header.version != DeviceBinaryHeader::kVersion ||
        RenderCoreFamily{header.renderCoreFamily} != adapter.Family()) {
        return CL_INVALID_BINARY;
    }

    const bool pointerSizeMatches = IsExpectedPointerSize(header.pointerSize);
    const bool pointerSizePasses =
        pointerSizeMatches || check == PointerSizeCheck::Skipped || DebugSettingsInstance.SkipBinaryPointerSizeCheck;
    bool fits = false;
    switch (adapter.Family()) {
    case RenderCoreFamily::Kov7:
    case RenderCoreFamily::Kov7_5: fits = header.pointerSize == sizeof(uint64_t); break;
    case RenderCoreFamily::Kov8:
        fits = (adapter.CompilesWith32BitPointers() ? pointerSizeMatches : pointerSizePasses) &&
               (!adapter.Has(Workaround::SteppingSpecificBinaries) || header.stepping == adapter.platform.revisionId);
        break;
    case RenderCoreFamily::Kov9: fits = pointerSizePasses; break;
    default: return CL_OUT_OF_HOST_MEMORY;
    }
    return fits ? CL_SUCCESS : CL_INVALID_BINARY;
}

cl_int ReadKernelImage(CByteReader& reader, KernelImage& kernel) {
    const auto header = reader.Read<KernelBinaryHeader>();
    if (!header) return CL_INVALID_BINARY;
    const ByteSpan body = reader.Rest();
    const auto name = reader.Take(AlignUp<uint64_t>(header->nameSize, sizeof(uint32_t)));
    const auto data = reader.Take(header->DataSize());
    if (!name || !data) return CL_INVALID_BINARY;

    if (!ValidateKernelChecksum(*header, body)) return CL_INVALID_BINARY;
    if (header->nameSize > KernelBinaryHeader::kMaxNameSize) return CL_OUT_OF_HOST_MEMORY;
    kernel = {*header, TextBeforeNul(*name), *data};
    const bool isTerminated = kernel.name.size() < name->size();
    return isTerminated ? CL_SUCCESS : CL_INVALID_BINARY;
}

CDeviceBinary::CDeviceBinary(ByteSpan image) : m_image(image.begin(), image.end()) {}

CDeviceBinary::~CDeviceBinary() = default;

cl_int CDeviceBinary::Load(ByteSpan image, std::shared_ptr<const CDeviceBinary>& loaded, PointerSizeCheck check) {
    const auto header = CByteReader(image).Read<DeviceBinaryHeader>();
    if (!header) return CL_INVALID_BINARY;
    CL_TRY(ValidateDeviceBinaryHeader(*header, OsInterfaceInstance.AdapterInfo(), check));
    return LoadAccepted(image, loaded);
}

cl_int CDeviceBinary::LoadAccepted(ByteSpan image, std::shared_ptr<const CDeviceBinary>& loaded) {
    const std::shared_ptr<CDeviceBinary> binary(new CDeviceBinary(image));
    CL_TRY(binary->Parse());
    loaded = binary;
    return CL_SUCCESS;
}

cl_int CDeviceBinary::Parse() {
    CByteReader reader(m_image);
    const auto header = reader.Read<DeviceBinaryHeader>();
    if (!header) return CL_INVALID_BINARY;
    m_header = *header;

    const auto patchList = reader.Take(m_header.patchListSize);
    if (!patchList) return CL_INVALID_BINARY;
    CL_TRY(ProcessProgramPatchTokens(*patchList));

    for (uint32_t index = 0; index < m_header.kernelCount; ++index) {
        KernelImage& kernel = m_kernels.emplace_back();
        CL_TRY(ReadKernelImage(reader, kernel));
        m_kernelIndexes.try_emplace(kernel.name, index);
    }
    return CL_SUCCESS;
}

cl_int CDeviceBinary::ProcessProgramPatchTokens(ByteSpan patchList) {
    for (CByteReader reader(patchList); !reader.AtEnd();) {
        const auto header = ReadRecord<PatchTokenHeader>(reader.Rest());
        const auto entry = header && header->size >= sizeof(*header) ? reader.Take(header->size) : std::nullopt;
        if (!entry) return CL_INVALID_BINARY;

        switch (const ProgramToken kind{header->kind}) {
        case ProgramToken::GlobalSurface: {
            const auto token = ReadRecord<GlobalSurfaceToken>(*entry);
            const auto data = token ? reader.Take(token->zeroInitialized ? 0 : token->dataSize) : std::nullopt;
            if (!data) return CL_INVALID_BINARY;
            CL_TRY(AddSurface(ProgramSurfaceKind::Global, token->surfaceIndex, token->dataSize, *data));
            m_globalVariableSize += token->dataSize;
            break;
        }
        case ProgramToken::ConstantSurface: {
            const auto token = ReadRecord<ConstantSurfaceToken>(*entry);
            const auto data = token ? reader.Take(token->dataSize) : std::nullopt;
            if (!data) return CL_INVALID_BINARY;
            CL_TRY(AddSurface(ProgramSurfaceKind::Constant, token->surfaceIndex, token->dataSize, *data));
            break;
        }
        case ProgramToken::GlobalPointer:
        case ProgramToken::ConstantPointer: {
            const auto token = ReadRecord<ProgramPointerToken>(*entry);
            if (!token) return CL_INVALID_BINARY;
            const bool isGlobal = kind == ProgramToken::GlobalPointer;
            CL_TRY(PatchPointer(isGlobal ? ProgramSurfaceKind::Global : ProgramSurfaceKind::Constant, *token));
            break;
        }
        default: return CL_OUT_OF_HOST_MEMORY;
        }
    }
    return CL_SUCCESS;
}

cl_int CDeviceBinary::AddSurface(ProgramSurfaceKind kind, uint32_t index, uint32_t dataSize, ByteSpan initialData) {
    const uint64_t size = AlignUp<uint64_t>(dataSize, kSurfaceAlignment);
    if (!FitsIn32Bits(size) || FindSurface(kind, index)) return CL_INVALID_BINARY;

    auto surface = std::make_unique<ProgramSurface>();
    surface->block = AllocateAlignedZeroed(size);
    if (!surface->block) return CL_OUT_OF_HOST_MEMORY;
    std::ranges::copy(std::as_bytes(initialData), surface->block.get());
    surface->size = static_cast<uint32_t>(size);
    surface->readOnly = kind == ProgramSurfaceKind::Constant;
    surface->needsAddressPatch = DebugSettingsInstance.StandaloneBatchMode != 0;
    if (!surface->Attach(surface->block.get(), surface->size, LumoUsage::ProgramSurface)) return CL_OUT_OF_RESOURCES;
    m_surfaces.emplace(std::pair(kind, index), std::move(surface));
    return CL_SUCCESS;
}

cl_int CDeviceBinary::PatchPointer(ProgramSurfaceKind holderKind, const ProgramPointerToken& token) {
    const ProgramSurface* holder = FindSurface(holderKind, token.surfaceIndex);
    const ProgramSurface* target = FindSurface(
        token.targetIsConstant ? ProgramSurfaceKind::Constant : ProgramSurfaceKind::Global, token.targetIndex);
    const bool sharesAddresses = PlatformInstance.Device().SupportsSvm();
    // Kernels may change a global pointer, so the GPU cannot be left to write it again with each submission.
    if (!holder || !target || (holderKind == ProgramSurfaceKind::Global && !sharesAddresses)) {
        return CL_OUT_OF_RESOURCES;
    }
    uint32_t pointer;
    if (!RangeFits(token.offset, sizeof(pointer), holder->size)) return CL_INVALID_BINARY;

    std::byte* place = &holder->block[token.offset];
    std::memcpy(&pointer, place, sizeof(pointer));
    if (sharesAddresses) {
        pointer += GetAddressLow(target->block.get());
    } else if (OsInterfaceInstance.AdapterInfo().Has(SkuFeature::FixedGpuAddresses)) {
        pointer += GetQwordLow(LumoResGetGfxAddress(*target->resource.description));
    } else {
        m_relocations.push_back({holder, token.offset, target, pointer});
        pointer = 0;
    }
    std::memcpy(place, &pointer, sizeof(pointer));
    return CL_SUCCESS;
}

std::optional<KernelBinaryInfo> CDeviceBinary::FindKernelInfo(std::string_view name) const {
    const auto entry = m_kernelIndexes.find(name);
    if (entry == m_kernelIndexes.end()) return std::nullopt;
    const KernelImage& kernel = m_kernels[entry->second];
    return KernelBinaryInfo{.binary = shared_from_this(),
                            .data = kernel.data,
                            .instructionHeapSize = kernel.header.instructionHeapSize,
                            .generalStateHeapSize = kernel.header.generalStateHeapSize,
                            .surfaceStateHeapSize = kernel.header.surfaceStateHeapSize,
                            .dynamicStateHeapSize = kernel.header.dynamicStateHeapSize,
                            .patchListSize = kernel.header.patchListSize,
                            .kernelIndex = entry->second};
}

const ProgramSurface* CDeviceBinary::FindSurface(ProgramSurfaceKind kind, uint32_t index) const {
    const auto entry = m_surfaces.find({kind, index});
    return entry == m_surfaces.end() ? nullptr : entry->second.get();
}

}  // namespace QUARN
