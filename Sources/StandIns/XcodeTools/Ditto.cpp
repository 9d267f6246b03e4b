#include "StandIns/XcodeTools/Ditto.h"

#include "Base/Core/Data.h"
#include "Base/Files/PathSafety.h"
#include "XcodeProject/Assets/ZipArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <map>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr int failureStatus = 1;
constexpr int usageStatus = 64;

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

int fail(const std::string& text, int status = failureStatus)
{
    const std::string line = "ditto: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

std::unique_ptr<archive, ReadDeleter> openZip(const Data& bytes)
{
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    if (!reader)
        return nullptr;
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return nullptr;
    return reader;
}

// Empty text for the next entry, the reason it cannot be read, or none at the end.
std::optional<std::string> nextEntry(archive* reader, archive_entry*& entry)
{
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF)
        return std::nullopt;
    if (status != ARCHIVE_OK)
        return std::string(archive_error_string(reader) ? archive_error_string(reader) : "an unreadable entry");
    return std::string();
}

// Copies the data of the entry whose header `reader` has just read and `writer` (a disk
// writer) has just written; `budget` is how many bytes may still be written and shrinks by
// what is. The reason for a failure, or none.
std::optional<std::string> copyZipEntryData(archive* reader, archive* writer, std::uint64_t& budget)
{
    const auto reason = [](archive* a, const char* otherwise) { return std::string(archive_error_string(a) ? archive_error_string(a) : otherwise); };
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF)
            break;
        if (read != ARCHIVE_OK)
            return reason(reader, "unreadable data");
        if (size > budget)
            return "larger than it may be";
        budget -= size;
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            return reason(writer, "data that cannot be written");
    }
    if (archive_write_finish_entry(writer) != ARCHIVE_OK)
        return reason(writer, "an entry that cannot be finished");
    return std::nullopt;
}

std::string withoutTrailingSlash(std::string name)
{
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return name;
}

// A link's target, taken from the folder the link is in, must stay inside the extraction.
bool linkStaysInside(const std::string& name, const std::string& target)
{
    if (target.empty() || !fs::path(target).is_relative())
        return false;
    const auto resolved = (fs::path(name).parent_path() / target).lexically_normal();
    return resolved.empty() || (!resolved.begin()->empty() && *resolved.begin() != "..");
}

// The first pass: the reason the archive is refused, or none.
std::optional<std::string> refusal(const Data& bytes)
{
    auto reader = openZip(bytes);
    if (!reader)
        return "not a zip archive";
    std::vector<std::string> names;
    // The links by their place, written the one way, with their targets.
    std::map<std::string, std::string> links;
    archive_entry* entry = nullptr;
    while (const auto status = nextEntry(reader.get(), entry)) {
        if (!status->empty())
            return status;
        const char* raw = archive_entry_pathname(entry);
        const std::string name = raw ? withoutTrailingSlash(raw) : std::string();
        if (name.empty() || !PathSafety::isLexicallyBeneath(name))
            return "the entry \"" + name + "\" leads outside the destination";
        if (const char* hardlink = archive_entry_hardlink(entry); hardlink && !PathSafety::isLexicallyBeneath(hardlink))
            return "the link \"" + name + "\" leads outside the destination";
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(name, target))
                return "the link \"" + name + "\" leads outside the destination";
            links.emplace(fs::path(name).lexically_normal().string(), target);
        }
        names.push_back(name);
        archive_read_data_skip(reader.get());
    }
    // Writing below a link would write wherever the link points once it is made.
    for (const auto& name : names)
        for (fs::path prefix = fs::path(name).lexically_normal().parent_path(); !prefix.empty(); prefix = prefix.parent_path())
            if (links.contains(prefix.string()))
                return "the entry \"" + name + "\" lies below a link";
    // A link's target was checked as text: one that passes through another link of the archive
    // goes wherever that link goes, and a ".." after it can climb out ("up" to "here/.." with
    // "here" to "..").
    for (const auto& [name, target] : links) {
        fs::path at = fs::path(name).parent_path();
        const fs::path steps(target);
        for (auto step = steps.begin(); step != steps.end(); ++step) {
            at = (at / *step).lexically_normal();
            if (!at.empty() && !at.has_filename())
                at = at.parent_path(); // "a/." is "a/": the link is "a"
            if (std::next(step) != steps.end() && links.contains(at.string()))
                return "the link \"" + name + "\" leads through the link \"" + at.string() + "\"";
        }
    }
    return std::nullopt;
}

