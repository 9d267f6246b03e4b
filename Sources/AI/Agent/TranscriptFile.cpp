#include "AI/Agent/TranscriptFile.h"

#include "Base/Files/PathSafety.h"
#include "Base/Text/UTF8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vorlix::TranscriptFile {

UniqueFd open(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > maximumSize)
        return UniqueFd();
    return fd;
}

std::optional<std::string> readAt(int fd, std::uint64_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const auto count = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

std::optional<std::string> readText(const std::filesystem::path& path)
{
    UniqueFd fd = open(path);
    struct stat status { };
    if (!fd || ::fstat(fd.get(), &status) != 0)
        return std::nullopt;
    // Room for one byte past the size: a file still growing is read on, up to the cap.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t length = 0;
    for (;;) {
        if (length == text.size()) {
            if (length > maximumSize)
                return std::nullopt;
            text.resize(std::min(maximumSize + 1, text.size() * 2));
        }
        auto count = ::read(fd.get(), text.data() + length, text.size() - length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        length += static_cast<std::size_t>(count);
    }
    text.resize(length);
    if (!isWellFormedUTF8(text, IncompleteUTF8End::allowed))
        return std::nullopt;
    return text;
}

bool isFileName(const std::string& conversationID)
{
    return PathSafety::isSingleComponent(conversationID);
}

} // namespace vorlix::TranscriptFile
