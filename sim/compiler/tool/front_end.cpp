/*
 * Makes a verified LLVM module from OpenCL C, by running Clang as a child process, or from the
 * compiled objects in a container, by linking them. Compile writes the source, the headers and an
 * overlay that names them into the working directory, runs Clang there and parses the bitcode it
 * leaves. It then notes the SIMD size and payload option on the kernels as function attributes.
 * CompileOrLink sorts the container's sections first and hands over to Compile when there is a
 * source.
 */
#include "front_end.h"

#include <llvm/Analysis/ValueTracking.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/JSON.h>
#include <llvm/Support/Path.h>
#include <llvm/Support/Program.h>
#include <llvm/Support/SourceMgr.h>

#include <set>

#include "build_error.h"
#include "files.h"

namespace sim::compiler {
namespace {

using QUARN::ElfSectionDesc;
using QUARN::ElfSectionType;

// The name that diagnostics give the application's source.
constexpr char kSourceName[] = "program.cl";
// Exists only in Clang's virtual file system.
constexpr char kHeaderDirectory[] = "/program/headers";

constexpr const char* kCommonExtensions[] = {
    "cl_khr_3d_image_writes",
    "cl_khr_byte_addressable_store",
    "cl_khr_d3d10_sharing",
    "cl_khr_d3d11_sharing",
    "cl_khr_depth_images",
    "cl_khr_dx9_media_sharing",
    "cl_khr_gl_depth_images",
    "cl_khr_gl_event",
    "cl_khr_gl_msaa_sharing",
    "cl_khr_gl_sharing",
    "cl_khr_global_int32_base_atomics",
    "cl_khr_global_int32_extended_atomics",
    "cl_khr_icd",
    "cl_khr_image2d_from_buffer",
    "cl_khr_local_int32_base_atomics",
    "cl_khr_local_int32_extended_atomics",
    "cl_khr_spir",
    "cl_zorva_accelerator",
    "cl_zorva_advanced_motion_estimation",
    "cl_zorva_ctz",
    "cl_zorva_d3d11_nv12_media_sharing",
    "cl_zorva_dx9_media_sharing",
    "cl_zorva_motion_estimation",
    "cl_zorva_simultaneous_sharing",
    "cl_zorva_subgroups",
};

// Both Clang's -cl-ext list and the extension header are made from this, so the two agree.
std::vector<std::string> Extensions(const Options& options) {
    std::vector<std::string> names(std::begin(kCommonExtensions), std::end(kCommonExtensions));
    if (options.target.IsLowPower()) names.push_back("cl_khr_fp16");
    // These two extend OpenCL C 2.0.
    if (options.languageVersion == "CL2.0") {
        names.insert(names.end(), {"cl_khr_mipmap_image", "cl_khr_mipmap_image_writes"});
    }
    return names;
}

// Without a NUL, find gives npos and substr keeps the whole text.
std::string_view WithoutNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The prelude's __zorva_simd gives one kernel a size of its own. Clang lists each annotation as {function, text, ...}.
void ReadSimdAnnotations(llvm::Module& module) {
    llvm::GlobalVariable* annotations = module.getNamedGlobal("llvm.global.annotations");
    if (!annotations) return;
    for (const llvm::Use& entry : annotations->getInitializer()->operands()) {
        const auto& fields = llvm::cast<llvm::User>(*entry);
        auto* function = llvm::dyn_cast<llvm::Function>(fields.getOperand(0)->stripPointerCasts());
        llvm::StringRef text;
        // The annotation "zorva.simd.16" leaves "16" as the attribute's value. It replaces the
        // size that Compile has already set on the kernel.
        if (function && llvm::getConstantStringInfo(fields.getOperand(1), text) && text.consume_front("zorva.simd.")) {
            function->addFnAttr(kSimdSizeAttribute, text);
        }
    }
    // The list holds the addresses of the annotated functions, which would otherwise count as uses
    // of them.
    annotations->eraseFromParent();
}

}  // namespace

ModulePtr ParseModule(llvm::LLVMContext& context, std::string_view content) {
    // Bitcode is binary and may hold NUL bytes, so text alone is cut at the first one. The copy
    // also gives LLVM's text parser the terminating NUL that it expects behind its input.
    const std::string bytes(content.starts_with(QUARN::kBitcodeMagic) ? content : WithoutNul(content));
    llvm::SMDiagnostic diagnostic;
    ModulePtr module = llvm::parseIR(llvm::MemoryBufferRef(bytes, "program"), diagnostic, context);
    if (!module) throw BuildError("invalid intermediate code: " + diagnostic.getMessage().str());
    // verifyModule returns true for a broken module; the details go to standard error.
    if (llvm::verifyModule(*module, &llvm::errs())) throw BuildError("invalid intermediate code");
    return module;
}

std::string SerializeModule(const llvm::Module& module) {
    std::string bitcode;
    llvm::raw_string_ostream stream(bitcode);
    llvm::WriteBitcodeToFile(module, stream);
    return bitcode;
}

// The options and the context are kept by reference and must outlive this object. The directory
// must exist already, as writing a file does not create it.
FrontEnd::FrontEnd(llvm::LLVMContext& context, const Options& options, std::string directory)
    : m_context(context), m_options(options), m_directory(std::move(directory)) {}

// The file names are fixed, so a second call with the same directory overwrites the files of the
// first, and two calls must not overlap.
ModulePtr FrontEnd::Compile(std::string_view source, std::span<const ElfSectionDesc> headers) const {
    const std::string sourcePath = m_directory + "/source";
    const std::string bitcodePath = m_directory + "/bitcode";
    WriteFile(sourcePath, WithoutNul(source));

    std::vector<std::string> arguments = ClangArguments();
    if (!headers.empty()) {
        arguments.insert(arguments.end(), {"-ivfsoverlay", WriteHeaderOverlay(headers), "-I", kHeaderDirectory});
    }
    // The program's own options follow the tool's defaults, so they prevail where Clang takes the
    // last of several. The input and output come after them for the same reason.
    arguments.insert(arguments.end(), m_options.clangArguments.begin(), m_options.clangArguments.end());
    // The remapping makes Clang read the stored source while its messages speak of program.cl.
    arguments.insert(arguments.end(),
                     {"-remap-file", kSourceName + (";" + sourcePath), "-o", bitcodePath, kSourceName});

    std::string failure;
    const std::vector<llvm::StringRef> argumentVector(arguments.begin(), arguments.end());
    const int result = llvm::sys::ExecuteAndWait(SIM_CLANG_PATH, argumentVector, {}, {}, 0, 0, &failure);
    // A negative result means that Clang could not be started or crashed. A positive one is its
    // own exit code, and its messages have then been printed.
    if (result < 0) throw BuildError("Clang did not run to its end: " + failure);
    if (result != 0) throw BuildError("the source does not compile");

    ModulePtr module = ParseModule(m_context, ReadFile(bitcodePath));
    for (llvm::Function& function : *module) {
        if (function.getCallingConv() != llvm::CallingConv::SPIR_KERNEL) continue;
        function.addFnAttr(kSimdSizeAttribute, std::to_string(m_options.simdSize));
        if (m_options.indirectPayload) function.addFnAttr(kIndirectPayloadAttribute);
    }
    // Has to follow the loop above, so that a kernel's own size wins over the general one.
    ReadSimdAnnotations(*module);
    return module;
}

// Sections may come in any order, so compiling waits until the loop has seen them all. A source
// takes precedence over objects, though these are still parsed and linked on the way; of several
// sources the last counts.
ModulePtr FrontEnd::CompileOrLink(std::string_view container) const {
    const auto parser = QUARN::COCLElfParser::Create(QUARN::AsBytes(container));
    if (!parser) throw BuildError("the input container is damaged");

    std::optional<std::string_view> source;
    std::vector<ElfSectionDesc> headers;
    ModulePtr linked;
    for (const ElfSectionDesc& section : parser->Sections()) {
        switch (section.type) {
        case ElfSectionType::Source: source = QUARN::AsText(section.data); break;
        case ElfSectionType::Header: headers.push_back(section); break;
        case ElfSectionType::FrontEndIr:
        case ElfSectionType::Bitcode:
        case ElfSectionType::LibraryIr:
            // The first object becomes the module into which the later ones are linked.
            if (ModulePtr object = ParseModule(m_context, QUARN::AsText(section.data)); !linked) {
                linked = std::move(object);
            } else if (object->getDataLayout().getPointerSize() != linked->getDataLayout().getPointerSize()) {
                // LLVM's linker merely warns about differing data layouts, so the pointer sizes
                // are compared here.
                throw BuildError("the programs differ in their pointer size");
            } else if (llvm::Linker::linkModules(*linked, std::move(object))) {
                // linkModules returns true on failure.
                throw BuildError("the programs do not link");
            }
            break;
        default: break;
        }
    }
    if (source) return Compile(*source, headers);
    if (!linked) throw BuildError("the input container holds no program");
    return linked;
}

std::vector<std::string> FrontEnd::ClangArguments() const {
    std::string extensions = "-cl-ext=-all";
    // Switches everything off and then on again by name, as in "-cl-ext=-all,+cl_khr_icd". Clang's
    // own defaults for the target thus have no say.
    for (const std::string& name : Extensions(m_options)) extensions += ",+" + name;

    // -O2 without its passes keeps the bodies of inline functions; the back end does the optimising. Clang's format
    // check expects doubles, which the device does not have.
    // clang-format off
    std::vector<std::string> arguments = {
        SIM_CLANG_PATH, "-cc1", "-x", "cl", "-emit-llvm-bc",
        "-triple", m_options.widePointers ? "spir64" : "spir",
        "-O2", "-disable-llvm-passes", "-relaxed-aliasing",
        "-Wno-format", "-ferror-limit", "20",
        "-cl-kernel-arg-info", "-cl-std=" + m_options.languageVersion, extensions,
        m_options.deviceHasOpenCL20 ? "-D__OPENCL_VERSION__=200" : "-D__OPENCL_VERSION__=120",
        "-finclude-default-header", "-fdeclare-opencl-builtins",
        "-include", WriteExtensionHeader(), "-include", ResourcePath("prelude.clh"),
    };
    // clang-format on
    if (m_options.lineTables) arguments.push_back("-debug-info-kind=line-tables-only");
    return arguments;
}

// Gives the extensions that Clang does not know their macros, and makes it accept their pragmas.
std::string FrontEnd::WriteExtensionHeader() const {
    // The #ifndef passes over extensions whose macros Clang has defined itself. ClangArguments
    // includes this file before the prelude, which can therefore test the macros.
    std::string text;
    for (const std::string& name : Extensions(m_options)) {
        const std::string pragma = "#pragma OPENCL EXTENSION " + name;
        text += "#ifndef " + name + "\n" + pragma + " : begin\n" + pragma + " : end\n#define " + name + " 1\n#endif\n";
    }
    const std::string path = m_directory + "/extensions";
    WriteFile(path, text);
    return path;
}

// An include name may be any text, so it is only ever a key of the overlay, never the path of a real file.
std::string FrontEnd::WriteHeaderOverlay(std::span<const ElfSectionDesc> headers) const {
    llvm::json::Array files;
    std::set<std::string> names;
    for (const ElfSectionDesc& header : headers) {
        // Relative names are placed under the virtual directory, absolute ones stay as they are.
        // Once the dots are resolved, "sub/../a.h" becomes "/program/headers/a.h", so different
        // spellings of one path count as the same name.
        llvm::SmallString<128> name(header.name.starts_with('/') ? "" : kHeaderDirectory);
        llvm::sys::path::append(name, std::string(header.name));
        llvm::sys::path::remove_dots(name, true);
        // JSON strings have to be UTF-8.
        if (!llvm::json::isUTF8(name)) throw BuildError("an include name is not UTF-8");
        // Of two headers with one name, the first counts.
        if (name == "/" || name == kHeaderDirectory || !names.emplace(name).second) continue;

        // The set has just grown by this name, so the files are numbered from 1 without gaps, and
        // skipped headers use up no number.
        const std::string path = m_directory + "/header" + std::to_string(names.size());
        WriteFile(path, QUARN::TextBeforeNul(header.data));
        files.push_back(llvm::json::Object{{"type", "file"}, {"name", std::string(name)}, {"external-contents", path}});
    }

    std::string text;
    // With use-external-names off, Clang's messages show the include name and not the numbered
    // file behind it.
    llvm::raw_string_ostream(text) << llvm::json::Value(
        llvm::json::Object{{"version", 0}, {"use-external-names", false}, {"roots", std::move(files)}});
    const std::string path = m_directory + "/overlay";
    WriteFile(path, text);
    return path;
}

}  // namespace sim::compiler
