// save_binary <source file> <binary file> <options>: builds a program for a host that has no compiler.

#include <fstream>

#include "support/programs.h"
#include "support/scratch_directory.h"

int main(int argc, char** argv) {
    using namespace quarn_test;
    if (argc != 4) return 2;
    const Harness harness;
    const Bytes binary = BinaryOf(harness.BuildProgram(ReadWholeFile(argv[1]), argv[3]));
    std::ofstream file(argv[2], std::ios::binary);
    return file.write(reinterpret_cast<const char*>(binary.data()), binary.size()).flush() ? 0 : 1;
}
