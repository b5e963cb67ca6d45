// Helpers for tests of programs and their binaries.
#pragma once

#include <gtest/gtest.h>

#include "program/formats/container_format.h"
#include "support/api_test.h"
#include "support/bytes.h"

namespace quarn_test {

// Stores VALUE, which is 1 unless the build options say otherwise.
inline constexpr char kStoreSource[] = R"(
#ifndef VALUE
#define VALUE 1
#endif
kernel void store(global int* out) { out[get_global_id(0)] = VALUE; }
)";

// Returns the code unchecked, so that a test can also expect a build to fail. With no device list
// the build covers the devices of the program.
inline cl_int Build(cl_program program, const char* options = "") {
    return clBuildProgram(program, 0, nullptr, options, nullptr, nullptr);
}

// Passes no embedded headers, so a source that includes one of those cannot be compiled through
// this helper.
inline cl_int Compile(cl_program program, const char* options = "") {
    return clCompileProgram(program, 0, nullptr, options, 0, nullptr, nullptr, nullptr, nullptr);
}

// An unexpected code fails the test but does not throw. The caller still gets the result, which
// holds a null handle when linking made no program.
inline Owned<cl_program> Link(cl_context context, const std::vector<cl_program>& inputs, const char* options = "",
                              cl_int expected = CL_SUCCESS) {
    // OpenCL codes are zero or negative, so a 1 that is still here afterwards shows that the call
    // never wrote a code.
    cl_int code = 1;
    Owned<cl_program> program(
        clLinkProgram(context, 0, nullptr, options, inputs.size(), inputs.data(), nullptr, nullptr, &code));
    EXPECT_EQ(code, expected);
    return program;
}

inline cl_build_status BuildStatus(cl_program program) {
    return Info<cl_build_status>(clGetProgramBuildInfo, program, Device(), CL_PROGRAM_BUILD_STATUS);
}

inline cl_program_binary_type BinaryType(cl_program program) {
    return Info<cl_program_binary_type>(clGetProgramBuildInfo, program, Device(), CL_PROGRAM_BINARY_TYPE);
}

inline std::string BuildLog(cl_program program) {
    return InfoString(clGetProgramBuildInfo, program, Device(), CL_PROGRAM_BUILD_LOG);
}

// The names come as one string with semicolons between them, such as "load;store".
inline std::string KernelNames(cl_program program) {
    return InfoString(clGetProgramInfo, program, CL_PROGRAM_KERNEL_NAMES);
}

// Reads one size and passes one destination, so the program must belong to a single device.
inline Bytes BinaryOf(cl_program program) {
    Bytes binary(Info<size_t>(clGetProgramInfo, program, CL_PROGRAM_BINARY_SIZES));
    uint8_t* destination = binary.data();
    // The query fills an array of pointers, so the size passed is that of the one pointer and not
    // that of the binary behind it.
    Check(clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(destination), &destination, nullptr));
    return binary;
}

// Both codes start at a value that OpenCL does not return, which tells an unwritten code from
// CL_SUCCESS.
struct LoadedProgram {
    Owned<cl_program> program;
    cl_int code = 1;
    cl_int binaryStatus = 1;
};

// Checks nothing itself: a refused binary leaves `program` null, and the reason is in the two
// codes.
inline LoadedProgram Load(cl_context context, const Bytes& binary) {
    const cl_device_id device = Device();
    const size_t size = binary.size();
    const uint8_t* data = binary.data();
    LoadedProgram loaded;
    *loaded.program.Out() =
        clCreateProgramWithBinary(context, 1, &device, &size, &data, &loaded.binaryStatus, &loaded.code);
    return loaded;
}

// Copies the first section of the type, so the result does not depend on the parser's life. A
// missing section and one without data both give an empty result.
inline Bytes SectionOf(const Bytes& container, QUARN::ElfSectionType type) {
    const auto parser = QUARN::COCLElfParser::Create(container);
    for (const QUARN::ElfSectionDesc& section : parser.value().Sections()) {
        if (section.type == type) return {section.data.begin(), section.data.end()};
    }
    return {};
}

inline Bytes MakeContainer(QUARN::ElfFileType type, std::initializer_list<QUARN::ElfSectionDesc> sections) {
    QUARN::COCLElfBuilder builder(type);
    for (const QUARN::ElfSectionDesc& section : sections) builder.AddSection(section);
    return builder.Serialize();
}

// Without IR, so that the device binary alone decides.
inline Bytes MakeExecutable(const Bytes& deviceBinary) {
    return MakeContainer(QUARN::ElfFileType::Executable, {{QUARN::ElfSectionType::DeviceBinary, "", deviceBinary}});
}

// Keeps the byte order of the host: on a little-endian one the word 0x01020304 becomes 04 03 02
// 01.
inline Bytes WordsToBytes(const std::vector<uint32_t>& words) {
    const QUARN::ByteSpan bytes = QUARN::AsBytes(words.data(), words.size() * sizeof(uint32_t));
    return {bytes.begin(), bytes.end()};
}

// A kernel that does get made is released on return, so only the code is left.
inline cl_int TryCreateKernel(cl_program program, const char* name) {
    cl_int code = 1;
    const Owned<cl_kernel> kernel(clCreateKernel(program, name, &code));
    return code;
}

// What a kernel that takes one pointer to an int stores there.
inline int RunStore(const Harness& harness, cl_program program, const char* name = "store") {
    const Owned<cl_kernel> kernel = Harness::MakeKernel(program, name);
    // The -1 stays when the kernel stores nothing, which a buffer of zeros could not tell from a
    // stored 0. One element is enough because the launch has a single work item, with id 0.
    const Owned<cl_mem> out = harness.MakeBuffer(std::vector<int>{-1});
    SetArgs(kernel, out);
    harness.Launch(kernel, {{1}});
    return harness.ReadBuffer<int>(out)[0];
}

}  // namespace quarn_test
