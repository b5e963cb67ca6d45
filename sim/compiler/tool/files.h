// File access of the compiler tool. Every failure is a BuildError.
#pragma once

#include <string>
#include <string_view>

namespace sim::compiler {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);

// The path of a file that the build puts beside the tool.
std::string ResourcePath(std::string_view name);

}  // namespace sim::compiler
