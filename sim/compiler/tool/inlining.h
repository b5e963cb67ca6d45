#pragma once

#include "code_generator.h"
#include "kernel.h"

namespace sim::compiler {

// Links the kernel library's functions that the module needs and inlines every call, so that each kernel is one
// function that calls only the library's intrinsics.
void InlineIntoKernels(llvm::Module& module, const std::vector<Kernel>& kernels, const CodeGenerator& generator);

}  // namespace sim::compiler
