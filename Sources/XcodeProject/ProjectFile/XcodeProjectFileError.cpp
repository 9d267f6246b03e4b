/*
 * Loads project files whole under a size limit and words the reader's failures as messages. The
 * other readers get their text through readProjectFile, so size and access failures look alike for
 * all of them.
 */
#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

namespace vorlix {

std::string XcodeProjectFileError::description() const
{
    // Text parsed without a file has an empty path, and "<data>" takes its place in the message.
    const std::string where = m_path.empty() ? std::string("<data>") : m_path.string();
    switch (m_case) {
    case Case::unreadable:
        return fmt::format("The file {} could not be read: {}", where, m_detail);
    case Case::tooLarge:
        return fmt::format("The file {} is larger than the {} MiB a project file may be.", where,
                           maximumFileSize / (1024 * 1024));
    case Case::syntax:
        return fmt::format("{}:{}:{}: {}", where, m_line, m_column, m_detail);
    case Case::tooDeep:
        return fmt::format("{}:{}:{}: nested deeper than {} levels", where, m_line, m_column,
                           maximumNesting);
    case Case::danglingReference:
        return fmt::format("{} refers to the object {}, which it does not hold.", where, m_detail);
    case Case::malformed:
        return fmt::format("{} is malformed: {}", where, m_detail);
    case Case::missingInclude:
        return fmt::format("{} includes {}, which does not exist.", where, m_detail);
    case Case::includeCycle:
        return fmt::format("{} leads back to itself through {}.", where, m_detail);
    }
    return where;
}

std::string readProjectFile(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        throw XcodeProjectFileError(XcodeProjectFileError::Case::unreadable, path, error.message());
    // A file of exactly maximumFileSize is accepted.
    if (size > XcodeProjectFileError::maximumFileSize)
        throw XcodeProjectFileError(XcodeProjectFileError::Case::tooLarge, path, {});
    // Binary mode keeps line endings untouched, so the bytes read can match the size taken.
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw XcodeProjectFileError(XcodeProjectFileError::Case::unreadable, path, "cannot open");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that grew after the size was taken is cut at the limit that was checked.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    // A short read sets the end and fail bits but not bad: if 100 bytes were expected and 60
    // arrive, those 60 are returned.
    if (stream.bad())
        throw XcodeProjectFileError(XcodeProjectFileError::Case::unreadable, path, "read failed");
    return bytes;
}

} // namespace vorlix
