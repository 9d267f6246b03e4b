#include "AI/Agent/RuntimeFile.h"

#include "AI/Model/AILogger.h"
#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/PrivateDirectory.h"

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
    std::filesystem::path path;
    try {
        path = folder() / (std::string(prefix) + UUID::random().uuidString() + std::string(extension));
    } catch (const std::exception& error) {
        aiLogger().error("Could not prepare the agent's runtime folder: {}", error.what());
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        aiLogger().error("Could not create {}: errno {}", path.string(), errno);
        return nullptr;
    }
    auto file = std::shared_ptr<RuntimeFile>(new RuntimeFile(path));
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            aiLogger().error("Could not write {}: errno {}", path.string(), errno);
            return nullptr; // the file is removed with its owner
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return nullptr;
    return file;
}

RuntimeFile::~RuntimeFile()
{
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

} // namespace vorlix
