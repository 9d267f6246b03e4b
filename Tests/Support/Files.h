#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vorlix::test {

// A file's whole content as bytes; empty when it is missing or unreadable.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes over the file, making its folders first.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A watch's face as the system first makes it: the big-numerals digital face, unedited.
constexpr std::string_view uneditedWatchFace = R"({"analytics id":"bignumeralsdigital","metrics":{"origin":9,"editedState":1}})";

} // namespace vorlix::test
