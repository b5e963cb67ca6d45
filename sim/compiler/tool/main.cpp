// mavocc: the compiler behind the three compiler libraries (see tool_protocol.h), and the one that builds the embedded
// programs:
//
//   mavocc embed <source> <C++ file> <family> <options> <internal options> <container name>=<stepping>...

#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "back_end.h"
#include "build_error.h"
#include "files.h"
#include "listing.h"
#include "program/formats/compiler_abi.h"
#include "program/formats/device_binary_format.h"
#include "sim/compiler/tool_protocol.h"

namespace sim::compiler {
namespace {

using namespace QUARN;
using Arguments = std::span<const std::string>;

uint32_t ToNumber(const std::string& text) { return std::stoul(text); }

void Translate(llvm::LLVMContext& context, Arguments arguments) {
    const std::string directory = arguments[0] + "/";
    if (!std::freopen((directory + kToolLogFile).c_str(), "a", stderr)) throw BuildError("cannot write the log");

    const StepCode step = ToNumber(arguments[1]);
    const auto inputKind = static_cast<CodeKind>(step);
    const auto outputKind = static_cast<CodeKind>(step >> 16);
    Options options({ToNumber(arguments[2]), ToNumber(arguments[3]), ToNumber(arguments[4])}, arguments[5],
                    arguments[6]);
    // This form is the profiler's, which maps instructions back to the source.
    if (outputKind == CodeKind::FrontEndIr) options.lineTables = true;

    const std::string input = ReadFile(directory + kToolInputFile);
    const FrontEnd frontEnd(context, options, arguments[0]);
    ModulePtr module;
    switch (inputKind) {
    case CodeKind::Source: module = frontEnd.Compile(input); break;
    case CodeKind::Container: module = frontEnd.CompileOrLink(input); break;
    case CodeKind::BackEndIl: module = ReadListing(context, input); break;
    default: module = ParseModule(context, input); break;
    }

    std::string output;
    if (outputKind == CodeKind::DeviceBinary) {
        const DeviceProgram program = CompileForDevice(*module, options);
        if (options.lineTables) WriteFile(directory + kToolDebugDataFile, AsText(program.debugData));
        output = AsText(program.binary);
    } else {
        output = outputKind == CodeKind::BackEndIl ? WriteListing(*module) : SerializeModule(*module);
    }
    WriteFile(directory + kToolOutputFile, output);
}

std::string ToStringLiteral(ByteSpan bytes) {
    constexpr size_t kBytesPerLine = 64;
    std::string text = "\n\"";
    for (size_t index = 0; const uint8_t byte : bytes) {
        text += {'\\', char('0' + byte / 64), char('0' + byte / 8 % 8), char('0' + byte % 8)};
        if (++index % kBytesPerLine == 0) text += "\"\n\"";
    }
    return text + '"';
}

void Embed(llvm::LLVMContext& context, Arguments arguments) {
    const std::string directory = arguments[1] + ".work";
    std::filesystem::create_directories(directory);
    const Options options({.family = ToNumber(arguments[2])}, arguments[3], arguments[4]);
    const ModulePtr module = FrontEnd(context, options, directory).Compile("#include \"" + arguments[0] + "\"\n");
    Bytes binary = CompileForDevice(*module, options).binary;

    std::string code = "#include \"builtins/embedded_programs.h\"\n\nnamespace QUARN::embedded {\n";
    std::map<uint32_t, std::string> firstOfStepping;
    for (const std::string& container : arguments.subspan(5)) {
        const std::string name = container.substr(0, container.find('='));
        const uint32_t stepping = ToNumber(container.substr(name.size() + 1));
        const auto [first, isNew] = firstOfStepping.try_emplace(stepping, name + "Bytes");
        const std::string& array = first->second;
        if (isNew) {
            std::memcpy(&binary[offsetof(DeviceBinaryHeader, stepping)], &stepping, sizeof(stepping));
            COCLElfBuilder builder(ElfFileType::Executable);
            builder.AddSection({ElfSectionType::DeviceBinary, "", binary});
            code += "static constexpr uint8_t " + array + "[] =" + ToStringLiteral(builder.Serialize()) + ";\n";
        }
        code += "constinit const Container " + name + "{" + array + ", sizeof(" + array + ") - 1};\n";
    }
    WriteFile(arguments[1], code + "}\n");
}

// LLVM's own handler would end the process at the first error.
void LogDiagnostic(const llvm::DiagnosticInfo& diagnostic, void*) {
    if (diagnostic.getSeverity() != llvm::DS_Error) return;
    llvm::DiagnosticPrinterRawOStream printer(llvm::errs() << "error: ");
    diagnostic.print(printer);
    llvm::errs() << "\n";
}

int Run(Arguments arguments) {
    // If the application ignores this signal, so would the tool, which then could not wait for Clang.
    std::signal(SIGCHLD, SIG_DFL);
    llvm::LLVMContext context;
    context.setDiagnosticHandlerCallBack(LogDiagnostic);
    try {
        if (arguments.size() == 8 && arguments[0] == "translate") {
            Translate(context, arguments.subspan(1));
        } else if (arguments.size() > 6 && arguments[0] == "embed") {
            Embed(context, arguments.subspan(1));
        } else {
            throw BuildError("mavocc is run by the compiler libraries and by the build");
        }
    } catch (const std::exception& error) {
        llvm::errs() << "error: " << error.what() << "\n";
        return kToolRefusedInput;
    }
    return 0;
}

}  // namespace
}  // namespace sim::compiler

int main(int count, char** values) { return sim::compiler::Run(std::vector<std::string>(values + 1, values + count)); }
