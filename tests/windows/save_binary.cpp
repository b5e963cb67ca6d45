// save_binary <source file> <binary file> <options>: builds a program for a host that has no compiler.

#include <fstream>

#include "support/api_test.h"
#include "support/scratch_directory.h"

int main(int argc, char** argv) {
    using namespace quarn_test;
    if (argc != 4) return 2;
    const Harness harness;
    const std::string binary = ProgramBinary(harness.BuildProgram(ReadWholeFile(argv[1]), argv[3]));
    return (std::ofstream(argv[2], std::ios::binary) << binary).good() ? 0 : 1;
}
