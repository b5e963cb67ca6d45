// From OpenCL C to LLVM modules for the spir and spir64 targets: Clang, and the link of compiled objects.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "options.h"
#include "program/formats/container_format.h"

namespace llvm {
class LLVMContext;
class Module;
}  // namespace llvm

namespace sim::compiler {

using ModulePtr = std::unique_ptr<llvm::Module>;

// Function attributes by which a module carries the front end's options to the back end, also through a link.
inline constexpr char kSimdSizeAttribute[] = "zorva-simd-size";
inline constexpr char kIndirectPayloadAttribute[] = "zorva-indirect-payload";

// Reads bitcode or LLVM text.
ModulePtr ParseModule(llvm::LLVMContext& context, std::string_view content);
std::string SerializeModule(const llvm::Module& module);

class FrontEnd {
public:
    // All files go to `directory`, under names that no input has a say in. Clang's messages go to standard error.
    FrontEnd(llvm::LLVMContext& context, const Options& options, std::string directory);

    ModulePtr Compile(std::string_view source, std::span<const QUARN::ElfSectionDesc> headers = {}) const;
    // Compiles the container's source with its headers, or links its objects.
    ModulePtr CompileOrLink(std::string_view container) const;

private:
    std::vector<std::string> ClangArguments() const;
    std::string WriteExtensionHeader() const;
    std::string WriteHeaderOverlay(std::span<const QUARN::ElfSectionDesc> headers) const;

    llvm::LLVMContext& m_context;
    const Options& m_options;
    std::string m_directory;
};

}  // namespace sim::compiler
