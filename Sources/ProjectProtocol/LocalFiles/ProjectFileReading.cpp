/*
 * Reads whole files into memory under a size bound and answers a file it refuses or cannot read
 * with an empty optional. readBeneath() has the path resolved inside the project first and then
 * relies on readRegularFile() for the checks and the reading; utf8Text() is a separate step for
 * callers that need text.
 */
#include "ProjectProtocol/LocalFiles/ProjectFileReading.h"

#include "Base/Files/UniqueFd.h"
#include "Base/Text/UTF8.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix::project_files {

std::optional<Data> readRegularFile(const std::filesystem::path& file, std::size_t maximumSize)
{
    // Without waiting: a pipe put where the file was must not hold the reader.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    struct stat info { };
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path is replaced meanwhile. The negative test comes before the cast to unsigned.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 || std::uintmax_t(info.st_size) > maximumSize)
        return std::nullopt;
    Data bytes;
    bytes.reserve(std::size_t(info.st_size));
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const auto got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            return bytes;
        // The agent may still be writing it: what grew past the bound is not read either.
        if (std::size_t(got) > maximumSize - bytes.size())
            return std::nullopt;
        // The check above keeps bytes.size() within maximumSize, so its subtraction cannot wrap:
        // with a bound of 100 and 90 held, 10 more are added and 11 end the read.
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

std::optional<Data> readBeneath(const std::filesystem::path& projectURL, const ProjectFilePath& path, std::size_t maximumSize)
{
    const auto file = path.resolvedBeneath(projectURL);
    return file ? readRegularFile(*file, maximumSize) : std::nullopt;
}

std::optional<std::string> utf8Text(const Data& bytes)
{
    std::string text(bytes.begin(), bytes.end());
    if (!isWellFormedUTF8(text))
        return std::nullopt;
    return text;
}

} // namespace vorlix::project_files
