#pragma once

#include "Base/Async/Task.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Git/GitRepository.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// Who the commits the application makes are by: the user's overrides in the settings, else the
// signed-in accounts (the system account's names, the service account's address). The GitHub
// settings pane shows the same values while its override fields are empty.
class CommitIdentityPolicy {
public:
    static constexpr std::string_view authorNameOverrideKey = "app.vorlix.GitCommit.AuthorNameOverride";
    static constexpr std::string_view authorEmailOverrideKey = "app.vorlix.GitCommit.AuthorEmailOverride";

    // The override (trimmed), else the account's full name (trimmed), else its login name as it is.
    static std::string preferredAuthorName();
    static std::string preferredAuthorName(const UserDefaults& defaults);
    // The override (trimmed) when not blank; else the session's address exactly as given, even
    // empty; else "<login>@localhost" ("user" for a blank login).
    static std::string preferredAuthorEmail(const std::optional<std::string>& sessionEmail);
    static std::string preferredAuthorEmail(const std::optional<std::string>& sessionEmail, const UserDefaults& defaults);

    // Writes both into the repository's own configuration (every time: never read back). Runs to
    // its end whatever the stop says: a git stopped mid-write leaves its lock for every later run.
    // Throws GitError.
    static Task<> writeIdentity(GitRepository repo, std::optional<std::string> sessionEmail, std::stop_token stop = {});

    // The operating system account this process runs as (from the password database).
    static std::string accountFullName();
    static std::string accountLoginName();

    CommitIdentityPolicy() = delete;
};

} // namespace vorlix
