// The archive library (XcodeProject/Assets/ArchiveLibrary.h): packing folders and checking zip
// archives with libarchive, which only this library links.
#include "XcodeProject/Assets/ArchiveLibrary.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorlix {

namespace {

// Freeing a write archive that was not closed closes it first, which can still call appendToData.
// The Data that a Writer fills must therefore outlive the Writer, even when packing failed half
// way.
struct ArchiveDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// The write callback that libarchive calls with each finished piece of the archive. Returning the
// full length tells it that everything was taken; a smaller count would make it send the rest
// again, and zero or less counts as an error.
la_ssize_t appendToData(archive*, void* context, const void* buffer, size_t length)
{
    auto* data = static_cast<Data*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    data->insert(data->end(), bytes, bytes + length);
    return la_ssize_t(length);
}

// Streams folders and files into one in-memory archive. The constructor does not throw: a failed
// setup leaves m_ok false, and addFolderEntry, add and finish then return false. Call finish last,
// and use the output only when it returned true.
class Writer {
public:
    Writer(Data& output, PackageFormat format) : m_archive(archive_write_new())
    {
        const auto setFormat = format == PackageFormat::xar ? archive_write_set_format_xar : archive_write_set_format_zip;
        // The checks stop at the first failure, so a null archive is never handed to libarchive.
        // `output` is passed as the callback's context by address and is not copied.
        m_ok = m_archive && setFormat(m_archive.get()) == ARCHIVE_OK
            && archive_write_open(m_archive.get(), &output, nullptr, appendToData, nullptr) == ARCHIVE_OK;
    }

    // A folder entry that stands for no folder on disk, such as an app package's "Payload".
    bool addFolderEntry(const std::string& path)
    {
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), (path + "/").c_str());
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        archive_entry_set_mtime(entry.get(), ::time(nullptr), 0);
        return m_ok && archive_write_header(m_archive.get(), entry.get()) == ARCHIVE_OK;
    }

    // `folder` is open on the item's parent; `name` its entry in that folder; `path` its name
    // in the archive.
    bool add(int folder, const std::string& name, const std::string& path)
    {
        // The item itself is examined, not what a link points to, so a link is stored as a link
        // and the walk cannot leave the folder through one.
        struct stat info {};
        if (!m_ok || ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_copy_stat(entry.get(), &info);
        if (S_ISDIR(info.st_mode)) {
            archive_entry_set_pathname(entry.get(), (path + "/").c_str());
            if (archive_write_header(m_archive.get(), entry.get()) != ARCHIVE_OK)
                return false;
            // Opened relative to the parent's descriptor and without following links: if the
            // folder was swapped for a link since the stat above, this fails instead of walking
            // somewhere else.
            const int child = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            return child >= 0 && addContents(child, path);
        }
        archive_entry_set_pathname(entry.get(), path.c_str());
        if (S_ISLNK(info.st_mode)) {
            // readlinkat writes no terminator and returns the length. A target "a/b" has st_size
            // 3, so the buffer has 4 bytes, 3 are filled, and the resize below drops the last one.
            std::string target(std::size_t(info.st_size) + 1, '\0');
            const auto length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
            if (length < 0)
                return false;
            target.resize(std::size_t(length));
            archive_entry_set_symlink(entry.get(), target.c_str());
            return archive_write_header(m_archive.get(), entry.get()) == ARCHIVE_OK;
        }
        // Sockets, pipes and devices fail the whole packing. The check must come before the open,
        // since opening a pipe for reading can block until a writer appears.
        if (!S_ISREG(info.st_mode))
            return false;
        const int file = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0)
            return false;
        bool ok = archive_write_header(m_archive.get(), entry.get()) == ARCHIVE_OK;
        while (ok) {
            const auto count = ::read(file, m_buffer.data(), m_buffer.size());
            if (count < 0)
                ok = false;
            if (count <= 0)
                break;
            // The header already carries the size from the stat, and libarchive takes no data
            // beyond it. A file that grew in the meantime gives a smaller count here and fails the
            // packing.
            ok = archive_write_data(m_archive.get(), m_buffer.data(), std::size_t(count)) == count;
        }
        ::close(file);
        return ok;
    }

    // Closing writes what the format keeps for the end, such as a zip's central directory, so the
    // output is no complete archive before this.
    bool finish() { return m_ok && archive_write_close(m_archive.get()) == ARCHIVE_OK; }

