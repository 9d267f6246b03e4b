#include "XcodeProject/Assets/IconComposerBundle.h"

#include "XcodeProject/Assets/ZipArchive.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Removed whatever happens to the install.
struct TemporaryFolder {
    fs::path path;
    ~TemporaryFolder()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

FileSystemError corruptArchive(const fs::path& where, const std::string& reason)
{
    return FileSystemError("unpack the Icon Composer archive into", where, "the file is corrupt: " + reason);
}

void unpack(const Data& bytes, const fs::path& folder)
{
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        throw corruptArchive(folder, "out of memory");
    archive_read_support_format_zip(reader.get());
    // Nothing in the archive may write outside the folder, or set owners and modes of its own.
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        throw corruptArchive(folder, archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "not a zip archive");

    std::uint64_t budget = IconComposerBundle::maximumUnpackedSize;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw corruptArchive(folder, archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "unreadable entry");
        const char* name = archive_entry_pathname(entry);
        if (!name || !PathSafety::isLexicallyBeneath(name))
            throw corruptArchive(folder, "an entry that leads outside its folder");
        // Files and folders only: a link could point anywhere once the bundle is in the project.
        const auto type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
            archive_read_data_skip(reader.get());
            continue;
        }
        archive_entry_set_pathname(entry, (folder / name).c_str());
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            throw corruptArchive(folder, archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "an entry that cannot be written");
        if (const auto failure = copyZipEntryData(reader.get(), writer.get(), budget))
            throw corruptArchive(folder, *failure);
    }
    archive_write_close(writer.get());
}

} // namespace

void IconComposerBundle::install(const Data& archiveBytes, const fs::path& projectFolder)
{
    std::string pattern = (AppPaths::temporary() / "VorlixIcon-XXXXXX").string();
    std::error_code error;
    fs::create_directories(AppPaths::temporary(), error);
    if (!::mkdtemp(pattern.data()))
        throw FileSystemError("create the folder to unpack an icon in", pattern, errno);
    const TemporaryFolder unpacked { fs::path(pattern) };
    unpack(archiveBytes, unpacked.path);

    std::vector<fs::path> bundles;
    for (fs::directory_iterator it(unpacked.path, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (it->path().extension() == ".icon" && it->is_directory() && !it->is_symlink())
            bundles.push_back(it->path());
    std::sort(bundles.begin(), bundles.end());
    if (bundles.empty())
        throw corruptArchive(unpacked.path, "no \".icon\" folder at its top level");

    const auto target = projectFolder / bundleName;
    fs::remove_all(target, error);
    fs::rename(bundles.front(), target, error);
    if (error)
        throw FileSystemError("move the icon into place at", target, error.value());
}

} // namespace vorlix
