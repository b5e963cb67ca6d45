/*
 * Assembles a device binary dword by dword and has the runtime load it as a program. Token and the
 * functions built on it make patch list entries, ImageOf puts a header before a kernel's name,
 * instructions, states and patch list, and CraftProgram joins the kernels behind a program header
 * and an outer one.
 */
#include "support/crafted_kernel.h"

#include <cstring>
#include <string>

#include "program/formats/device_binary_format.h"
#include "windows/headers/os_interface.h"

namespace quarn_test {
namespace {

uint32_t SizeOf(const Dwords& dwords) { return dwords.size() * sizeof(uint32_t); }

Dwords Packed(const void* bytes, size_t size) {
    // Rounds up, and the vector starts as zeros: 5 bytes give 2 dwords, of which the last 3 bytes
    // are zero.
    Dwords dwords((size + 3) / 4);
    std::memcpy(dwords.data(), bytes, size);
    return dwords;
}

uint32_t Family() {
    // Starts the platform, which has to happen before the family is read.
    Device();
    return static_cast<uint32_t>(QUARN::OsInterfaceInstance.Family());
}

Dwords ImageOf(const CraftedKernel& kernel) {
    const Dwords name = Packed(kernel.name.c_str(), kernel.name.size() + 1);
    const Dwords instructions(16);
    const Dwords patchList = Joined(kernel.tokens);
    // Built before the header, which holds its checksum and the sizes of its parts. Sizes include
    // padding: the name "k" counts as 4 bytes.
    const Dwords body = Joined({name, instructions, kernel.dynamicState, kernel.surfaceState, patchList});
    return Joined(
        {{QUARN::ComputeKernelChecksum(QUARN::AsBytes(body.data(), SizeOf(body))), 0, 0, 0, SizeOf(name),
          SizeOf(patchList), SizeOf(instructions), 0, SizeOf(kernel.dynamicState), SizeOf(kernel.surfaceState)},
         body});
}

}  // namespace

Dwords Joined(const std::vector<Dwords>& parts) {
    Dwords whole;
    for (const Dwords& part : parts) whole.insert(whole.end(), part.begin(), part.end());
    return whole;
}

// The size counts the two leading dwords too: Token(25, {32}) is 25, 12, 32.
Dwords Token(uint32_t kind, const Dwords& payload) { return Joined({{kind, 8 + SizeOf(payload)}, payload}); }

Dwords DataParameter(uint32_t kind, uint32_t argIndex, uint32_t offset, uint32_t size, uint32_t sourceOffset) {
    return Token(17, {kind, argIndex, offset, size, sourceOffset});
}

Dwords ExecutionEnvironment(uint32_t simdSize, const std::vector<uint8_t>& flags) {
    std::vector<uint8_t> bytes = flags;
    // Shorter flags are filled up with zeros and longer ones are cut. They start at byte 24, after
    // 8 bytes of kind and size and four dwords.
    bytes.resize(12);
    return Token(23, Joined({{0, 0, 0, simdSize}, Packed(bytes.data(), bytes.size())}));
}

Dwords ArgumentInfo(uint32_t argIndex, const std::vector<std::string_view>& texts) {
    Dwords sizes;
    std::string all;
    for (const std::string_view text : texts) {
        // Each size counts the terminator, but padding comes only after the last text: "a" and
        // "bc" have sizes 2 and 3, and their 5 bytes take 2 dwords.
        sizes.push_back(text.size() + 1);
        all.append(text).push_back('\0');
    }
    return Token(26, Joined({{argIndex}, sizes, Packed(all.data(), all.size())}));
}

CraftedKernel CraftedKernel::WithOneBuffer() {
    return {.tokens = {Token(21, {0, 0, 0, 0}), Token(8, {192, 1, 0}), Token(25, {32}),
                       Family() == 10 ? Token(11, {0, 0}) : Token(30, {0, 0, 8, 4})}};
}

// Needs at least one kernel, as the first one is read without a check.
Owned<cl_program> CraftProgram(cl_context context, const std::vector<CraftedKernel>& kernels) {
    const CraftedKernel& first = kernels.front();
    const uint32_t pointerSize = first.pointerSize ? first.pointerSize : Family() == 10 ? 8 : 4;
    Dwords binary = Joined({{0x5A525641, 1026, Family(), pointerSize, kernels.size(), 0, SizeOf(first.programTokens)},
                            first.programTokens});
    for (const CraftedKernel& kernel : kernels) binary = Joined({binary, ImageOf(kernel)});
    const Dwords wrapped = Joined({{0x7A5C7A5C, 0, SizeOf(binary)}, binary});

    const cl_device_id device = Device();
    const size_t size = SizeOf(wrapped);
    const auto* bytes = reinterpret_cast<const unsigned char*>(wrapped.data());
    cl_int result = CL_SUCCESS;
    Owned<cl_program> program(clCreateProgramWithBinary(context, 1, &device, &size, &bytes, nullptr, &result));
    Check(result);
    Check(clBuildProgram(program, 0, nullptr, nullptr, nullptr, nullptr));
    return program;
}

Owned<cl_kernel> CraftedKernel::Create(cl_context context, cl_int* code) const {
    cl_int result = CL_SUCCESS;
    // With `code` given, `result` stays CL_SUCCESS, so a failed clCreateKernel leads to a null
    // kernel and no exception. Errors in CraftProgram throw either way.
    Owned<cl_kernel> kernel(clCreateKernel(CraftProgram(context, {*this}), name.c_str(), code ? code : &result));
    Check(result);
    return kernel;
}

}  // namespace quarn_test
