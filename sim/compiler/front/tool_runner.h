// Runs the compiler tool as a child process, in a private temporary directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim::compiler {

struct ToolResult {
    std::string output;  // empty when the translation failed; the log then says why
    std::string debugData;
    std::string log;
};

// `arguments` are those that follow the directory (see tool_protocol.h). The tool lies beside the libraries, unless
// the environment variable QUARN_SIM_COMPILER names another.
ToolResult RunTool(std::string_view input, const std::vector<std::string>& arguments);

}  // namespace sim::compiler
