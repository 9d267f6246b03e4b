#pragma once

#include <fcntl.h>
#include <unistd.h>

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

// A file of /proc. A process may end between the listing of /proc and the read of its files,
// and the read then fails with ESRCH (which a file stream reports by throwing): what could
// not be read is nothing.
inline std::string readProcessFile(const std::filesystem::path& path)
{
    std::string text;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0)
                text.clear();
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return text;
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
