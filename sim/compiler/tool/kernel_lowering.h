// From a kernel, with everything it calls already inlined, to the entry function that the GPU calls.
#pragma once

#include "program_data.h"

namespace sim::compiler {

// Builds the loop over a thread's lanes around the kernel's body, which reads all its inputs through the thread record.
llvm::Function& CreateEntry(const Kernel& kernel, KernelLayout& layout, const ProgramData& programData);

// The steps that must follow the optimiser: large private data moves to the private surface, and what would trap on
// the host's processor but not on a GPU is made harmless.
void FinishEntry(const Kernel& kernel, KernelLayout& layout, llvm::Function& entry);

}  // namespace sim::compiler
