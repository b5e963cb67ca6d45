// From a linked module to a device binary.
#pragma once

#include "kernel_layout.h"

namespace sim::compiler {

struct DeviceProgram {
    Bytes binary;
    Bytes debugData;
};

// Consumes the module's contents.
DeviceProgram CompileForDevice(llvm::Module& module, const Options& options);

}  // namespace sim::compiler
