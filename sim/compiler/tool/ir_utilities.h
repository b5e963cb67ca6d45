#pragma once

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Module.h>

#include <vector>

namespace sim::compiler {

// Whether a retargeted module came from spir64. Its pointers are 32 bits, in the low half of 8 bytes.
inline bool HasWidePointers(const llvm::Module& module) {
    return module.getDataLayout().getPointerABIAlignment(0) == sizeof(uint64_t);
}

// These return snapshots, so that the caller may erase what it visits.

inline std::vector<llvm::CallInst*> CallsOf(const llvm::Module& module, llvm::StringRef name) {
    std::vector<llvm::CallInst*> calls;
    if (llvm::Function* function = module.getFunction(name)) {
        for (llvm::User* user : function->users()) {
            if (auto* call = llvm::dyn_cast<llvm::CallInst>(user)) calls.insert(calls.begin(), call);
        }
    }
    return calls;
}

template <typename Instruction>
std::vector<Instruction*> InstructionsOf(llvm::Function& function) {
    std::vector<Instruction*> found;
    for (llvm::Instruction& instruction : llvm::instructions(function)) {
        if (auto* match = llvm::dyn_cast<Instruction>(&instruction)) found.push_back(match);
    }
    return found;
}

// Declares the function by the types of `arguments` and calls it.
inline llvm::CallInst* CallByName(llvm::IRBuilder<>& builder, llvm::StringRef name, llvm::Type* result,
                                  llvm::ArrayRef<llvm::Value*> arguments) {
    std::vector<llvm::Type*> parameters;
    for (const llvm::Value* argument : arguments) parameters.push_back(argument->getType());
    llvm::Module& module = *builder.GetInsertBlock()->getModule();
    return builder.CreateCall(module.getOrInsertFunction(name, llvm::FunctionType::get(result, parameters, false)),
                              arguments);
}

// A variable in the entry block of the function that `builder` is in.
inline llvm::AllocaInst* CreateVariable(llvm::IRBuilder<>& builder, llvm::Type* type) {
    return llvm::IRBuilder<>(&builder.GetInsertBlock()->getParent()->front().front()).CreateAlloca(type);
}

// Pointers, handles and words are all 32 bits of the same flat memory.
inline llvm::Value* Reinterpret(llvm::IRBuilder<>& builder, llvm::Value* value, llvm::Type* type) {
    if (value->getType()->isPointerTy() && type->isPointerTy()) {
        return builder.CreatePointerBitCastOrAddrSpaceCast(value, type);
    }
    return builder.CreateBitOrPointerCast(value, type);
}

inline void ReplaceCall(llvm::CallInst& call, llvm::Value* result) {
    llvm::IRBuilder<> builder(&call);
    if (!call.getType()->isVoidTy()) call.replaceAllUsesWith(Reinterpret(builder, result, call.getType()));
    call.eraseFromParent();
}

}  // namespace sim::compiler
