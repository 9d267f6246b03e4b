#include "Base/Files/AtomicFile.h"

#include "Base/Files/FileSystemError.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // close() can report a deferred write error (e.g. on NFS), so it is checked, not dropped.
    int close()
    {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd);
    }

private:
    int m_fd;
};

std::string randomSuffix()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, 8> bytes {};
    // Only uniqueness matters here (O_EXCL guards correctness), so a short read is tolerated.
    if (::getrandom(bytes.data(), bytes.size(), 0) < 0)
        bytes.fill(0);
    std::string suffix;
    for (unsigned char b : bytes)
        suffix += alphabet[b % (sizeof(alphabet) - 1)];
    return suffix;
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError("write", path, errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

int fsyncRetrying(int fd)
{
    int result;
    do
        result = ::fsync(fd);
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

void AtomicFile::write(const std::filesystem::path& path, std::string_view bytes, FileAccess access)
{
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw FileSystemError("write", path, EISDIR);

    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / ("." + name + ".tmp-" + randomSuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            throw FileSystemError("create a temporary file for", path, errno);
    }
    if (fd < 0)
        throw FileSystemError("create a temporary file for", path, EEXIST);

    FileDescriptor file(fd);
    try {
        writeAll(file.get(), bytes, temporary);
        if (fsyncRetrying(file.get()) < 0)
            throw FileSystemError("flush", temporary, errno);
        if (file.close() < 0)
            throw FileSystemError("close", temporary, errno);
        if (::rename(temporary.c_str(), path.c_str()) < 0)
            throw FileSystemError("replace", path, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }

    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        throw FileSystemError("open the folder of", path, errno);
    // Some file systems refuse fsync on folders; the rename has happened, so only a real I/O
    // failure is worth reporting.
    if (fsyncRetrying(directory.get()) < 0 && errno != EINVAL && errno != EROFS)
        throw FileSystemError("flush the folder of", path, errno);
}

void AtomicFile::write(const std::filesystem::path& path, const Data& bytes, FileAccess access)
{
    write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), access);
}

} // namespace vorlix
