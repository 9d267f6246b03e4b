/*
 * Sorts git failures into kinds by searching the output of the failed run for known phrases. The
 * public tests differ in their phrases and in whether one match is enough or all are required; two
 * private helpers do the search on text prepared in one place.
 */
#include "AppServer/Repository/GitFailureClassification.h"

#include "Base/Text/Text.h"

#include <algorithm>
#include <optional>
#include <string>

namespace vorlix::GitFailureClassification {

namespace {

// Standard error, a line feed and standard output, lower-cased; absent unless git ran and
// failed.
std::optional<std::string> failureText(const GitError& error)
{
    const auto* failure = error.as<GitError::CommandFailed>();
    if (!failure)
        return std::nullopt;
    // The line feed keeps a phrase from matching across the seam of the two outputs. Only the text
    // is lower-cased, so phrases must be given in lower case.
    return lowercased(failure->standardError + "\n" + failure->standardOutput);
}

bool containsAny(const GitError& error, std::initializer_list<std::string_view> phrases)
{
    auto text = failureText(error);
    return text && std::any_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) { return text->find(phrase) != std::string::npos; });
}

// An empty phrase list is true for any failure that has text, and false without text.
bool containsAll(const GitError& error, std::initializer_list<std::string_view> phrases)
{
    auto text = failureText(error);
    return text && std::all_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) { return text->find(phrase) != std::string::npos; });
}

} // namespace

bool isMissingCommitError(const GitError& error)
{
    return containsAny(error,
        {
            "does not have any commits yet",
            "needed a single revision",
            "unknown revision or path not in the working tree",
            "ambiguous argument 'head'",
            "fatal: bad revision 'head'",
        });
}

bool isNotRepositoryError(const GitError& error)
{
    return containsAny(error, { "not a git repository", "this operation must be run in a work tree" });
}

bool isNoMatchingRefspecError(const GitError& error)
{
    // Git puts the ref's name between these fragments, as in "src refspec main does not match
    // any", so they are searched separately.
    return containsAll(error, { "src refspec", "does not match any" });
}

bool isPushRejectedError(const GitError& error)
{
    return containsAny(error, { "[rejected]", "non-fast-forward", "fetch first" });
}

bool isUnmatchedPathspecError(const GitError& error, std::initializer_list<std::string_view> phrases)
{
    return containsAll(error, phrases);
}

} // namespace vorlix::GitFailureClassification
