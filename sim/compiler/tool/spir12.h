#pragma once

#include <llvm/IR/Module.h>

namespace sim::compiler {

// Gives a SPIR 1.2 module the kernel metadata and the names of built-in functions that Clang 14 uses. Any other module
// stays as it is.
void UpgradeSpir12(llvm::Module& module);

}  // namespace sim::compiler
