#pragma once

#include "kernel_layout.h"

namespace llvm {
class Value;
}

namespace sim::compiler {

// Replaces the calls of the kernel library's intrinsics (library/intrinsics.clh) in a kernel's entry function, where
// `lane` is the running lane. Any other call that is left there is reported as an error in the program.
void LowerIntrinsics(const Kernel& kernel, KernelLayout& layout, llvm::Function& entry, llvm::Value* lane);

}  // namespace sim::compiler
