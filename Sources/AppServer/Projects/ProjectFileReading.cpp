/*
 * Reads files whole into memory and checks bytes as text. The confined read resolves the path
 * against the project folder first and hands only a resolved one to the plain read.
 */
#include "AppServer/Projects/ProjectFileReading.h"

#include "Base/Text/UTF8.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace vorlix::project_files {

std::optional<Data> readRegularFile(const std::filesystem::path& file)
{
    // With an error_code, a missing file or a failed lookup gives false here instead of an
    // exception.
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
    std::string text(bytes.begin(), bytes.end());
    if (!isWellFormedUTF8(text))
        return std::nullopt;
    return text;
}

} // namespace vorlix::project_files
