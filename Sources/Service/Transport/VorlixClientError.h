#pragma once

#include "Base/Core/Error.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace vorlix {

// The one error of every call to the online service and of the root client's own checks; its
// description is the text the user sees. The root client exposes it as VorlixClient::Error.
class VorlixClientError : public Error {
public:
    enum class Case {
        networking,
        decoding,
        encoding,
        serverError,
        clientError,
        notFound,
        keychainError,
        unhandledStatusCode,
        aiCoderError,
        unexpectedResponseType,
        unknownResponseCode,
        missingPlatformInfo,
    };

    // The cases that carry another error hold it as it was thrown, as underlying().
    static VorlixClientError networking(std::exception_ptr error);
    static VorlixClientError decoding(std::exception_ptr error);
    static VorlixClientError encoding(std::exception_ptr error);
    static VorlixClientError keychainError(std::exception_ptr error);
    static VorlixClientError aiCoderError(std::exception_ptr error);
    static VorlixClientError serverError(std::string message);
    static VorlixClientError clientError(std::string message);
    static VorlixClientError notFound(std::string message);
    static VorlixClientError unhandledStatusCode(std::int64_t statusCode);
    static VorlixClientError unexpectedResponseType();
    static VorlixClientError unknownResponseCode();
    static VorlixClientError missingPlatformInfo();

    // The shared stand-ins for an error status whose body is not the service's error body:
    // "An unknown server error occurred", "An unknown client error occurred" and
    // "The requested resource was not found".
    static const VorlixClientError& serverError();
    static const VorlixClientError& clientError();
    static const VorlixClientError& notFound();

    Case errorCase() const { return m_case; }
    // The carried error of networking, decoding, encoding, keychainError and aiCoderError,
    // when it is one of ours.
    const Error* underlyingError() const;
    // The message of serverError, clientError and notFound.
    const std::string& message() const { return m_message; }
    // The status of unhandledStatusCode.
    std::optional<std::int64_t> statusCode() const;
    // A networking error carrying CancelledError. The JSON request lets a stop through as
    // CancelledError itself, so this only holds for an error built around one elsewhere.
    bool isCancellation() const;

    std::string description() const override;

    // Same case and payload; carried errors compare by their description.
    bool operator==(const VorlixClientError& other) const;

private:
    VorlixClientError(Case errorCase, std::exception_ptr underlying, std::string message, std::int64_t statusCode);

    Case m_case;
    std::string m_message;
    std::int64_t m_statusCode = 0;
};

// The text of a decoding failure as users see it: what went wrong, where ("root" or the keys
// joined with "."), and the decoder's own account after " — ".
std::string decodingErrorText(const Error& error);

} // namespace vorlix
