/*
 * Builds zip archives in memory and reads or writes small file trees, so that tests can make an
 * input and compare the result on disk as plain strings. A list of entries goes through
 * libarchive's zip writer into a byte buffer. In the other direction, a folder is flattened into a
 * sorted map from relative path to a kind word with its contents, which two trees can be compared
 * by. The helpers keep no state between calls.
 */
#pragma once

#include "Base/Core/Data.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vorlix::test {

// A zip archive in memory. Entries whose name ends in "/" are folders; a third text makes a
// symbolic link to it.
struct ZipEntry {
    std::string name;
    std::string contents;
    std::string linkTarget;

    ZipEntry(std::string name, std::string contents, std::string linkTarget = {})
        : name(std::move(name)), contents(std::move(contents)), linkTarget(std::move(linkTarget))
    {
    }
};

inline Data zipArchive(const std::vector<ZipEntry>& entries)
{
    // The writer fills a fixed buffer of 1 << 20 = 1,048,576 bytes, so the finished archive has to
    // fit into 1 MiB. libarchive reports the bytes written through `used`, which must outlive the
    // writer.
    Data bytes(1 << 20);
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, bytes.data(), bytes.size(), &used);
    for (const auto& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        if (!item.linkTarget.empty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.linkTarget.c_str());
            archive_entry_set_perm(entry, 0777);
        } else if (item.name.ends_with("/")) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size belongs to the entry's header, so it is set before the header is written
            // and the data follows.
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.contents.size()));
        }
        archive_write_header(writer, entry);
        if (!item.contents.empty())
            archive_write_data(writer, item.contents.data(), item.contents.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive, the zip directory included, so `used` is final only
    // after it and the buffer is cut afterwards.
    archive_write_close(writer);
    archive_write_free(writer);
    bytes.resize(used);
    return bytes;
}

inline std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that can't be opened reads as an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `folder`: its kind and its contents or link target.
inline std::map<std::string, std::string> entriesBelow(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(folder); it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto name = it->path().lexically_relative(folder).string();
        // The link is asked about first because `is_directory` follows links: a link to a folder
        // would otherwise be listed as "folder". The iterator doesn't descend into linked folders
        // by default.
        if (it->is_symlink())
            entries[name] = "link " + std::filesystem::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[name] = "folder";
        else
            entries[name] = "file " + readText(it->path());
    }
    return entries;
}

inline void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace vorlix::test
