// The text renderings of containers and debug data.

#include "program/compiler_dump.h"
#include "program/formats/container_format.h"
#include "program/formats/device_binary_format.h"

namespace QUARN {
namespace {

constexpr std::string_view kRule = "---------------------------------------\n";

void AppendPiece(std::string& text, std::string_view piece) { text += piece; }
void AppendPiece(std::string& text, uint32_t number) { text += std::to_string(static_cast<int32_t>(number)); }

template <typename... Pieces>
void Append(std::string& text, const Pieces&... pieces) {
    (AppendPiece(text, pieces), ...);
}

std::string_view Describe(ElfFileType type) {
    switch (type) {
    case ElfFileType::Source: return "OpenCL Source [CL Source/Headers]";
    case ElfFileType::Objects: return "OpenCL Objects [LLVM binaries/archives]";
    case ElfFileType::Library: return "OpenCL Library";
    case ElfFileType::Executable: return "OpenCL Executable";
    }
    return "Unexpected ELF Type";
}

std::string_view Describe(ElfSectionType type) {
    switch (type) {
    case ElfSectionType::Null: return "Empty";
    case ElfSectionType::NameTable: return "String Table";
    case ElfSectionType::Source: return "OpenCL Text - Source";
    case ElfSectionType::Header: return "OpenCL Text - Header";
    case ElfSectionType::Bitcode: return "LLVM Binary";
    case ElfSectionType::LibraryIr: return "LLVM Archive";
    case ElfSectionType::DeviceBinary: return "Kov Device Binary";
    case ElfSectionType::DebugData: return "Kov Device Debug Info";
    default: return "Unexpected Section Type";
    }
}

std::vector<std::string_view> SplitStringTable(ByteSpan table) {
    std::vector<std::string_view> strings;
    while (!table.empty()) {
        strings.push_back(TextBeforeNul(table));
        table = table.subspan(std::min(strings.back().size() + 1, table.size()));
    }
    return strings;
}

// False when the data ends inside the kernel's record.
bool AppendKernel(std::string& text, CByteReader& reader, std::span<const std::string_view> names,
                  uint32_t kernelCount) {
    const auto kernel = reader.Read<DebugKernelRecord>();
    if (!kernel || kernel->index >= kernelCount || kernel->index >= names.size()) return false;
    Append(text, "\tName=", names[kernel->index], "\n\tIndex = ", kernel->index,
           "\n\tCode Offset = ", kernel->codeOffset, "\n\tSize = ", kernel->size, "\n\tLine number table:\n");
    for (uint32_t count = 0; count < kernel->lineCount; ++count) {
        const auto line = reader.Read<DebugLineRecord>();
        if (!line) return false;
        Append(text, "\t\t", line->address, "\t: ", line->Line(), ", ", line->Column(), "\t: ", line->fileIndex + 1,
               "\n");
    }
    text += "\t_________________________________\n\n";
    return true;
}

}  // namespace

std::string DumpElfAsText(ByteSpan container) {
    std::string text;
    const auto parser = COCLElfParser::Create(container);
    if (!parser) return text;

    Append(text, "*** TEXT REPRESENTATION OF ELF BINARY ***\nELF Header Type: ", Describe(parser->FileType()),
           "\nNumber of sections: ", parser->Sections().size(), "\n");
    for (const ElfSectionDesc& section : parser->Sections()) {
        Append(text, "\n/", kRule, "Section Name: ", section.name, "\nSection Type: ", Describe(section.type),
               "\nSection Data:\n");
        if (!section.data.empty()) Append(text, AsText(section.data), "\n\\", kRule);
    }
    return text;
}

std::string DumpDebugDataText(ByteSpan debugData) {
    std::string text = "Compilation Unit Debug Data:\n***************************************\n";
    CByteReader reader(debugData);
    const auto header = reader.Read<DebugDataHeader>();
    if (!header) return text;
    Append(text, "Size = ", header->size, "\nStringTableSize = ", header->stringTableSize,
           "\nDirTableSize = ", header->dirTableSize, "\nFileTableSize = ", header->fileTableSize,
           "\nDevice = ", header->device, "\nSteppingId = ", header->steppingId,
           "\nGPUPointerSizeInBytes = ", header->pointerSize, "\nNumberOfKernels = ", header->kernelCount, "\n");

    const auto stringTable = reader.Take(header->stringTableSize);
    const auto directoryCount = reader.Read<uint32_t>();
    if (!stringTable || !directoryCount) return text;
    const std::vector<std::string_view> strings = SplitStringTable(*stringTable);
    auto name = strings.begin();

    Append(text, "\nDir Table:\n", kRule);
    for (uint32_t index = 0; index < *directoryCount; ++index) {
        if (name == strings.end()) return text;
        Append(text, "\t", index + 1, " : ", *name++, "\n");
    }

    const auto fileTable = reader.Take(header->fileTableSize);
    if (!fileTable) return text;
    Append(text, "\nFile Table:\n", kRule);
    CByteReader files(*fileTable);
    for (uint32_t index = 0, fileCount = files.Read<uint32_t>().value_or(0); index < fileCount; ++index) {
        const auto directory = files.Read<uint32_t>();
        if (!directory || name == strings.end()) return text;
        Append(text, "\t", index + 1, " : ", *directory + 1, " : ", *name++, "\n");
    }

    Append(text, "\nKernel Data:\n", kRule);
    for (uint32_t count = 0; count < header->kernelRecordCount; ++count) {
        if (!AppendKernel(text, reader, {name, strings.end()}, header->kernelCount)) break;
    }
    return text;
}

}  // namespace QUARN
