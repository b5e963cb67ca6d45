// The forms that a program keeps, and the program binary that carries them out of the process and back.

#include <algorithm>

#include "kernel/kernel.h"
#include "program/compiler_interface.h"
#include "program/formats/container_format.h"
#include "program/program.h"
#include "shared/source/platform.h"
#include "shared/source/status.h"

namespace QUARN {
namespace {

struct BinaryKind {
    cl_program_binary_type binaryType;
    ElfFileType fileType;
};
constexpr BinaryKind kBinaryKinds[] = {
    {CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT, ElfFileType::Objects},
    {CL_PROGRAM_BINARY_TYPE_LIBRARY, ElfFileType::Library},
    {CL_PROGRAM_BINARY_TYPE_EXECUTABLE, ElfFileType::Executable},
};

struct IrKind {
    CodeKind form;
    ElfSectionType sectionType;
};
constexpr IrKind kIrKinds[] = {
    {CodeKind::FrontEndIr, ElfSectionType::FrontEndIr},
    {CodeKind::Bitcode, ElfSectionType::Bitcode},
    {CodeKind::LibraryIr, ElfSectionType::LibraryIr},
};

ElfSectionType GetIRSectionType(CodeKind form) { return std::ranges::find(kIrKinds, form, &IrKind::form)->sectionType; }

}  // namespace

cl_int COCLProgram::InitWithBinary(ByteSpan binary, PointerSizeCheck check, cl_int& binaryStatus) {
    m_origin = Origin::Binary;
    m_pointerSizeCheck = check;
    binaryStatus = CL_INVALID_BINARY;
    CL_TRY(IsWrappedBinary(binary) ? LoadWrappedBinary(binary) : DeserializeBinary(binary));

    cl_int result = CL_SUCCESS;
    if (m_binaryType == CL_PROGRAM_BINARY_TYPE_EXECUTABLE) {
        // Creation holds ApiLock, as every creation does; the build below is the exception.
        const CScopedLock lock(ApiLock);
        result = LoadDeviceBinary();
    }
    if (result == CL_INVALID_BINARY) {
        // Made for another device, but its IR may still serve. Not under ApiLock, which comes after CompilerLock. A
        // new context does hold it, but its binaries have no IR.
        if (m_ir.empty()) return CL_LINK_PROGRAM_FAILURE;
        CL_TRY(CompilerInterfaceInstance->RunBuildRequest({.kind = BuildKind::LinkExecutable,
                                                           .inputForm = m_irForm,
                                                           .input = m_ir,
                                                           .options = m_options.value_or(""),
                                                           .program = this}));
        result = CL_SUCCESS;
    }
    binaryStatus = CL_SUCCESS;
    FinishBuild(result);
    return result;
}

cl_int COCLProgram::LoadWrappedBinary(ByteSpan image) {
    CByteReader reader(image);
    const WrappedBinaryHeader header = *reader.Read<WrappedBinaryHeader>();
    m_binaryType = CL_PROGRAM_BINARY_TYPE_EXECUTABLE;
    SetSectionData(*reader.Take(header.irSize), CodeKind::FrontEndIr);
    SetSectionData(reader.Rest(), CodeKind::DeviceBinary);

    // From here on the program is like one made from its container.
    CL_TRY(SerializeBinary());
    return DeserializeBinary(std::exchange(m_programBinary, {}));
}

cl_int COCLProgram::SerializeBinary() {
    if (!m_programBinary.empty()) return CL_SUCCESS;
    const auto kind = std::ranges::find(kBinaryKinds, m_binaryType, &BinaryKind::binaryType);
    const std::vector<uint8_t>& required = m_binaryType == CL_PROGRAM_BINARY_TYPE_EXECUTABLE ? m_deviceBinary : m_ir;
    if (kind == std::end(kBinaryKinds) || required.empty()) return CL_INVALID_BINARY;

    const std::optional<std::string> options = m_linkCompilerOptions.empty() ? m_options : m_linkCompilerOptions;
    const bool isLibrary = kind->fileType == ElfFileType::Library;
    COCLElfBuilder container(kind->fileType);
    container.AddSection({ElfSectionType::BuildOptions, "BuildOptions",
                          options ? AsBytes(options->c_str(), options->size() + 1) : ByteSpan()});
    // One section type for every form of IR: stored binaries rely on it.
    container.AddSection(
        {ElfSectionType::Bitcode, isLibrary ? "Zorva(R) OpenCL LLVM Archive" : "Zorva(R) OpenCL LLVM Object", m_ir});
    if (!m_deviceBinary.empty()) {
        container.AddSection({ElfSectionType::DeviceBinary, "Zorva(R) OpenCL Device Binary", m_deviceBinary});
    }
    if (!m_debugData.empty()) {
        container.AddSection({ElfSectionType::DebugData, "Zorva(R) OpenCL Device Debug", m_debugData});
    }
    m_programBinary = container.Serialize();
    return CL_SUCCESS;
}

cl_int COCLProgram::DeserializeBinary(ByteSpan container) {
    const auto parser = COCLElfParser::Create(container);
    if (!parser) return CL_INVALID_BINARY;
    const auto kind = std::ranges::find(kBinaryKinds, parser->FileType(), &BinaryKind::fileType);
    if (kind == std::end(kBinaryKinds)) return CL_INVALID_BINARY;
    m_binaryType = kind->binaryType;

    std::set<const std::vector<uint8_t>*> taken;
    const auto takeOnce = [&](std::vector<uint8_t>& form, ByteSpan data) {
        form.assign(data.begin(), data.end());
        return taken.insert(&form).second ? CL_SUCCESS : CL_INVALID_BINARY;
    };
    const std::span<const ElfSectionDesc> sections = parser->Sections();
    for (const ElfSectionDesc& section : sections.subspan(sections.empty() ? 0 : 1)) {
        switch (section.type) {
        case ElfSectionType::FrontEndIr:
        case ElfSectionType::Bitcode:
        case ElfSectionType::LibraryIr:
            m_irForm = std::ranges::find(kIrKinds, section.type, &IrKind::sectionType)->form;
            CL_TRY(takeOnce(m_ir, section.data));
            break;
        case ElfSectionType::DeviceBinary: CL_TRY(takeOnce(m_deviceBinary, section.data)); break;
        case ElfSectionType::DebugData: CL_TRY(takeOnce(m_debugData, section.data)); break;
        case ElfSectionType::BuildOptions:
            if (!section.data.empty()) m_options = TextBeforeNul(section.data);
            break;
        case ElfSectionType::NameTable: break;
        default: return CL_INVALID_BINARY;
        }
    }
    const bool lacksCode = m_binaryType == CL_PROGRAM_BINARY_TYPE_EXECUTABLE && !taken.contains(&m_deviceBinary);
    return lacksCode ? CL_INVALID_BINARY : CL_SUCCESS;
}

cl_int COCLProgram::AddAsLinkInput(COCLElfBuilder& container) const {
    const CScopedLock lock(m_lock);
    if (m_buildStatus != CL_BUILD_SUCCESS) return CL_INVALID_OPERATION;
    if (m_ir.empty()) return CL_INVALID_PROGRAM;
    return container.AddSection({GetIRSectionType(m_irForm), "", m_ir}) ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY;
}

void COCLProgram::SetSectionData(ByteSpan data, CodeKind form) {
    if (data.empty()) return;
    const CScopedLock lock(m_lock);
    m_programBinary = {};
    if (std::ranges::count(kIrKinds, form, &IrKind::form) != 0) {
        m_ir.assign(data.begin(), data.end());
        m_irForm = form;
    } else if (form == CodeKind::BackEndIl) {
        m_backEndInput.assign(data.begin(), data.end());
    } else if (form == CodeKind::DeviceBinary) {
        m_deviceBinary.assign(data.begin(), data.end());
    }
}

void COCLProgram::SetDebugData(ByteSpan data) {
    const CScopedLock lock(m_lock);
    m_programBinary = {};
    m_debugData.assign(data.begin(), data.end());
}

bool COCLProgram::HasIR() const {
    const CScopedLock lock(m_lock);
    return !m_ir.empty();
}

std::string COCLProgram::IlListing() const {
    const CScopedLock lock(m_lock);
    return std::string(TextBeforeNul(m_backEndInput));
}

cl_int COCLProgram::LoadDeviceBinary() {
    const CScopedLock lock(m_lock);
    ClearRegistries();
    Executable executable;
    CL_TRY(CDeviceBinary::Load(m_deviceBinary, executable.binary, m_pointerSizeCheck));
    for (const KernelImage& kernel : executable.binary->Kernels()) executable.kernelNames.emplace_back(kernel.name);
    m_executable = std::move(executable);
    return CL_SUCCESS;
}

void COCLProgram::ClearRegistries() {
    m_releasedKernels.clear();
    m_executable = {};
}

}  // namespace QUARN
