#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// What a read of a repository's configuration found, kept while none of the files that read
// depended on has changed, so that the runs of one turn (and of the turns after it) read it
// once rather than once per run.
//
// The files: the system, global and repository configuration files (present or not), every
// file an entry of the read came from, every file an include names, and HEAD when an include
// depends on the branch. Each is remembered by its stamp (inode, size and times), checked with
// one stat a file before every reuse. A read is remembered only when every file was last
// changed clearly before the read began: a write in the same tick of the file system's clock
// as the read could otherwise leave the stamp as it was. Only a folder whose ".git" is a
// directory of its own is remembered (a linked worktree or a submodule reads files elsewhere).
// Shared by every thread.
class GitConfigurationCache {
public:
    using ConfigPairs = std::vector<std::pair<std::string, std::string>>;

    // What the read that is about to start needs in order to be remembered afterwards.
    class Reading {
    public:
        // Adds what one entry of the read says: the file it came from (git's "file:<path>"
        // origin; relative to the working directory), and the file an include key names.
        void noteEntry(const std::string& origin, const std::string& key, const std::string& value);

    private:
        friend class GitConfigurationCache;
        std::filesystem::path m_directory;
        std::vector<std::string> m_environment;
        std::int64_t m_startedAt = 0;
        bool m_rememberable = false;
        bool m_dependsOnBranch = false;
        std::vector<std::filesystem::path> m_files;
    };

    // The overrides a read of `directory`'s configuration found, when nothing it read has changed.
    static std::optional<ConfigPairs> find(const std::filesystem::path& directory);
    // Call just before the read starts.
    static Reading begin(const std::filesystem::path& directory);
    // Call with what the read found; forgets the folder when the read cannot be remembered.
    static void store(Reading reading, ConfigPairs overrides);

    GitConfigurationCache() = delete;
};

} // namespace vorlix
