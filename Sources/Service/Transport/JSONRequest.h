#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Net/HTTP/HTTPClient.h"
#include "Service/Records/ServiceCoders.h"
#include "Service/Transport/VorlixClientError.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// The body the service sends with an error status. Both members must be texts for it to
// count; only the message is used.
struct ErrorResponse {
    std::string message;
    std::string status;

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("message", &ErrorResponse::message), jsonField("status", &ErrorResponse::status) };
    }
};

// Only ever read.
template<>
struct JSONCodec<ErrorResponse> : JSONDecodeOnlyRecord<ErrorResponse> { };

// An answer that is read for nothing: any well-formed JSON document is accepted.
struct EmptyResponse {
    bool operator==(const EmptyResponse&) const = default;
};

template<>
struct JSONCodec<EmptyResponse> {
    static JSON encode(const EmptyResponse&, const Encoding&) { return JSON::object(); }
    static EmptyResponse decode(const Decoding&) { return {}; }
};

namespace detail {
// Sends the request with "Content-Type: application/json" and the default headers, and hands
// back the body of a 2xx answer; every other outcome is thrown as a VorlixClientError.
Task<Data> exchangeJSON(std::shared_ptr<HTTPClient> client, std::string method, std::string path, std::optional<Data> body,
    std::optional<std::string> sessionToken, VorlixClientEnvironment environment, std::stop_token stop);

// Writes the diagnostic line (what failed and where, never the answer itself: it can hold
// tokens and keys) and throws the decoding error.
[[noreturn]] void failDecoding(const DecodingError& error, const Data& received);
} // namespace detail

// The one execution of every JSON call to the service: 2xx answers are decoded as Answer (an
// empty body as "{}"); 404 is notFound, other 4xx clientError, 5xx serverError, each with the
// service's message or the shared fallback; 1xx and 3xx unhandledStatusCode; anything else
// unknownResponseCode; a failed send networking, except a stop, which is CancelledError
// unchanged. Nothing is retried.
template<class Answer>
Task<Answer> sendJSONRequest(std::shared_ptr<HTTPClient> client, std::string method, std::string path, std::optional<Data> body,
    std::optional<std::string> sessionToken, VorlixClientEnvironment environment, std::stop_token stop = {})
{
    const Data received = co_await detail::exchangeJSON(
        std::move(client), std::move(method), std::move(path), std::move(body), std::move(sessionToken), environment, stop);
    JSONDecoder decoder = makeServiceResponseDecoder();
    try {
        if (received.empty())
            co_return decoder.decode<Answer>(std::string_view("{}"));
        co_return decoder.decode<Answer>(received);
    } catch (const DecodingError& error) {
        detail::failDecoding(error, received);
    }
}

} // namespace vorlix
