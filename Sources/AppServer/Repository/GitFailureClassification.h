#pragma once

#include "Foundation/Git/GitError.h"

#include <initializer_list>
#include <string_view>

namespace vorlix {

// Git failures that the project repository reads as answers. Git says these only in its
// message texts, so each test looks for fixed phrases in a failed run's standard error, a line
// feed and its standard output, lower-cased. Only a run that git finished counts: a git that
// never started says nothing about the repository.
namespace GitFailureClassification {

// The revision does not exist: an empty repository, or a missing ref.
bool isMissingCommitError(const GitError& error);
// The folder is not (yet) a working tree.
bool isNotRepositoryError(const GitError& error);
// A push refspec that matched no local ref: nothing to push.
bool isNoMatchingRefspecError(const GitError& error);
// The remote refused a push that would drop its commits (it has work the local branch lacks).
bool isPushRejectedError(const GitError& error);
// A checkout or add of a path that names no file (text holds every phrase given).
bool isUnmatchedPathspecError(const GitError& error, std::initializer_list<std::string_view> phrases);

} // namespace GitFailureClassification

} // namespace vorlix
