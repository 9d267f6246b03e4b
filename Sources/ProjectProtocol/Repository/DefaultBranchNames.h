#pragma once

#include <array>
#include <string_view>

namespace vorlix {

// The branch names that count as a repository's default branch.
class DefaultBranchNames {
public:
    static constexpr std::array<std::string_view, 3> candidates { "main", "master", "trunk" };

    // After trimming blanks and line breaks, exactly (letter case included) one of the candidates.
    static bool contains(std::string_view name);

    DefaultBranchNames() = delete;
};

} // namespace vorlix
