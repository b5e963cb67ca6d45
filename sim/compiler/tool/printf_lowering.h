#pragma once

#include <string>
#include <vector>

namespace llvm {
class Module;
}

namespace sim::compiler {

// Turns every printf into code that appends a record to the printf buffer. Returns the strings that the records name
// by index; the indices are program-wide, because block kernels print into their parent's buffer.
std::vector<std::string> LowerPrintf(llvm::Module& module);

}  // namespace sim::compiler
