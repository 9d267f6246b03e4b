#pragma once

#include <filesystem>

namespace vorlix {

// Folders that hold credentials or sockets: only their owner may enter them.
class PrivateDirectory {
public:
    // Creates the folder (and missing parents, with ordinary modes) so that it is 0700 from the
    // moment it exists. An existing folder must be a real folder owned by this user; its mode is
    // narrowed to 0700 if it was wider. A link, a file or another user's folder in its place is
    // refused with a FileSystemError.
    static void create(const std::filesystem::path& path);
    // Creates every missing folder of the path 0700 from the moment it exists, for a private
    // store's own subfolders; folders that exist already are left as they are. Throws a
    // FileSystemError when a folder cannot be made or a file stands in its place.
    static void createMissing(const std::filesystem::path& path);
};

} // namespace vorlix
