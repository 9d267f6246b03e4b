/*
 * Picks a commit's author name and address by trying sources in order and taking the first usable
 * one. Overrides come from the settings through storedText and count only when text is left after
 * trimming; the system account is looked up in the password database anew for each name asked for.
 * The overloads without a settings argument pass on the standard settings, and writeIdentity hands
 * both results to the repository in one call.
 */
#include "ProjectProtocol/Repository/CommitIdentityPolicy.h"

#include "Base/Text/Text.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace vorlix {

namespace {

// A settings entry only when it holds text (a number stored there is no name).
std::optional<std::string> storedText(const UserDefaults& defaults, std::string_view key)
{
    auto value = defaults.object(key);
    if (!value || !value->ifString())
        return std::nullopt;
    return *value->ifString();
}

struct Account {
    std::string fullName;
    std::string loginName;
};

Account currentAccount()
{
    // getpwuid_r stores the entry's strings here and lets the entry's pointers point into it, so
    // the names are copied into the Account before the buffer goes.
    std::vector<char> buffer(16 * 1024);
    passwd entry {};
    passwd* found = nullptr;
    // An unknown user is reported as 0 with a null `found`, hence both tests. The empty account
    // sends the callers on to their next fallback.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    Account account;
    if (found->pw_gecos) {
        // The comment field is "Full Name,room,phone,…": the name is its first part.
        std::string gecos = found->pw_gecos;
        // "Full Name,12" gives "Full Name"; without a comma find() returns npos and substr keeps
        // the whole field.
        account.fullName = gecos.substr(0, gecos.find(','));
    }
    if (found->pw_name)
        account.loginName = found->pw_name;
    return account;
}

} // namespace

std::string CommitIdentityPolicy::accountFullName()
{
    return currentAccount().fullName;
}

std::string CommitIdentityPolicy::accountLoginName()
{
    return currentAccount().loginName;
}

std::string CommitIdentityPolicy::preferredAuthorName()
{
    return preferredAuthorName(*UserDefaults::standard());
}

std::string CommitIdentityPolicy::preferredAuthorName(const UserDefaults& defaults)
{
    if (auto override = storedText(defaults, authorNameOverrideKey)) {
        if (auto name = trimmed(*override); !name.empty())
            return name;
    }
    if (auto name = trimmed(accountFullName()); !name.empty())
        return name;
    return accountLoginName();
}

std::string CommitIdentityPolicy::preferredAuthorEmail(const std::optional<std::string>& sessionEmail)
{
    return preferredAuthorEmail(sessionEmail, *UserDefaults::standard());
}

std::string CommitIdentityPolicy::preferredAuthorEmail(const std::optional<std::string>& sessionEmail, const UserDefaults& defaults)
{
    if (auto override = storedText(defaults, authorEmailOverrideKey)) {
        if (auto email = trimmed(*override); !email.empty())
            return email;
    }
    if (sessionEmail)
        return *sessionEmail;
    auto login = trimmed(accountLoginName());
    return (login.empty() ? std::string("user") : login) + "@localhost";
}

Task<> CommitIdentityPolicy::writeIdentity(GitRepository repo, std::optional<std::string> sessionEmail, std::stop_token stop)
{
    co_await repo.setUserIdentity(preferredAuthorName(), preferredAuthorEmail(sessionEmail), stop);
}

} // namespace vorlix
