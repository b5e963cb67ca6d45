// The program-binary container: a little-endian ELF64 image with file and section types of our own.
// It carries program binaries, the embedded built-in programs and the inputs of a compile or a link.
// This header and its source file depend on the standard library only; the compiler shares them.
#pragma once

#include <string>

#include "shared/source/byte_reader.h"

namespace QUARN {

enum class ElfFileType : uint16_t {
    Source = 0xFF01,   // compile input: source and headers
    Objects = 0xFF02,  // a compiled object, the compile input of an IL program, or a link input
    Library = 0xFF03,
    Executable = 0xFF04,
};

enum class ElfSectionType : uint32_t {
    Null = 0,
    NameTable = 3,
    Source = 0xFF000000,
    Header = 0xFF000001,  // named with its include name
    FrontEndIr = 0xFF000002,
    Bitcode = 0xFF000003,
    LibraryIr = 0xFF000004,
    DeviceBinary = 0xFF000005,
    BuildOptions = 0xFF000006,
    DebugData = 0xFF000008,
};

inline constexpr std::string_view kElfMagic = "\177ELF";
inline constexpr std::string_view kMainSectionName = "CLMain";

struct Elf64Header {
    char magic[4];
    uint8_t fileClass;
    uint8_t byteOrder;
    uint8_t identVersion;
    uint8_t identPadding[9];
    ElfFileType type;
    uint16_t machine;
    uint32_t version;
    uint64_t entry;
    uint64_t programHeaderOffset;
    uint64_t sectionHeaderOffset;
    uint32_t flags;
    uint16_t headerSize;
    uint16_t programHeaderSize;
    uint16_t programHeaderCount;
    uint16_t sectionHeaderSize;
    uint16_t sectionCount;
    uint16_t nameTableIndex;
};
static_assert(sizeof(Elf64Header) == 64);

struct Elf64SectionHeader {
    uint32_t nameOffset;
    ElfSectionType type;
    uint64_t flags;
    uint64_t address;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
    uint32_t info;
    uint64_t alignment;
    uint64_t entrySize;
};
static_assert(sizeof(Elf64SectionHeader) == 64);

// One section of a container. It owns nothing.
struct ElfSectionDesc {
    ElfSectionType type;
    std::string_view name;
    ByteSpan data;
};

// Writes a container: the null section, the added sections in their order, then the name table.
class COCLElfBuilder {
public:
    explicit COCLElfBuilder(ElfFileType type);

    // Copies the section's name and data. False when the container can hold no further section.
    bool AddSection(const ElfSectionDesc& section);
    std::vector<uint8_t> Serialize() const;

private:
    ElfFileType m_type;
    std::vector<Elf64SectionHeader> m_sections;  // offsets count from the start of m_data
    std::vector<uint8_t> m_data;
    std::string m_names;
};

// Reads a container from untrusted bytes. It owns nothing: the image must outlive it.
class COCLElfParser {
public:
    // Nothing when a section lies outside the image or the parts do not add up to its size.
    static std::optional<COCLElfParser> Create(ByteSpan image);

    ElfFileType FileType() const { return m_type; }
    // Every section in order, the null section and the name table included.
    std::span<const ElfSectionDesc> Sections() const { return m_sections; }

private:
    explicit COCLElfParser(ElfFileType type) : m_type(type) {}

    ElfFileType m_type;
    std::vector<ElfSectionDesc> m_sections;
};

inline bool IsValidElf64(ByteSpan image) { return COCLElfParser::Create(image).has_value(); }

// The simpler form of a program binary: this header, the IR, then the device binary.
struct WrappedBinaryHeader {
    static constexpr uint32_t kMagic = 0x7A5C7A5C;

    uint32_t magic;
    uint32_t irSize;
    uint32_t deviceBinarySize;
};
static_assert(sizeof(WrappedBinaryHeader) == 12);

bool IsWrappedBinary(ByteSpan image);

// The first four bytes of LLVM bitcode.
inline constexpr std::string_view kBitcodeMagic = "BC\xC0\xDE";

// Texts by which the intermediate forms that are text give themselves away.
inline constexpr std::string_view kFrontEndIrMarker = "QUILN-pc-win32";
inline constexpr std::string_view kLlvmTextMarkers[] = {"target triple = \"spir", "target triple = \"Mexo3D",
                                                        "target triple = \"KORU", "target triple = \"koru"};
inline constexpr std::string_view kBackEndIlMarkers[] = {"VERSION_2_", "VERSION_3_"};

}  // namespace QUARN
