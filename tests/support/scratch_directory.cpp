/*
 * Moves the whole process into a new, uniquely named directory, and back out before deleting it.
 */
#include "support/scratch_directory.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quarn_test {

ScratchDirectory::ScratchDirectory() {
    std::string pattern = std::filesystem::temp_directory_path() / "quarn-test-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
    m_path = pattern;
    std::filesystem::current_path(m_path);
}

ScratchDirectory::~ScratchDirectory() {
    // Leaves first, so that the directory being removed is not the current one.
    std::filesystem::current_path(m_previous);
    std::filesystem::remove_all(m_path);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace quarn_test
