#include "listing.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/ModuleSlotTracker.h>

#include "build_error.h"

namespace sim::compiler {
namespace {

constexpr char kModuleComment[] = "\n// MODULE ";

void WriteInstruction(llvm::raw_ostream& out, const llvm::Instruction& instruction, llvm::ModuleSlotTracker& slots) {
    // Readers take the first RET for the end of the kernel.
    if (llvm::isa<llvm::ReturnInst>(instruction)) {
        out << "    BR exit;\n";
        return;
    }

    std::vector<const llvm::Value*> operands(instruction.value_op_begin(), instruction.value_op_end());
    if (!instruction.getType()->isVoidTy()) operands.insert(operands.begin(), &instruction);

    out << "    " << llvm::StringRef(instruction.getOpcodeName()).upper();
    const char* separator = " ";
    for (const llvm::Value* operand : operands) {
        out << std::exchange(separator, ", ");
        // Braces mean something to readers of the listing, so composite constants are not spelt out.
        if (llvm::isa<llvm::ConstantExpr, llvm::ConstantAggregate>(operand)) {
            out << "constant";
        } else {
            operand->printAsOperand(out, false, slots);
        }
    }
    out << ";\n";
}

void WriteKernel(llvm::raw_ostream& out, const llvm::Function& kernel, llvm::ModuleSlotTracker& slots) {
    slots.incorporateFunction(kernel);
    out << "\nSHADER " << kernel.getName() << "\n";
    unsigned line = 0;
    for (const llvm::BasicBlock& block : kernel) {
        out << "//{ " << block.getName() << "\n";
        for (const llvm::Instruction& instruction : block) {
            if (instruction.isLifetimeStartOrEnd() || instruction.isDebugOrPseudoInst()) continue;
            const llvm::DebugLoc& location = instruction.getDebugLoc();
            if (location && location.getLine() != 0 && location.getLine() != line) {
                line = location.getLine();
                out << "LINE " << line << "\n";
            }
            WriteInstruction(out, instruction, slots);
        }
        out << "//} " << block.getName() << "\n";
    }
    out << "//{ exit\n    RET;\n//} exit\n";
}

}  // namespace

std::string WriteListing(const llvm::Module& module) {
    std::string listing;
    llvm::raw_string_ostream out(listing);
    out << "VERSION_3_0\n";
    llvm::ModuleSlotTracker slots(&module);
    for (const llvm::Function& function : module) {
        if (function.getCallingConv() == llvm::CallingConv::SPIR_KERNEL && !function.isDeclaration()) {
            WriteKernel(out, function, slots);
        }
    }
    out << kModuleComment << llvm::toHex(SerializeModule(module), true) << '\n' << '\0';
    return listing;
}

ModulePtr ReadListing(llvm::LLVMContext& context, std::string_view listing) {
    const llvm::StringRef digits = llvm::StringRef(listing).rsplit(kModuleComment).second.split('\n').first;
    std::string bitcode;
    if (digits.empty() || !llvm::tryGetFromHex(digits, bitcode)) throw BuildError("the listing carries no module");
    return ParseModule(context, bitcode);
}

}  // namespace sim::compiler
