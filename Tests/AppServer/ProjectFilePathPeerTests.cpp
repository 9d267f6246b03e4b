// The names a project path may not go through, held against git itself: a path git refuses to
// put in its index would make every later commit of the project fail, and one it accepts is an
// ordinary file of the project.
#include "GitProjectFixture.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

class ProjectFilePathPeer : public test::GitProjectFixture { };

TEST_F(ProjectFilePathPeer, TheRepositoryNamesAreExactlyThoseGitRefusesToTrack)
{
    const struct {
        std::string path;
        bool refused;
    } cases[] = {
        // The repository folder itself, in any letter case and at any depth.
        { ".git", true },
        { ".GIT/config", true },
        { "Vendor/.Git/HEAD", true },
        // NTFS: trailing dots and spaces, a stream name, the short name, backslashes.
        { ".git /config", true },
        { ".git.", true },
        { ".GIT.", true },
        { ".git . .", true },
        { ".git::$INDEX_ALLOCATION/x", true },
        { ".git :x", true },
        { "git~1", true },
        { "GIT~1/config", true },
        { "Sources/git~1 .", true },
        { "git~1:stream", true },
        { ".git\\config", true },
        { "Sources\\.git\\HEAD", true },
        { "a\\b\\git~1", true },
        // HFS+: code points it ignores, anywhere in the name.
        { "\xE2\x80\x8C.git", true },                  // U+200C
        { ".g\xE2\x80\x8Dit/HEAD", true },             // U+200D
        { ".gi\xE2\x80\x8Et", true },                  // U+200E
        { ".GIT\xE2\x80\x8F", true },                  // U+200F
        { ".g\xE2\x80\xAAit", true },                  // U+202A
        { ".g\xE2\x80\xACit", true },                  // U+202C
        { ".g\xE2\x80\xAEit", true },                  // U+202E
        { ".g\xE2\x81\xAAit", true },                  // U+206A
        { ".g\xE2\x81\xADit", true },                  // U+206D
        { ".g\xE2\x81\xAFit", true },                  // U+206F
        { ".g\xEF\xBB\xBFit", true },                  // U+FEFF
        // Ordinary files of a project.
        { ".gitignore", false },
        { ".github/workflows/build.yml", false },
        { ".gitx", false },
        { ".git x", false },
        { ".git.x", false },
        { "x.git.", false },
        { " .git", false },
        { "..git", false },
        { ".git~1", false },
        { "git~2", false },
        { "git~1x", false },
        { "git~1 x", false },
        { "gi~1", false },
        { "git", false },
        { "Sources/x.git", false },
        { "a\\b", false },
        { "Notes.", false },
        { "Notes /a.txt", false },
        { ".gitmodules.", false },
        { ".g\xE2\x80\x8Bit", false },                 // U+200B is no code point HFS+ ignores
        { ".g\xE2\x81\xA0it", false },                 // nor U+2060
        { ".git\xE2\x80\x8C.", false },                // a dot after the ignored one is a name of its own
        { "a\\.g\xE2\x80\x8Cit", false },              // HFS+ takes no backslash for a separator
        { "Caf\xC3\xA9.swift", false },
        { "\xFF.git", false },                         // not UTF-8
    };
    const auto repository = m_root / "index";
    std::filesystem::create_directories(repository);
    git(repository, { "init", "-q" });
    const auto blob = git(repository, { "hash-object", "-w", "--stdin" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ProjectFilePath(c.path).namesRepository(), c.refused);
        // Git's own answer, with both of its protections on, as on the Macs that clone the
        // project: what it refuses to stage.
        const auto staged = git(repository,
            { "-c", "core.protectNTFS=true", "-c", "core.protectHFS=true", "update-index", "--add", "--cacheinfo",
                "100644," + blob + "," + c.path },
            true);
        EXPECT_EQ(staged.starts_with("(failed)"), c.refused) << staged;
        if (!c.refused)
            git(repository, { "update-index", "--force-remove", "--", c.path });
    }
}

} // namespace
} // namespace vorlix
