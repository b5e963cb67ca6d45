// Device binaries made by hand, for patch lists that no compiler writes. Their kernels have no code to run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/api_test.h"
#include "support/bytes.h"

namespace quarn_test {

// An entry of a patch list: its kind and its payload.
Dwords Token(uint32_t kind, const Dwords& payload);
Dwords DataParameter(uint32_t kind, uint32_t argIndex, uint32_t offset, uint32_t size = 4, uint32_t sourceOffset = 0);
// `flags` are the token's bytes from 24 on.
Dwords ExecutionEnvironment(uint32_t simdSize, const std::vector<uint8_t>& flags = {});
// With the five texts of an argument.
Dwords ArgumentInfo(uint32_t argIndex, const std::vector<std::string_view>& texts);
Dwords Joined(const std::vector<Dwords>& parts);

struct CraftedKernel {
    // For the simulated adapter: a kernel with one buffer argument, whose address a Kov8 reads at offset 8 of 32 bytes
    // of cross-thread data. Its surface state and its descriptor start their heaps, and its binding table is at
    // offset 192 of 256 bytes, which leaves room for more states.
    static CraftedKernel WithOneBuffer();

    CraftedKernel& Add(const Dwords& token) {
        tokens.push_back(token);
        return *this;
    }

    // The kernel, or null and the code of clCreateKernel.
    Owned<cl_kernel> Create(cl_context context, cl_int* code = nullptr) const;

    std::vector<Dwords> tokens;
    Dwords dynamicState = Dwords(16);
    Dwords surfaceState = Dwords(64);
    uint32_t pointerSize = 0;  // 0: that of the adapter
    Dwords programTokens;
    std::string name = "k";
};

// The pointer size and the program tokens are those of the first kernel.
Owned<cl_program> CraftProgram(cl_context context, const std::vector<CraftedKernel>& kernels);

}  // namespace quarn_test
