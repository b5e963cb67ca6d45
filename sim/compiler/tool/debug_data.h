#pragma once

#include "code_linker.h"

namespace sim::compiler {

// The line tables of a program's kernels in the runtime's debug-data format; `code` is parallel to `kernels`.
// Empty when the program has none.
Bytes WriteDebugData(const Options& options, const std::vector<Kernel>& kernels, const std::vector<CodeBlock>& code);

}  // namespace sim::compiler