// Names stay relative to DEST, the working folder from here on, so that the link checks cover
// only what the archive makes, whatever links lead to DEST itself.
std::optional<std::string> extract(const Data& bytes, const fs::path& destination)
{
    std::error_code error;
    fs::current_path(destination, error);
    if (error)
        return "cannot enter " + destination.string() + ": " + error.message();
    auto reader = openZip(bytes);
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        return "not a zip archive";
    archive_write_disk_set_options(writer.get(),
        ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    std::uint64_t budget = UINT64_MAX;
    archive_entry* entry = nullptr;
    while (const auto status = nextEntry(reader.get(), entry)) {
        if (!status->empty())
            return status;
        // A file holds the bytes the archive gives, not the size its header claims: the disk
        // writer would stretch the file to that size, so a few bytes of archive could make a
        // file of terabytes (all holes) that every later reader of the folder reads through.
        archive_entry_unset_size(entry);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "an entry that cannot be written";
        if (auto failure = copyZipEntryData(reader.get(), writer.get(), budget))
            return failure;
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return "the destination cannot be finished";
    return std::nullopt;
}

std::optional<Data> readFile(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    Data bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        return std::nullopt;
    return bytes;
}

// As ditto writes its archives: in place and not flushed to disk, for a caller that reads the
// file at once and removes it. Waiting for the disk cost more than making the archive.
bool writeFile(const fs::path& file, const Data& bytes)
{
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    stream.close();
    return bool(stream);
}

} // namespace

int ditto(const std::vector<std::string>& arguments)
{
    bool create = false, unpack = false, zip = false, keepParent = false;
    std::vector<std::string> paths;
    for (const auto& argument : arguments) {
        if (argument == "-c")
            create = true;
        else if (argument == "-x")
            unpack = true;
        else if (argument == "-k")
            zip = true;
        else if (argument == "--keepParent")
            keepParent = true;
        else if (argument == "--rsrc" || argument == "--norsrc" || argument == "--sequesterRsrc")
            continue;
        else if (argument.starts_with("-") && argument != "-")
            return fail("unknown option " + argument, usageStatus);
        else
            paths.push_back(argument);
    }
    if (create == unpack || !zip || paths.size() != 2)
        return fail("usage: ditto -c -k [--rsrc] --keepParent src archive | ditto -x -k archive dst", usageStatus);

    if (create) {
        if (!keepParent)
            return fail("only archives that keep their parent are made here", usageStatus);
        // The zip writer sets up a deflate stream of about 256 KiB for every entry and frees it
        // after; with the default trim threshold the heap goes back to the system and is faulted
        // in again per file, which cost more than compressing the files. This process is short.
        ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        const auto archiveData = zipArchiveData(paths[0]);
        if (!archiveData)
            return fail("cannot archive " + paths[0]);
        if (!writeFile(paths[1], *archiveData))
            return fail("cannot write " + paths[1]);
        return 0;
    }

    const auto bytes = readFile(paths[0]);
    if (!bytes)
        return fail("cannot read " + paths[0]);
    if (const auto reason = refusal(*bytes))
        return fail(paths[0] + ": " + *reason);
    std::error_code error;
    fs::create_directories(paths[1], error);
    if (error)
        return fail("cannot create " + paths[1] + ": " + error.message());
    if (const auto reason = extract(*bytes, paths[1]))
        return fail(paths[0] + ": " + *reason);
    return 0;
}

} // namespace vorlix
