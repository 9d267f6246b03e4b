#pragma once

#include "Base/JSON/CodingPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorlix {

// One JSON-RPC 2.0 message: a request, a notification or a response.
//
// Reading is lenient where real peers are: the "jsonrpc" member may be left out (the Codex
// app-server never writes it), unknown members are ignored, and null params read as none.
// Everything else that is not JSON-RPC is refused with a JSONRPCError.
//
// Writing always puts "jsonrpc" first and keeps the member order peers have always been sent:
// a request is jsonrpc, method, params, id; a response is jsonrpc, id, result or error.
class JSONRPCMessage {
public:
    // A request's id: an integer or a string, kept as given so that an answer echoes it exactly.
    struct ID {
        std::variant<std::int64_t, std::string> value;

        ID(std::int64_t number) : value(number) { }
        ID(std::string text) : value(std::move(text)) { }

        JSON toJSON() const;
        // Nothing for a value that cannot be an id (null, a fraction, a boolean, a container,
        // or an integer beyond 64 signed bits).
        static std::optional<ID> fromJSON(const JSON& value);

        bool operator==(const ID&) const = default;
    };

    // The "error" member of a failed response.
    struct ErrorObject {
        static constexpr std::int64_t parseError = -32700;
        static constexpr std::int64_t invalidRequest = -32600;
        static constexpr std::int64_t methodNotFound = -32601;
        static constexpr std::int64_t invalidParams = -32602;
        static constexpr std::int64_t internalError = -32603;

        std::int64_t code = internalError;
        std::string message;
        std::optional<JSON> data {};

        bool operator==(const ErrorObject&) const = default;
    };

    struct Request {
        ID id;
        std::string method;
        std::optional<JSON> params {};

        bool operator==(const Request&) const = default;
    };

    struct Notification {
        std::string method;
        std::optional<JSON> params {};

        bool operator==(const Notification&) const = default;
    };

    struct Response {
        // Absent (written as null) only for an error about a message whose id could not be read.
        std::optional<ID> id;
        std::variant<JSON, ErrorObject> outcome;

        static Response success(ID id, JSON result) { return Response { std::move(id), std::move(result) }; }
        static Response failure(std::optional<ID> id, ErrorObject error) { return Response { std::move(id), std::move(error) }; }

        const JSON* result() const { return std::get_if<JSON>(&outcome); }
        const ErrorObject* error() const { return std::get_if<ErrorObject>(&outcome); }

        bool operator==(const Response&) const = default;
    };

    using Value = std::variant<Request, Notification, Response>;

    JSONRPCMessage(Request request) : m_value(std::move(request)) { }
    JSONRPCMessage(Notification notification) : m_value(std::move(notification)) { }
    JSONRPCMessage(Response response) : m_value(std::move(response)) { }

    // Reads one message from its text. Throws JSONRPCError: parseError for text that is not
    // JSON, invalidRequest or invalidResponse for JSON that is not a message.
    static JSONRPCMessage parse(std::string_view text);
    // Reads one message from a value already parsed. Throws JSONRPCError.
    static JSONRPCMessage decode(const JSON& value);

    const Value& value() const { return m_value; }
    const Request* request() const { return std::get_if<Request>(&m_value); }
    const Notification* notification() const { return std::get_if<Notification>(&m_value); }
    const Response* response() const { return std::get_if<Response>(&m_value); }

    JSON toJSON() const;
    // The compact text, without a line feed. Throws EncodingError for a non-finite number.
    std::string text() const;

    bool operator==(const JSONRPCMessage&) const = default;

private:
    Value m_value;
};

} // namespace vorlix
