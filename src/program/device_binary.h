// A device binary, checked and taken apart: its kernels and its program-scope surfaces.
// It is immutable once loaded, so it needs no lock. The program and every kernel made from it share
// it, which keeps the surfaces of an earlier build alive while one of its kernels is in flight.
#pragma once

#include <CL/cl.h>

#include <map>
#include <memory>
#include <string>

#include "program/formats/device_binary_format.h"

namespace QUARN {

class CDeviceBinary;
struct CAdapterInfo;
struct ProgramSurface;

// One kernel of a device binary.
struct KernelBinaryInfo {
    std::shared_ptr<const CDeviceBinary> binary;  // keeps `data` and the program's surfaces alive
    ByteSpan data;                                // heaps and patch list; the five sizes add up to it
    uint32_t instructionHeapSize = 0;
    uint32_t generalStateHeapSize = 0;
    uint32_t surfaceStateHeapSize = 0;
    uint32_t dynamicStateHeapSize = 0;
    uint32_t patchListSize = 0;
    uint32_t kernelIndex = 0;
};

// A pointer inside a constant surface whose value the GPU writes before the program's kernels run.
struct ProgramSurfaceRelocation {
    const ProgramSurface* holder;
    uint32_t holderOffset;
    const ProgramSurface* target;
    uint32_t targetOffset;
};

enum class ProgramSurfaceKind { Constant, Global };

// A kernel as it lies in the bytes of a device binary.
struct KernelImage {
    KernelBinaryHeader header;
    std::string_view name;
    ByteSpan data;
};

// Takes one kernel off the front of `reader` and checks its bounds, checksum and name.
cl_int ReadKernelImage(CByteReader& reader, KernelImage& kernel);

// Whether a binary's pointer size is checked as the settings say. The runtime's own binaries skip the check: one of
// them serves both pointer sizes.
enum class PointerSizeCheck { AsSet, Skipped };

cl_int ValidateDeviceBinaryHeader(const DeviceBinaryHeader& header, const CAdapterInfo& adapter,
                                  PointerSizeCheck check = PointerSizeCheck::AsSet);

class CDeviceBinary : public std::enable_shared_from_this<CDeviceBinary> {
public:
    // Checks a copy of `image`, which is not trusted, and allocates its surfaces.
    static cl_int Load(ByteSpan image, std::shared_ptr<const CDeviceBinary>& loaded,
                       PointerSizeCheck check = PointerSizeCheck::AsSet);
    // The same for an image whose header is known to suit the adapter.
    static cl_int LoadAccepted(ByteSpan image, std::shared_ptr<const CDeviceBinary>& loaded);
    ~CDeviceBinary();

    uint32_t PointerSize() const { return m_header.pointerSize; }
    uint32_t GlobalVariableSize() const { return m_globalVariableSize; }
    std::span<const KernelImage> Kernels() const { return m_kernels; }
    // The first kernel of that name.
    std::optional<KernelBinaryInfo> FindKernelInfo(std::string_view name) const;
    const ProgramSurface* FindSurface(ProgramSurfaceKind kind, uint32_t index) const;
    std::span<const ProgramSurfaceRelocation> Relocations() const { return m_relocations; }

private:
    explicit CDeviceBinary(ByteSpan image);

    cl_int Parse();
    cl_int ProcessProgramPatchTokens(ByteSpan patchList);
    cl_int AddSurface(ProgramSurfaceKind kind, uint32_t index, uint32_t dataSize, ByteSpan initialData);
    cl_int PatchPointer(ProgramSurfaceKind holderKind, const ProgramPointerToken& token);

    const std::vector<uint8_t> m_image;
    DeviceBinaryHeader m_header{};
    std::vector<KernelImage> m_kernels;
    std::map<std::string_view, uint32_t> m_kernelIndexes;
    std::map<std::pair<ProgramSurfaceKind, uint32_t>, std::unique_ptr<ProgramSurface>> m_surfaces;
    std::vector<ProgramSurfaceRelocation> m_relocations;
    uint32_t m_globalVariableSize = 0;
};

}  // namespace QUARN
