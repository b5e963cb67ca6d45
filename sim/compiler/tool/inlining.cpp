#include "inlining.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Transforms/Utils/CallPromotionUtils.h>

#include "build_error.h"
#include "files.h"
#include "ir_utilities.h"

namespace sim::compiler {
namespace {

void LinkLibrary(llvm::Module& module, const char* name) {
    const std::string path = ResourcePath(name);
    auto file = llvm::MemoryBuffer::getFile(path, false, false);
    if (!file) throw BuildError("cannot read " + path);
    auto library = llvm::getOwningLazyBitcodeModule(std::move(*file), module.getContext());
    if (!library) throw BuildError(path + ": " + llvm::toString(library.takeError()));

    (*library)->setTargetTriple(module.getTargetTriple());
    (*library)->setDataLayout(module.getDataLayout());
    if (llvm::Linker::linkModules(module, std::move(*library), llvm::Linker::LinkOnlyNeeded)) {
        throw BuildError("the program does not link with the kernel library");
    }
}

// The application's own definitions become private to the module, so that they cannot clash with the library's.
void Internalize(llvm::Module& module, const std::vector<Kernel>& kernels) {
    for (llvm::Function& function : module) {
        if (!function.isDeclaration()) function.setLinkage(llvm::Function::InternalLinkage);
    }
    for (const Kernel& kernel : kernels) kernel.function->setLinkage(llvm::Function::ExternalLinkage);

    // A __global variable counts towards the program's total even when no kernel uses it.
    for (llvm::GlobalVariable& variable : module.globals()) {
        if (variable.hasAppendingLinkage() || (variable.getAddressSpace() != kGlobalSpace &&
                                               variable.hasExternalLinkage() && !variable.isDeclaration())) {
            variable.setLinkage(llvm::GlobalValue::InternalLinkage);
        }
    }
}

void PrepareForInlining(llvm::Function& function) {
    function.setCallingConv(llvm::CallingConv::C);
    if (function.isDeclaration()) return;
    function.removeFnAttr(llvm::Attribute::OptimizeNone);
    function.removeFnAttr(llvm::Attribute::NoInline);
    function.addFnAttr(llvm::Attribute::AlwaysInline);
    // Across a barrier, other work items do write through a restrict pointer.
    for (llvm::Argument& parameter : function.args()) parameter.removeAttr(llvm::Attribute::NoAlias);

    for (llvm::CallInst* call : InstructionsOf<llvm::CallInst>(function)) {
        call->setCallingConv(llvm::CallingConv::C);
        auto* callee = llvm::dyn_cast<llvm::Function>(call->getCalledOperand()->stripPointerCasts());
        if (!callee) continue;
        if (callee->getIntrinsicID() == llvm::Intrinsic::var_annotation) {
            call->eraseFromParent();
        } else if (callee->getName() == "__translate_sampler_initializer") {
            ReplaceCall(*call, call->getArgOperand(0));
        } else if (!call->getCalledFunction() && llvm::isLegalToPromote(*call, callee)) {
            // The library sees pipes and the like as pointers to its own records.
            llvm::promoteCall(*call, callee);
        }
    }
}

// Block literals hold the address of their function, though every call of a block is direct.
void DropFunctionAddresses(llvm::Module& module) {
    for (llvm::Function& function : module) {
        for (llvm::User* user : llvm::make_early_inc_range(function.users())) {
            auto* cast = llvm::dyn_cast<llvm::ConstantExpr>(user);
            if (cast && !cast->getType()->getPointerElementType()->isFunctionTy()) {
                cast->replaceAllUsesWith(llvm::Constant::getNullValue(cast->getType()));
            }
        }
    }
}

}  // namespace

void InlineIntoKernels(llvm::Module& module, const std::vector<Kernel>& kernels, const CodeGenerator& generator) {
    Internalize(module, kernels);
    DropFunctionAddresses(module);

    // The thousands of conversions are a library of their own, which most programs need not open.
    if (llvm::any_of(module, [](const llvm::Function& function) { return function.getName().contains("convert_"); })) {
        LinkLibrary(module, "conversions.bc");
    }
    LinkLibrary(module, HasWidePointers(module) ? "library64.bc" : "library32.bc");

    Internalize(module, kernels);
    for (llvm::Function& function : module) PrepareForInlining(function);
    generator.RunPasses(module, "globaldce,always-inline,globaldce,function(sroa,instcombine,simplifycfg),globaldce");
}

}  // namespace sim::compiler
