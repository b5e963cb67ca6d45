// Cuts one flat code block per kernel out of a program's object file. It stands in for a linker, which would cost a
// process for every kernel.
#pragma once

#include <memory>
#include <vector>

#include "kernel_layout.h"
#include "sim/compiler/kernel_abi.h"

namespace sim::compiler {

struct SourceLine {
    uint32_t address;  // from the start of the code block
    uint32_t line;
    uint32_t column;
    std::string file;
};

struct CodeBlock {
    Bytes bytes;
    std::vector<SourceLine> lines;  // empty unless the program has line tables
};

class CodeLinker {
public:
    explicit CodeLinker(std::string object);
    ~CodeLinker();

    // The block holds `header`, completed here, then the function and all that it refers to.
    CodeBlock Link(const std::string& function, abi::CodeHeader header) const;

private:
    struct Object;
    class Block;

    std::unique_ptr<Object> m_program;
    std::unique_ptr<Object> m_support;  // the helpers that LLVM's code generator calls
};

}  // namespace sim::compiler
