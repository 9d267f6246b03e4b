/*
 * Moves a file, folder or link into a trash directory by writing a record that reserves a name and
 * then renaming the item under that name. The order matters: the exclusive creation of the record
 * settles which deletion owns the name, and the rename then refuses to overwrite anything. A
 * failure while writing or renaming removes the record again, and a name clash at either step
 * leads to the next numbered name.
 */
#include "AppServer/Repository/FileTrash.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Files/UniqueFd.h"

#include <QByteArray>
#include <QUrl>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace vorlix {

namespace {

// The record's deletion time: local time, without a zone, as the format asks.
std::string deletionDate()
{
    auto now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Loops because write may accept fewer bytes than asked; an interrupted call is repeated from the
// same offset.
void writeAll(int fd, const std::string& text, const std::filesystem::path& path)
{
    std::size_t written = 0;
    while (written < text.size()) {
        auto count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileSystemError("write", path, errno);
        written += static_cast<std::size_t>(count);
    }
}

} // namespace

std::filesystem::path FileTrash::homeTrashDirectory()
{
    return AppPaths::applicationSupport() / "Trash";
}

void FileTrash::trashItem(const std::filesystem::path& item)
{
    trashItem(item, homeTrashDirectory());
}

void FileTrash::trashItem(const std::filesystem::path& item, const std::filesystem::path& trashDirectory)
{
    auto source = std::filesystem::absolute(item).lexically_normal();
    // A trailing slash survives normalization and leaves no file name: "/a/b/" becomes "/a/b"
    // here, so that a name can be taken from it below.
    if (!source.has_filename())
        source = source.parent_path();
    // lstat looks at a link itself, so a link whose target is gone can still be trashed.
    struct stat itemStatus {};
    if (::lstat(source.c_str(), &itemStatus) != 0)
        throw FileSystemError("trash", source, errno);

    PrivateDirectory::create(trashDirectory);
    auto files = trashDirectory / "files";
    auto info = trashDirectory / "info";
    PrivateDirectory::create(files);
    PrivateDirectory::create(info);
    struct stat trashStatus {};
    if (::stat(files.c_str(), &trashStatus) != 0)
        throw FileSystemError("trash", files, errno);
    // Another file system would need a copy; the file stays.
    if (trashStatus.st_dev != itemStatus.st_dev)
        throw FileSystemError("trash", source, "the file is on another file system than the trash");

    // Slashes stay readable while other reserved characters are escaped: "/a b/c" is recorded as
    // "/a%20b/c".
    auto record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(QString::fromStdString(source.string()), "/").toStdString()
        + "\nDeletionDate=" + deletionDate() + "\n";
    const auto name = source.filename().string();
    // For "a.txt" the names tried are "a.txt", "a.txt.2", "a.txt.3" and so on up to "a.txt.9999".
    for (int attempt = 1; attempt < 10'000; ++attempt) {
        auto trashedName = attempt == 1 ? name : name + "." + std::to_string(attempt);
        auto infoPath = info / (trashedName + ".trashinfo");
        // The record claims the name: whoever creates it first owns it.
        UniqueFd fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd && errno == EEXIST)
            continue;
        if (!fd)
            throw FileSystemError("trash", infoPath, errno);
        try {
            writeAll(fd.get(), record, infoPath);
            // Closing can report a write error that came late, so it counts as part of writing the
            // record.
            if (fd.close() != 0)
                throw FileSystemError("write", infoPath, errno);
        } catch (...) {
            std::filesystem::remove(infoPath);
            throw;
        }
        auto target = files / trashedName;
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return;
        // Saved at once, since removing the record may change errno.
        auto error = errno;
        std::filesystem::remove(infoPath);
        // A stray file under that name without its record: take the next name.
        if (error == EEXIST)
            continue;
        throw FileSystemError("trash", source, error);
    }
    throw FileSystemError("trash", source, "no free name in the trash");
}

} // namespace vorlix
