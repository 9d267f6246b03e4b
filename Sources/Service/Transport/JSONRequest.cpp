#include "Service/Transport/JSONRequest.h"

#include "Base/Logging/Console.h"
#include "Service/Transport/DefaultRequestHeaders.h"
#include "Net/HTTP/HTTPStatusClass.h"
#include "Net/HTTP/TransportError.h"

#include <QStringDecoder>

namespace vorlix {

namespace {

std::optional<std::string> serviceMessage(const Data& body)
{
    try {
        return JSONDecoder().decode<ErrorResponse>(body).message;
    } catch (const DecodingError&) {
        // Not the service's error body; the caller falls back to its fixed text.
        return std::nullopt;
    }
}

bool isUTF8(const Data& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

std::string kindText(const DecodingError& error)
{
    switch (error.errorCase()) {
    case DecodingError::Case::typeMismatch: return "typeMismatch(" + error.type() + ")";
    case DecodingError::Case::valueNotFound: return "valueNotFound(" + error.type() + ")";
    case DecodingError::Case::keyNotFound: return "keyNotFound(\"" + error.key().stringValue + "\")";
    case DecodingError::Case::dataCorrupted: return "dataCorrupted";
    }
    return "decoding failed";
}

} // namespace

namespace detail {

Task<Data> exchangeJSON(std::shared_ptr<HTTPClient> client, std::string method, std::string path, std::optional<Data> body,
    std::optional<std::string> sessionToken, VorlixClientEnvironment environment, std::stop_token stop)
{
    HTTPHeaderFields headers { { "Content-Type", "application/json" } };
    for (auto& [name, value] : defaultRequestHeaders(sessionToken))
        headers.insert_or_assign(name, value);
    HTTPRequest request { environment, std::move(path), std::move(method), std::move(body), std::move(headers) };

    std::exception_ptr failure;
    HTTPResponse response;
    try {
        response = co_await client->send(std::move(request), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A stop is the caller's own doing, not a network failure: it travels up unchanged.
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        throw VorlixClientError::networking(failure);
    }

    const auto status = response.statusCode;
    switch (httpStatusClass(status)) {
    case HTTPStatusClass::success: co_return std::move(response.body);
    case HTTPStatusClass::clientError: {
        const auto message = serviceMessage(response.body);
        if (status == 404)
            throw message ? VorlixClientError::notFound(*message) : VorlixClientError::notFound();
        throw message ? VorlixClientError::clientError(*message) : VorlixClientError::clientError();
    }
    case HTTPStatusClass::serverError: {
        const auto message = serviceMessage(response.body);
        throw message ? VorlixClientError::serverError(*message) : VorlixClientError::serverError();
    }
    case HTTPStatusClass::informational:
    case HTTPStatusClass::redirection: throw VorlixClientError::unhandledStatusCode(status);
    case HTTPStatusClass::nonStandard: break;
    }
    throw VorlixClientError::unknownResponseCode();
}

void failDecoding(const DecodingError& error, const Data& received)
{
    if (isUTF8(received)) {
        const auto path = codingPathText(error.codingPath());
        Console::line("Decoding error: " + kindText(error) + " at " + (path.empty() ? "root" : path));
    }
    throw VorlixClientError::decoding(std::make_exception_ptr(error));
}

} // namespace detail

} // namespace vorlix
