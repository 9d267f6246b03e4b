#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vorlix::test {

// A file's whole content as bytes; empty when it is missing or unreadable.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vorlix::test
