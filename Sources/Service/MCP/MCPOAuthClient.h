#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Error.h"

#include <QUrl>

#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

// The browser step of a remote MCP server's OAuth sign-in. The service runs the exchange
// itself and hands over the authorization address; this shows it to the user and learns from
// the callback only whether the flow succeeded. No code, verifier or token ever reaches the
// application. Runs on the main thread.
namespace MCPOAuthClient {

inline constexpr std::string_view callbackScheme = "vorlix-mcp";

class Error : public vorlix::Error {
public:
    enum class Case { authorizationFailed, authorizationCancelled };

    static Error authorizationFailed(std::string message) { return Error(Case::authorizationFailed, std::move(message)); }
    static Error authorizationCancelled(std::exception_ptr underlying = nullptr)
    {
        return Error(Case::authorizationCancelled, {}, std::move(underlying));
    }

    Case errorCase() const { return m_case; }
    const std::string& message() const { return m_message; }
    std::string description() const override;

private:
    Error(Case errorCase, std::string message, std::exception_ptr underlying = nullptr)
        : vorlix::Error(std::move(underlying))
        , m_case(errorCase)
        , m_message(std::move(message))
    { }
    Case m_case;
    std::string m_message;
};

// Succeeds, or throws Error. A stop ends the flow as authorizationCancelled, which wraps the
// stop (isCancellation() finds it).
Task<> authorize(QUrl authorizationURL, std::stop_token stop = {});
// The callback URL the flow ended with: the first of the callback scheme that carries the
// request's "state". An address without a state of its own (or with an empty one) is opened
// with a random one added, so a callback always has to prove it belongs to this sign-in.
Task<QUrl> runAuthSession(QUrl authorizationURL, std::stop_token stop = {});
// What a callback URL says: nothing for success, else throws Error.
void checkCallback(const QUrl& callbackURL);

} // namespace MCPOAuthClient

} // namespace vorlix
