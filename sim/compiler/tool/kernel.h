// A kernel as the application sees it: its arguments and attributes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "program/formats/patch_tokens.h"

namespace llvm {
class Function;
class Module;
class Type;
}  // namespace llvm

namespace sim::compiler {

// The address spaces of the spir target. All of them are flat memory in the generated code.
enum AddressSpace : unsigned { kPrivateSpace, kGlobalSpace, kConstantSpace, kLocalSpace };

enum class ArgumentKind { Value, Buffer, ConstantBuffer, LocalMemory, Image, Sampler, DeviceQueue };

struct ArgumentInfo {
    std::string addressQualifier;
    std::string accessQualifier;
    std::string name;
    std::string typeName;
    std::string typeQualifier;
};

struct Argument {
    ArgumentKind kind;
    uint32_t size = 0;       // of a value
    uint32_t alignment = 1;  // of a value, or of what a __local argument points to
    QUARN::ImageArgKind imageKind{};
    QUARN::BuiltInKernelKind samplerKind = QUARN::BuiltInKernelKind::Sampler;
    std::optional<ArgumentInfo> info;
};

struct Kernel {
    std::string name;
    llvm::Function* function;
    std::vector<Argument> arguments;
    std::array<uint32_t, 3> requiredGroupSize{};
    std::string attributes;
    uint32_t simdSize = kDefaultSimdSize;
    bool indirectPayload = false;
    bool isBlock = false;

    // A thread's payload is a block of 16-bit local IDs for each dimension, each at least a register long.
    uint32_t LocalIdBlockBytes() const { return std::max(simdSize, 16u) * sizeof(uint16_t); }
    uint32_t PayloadBytes() const { return 3 * LocalIdBlockBytes(); }
};

// The application's kernels in the order of the source.
std::vector<Kernel> FindKernels(llvm::Module& module);

// A kernel without arguments that has the shape which the front end chose for `function`.
Kernel MakeKernel(llvm::Function& function);

// Nothing when `type` is no image.
std::optional<QUARN::ImageArgKind> ImageKindOf(const llvm::Type* type);

}  // namespace sim::compiler
