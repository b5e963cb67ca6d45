#include "program/formats/container_format.h"

namespace QUARN {
namespace {

constexpr uint8_t kElfClass64 = 2;
constexpr uint8_t kElfLittleEndian = 1;
// The section count is a 16-bit field, and the name table needs the last place.
constexpr size_t kMaxAddedSections = UINT16_MAX - 1;

// Only the low halves of a section's 64-bit offset and size count.
std::optional<ByteSpan> SectionData(ByteSpan image, const Elf64SectionHeader& section) {
    return Slice(image, static_cast<uint32_t>(section.offset), static_cast<uint32_t>(section.size));
}

}  // namespace

COCLElfBuilder::COCLElfBuilder(ElfFileType type) : m_type(type) { AddSection({ElfSectionType::Null, {}, {}}); }

bool COCLElfBuilder::AddSection(const ElfSectionDesc& section) {
    if (m_sections.size() == kMaxAddedSections) return false;

    Elf64SectionHeader header{};
    header.nameOffset = static_cast<uint32_t>(m_names.size());
    header.type = section.type;
    header.offset = m_data.size();
    header.size = section.data.size();
    m_sections.push_back(header);
    AppendBytes(m_data, section.data);
    m_names.append(section.name).push_back('\0');
    return true;
}

std::vector<uint8_t> COCLElfBuilder::Serialize() const {
    const size_t sectionCount = m_sections.size() + 1;
    const size_t dataOffset = sizeof(Elf64Header) + sectionCount * sizeof(Elf64SectionHeader);

    // Both version fields stay 0, as in every binary that applications have stored.
    Elf64Header header{};
    kElfMagic.copy(header.magic, sizeof(header.magic));
    header.fileClass = kElfClass64;
    header.byteOrder = kElfLittleEndian;
    header.type = m_type;
    header.sectionHeaderOffset = sizeof(Elf64Header);
    header.headerSize = sizeof(Elf64Header);
    header.sectionHeaderSize = sizeof(Elf64SectionHeader);
    header.sectionCount = static_cast<uint16_t>(sectionCount);
    header.nameTableIndex = static_cast<uint16_t>(sectionCount - 1);

    Elf64SectionHeader nameTable{};
    nameTable.type = ElfSectionType::NameTable;
    nameTable.offset = dataOffset + m_data.size();
    nameTable.size = m_names.size();

    std::vector<uint8_t> image;
    image.reserve(dataOffset + m_data.size() + m_names.size());
    AppendRecord(image, header);
    for (Elf64SectionHeader section : m_sections) {
        section.offset += dataOffset;
        AppendRecord(image, section);
    }
    AppendRecord(image, nameTable);
    AppendBytes(image, m_data);
    AppendBytes(image, AsBytes(m_names));
    return image;
}

std::optional<COCLElfParser> COCLElfParser::Create(ByteSpan image) {
    const auto header = ReadRecord<Elf64Header>(image);
    if (!header || !AsText(image).starts_with(kElfMagic) || header->fileClass != kElfClass64) return std::nullopt;

    const auto sectionHeader = [&](uint64_t index) -> std::optional<Elf64SectionHeader> {
        if (index >= header->sectionCount || header->sectionHeaderOffset > image.size()) return std::nullopt;
        return ReadRecord<Elf64SectionHeader>(image, header->sectionHeaderOffset + index * header->sectionHeaderSize);
    };
    const auto nameTable = sectionHeader(header->nameTableIndex);

    COCLElfParser parser(header->type);
    uint64_t totalSize = header->headerSize;
    for (uint32_t index = 0; index < header->sectionCount; ++index) {
        const auto section = sectionHeader(index);
        const auto data = section ? SectionData(image, *section) : std::nullopt;
        if (!data) return std::nullopt;

        std::string_view name;
        if (nameTable) {
            const uint64_t nameStart = uint64_t{static_cast<uint32_t>(nameTable->offset)} + section->nameOffset;
            if (nameStart > image.size()) return std::nullopt;
            name = TextBeforeNul(image.subspan(static_cast<size_t>(nameStart)));
        }
        parser.m_sections.push_back({section->type, name, *data});
        totalSize += uint64_t{header->sectionHeaderSize} + data->size();
    }
    if (totalSize != image.size()) return std::nullopt;
    return parser;
}

bool IsWrappedBinary(ByteSpan image) {
    const auto header = ReadRecord<WrappedBinaryHeader>(image);
    if (!header || header->magic != WrappedBinaryHeader::kMagic) return false;
    const uint64_t payloadSize = uint64_t{header->irSize} + header->deviceBinarySize;
    return payloadSize != 0 && payloadSize == image.size() - sizeof(WrappedBinaryHeader);
}

}  // namespace QUARN
