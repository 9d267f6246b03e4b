/*
 * Converts between JSON text and typed JSON-RPC messages. On the way in, parse() turns text into a
 * value and decode() reads the id, picks the kind of message from the members present, and hands
 * over to decodeRequest() or decodeResponse(). On the way out, text() writes what toJSON() builds.
 * Refusals are thrown as JSONRPCError with the id, if one was readable, so that the failure can be
 * tied to its request.
 */
#include "Net/JSONRPC/JSONRPCMessage.h"

#include "Base/JSON/DecodingError.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/JSONWriter.h"
#include "Net/JSONRPC/JSONRPCError.h"

#include <limits>

namespace vorlix {

namespace {

constexpr std::string_view version = "2.0";

// A member that is missing or null: the house reading of an optional value.
const JSON* presentMember(const JSON& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// Only a missing member is let through; one that is present but null, or the number 2.0, is
// refused.
void checkVersion(const JSON& message, JSONRPCError::Case failure, const std::optional<JSONRPCMessage::ID>& id)
{
    const auto found = message.find("jsonrpc");
    if (found != message.end() && !(found->is_string() && found->get_ref<const std::string&>() == version))
        throw JSONRPCError(failure, id, "\"jsonrpc\" must be \"2.0\"");
}

JSONRPCMessage decodeRequest(const JSON& message, const std::string& method, const std::optional<JSONRPCMessage::ID>& id)
{
    using Case = JSONRPCError::Case;
    const auto idMember = message.find("id");
    const bool hasID = idMember != message.end();
    // An empty id has two causes, and the member itself tells them apart: no "id" makes a
    // notification, while "id": null or "id": 1.5 is an error.
    if (hasID && !id)
        throw JSONRPCError(Case::invalidRequest, std::nullopt, "\"id\" must be an integer or a string");
    checkVersion(message, Case::invalidRequest, id);
    std::optional<JSON> params;
    if (const JSON* given = presentMember(message, "params")) {
        if (!given->is_structured())
            throw JSONRPCError(Case::invalidRequest, id, "\"params\" must be an object or an array");
        params = *given;
    }
    if (hasID)
        return JSONRPCMessage::Request { *id, method, std::move(params) };
    return JSONRPCMessage::Notification { method, std::move(params) };
}

JSONRPCMessage::ErrorObject decodeErrorObject(const JSON& error, const std::optional<JSONRPCMessage::ID>& id)
{
    using Case = JSONRPCError::Case;
    if (!error.is_object())
        throw JSONRPCError(Case::invalidResponse, id, "\"error\" must be an object");
    const auto code = error.find("code");
    // The library counts unsigned values as integers too, so the upper bound is checked
    // separately. 9223372036854775808, one above the signed maximum, is refused here instead of
    // wrapping to a negative code below.
    if (code == error.end() || !code->is_number_integer()
        || (code->is_number_unsigned() && code->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
        throw JSONRPCError(Case::invalidResponse, id, "\"error\" needs an integer \"code\"");
    const auto message = error.find("message");
    if (message == error.end() || !message->is_string())
        throw JSONRPCError(Case::invalidResponse, id, "\"error\" needs a string \"message\"");
    JSONRPCMessage::ErrorObject decoded { code->get<std::int64_t>(), message->get<std::string>() };
    if (const JSON* data = presentMember(error, "data"))
        decoded.data = *data;
    return decoded;
}

JSONRPCMessage decodeResponse(const JSON& message, const std::optional<JSONRPCMessage::ID>& id)
{
    using Case = JSONRPCError::Case;
    const auto result = message.find("result");
    const auto error = message.find("error");
    // Null is weighed differently for the two: a null "result" is a real result, a null "error"
    // counts as absent. So "result": null with "error": null reads as a success whose value is
    // null.
    const bool hasResult = result != message.end();
    const bool hasError = error != message.end() && !error->is_null();
    if (hasResult && hasError)
        throw JSONRPCError(Case::invalidResponse, id, "a response carries \"result\" or \"error\", not both");
    const auto idMember = message.find("id");
    if (idMember == message.end())
        throw JSONRPCError(Case::invalidResponse, std::nullopt, "a response needs an \"id\"");
    // Only an error about a message whose id could not be read is answered with a null id.
    if (!id && !(idMember->is_null() && hasError))
        throw JSONRPCError(Case::invalidResponse, std::nullopt, "\"id\" must be an integer or a string");
    checkVersion(message, Case::invalidResponse, id);
    if (hasError)
        return JSONRPCMessage::Response::failure(id, decodeErrorObject(*error, id));
    if (!hasResult)
        throw JSONRPCError(Case::invalidResponse, id, "a response needs \"result\" or \"error\"");
    // The id is present here: the check above lets an empty one pass only along with an error, and
    // that case has already returned.
    return JSONRPCMessage::Response::success(*id, *result);
}

} // namespace

JSON JSONRPCMessage::ID::toJSON() const
{
    return std::visit([](const auto& v) { return JSON(v); }, value);
}

// A number and a string stay different ids, so 1 and "1" do not compare equal.
std::optional<JSONRPCMessage::ID> JSONRPCMessage::ID::fromJSON(const JSON& value)
{
    if (value.is_string())
        return ID(value.get<std::string>());
    // Must come before the general integer test, which is also true for unsigned values and would
    // skip the range check.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return ID(static_cast<std::int64_t>(number));
    }
    if (value.is_number_integer())
        return ID(value.get<std::int64_t>());
    return std::nullopt;
}

JSONRPCMessage JSONRPCMessage::parse(std::string_view text)
{
    JSON value;
    try {
        value = JSONDecoder::parse(text);
    } catch (const DecodingError& error) {
        // std::current_exception() has to be called inside the handler; it keeps the decoding
        // error as the underlying cause.
        throw JSONRPCError(JSONRPCError::Case::parseError, std::nullopt, error.debugDescription(), std::current_exception());
    }
    return decode(value);
}

JSONRPCMessage JSONRPCMessage::decode(const JSON& value)
{
    if (!value.is_object())
        throw JSONRPCError(JSONRPCError::Case::invalidRequest, std::nullopt, "a message must be an object");
    // Left empty both when the member is missing and when its value cannot be an id; the two
    // decoders look at the member again where the difference matters.
    std::optional<ID> id;
    if (const auto found = value.find("id"); found != value.end())
        id = ID::fromJSON(*found);

    // A text method makes a request or notification; otherwise a result or an error makes a
    // response, whatever else the object holds.
    const auto method = value.find("method");
    if (method != value.end() && method->is_string())
        return decodeRequest(value, method->get<std::string>(), id);
    if (value.contains("result") || value.contains("error"))
        return decodeResponse(value, id);
    // Reached only without a result or an error: "method": 5 alone is a bad request, but next to a
    // "result" it was already read as a response.
    if (method != value.end())
        throw JSONRPCError(JSONRPCError::Case::invalidRequest, id, "\"method\" must be a string");
    throw JSONRPCError(JSONRPCError::Case::invalidRequest, id, "a message needs a \"method\", a \"result\" or an \"error\"");
}

JSON JSONRPCMessage::toJSON() const
{
    JSON message = JSON::object();
    // The insertions from here on follow the member order promised to peers, so rearranging them
    // can change what is sent.
    message["jsonrpc"] = version;
    if (const auto* request = this->request()) {
        message["method"] = request->method;
        if (request->params)
            message["params"] = *request->params;
        message["id"] = request->id.toJSON();
    } else if (const auto* notification = this->notification()) {
        message["method"] = notification->method;
        if (notification->params)
            message["params"] = *notification->params;
    } else if (const auto* response = this->response()) {
        message["id"] = response->id ? response->id->toJSON() : JSON(nullptr);
        // Tests which alternative the outcome holds, not its value, so a success with a null
        // result still writes "result": null.
        if (const auto* result = response->result()) {
            message["result"] = *result;
        } else if (const auto* error = response->error()) {
            JSON object { { "code", error->code }, { "message", error->message } };
            if (error->data)
                object["data"] = *error->data;
            message["error"] = std::move(object);
        }
    }
    return message;
}

std::string JSONRPCMessage::text() const
{
    return writeJSON(toJSON());
}

} // namespace vorlix
