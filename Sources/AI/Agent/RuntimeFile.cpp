#include "AI/Agent/RuntimeFile.h"

#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Files/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vorlix {

std::filesystem::path RuntimeFile::folder()
{
    const auto path = AppPaths::temporary() / "VorlixAI";
    PrivateDirectory::create(path);
    return path;
}

std::shared_ptr<RuntimeFile> RuntimeFile::create(std::string_view prefix, std::string_view extension, std::string_view contents)
{
    const auto path = folder() / (std::string(prefix) + UUID::random().uuidString() + std::string(extension));
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw FileSystemError("create the file", path, errno);
    auto file = std::shared_ptr<RuntimeFile>(new RuntimeFile(path));
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd.get(), contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // The file is removed with its owner.
        if (n < 0)
            throw FileSystemError("write the file", path, errno);
        if (n == 0)
            throw FileSystemError("write the file", path, "nothing was written");
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd.release()) != 0)
        throw FileSystemError("write the file", path, errno);
    return file;
}

RuntimeFile::~RuntimeFile()
{
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

} // namespace vorlix
