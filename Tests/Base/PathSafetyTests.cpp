/*
 * Checks two guards on file names with tables of inputs and expected results: one accepts a name
 * only if it is a single path component, the other resolves a relative path beneath a root or
 * gives nothing. The second runs against real folders and symbolic links, made once and shared by
 * its cases, because the answer depends on where the links lead.
 */
#include "Base/Files/PathSafety.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace std::string_view_literals;

TEST(PathSafety, AcceptsOnlySingleComponentNames)
{
    struct Case {
        std::string_view name;
        bool accepted;
    };
    // The NUL case needs the sv literal: a plain literal would end at the NUL and read as "a",
    // which is accepted.
    const Case cases[] = {
        { "Project.json", true },
        { ".hidden", true },
        { "...", true },
        { "a b", true },
        { "", false },
        { ".", false },
        { "..", false },
        { "a/b", false },
        { "/", false },
        { "name/", false },
        { "a\0b"sv, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathSafety::isSingleComponent(c.name), c.accepted) << c.name;
}

TEST(PathSafety, ResolvesInsideTheRootAndRefusesEveryWayOut)
{
    // Made canonical so that the expected paths match even if the temporary folder is itself
    // reached through a link.
    const auto base = std::filesystem::canonical(test::temporaryRoot());
    const auto root = base / "root";
    const auto outside = base / "outside";
    std::filesystem::create_directories(root / "sub");
    std::filesystem::create_directories(outside);
    std::filesystem::create_symlink(root / "sub", root / "inner-link");
    std::filesystem::create_symlink("sub", root / "relative-link");
    std::filesystem::create_symlink(outside, root / "outer-link");
    std::filesystem::create_symlink("../outside", root / "relative-outer-link");
    // The target need not exist for a link to lead outside: creating a file through this one would
    // land there, so it is refused, while its counterpart leading inside is accepted.
    std::filesystem::create_symlink(outside / "not-yet", root / "dangling-out");
    std::filesystem::create_symlink(root / "not-yet", root / "dangling-in");
    std::filesystem::create_symlink("dangling-out", root / "chain-out");

    struct Case {
        std::string_view relative;
        std::optional<std::filesystem::path> expected;
    };
    // The path sub/../file would end inside the root, yet it is refused like the others that
    // contain "..".
    const Case cases[] = {
        { "", root },
        { "file.txt", root / "file.txt" },
        { "sub/new/deeper.txt", root / "sub/new/deeper.txt" },
        { "./sub//x", root / "sub/x" },
        { "inner-link/x", root / "sub/x" },
        { "relative-link", root / "sub" },
        { "dangling-in", root / "dangling-in" },
        { "/etc/passwd", std::nullopt },
        { "..", std::nullopt },
        { "../outside", std::nullopt },
        { "sub/../file", std::nullopt },
        { "outer-link", std::nullopt },
        { "outer-link/x", std::nullopt },
        { "relative-outer-link/x", std::nullopt },
        { "dangling-out", std::nullopt },
        { "chain-out", std::nullopt },
        { "sub\0/x"sv, std::nullopt },
    };
    for (const auto& c : cases) {
        auto resolved = PathSafety::resolveBeneath(root, c.relative);
        EXPECT_EQ(resolved.has_value(), c.expected.has_value()) << c.relative;
        if (resolved && c.expected) {
            EXPECT_EQ(resolved->lexically_normal(), c.expected->lexically_normal()) << c.relative;
        }
    }
}

TEST(PathSafety, RefusesEverythingBeneathAMissingRoot)
{
    EXPECT_FALSE(PathSafety::resolveBeneath(test::temporaryRoot() / "nowhere", "file"));
}

} // namespace
} // namespace vorlix
