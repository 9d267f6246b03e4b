#include "Service/Transport/VorlixClientError.h"

#include "Base/JSON/DecodingError.h"

namespace vorlix {

VorlixClientError::VorlixClientError(Case errorCase, std::exception_ptr underlying, std::string message, std::int64_t statusCode)
    : Error(std::move(underlying))
    , m_case(errorCase)
    , m_message(std::move(message))
    , m_statusCode(statusCode)
{ }

VorlixClientError VorlixClientError::networking(std::exception_ptr error)
{
    return VorlixClientError(Case::networking, std::move(error), {}, 0);
}

VorlixClientError VorlixClientError::decoding(std::exception_ptr error)
{
    return VorlixClientError(Case::decoding, std::move(error), {}, 0);
}

VorlixClientError VorlixClientError::encoding(std::exception_ptr error)
{
    return VorlixClientError(Case::encoding, std::move(error), {}, 0);
}

VorlixClientError VorlixClientError::keychainError(std::exception_ptr error)
{
    return VorlixClientError(Case::keychainError, std::move(error), {}, 0);
}

VorlixClientError VorlixClientError::aiCoderError(std::exception_ptr error)
{
    return VorlixClientError(Case::aiCoderError, std::move(error), {}, 0);
}

VorlixClientError VorlixClientError::serverError(std::string message)
{
    return VorlixClientError(Case::serverError, nullptr, std::move(message), 0);
}

VorlixClientError VorlixClientError::clientError(std::string message)
{
    return VorlixClientError(Case::clientError, nullptr, std::move(message), 0);
}

VorlixClientError VorlixClientError::notFound(std::string message)
{
    return VorlixClientError(Case::notFound, nullptr, std::move(message), 0);
}

VorlixClientError VorlixClientError::unhandledStatusCode(std::int64_t statusCode)
{
    return VorlixClientError(Case::unhandledStatusCode, nullptr, {}, statusCode);
}

VorlixClientError VorlixClientError::unexpectedResponseType()
{
    return VorlixClientError(Case::unexpectedResponseType, nullptr, {}, 0);
}

VorlixClientError VorlixClientError::unknownResponseCode()
{
    return VorlixClientError(Case::unknownResponseCode, nullptr, {}, 0);
}

VorlixClientError VorlixClientError::missingPlatformInfo()
{
    return VorlixClientError(Case::missingPlatformInfo, nullptr, {}, 0);
}

const VorlixClientError& VorlixClientError::serverError()
{
    static const auto shared = serverError(std::string("An unknown server error occurred"));
    return shared;
}

const VorlixClientError& VorlixClientError::clientError()
{
    static const auto shared = clientError(std::string("An unknown client error occurred"));
    return shared;
}

const VorlixClientError& VorlixClientError::notFound()
{
    static const auto shared = notFound(std::string("The requested resource was not found"));
    return shared;
}

std::optional<std::int64_t> VorlixClientError::statusCode() const
{
    if (m_case == Case::unhandledStatusCode)
        return m_statusCode;
    return std::nullopt;
}

const Error* VorlixClientError::underlyingError() const
{
    return dynamic_cast<const Error*>(exceptionIn(underlying()));
}

bool VorlixClientError::isCancellation() const
{
    return m_case == Case::networking && vorlix::isCancellation(underlying());
}

std::string VorlixClientError::description() const
{
    const Error* const carriedError = underlyingError();
    const auto carried = [this, carriedError] {
        if (carriedError)
            return carriedError->displayDescription();
        const auto* foreign = exceptionIn(underlying());
        return foreign ? std::string(foreign->what()) : std::string();
    };
    switch (m_case) {
    case Case::networking: return "Networking failed: " + carried();
    case Case::decoding: return "Decoding failed: " + (carriedError ? decodingErrorText(*carriedError) : carried());
    case Case::encoding: return "Encoding failed: " + carried();
    case Case::serverError: return "Server error: " + m_message;
    case Case::clientError: return "Client error: " + m_message;
    case Case::notFound: return m_message;
    case Case::keychainError: {
        const auto text = carriedError ? carriedError->description() : carried();
        return text.empty() ? "Keychain error" : "Keychain error: " + text;
    }
    case Case::unhandledStatusCode: return "Unhandled status code " + std::to_string(m_statusCode);
    case Case::aiCoderError: return carried();
    case Case::unexpectedResponseType: return "Unexpected response type";
    case Case::unknownResponseCode: return "Unknown response code";
    case Case::missingPlatformInfo: return "Missing platform info";
    }
    return {};
}

bool VorlixClientError::operator==(const VorlixClientError& other) const
{
    if (m_case != other.m_case || m_message != other.m_message || m_statusCode != other.m_statusCode)
        return false;
    const auto* mine = exceptionIn(underlying());
    const auto* theirs = exceptionIn(other.underlying());
    if (!mine || !theirs)
        return mine == theirs;
    const auto text = [](const std::exception& e) {
        const auto* own = dynamic_cast<const Error*>(&e);
        return own ? own->description() : std::string(e.what());
    };
    return text(*mine) == text(*theirs);
}

namespace {
std::string pathText(const CodingPath& path)
{
    if (path.empty())
        return "root";
    std::string text;
    for (const auto& key : path) {
        if (!text.empty())
            text += '.';
        text += key.intValue ? std::to_string(*key.intValue) : key.stringValue;
    }
    return text;
}
} // namespace

std::string decodingErrorText(const Error& error)
{
    const auto* decoding = dynamic_cast<const DecodingError*>(&error);
    if (!decoding)
        return error.displayDescription();
    const auto path = pathText(decoding->codingPath());
    const std::string dash = " \u2014 ";
    switch (decoding->errorCase()) {
    case DecodingError::Case::typeMismatch:
        return "type mismatch (expected " + decoding->type() + ") at " + path + dash + decoding->debugDescription();
    case DecodingError::Case::valueNotFound:
        return "missing " + decoding->type() + " value at " + path + dash + decoding->debugDescription();
    case DecodingError::Case::keyNotFound:
        return "missing key '" + decoding->key().stringValue + "' at " + path + dash + decoding->debugDescription();
    case DecodingError::Case::dataCorrupted:
        return path == "root" ? decoding->debugDescription() : decoding->debugDescription() + " at " + path;
    }
    return error.displayDescription();
}

} // namespace vorlix
