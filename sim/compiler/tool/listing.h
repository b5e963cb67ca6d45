// The intermediate language between the front end and the back end: a readable listing of every kernel, which the
// kernel profiler annotates, followed by the module itself in a comment.
#pragma once

#include "front_end.h"

namespace sim::compiler {

// The text ends with a NUL.
std::string WriteListing(const llvm::Module& module);
ModulePtr ReadListing(llvm::LLVMContext& context, std::string_view listing);

}  // namespace sim::compiler
