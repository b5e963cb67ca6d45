#include "code_generator.h"

#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>

#include "build_error.h"

namespace sim::compiler {
namespace {

constexpr char kTriple[] = "i386-unknown-linux-gnu";
// The oldest processor with SSE4.1, whose rounding instructions spare the code block a C library.
constexpr char kProcessor[] = "penryn";
// That of i386, but with 64-bit values aligned to 8 bytes.
constexpr char kDataLayout[] = "e-m:e-p:32:32-i64:64-f80:32-n8:16:32-S128";
// A pointer that is aligned to 8 bytes also occupies 8, so every type keeps the layout that it has in spir64.
constexpr char kWideDataLayout[] = "e-m:e-p:32:64-i64:64-f80:32-n8:16:32-S128";

}  // namespace

CodeGenerator::CodeGenerator() {
    LLVMInitializeX86TargetInfo();
    LLVMInitializeX86Target();
    LLVMInitializeX86TargetMC();
    LLVMInitializeX86AsmPrinter();

    std::string failure;
    const llvm::Target* target = llvm::TargetRegistry::lookupTarget(kTriple, failure);
    if (!target) throw BuildError(failure);

    llvm::TargetOptions options;
    options.FunctionSections = true;
    options.DataSections = true;
    options.EmitStackSizeSection = true;
    m_machine.reset(
        target->createTargetMachine(kTriple, kProcessor, "-slow-unaligned-mem-16", options, llvm::Reloc::PIC_));
}

CodeGenerator::~CodeGenerator() = default;

void CodeGenerator::Retarget(llvm::Module& module) const {
    module.setTargetTriple(kTriple);
    module.setDataLayout(module.getDataLayout().getPointerSize() == sizeof(uint64_t) ? kWideDataLayout : kDataLayout);
}

void CodeGenerator::RunPasses(llvm::Module& module, const char* pipeline) const {
    llvm::PipelineTuningOptions tuning;
    tuning.SLPVectorization = true;
    llvm::PassBuilder builder(m_machine.get(), tuning);

    llvm::LoopAnalysisManager loops;
    llvm::FunctionAnalysisManager functions;
    llvm::CGSCCAnalysisManager callGraph;
    llvm::ModuleAnalysisManager modules;
    // No call may be taken for, or turned into, one of the C library.
    llvm::TargetLibraryInfoImpl library(m_machine->getTargetTriple());
    library.disableAllFunctions();
    functions.registerPass([&] { return llvm::TargetLibraryAnalysis(library); });
    builder.registerModuleAnalyses(modules);
    builder.registerCGSCCAnalyses(callGraph);
    builder.registerFunctionAnalyses(functions);
    builder.registerLoopAnalyses(loops);
    builder.crossRegisterProxies(loops, functions, callGraph, modules);

    llvm::ModulePassManager passes;
    llvm::cantFail(builder.parsePassPipeline(passes, pipeline));
    passes.run(module, modules);
}

std::string CodeGenerator::EmitObject(llvm::Module& module) const {
    // Relaxed math would let divisions and square roots become the processor's 12-bit estimates with one refinement
    // step. That step falls short of the bounds that relaxed math still has, and where the GPU flushes subnormals,
    // the refinement of a quotient below about 2^-114 is flushed away whole.
    for (llvm::Function& function : module) function.addFnAttr("reciprocal-estimates", "none");

    llvm::SmallString<0> object;
    llvm::raw_svector_ostream stream(object);
    llvm::legacy::PassManager passes;
    m_machine->addPassesToEmitFile(passes, stream, nullptr, llvm::CGFT_ObjectFile);
    passes.run(module);
    return std::string(object);
}

}  // namespace sim::compiler
