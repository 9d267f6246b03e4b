#pragma once

#include <filesystem>

namespace vorlix {

// The desktop's Trash (the freedesktop.org home trash, $XDG_DATA_HOME/Trash), where files the
// user deletes go so that a file manager can put them back. Each file gets its record
// "info/<name>.trashinfo" first, made with O_EXCL so that two deletions never share a name,
// and is then moved to "files/<name>". A file on another file system stays where it is: moving
// it would mean a copy, which the home trash does not take.
class FileTrash {
public:
    // The home trash folder for the environment as it is now.
    static std::filesystem::path homeTrashDirectory();

    // Moves the file (or folder, or link itself) into the trash; throws FileSystemError when it
    // could not, leaving the file where it was and no record behind.
    static void trashItem(const std::filesystem::path& item);
    static void trashItem(const std::filesystem::path& item, const std::filesystem::path& trashDirectory);

    FileTrash() = delete;
};

} // namespace vorlix
