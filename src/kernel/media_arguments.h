// The arguments of the built-in media kernels. The application gives a region in pixels; here the arguments are checked
// by name, the hidden ones are set, and the region becomes the range that the kernel expects.
#pragma once

#include "kernel/kernel.h"
#include "memory/image.h"
#include "shared/source/status.h"

namespace QUARN {

using Extent = std::array<size_t, 2>;

// One argument as the application left it.
struct NamedArgument {
    std::string_view name;
    uint32_t index = 0;
    const KernelArgDescriptor* descriptor = nullptr;  // null for a by-value argument

    COCLMemObject* Object() const { return descriptor ? descriptor->memObject : nullptr; }
    COCLImage* Image() const { return AsImage(Object()); }
    const COCLAccelerator* Accelerator() const { return descriptor ? descriptor->accelerator : nullptr; }
};

// Calls `check` with each argument in turn, up to the first that it refuses.
template <typename Check>
cl_int CheckArguments(const COCLKernel& kernel, Check&& check) {
    const auto& names = kernel.PatchInfo().argumentInfo;
    const auto& descriptors = kernel.Bindings().arguments;
    for (uint32_t index = 0; index < kernel.PatchInfo().argumentCount; ++index) {
        const auto info = names.find(index);
        if (info == names.end()) return CL_OUT_OF_RESOURCES;
        const auto descriptor = descriptors.find(index);
        CL_TRY(check(
            NamedArgument{info->second.name, index, descriptor == descriptors.end() ? nullptr : &descriptor->second}));
    }
    return CL_SUCCESS;
}

inline cl_int RequireSize(const COCLMemObject& buffer, uint64_t size) {
    return buffer.Size() >= size ? CL_SUCCESS : CL_INVALID_BUFFER_SIZE;
}

}  // namespace QUARN
