#pragma once

#include <filesystem>
#include <string>

namespace quarn_test {

// An empty directory that is the current one while this object lives, and is removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_previous = std::filesystem::current_path();
    std::filesystem::path m_path;
};

// Empty for a file that does not exist.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace quarn_test
