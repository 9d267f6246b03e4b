#include "App/Settings/Extensions/ExtensionErrorText.h"

#include "Base/Async/Race.h"
#include "Base/Core/Error.h"
#include "Service/MCP/MCPOAuthClient.h"
#include "Service/Transport/VorlixClientError.h"

namespace vorlix {

namespace {

const char* caseName(VorlixClientError::Case errorCase)
{
    using Case = VorlixClientError::Case;
    switch (errorCase) {
    case Case::networking: return "networking";
    case Case::decoding: return "decoding";
    case Case::encoding: return "encoding";
    case Case::serverError: return "serverError";
    case Case::clientError: return "clientError";
    case Case::notFound: return "notFound";
    case Case::keychainError: return "keychainError";
    case Case::unhandledStatusCode: return "unhandledStatusCode";
    case Case::aiCoderError: return "aiCoderError";
    case Case::unexpectedResponseType: return "unexpectedResponseType";
    case Case::unknownResponseCode: return "unknownResponseCode";
    case Case::missingPlatformInfo: return "missingPlatformInfo";
    }
    return "unknown";
}

std::string carriedText(const VorlixClientError& error)
{
    if (const Error* carried = error.underlyingError())
        return carried->description();
    const std::exception* foreign = exceptionIn(error.underlying());
    return foreign ? foreign->what() : std::string();
}

std::string clientErrorText(const VorlixClientError& error)
{
    using Case = VorlixClientError::Case;
    const std::string name = caseName(error.errorCase());
    switch (error.errorCase()) {
    case Case::networking:
    case Case::decoding:
    case Case::encoding:
    case Case::keychainError:
    case Case::aiCoderError: return name + "(" + carriedText(error) + ")";
    case Case::serverError:
    case Case::clientError:
    case Case::notFound: return name + "(\"" + error.message() + "\")";
    case Case::unhandledStatusCode: return name + "(" + std::to_string(error.statusCode().value_or(0)) + ")";
    case Case::unexpectedResponseType:
    case Case::unknownResponseCode:
    case Case::missingPlatformInfo: return name;
    }
    return name;
}

} // namespace

std::string extensionErrorText(const std::exception_ptr& error)
{
    if (const auto* client = findInChain<VorlixClientError>(error))
        return clientErrorText(*client);
    if (const auto* described = findInChain<Error>(error))
        return described->description();
    const std::exception* foreign = exceptionIn(error);
    return foreign ? foreign->what() : std::string("unknown error");
}

bool isCancelledSignIn(const std::exception_ptr& error)
{
    const auto* oauth = findInChain<MCPOAuthClient::Error>(error);
    return oauth && oauth->errorCase() == MCPOAuthClient::Error::Case::authorizationCancelled;
}

Task<ExtensionStepOutcome> outcomeOf(Task<> step, std::stop_token stop)
{
    ExtensionStepOutcome outcome;
    try {
        co_await race<void>(std::move(step), std::nullopt, std::move(stop));
        outcome.succeeded = true;
    } catch (...) {
        const auto error = std::current_exception();
        if (!isCancelledSignIn(error) && !isCancellation(error))
            outcome.failure = extensionErrorText(error);
    }
    co_return outcome;
}

} // namespace vorlix
