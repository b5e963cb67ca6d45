/*
 * Copies a kernel's section and, by following relocations, the sections it refers to into one
 * block of bytes that does not depend on its load address. The constructor indexes the program's
 * object and the support object once; Link then fills a fresh Block on each call and leaves both
 * objects as they are. Names that the program leaves undefined are looked up in the support
 * object. The header's entry offset comes from the placement, its size and identity from the
 * finished bytes.
 */
#include "code_linker.h"

#include <llvm/DebugInfo/DWARF/DWARFContext.h>
#include <llvm/Object/ELFObjectFile.h>
#include <llvm/Support/LEB128.h>
#include <llvm/Support/xxhash.h>

#include "build_error.h"
#include "files.h"

namespace sim::compiler {
namespace {

using llvm::cantFail;
using llvm::object::SectionRef;
using llvm::object::SymbolRef;

// For realigning the frame, and for the support functions, none of which has a large one.
constexpr uint32_t kStackReserve = 512;

}  // namespace

struct CodeLinker::Object {
    explicit Object(std::string bytes)
        : content(std::move(bytes)),
          file(cantFail(llvm::object::ObjectFile::createELFObjectFile({content, "object"}))) {
        for (const SymbolRef& symbol : file->symbols()) {
            // A symbol without a section is merely referred to here. Leaving it out makes Block
            // look for it in the support object.
            if (cantFail(symbol.getSection()) != file->section_end()) definitions[cantFail(symbol.getName())] = symbol;
        }
        for (const SectionRef& section : file->sections()) {
            // A relocation section names the section that it patches, others yield section_end.
            // The map runs the other way, so that Block gets from a section to its patches.
            const auto target = cantFail(section.getRelocatedSection());
            if (target == file->section_end()) continue;
            relocations[*target] = section;
            if (cantFail(target->getName()) == ".stack_sizes") ReadStackSize(*target, section);
        }
        debugInfo = llvm::DWARFContext::create(*file);
    }

    // Each function has its own such section: its address, then its frame size as LEB128.
    void ReadStackSize(const SectionRef& sizes, const SectionRef& relocations) {
        // The address field is not filled in yet in a relocatable object, so the relocation's
        // symbol tells which function the size belongs to.
        const SectionRef function = *cantFail(relocations.relocation_begin()->getSymbol()->getSection());
        stackSizes[function] = llvm::decodeULEB128(cantFail(sizes.getContents()).bytes_begin() + sizeof(uint32_t));
    }

    // Declared before `file`, which reads these bytes in place.
    std::string content;
    std::unique_ptr<llvm::object::ObjectFile> file;
    std::map<llvm::StringRef, SymbolRef> definitions;
    std::map<SectionRef, SectionRef> relocations;
    std::map<SectionRef, uint32_t> stackSizes;
    std::unique_ptr<llvm::DWARFContext> debugInfo;
};

// The block's start stands for the global offset table, which such code uses only as an origin.
class CodeLinker::Block {
public:
    // Zeroed room for the header comes first, so sections land behind it and Link can write it
    // last.
    explicit Block(const Object& support) : bytes(sizeof(abi::CodeHeader)), m_support(support) {}

    // Pulls the symbol's section in when it is not there yet.
    uint32_t OffsetOf(const Object& object, const SymbolRef& symbol) {
        const auto section = cantFail(symbol.getSection());
        if (section != object.file->section_end()) return OffsetOf(object, *section) + cantFail(symbol.getValue());

        const llvm::StringRef name = cantFail(symbol.getName());
        const auto helper = m_support.definitions.find(name);
        if (helper == m_support.definitions.end()) throw BuildError("undefined function '" + name.str() + "'");
        return OffsetOf(m_support, helper->second);
    }

    Bytes bytes;

private:
    uint32_t OffsetOf(const Object& object, const SectionRef& section) {
        const std::pair key{&object, section.getIndex()};
        if (const auto placed = m_offsets.find(key); placed != m_offsets.end()) return placed->second;

        // The offset is recorded before the relocations are followed, so that sections which refer
        // to themselves or to each other do not recurse for ever.
        const uint32_t offset = m_offsets[key] =
            llvm::alignTo(bytes.size(), std::max<uint64_t>(section.getAlignment(), 1));
        // The new bytes are zero, which is all that a BSS section needs, as the file holds no
        // contents for it.
        bytes.resize(offset + section.getSize());
        if (!section.isBSS()) std::ranges::copy(cantFail(section.getContents()), bytes.begin() + offset);
        if (const auto list = object.relocations.find(section); list != object.relocations.end()) {
            for (const auto& relocation : list->second.relocations()) {
                Apply(object, relocation, offset + relocation.getOffset());
            }
        }
        return offset;
    }

    // The addend lies in the bytes to be patched, so the value is added to them. With a PC32 field
    // at 100, an addend of -4 and a target at 400, the field becomes 296; the processor adds that
    // to 104, the address after the field, and reaches 400.
    void Apply(const Object& object, const llvm::object::RelocationRef& relocation, uint32_t place) {
        uint32_t value = 0;
        switch (relocation.getType()) {
        case llvm::ELF::R_386_PC32:
        case llvm::ELF::R_386_PLT32: value = OffsetOf(object, *relocation.getSymbol()) - place; break;
        case llvm::ELF::R_386_GOTOFF: value = OffsetOf(object, *relocation.getSymbol()); break;
        case llvm::ELF::R_386_GOTPC: value = -place; break;
        default: throw BuildError("the generated code is not position-independent");
        }
        // OffsetOf may have grown and moved `bytes`, so the field's address is taken after the
        // value is known.
        llvm::support::endian::write32le(&bytes[place], llvm::support::endian::read32le(&bytes[place]) + value);
    }

    const Object& m_support;
    // Both objects number their own sections, hence the object in the key.
    std::map<std::pair<const Object*, uint64_t>, uint32_t> m_offsets;
};

CodeLinker::CodeLinker(std::string object)
    : m_program(std::make_unique<Object>(std::move(object))),
      m_support(std::make_unique<Object>(ReadFile(ResourcePath("support.o")))) {}

CodeLinker::~CodeLinker() = default;

CodeBlock CodeLinker::Link(const std::string& function, abi::CodeHeader header) const {
    const SymbolRef& entry = m_program->definitions.at(function);
    const SectionRef section = *cantFail(entry.getSection());

    Block block(*m_support);
    header.magic = abi::kCodeMagic;
    header.entryOffset = block.OffsetOf(*m_program, entry);
    header.stackBytes = m_program->stackSizes.at(section) + kStackReserve;

    CodeBlock code{.bytes = std::move(block.bytes)};
    code.bytes.resize(llvm::alignTo(code.bytes.size(), abi::kMemoryAlignment));
    header.size = code.bytes.size();
    std::memcpy(code.bytes.data(), &header, sizeof(header));
    // The hash covers the padding and the header written just before, in which the identity is
    // still the caller's. The second copy puts the hash in.
    header.identity = llvm::xxHash64(code.bytes);
    std::memcpy(code.bytes.data(), &header, sizeof(header));

    const llvm::DILineInfoSpecifier paths(llvm::DILineInfoSpecifier::FileLineInfoKind::AbsoluteFilePath);
    for (const auto& [address, info] :
         m_program->debugInfo->getLineInfoForAddressRange({0, section.getIndex()}, section.getSize(), paths)) {
        if (info.Line != 0) {
            code.lines.push_back({uint32_t(header.entryOffset + address), info.Line, info.Column, info.FileName});
        }
    }
    return code;
}

}  // namespace sim::compiler
