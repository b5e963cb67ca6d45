/*
 * Reads and writes whole files in binary mode and finds files that lie beside the running
 * executable, whatever the working directory.
 */
#include "files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "build_error.h"

namespace sim::compiler {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw BuildError("cannot read " + path);
    std::ostringstream content;
    content << file.rdbuf();
    return std::move(content).str();
}

void WriteFile(const std::string& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary);
    // The flush brings out write errors while they can still be reported; a failed open fails this
    // test too.
    if (!(file << content << std::flush)) throw BuildError("cannot write " + path);
}

std::string ResourcePath(std::string_view name) {
    return std::filesystem::read_symlink("/proc/self/exe").replace_filename(name);
}

}  // namespace sim::compiler
