#include "AppServer/Projects/ProjectFileReading.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace vorlix::project_files {

std::optional<Data> readRegularFile(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    Data bytes { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
    if (stream.bad())
        return std::nullopt;
    return bytes;
}

std::optional<Data> readBeneath(const std::filesystem::path& projectURL, const ProjectFilePath& path)
{
    const auto file = path.resolvedBeneath(projectURL);
    return file ? readRegularFile(*file) : std::nullopt;
}

std::optional<std::string> utf8Text(const Data& bytes)
{
    // Well-formed UTF-8 only: no overlong forms, surrogates or values past U+10FFFF.
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    while (i < size) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return std::nullopt;
        }
        if (size - i < length)
            return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t next = bytes[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return std::nullopt;
        }
        i += length;
    }
    return std::string(bytes.begin(), bytes.end());
}

} // namespace vorlix::project_files
