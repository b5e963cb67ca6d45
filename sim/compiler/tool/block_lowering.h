#pragma once

#include "kernel.h"

namespace sim::compiler {

// Appends a block kernel to `kernels` for every block that they enqueue on the device, and turns each enqueue_kernel
// into a call of the kernel library.
//
// The arguments of a block kernel are: what the block captures, as one value (when it captures anything); each
// captured image once more, so that the scheduler can bind it; the block's own __local parameters. An enqueue passes
// their values as words in the same order: the captures, the images' object IDs, the sizes.
void LowerBlocks(llvm::Module& module, std::vector<Kernel>& kernels);

}  // namespace sim::compiler
