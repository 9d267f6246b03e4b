#include "ProjectProtocol/Repository/DefaultBranchNames.h"
#include "AppServer/Repository/GitFailureClassification.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::GitFailureClassification;

namespace {

GitError failed(std::string standardError, std::string standardOutput = {})
{
    return GitError::commandFailed({ "git", "rev-parse" }, "exited(128)", std::move(standardOutput), std::move(standardError));
}

} // namespace

TEST(GitFailureClassification, ReadsGitsTextsInEitherStreamWhateverTheirCase)
{
    struct Case {
        GitError error;
        bool missingCommit;
        bool notRepository;
        bool noMatchingRefspec;
    };
    const std::vector<Case> cases {
        // As git writes it, with an upper-case first letter.
        { failed("fatal: Needed a single revision\n"), true, false, false },
        { failed("fatal: your current branch 'main' does not have any commits yet\n"), true, false, false },
        { failed("fatal: ambiguous argument 'HEAD': unknown revision or path not in the working tree.\n"), true, false, false },
        { failed("fatal: bad revision 'HEAD'\n"), true, false, false },
        { failed("", "fatal: Needed a single revision\n"), true, false, false },
        { failed("fatal: not a git repository (or any of the parent directories): .git\n"), false, true, false },
        { failed("fatal: this operation must be run in a work tree\n"), false, true, false },
        { failed("", "fatal: Not a git repository"), false, true, false },
        { failed("error: src refspec refs/heads/vorlix/restore/* does not match any\n"), false, false, true },
        { failed("", "error: src refspec x does not match any"), false, false, true },
        // Half of the phrase pair is not enough.
        { failed("error: src refspec main is ambiguous\n"), false, false, false },
        { failed("error: pathspec 'x' does not match any file(s) known to git\n"), false, false, false },
        // Git that never ran says nothing about the repository, whatever the text.
        { GitError::launchFailed({ "git" }, "fatal: Needed a single revision; not a git repository; src refspec does not match any"),
            false, false, false },
        { GitError::unexpectedOutput({ "git" }, "fatal: needed a single revision"), false, false, false },
        { GitError::invalidArgument("not a git repository"), false, false, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isMissingCommitError(c.error), c.missingCommit) << c.error.description();
        EXPECT_EQ(isNotRepositoryError(c.error), c.notRepository) << c.error.description();
        EXPECT_EQ(isNoMatchingRefspecError(c.error), c.noMatchingRefspec) << c.error.description();
    }
}

TEST(DefaultBranchNames, MatchesTheThreeNamesExactlyAfterTrimming)
{
    const std::vector<std::pair<std::string, bool>> cases {
        { "main", true },
        { "  main\n", true },
        { "master", true },
        { "\ttrunk ", true },
        { "Main", false },
        { "MASTER", false },
        { "develop", false },
        { "main2", false },
        { "", false },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(DefaultBranchNames::contains(name), expected) << '"' << name << '"';
    EXPECT_EQ(std::vector<std::string_view>(DefaultBranchNames::candidates.begin(), DefaultBranchNames::candidates.end()),
        (std::vector<std::string_view> { "main", "master", "trunk" }));
}
