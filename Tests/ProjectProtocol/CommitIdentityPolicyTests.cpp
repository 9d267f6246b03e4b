/*
 * Checks how the author name and e-mail of a commit are chosen: a usable text override comes
 * first, then the account's name or the session's address, then a placeholder address. The
 * expected values are derived from the account that runs the test, so no machine-specific name is
 * written down. The table of cases uses in-memory settings, while the last test goes through the
 * process-wide standard settings and has to clear them again.
 */
#include "ProjectProtocol/Repository/CommitIdentityPolicy.h"
#include "Base/Text/Text.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(CommitIdentityPolicy, TakesTheOverrideThenTheAccountsInTurn)
{
    const auto fullName = trimmed(CommitIdentityPolicy::accountFullName());
    const auto login = CommitIdentityPolicy::accountLoginName();
    // Only the full name is trimmed before the check, so an account whose full name is blank falls
    // back to the login name as it stands.
    const auto accountName = fullName.empty() ? login : fullName;
    // A login of "ann" gives "ann@localhost"; a blank one would give "user@localhost".
    const auto placeholder = (trimmed(login).empty() ? std::string("user") : trimmed(login)) + "@localhost";
    ASSERT_FALSE(login.empty()) << "the test runs as an account with a login name";

    struct Case {
        std::optional<UserDefaults::Value> nameOverride;
        std::optional<UserDefaults::Value> emailOverride;
        std::optional<std::string> sessionEmail;
        std::string name;
        std::string email;
    };
    const std::vector<Case> cases {
        { std::nullopt, std::nullopt, "ann@example.com", accountName, "ann@example.com" },
        { UserDefaults::Value(" Ann Example \n"), UserDefaults::Value("\tann@home.example "), "ann@example.com", "Ann Example",
            "ann@home.example" },
        // Blank overrides count as unset.
        { UserDefaults::Value(" \n "), UserDefaults::Value("  \n"), "ann@example.com", accountName, "ann@example.com" },
        // Only text is a name: a number stored there is not.
        { UserDefaults::Value(42), UserDefaults::Value(true), "ann@example.com", accountName, "ann@example.com" },
        // A present session address is taken as it is, even empty; an absent one gives the placeholder.
        { std::nullopt, std::nullopt, "", accountName, "" },
        { std::nullopt, std::nullopt, " ann@example.com ", accountName, " ann@example.com " },
        { std::nullopt, std::nullopt, std::nullopt, accountName, placeholder },
    };
    for (const auto& c : cases) {
        // Each case gets its own store, so an override from one row cannot leak into the next.
        auto defaults = UserDefaults::makeInMemory();
        // The key is written only when the row has a value, which keeps "never set" apart from
        // "set to blank".
        if (c.nameOverride)
            defaults->set(CommitIdentityPolicy::authorNameOverrideKey, *c.nameOverride);
        if (c.emailOverride)
            defaults->set(CommitIdentityPolicy::authorEmailOverrideKey, *c.emailOverride);
        EXPECT_EQ(CommitIdentityPolicy::preferredAuthorName(*defaults), c.name);
        EXPECT_EQ(CommitIdentityPolicy::preferredAuthorEmail(c.sessionEmail, *defaults), c.email)
            << c.sessionEmail.value_or("(no session e-mail)");
    }
}

TEST(CommitIdentityPolicy, ReadsTheApplicationsOwnSettings)
{
    // The calls below pass no settings object, so they show that the default is the standard
    // store. The session address loses to the stored override.
    UserDefaults::standard()->set(CommitIdentityPolicy::authorNameOverrideKey, "Settings Name");
    UserDefaults::standard()->set(CommitIdentityPolicy::authorEmailOverrideKey, "settings@example.com");
    EXPECT_EQ(CommitIdentityPolicy::preferredAuthorName(), "Settings Name");
    EXPECT_EQ(CommitIdentityPolicy::preferredAuthorEmail("ann@example.com"), "settings@example.com");
    // The standard store outlives this test, so leftovers would change the answers for later
    // readers. The checks above are EXPECT, which lets a mismatch still reach this clean-up.
    UserDefaults::standard()->remove(CommitIdentityPolicy::authorNameOverrideKey);
    UserDefaults::standard()->remove(CommitIdentityPolicy::authorEmailOverrideKey);
}