private:
    // Takes over `folder`.
    bool addContents(int folder, const std::string& path)
    {
        DIR* listing = ::fdopendir(folder);
        if (!listing) {
            ::close(folder);
            return false;
        }
        // The names are collected and sorted first because readdir gives them in no defined order;
        // the same folder then always lists its entries in the same order.
        std::vector<std::string> names;
        while (const dirent* item = ::readdir(listing)) {
            const std::string name(item->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        bool ok = true;
        // The listing stays open during the loop because its descriptor is what add resolves the
        // names against. Each level of nesting thus holds one descriptor open until its contents
        // are packed.
        for (const auto& name : names)
            if (!(ok = add(::dirfd(listing), name, path + "/" + name)))
                break;
        ::closedir(listing);
        return ok;
    }

    std::unique_ptr<archive, ArchiveDeleter> m_archive;
    // One for every file: an icon holds hundreds of small ones.
    std::vector<char> m_buffer = std::vector<char>(64 * 1024);
    bool m_ok = false;
};

// As packageData (ZipArchive.h) says.
std::optional<Data> packFolder(const std::filesystem::path& folder, PackageFormat format, const std::string& parentEntry)
{
    // A bare name such as "App.app" has an empty parent path, which open would refuse, so the
    // current folder stands in for it.
    const auto parent = folder.parent_path().empty() ? std::filesystem::path(".") : folder.parent_path();
    const int parentFolder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFolder < 0)
        return std::nullopt;
    struct stat info {};
    const std::string name = folder.filename().string();
    // A link to a folder is no folder here and gives no archive.
    const bool isFolder = ::fstatat(parentFolder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    Data output;
    bool ok = false;
    if (isFolder) {
        // The writer lives in this inner block so that it is gone, with its last writes to
        // `output`, before `output` is returned.
        Writer writer(output, format);
        // With the parent entry "Payload", the folder "App.app" is stored as "Payload/App.app/",
        // after an entry "Payload/"; without one it is stored as "App.app/".
        const auto path = parentEntry.empty() ? name : parentEntry + "/" + name;
        ok = (parentEntry.empty() || writer.addFolderEntry(parentEntry)) && writer.add(parentFolder, name, path) && writer.finish();
    }
    ::close(parentFolder);
    if (!ok)
        return std::nullopt;
    return output;
}

// As zipUnpacksWithin (ZipArchive.h) says.
bool unpacksWithin(const Data& bytes, std::uint64_t limit)
{
    // The reader works directly on `bytes` without copying them, and it owns the entry that each
    // header call hands out, so that entry is not freed here.
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    if (!reader)
        return false;
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return false;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            return true;
        // Warnings count as failures too: only an archive that reads without complaint to its end
        // is accepted.
        if (status != ARCHIVE_OK)
            return false;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            // The limit covers all entries together and counts the bytes really unpacked, not the
            // sizes the headers claim. With a limit of 100, a block of 60 leaves 40 and a
            // following block of 50 is refused. Comparing before subtracting keeps the unsigned
            // limit from wrapping around.
            if (read != ARCHIVE_OK || size > limit)
                return false;
            limit -= size;
        }
    }
}

} // namespace

} // namespace vorlix

// C linkage keeps the exported name unmangled, so it can be looked up as a plain string; it must
// stay equal to archiveLibraryEntryPoint in ArchiveLibrary.h.
extern "C" __attribute__((visibility("default"))) const vorlix::ArchiveFunctions* vorlixArchiveFunctions()
{
    // Filled by position, so the order must match the fields of ArchiveFunctions. Being static,
    // the table stays valid after the call, for as long as the library is loaded.
    static const vorlix::ArchiveFunctions functions { &vorlix::packFolder, &vorlix::unpacksWithin };
    return &functions;
}
