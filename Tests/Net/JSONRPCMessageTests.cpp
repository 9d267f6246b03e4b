/*
 * Feeds JSON-RPC texts to the message parser and checks both ways out of it: a message that can be
 * written back as text, or a JSONRPCError that carries what is needed to answer the peer. Accepted
 * rows go through parse, text and decode, so reading and writing are held to the same table.
 * Refused rows check the error's case, id, reason and the error object sent in reply. The last
 * tests cover what an error's description may contain and a value that JSON text can't hold.
 */
#include "Net/JSONRPC/JSONRPCError.h"
#include "Net/JSONRPC/JSONRPCMessage.h"

#include "Base/JSON/EncodingError.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vorlix;

namespace {

using Message = JSONRPCMessage;
using ErrorObject = JSONRPCMessage::ErrorObject;

// Messages as peers write them, what they read as, and the text we write for them (empty when
// it is the same text).
TEST(JSONRPCMessage, ReadsEachKindAndWritesItBackInTheSameForm)
{
    // The written text has a fixed member order, whatever order was read: version, method, params,
    // id for a request, and version, id, then result or error for a response. A row needs its own
    // written text when the input differs from that form, lacks the version, has extra members or
    // holds a slash.
    struct Case {
        const char* text;
        Message expected;
        const char* written = "";
    };
    // Null means different things by place. Null params read as no params, while {} stays an empty
    // object and is written again. A null result is a real success value. A null id is accepted
    // beside an error object, where it reads as no id and is written back as null.
    const Case cases[] = {
        // "/" is written as "\/", as every JSON text of ours is.
        { R"({"jsonrpc":"2.0","method":"tools/list","params":{"cursor":"c"},"id":4})",
            Message::Request { 4, "tools/list", JSON { { "cursor", "c" } } },
            R"({"jsonrpc":"2.0","method":"tools\/list","params":{"cursor":"c"},"id":4})" },
        { R"({"jsonrpc":"2.0","method":"ping","id":"a-1"})", Message::Request { std::string("a-1"), "ping" } },
        { R"({"jsonrpc":"2.0","method":"sum","params":[1,2],"id":-3})", Message::Request { -3, "sum", JSON::array({ 1, 2 }) } },
        { R"({"jsonrpc":"2.0","method":"big","id":9223372036854775807})",
            Message::Request { std::numeric_limits<std::int64_t>::max(), "big" } },
        // Member order and the version member do not matter when reading; null params are none.
        { R"({"id":7,"method":"execCommandApproval"})", Message::Request { 7, "execCommandApproval" },
            R"({"jsonrpc":"2.0","method":"execCommandApproval","id":7})" },
        { R"({"params":null,"id":0,"method":"x","extra":true})", Message::Request { 0, "x" }, R"({"jsonrpc":"2.0","method":"x","id":0})" },
        { R"({"jsonrpc":"2.0","method":"initialized","params":{}})", Message::Notification { "initialized", JSON::object() } },
        { R"({"jsonrpc":"2.0","method":"notifications/initialized"})", Message::Notification { "notifications/initialized" },
            R"({"jsonrpc":"2.0","method":"notifications\/initialized"})" },
        { R"({"jsonrpc":"2.0","id":7,"result":{"decision":"accept"}})",
            Message::Response::success(7, JSON { { "decision", "accept" } }) },
        { R"({"jsonrpc":"2.0","id":"s","result":null})", Message::Response::success(std::string("s"), nullptr) },
        { R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Unsupported request: x"}})",
            Message::Response::failure(9, ErrorObject { ErrorObject::methodNotFound, "Unsupported request: x" }) },
        { R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"Internal error: x","data":{"detail":"x"}}})",
            Message::Response::failure(2, ErrorObject { ErrorObject::internalError, "Internal error: x", JSON { { "detail", "x" } } }) },
        { R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})",
            Message::Response::failure(std::nullopt, ErrorObject { ErrorObject::parseError, "Parse error" }) },
        // A response whose method is not text is still a response (the method is ignored).
        { R"({"id":3,"method":5,"result":{}})", Message::Response::success(3, JSON::object()),
            R"({"jsonrpc":"2.0","id":3,"result":{}})" },
    };
    for (const auto& c : cases) {
        const Message read = Message::parse(c.text);
        EXPECT_EQ(read, c.expected) << c.text;
        // An empty written text selects the input itself, so the "ping" row must come back byte
        // for byte, while {"id":7,"method":"execCommandApproval"} must gain the version and have
        // its id moved to the end.
        EXPECT_EQ(read.text(), *c.written ? c.written : c.text) << c.text;
        // decode starts from JSON that is already parsed and must agree with parse on every row.
        EXPECT_EQ(Message::decode(JSON::parse(c.text)), c.expected) << c.text;
    }
}

// Each refusal names the protocol error that answers it and keeps the request's id when it
// could be read, so that the answer reaches the right caller.
TEST(JSONRPCMessage, RefusesWhatIsNotAMessage)
{
    using Case = JSONRPCError::Case;
    // An absent id here stands both for a message that had none and for one whose id could not be
    // read.
    struct Refusal {
        const char* text;
        Case errorCase;
        std::optional<Message::ID> id;
        const char* reason;
    };
    // A text with a result or error and no method is refused as a response; one with a method, or
    // with none of the three, as a request. The id survives a fault elsewhere: with version "1.0"
    // the error still carries "r". 9223372036854775808 is one past the largest id the test above
    // accepts, and is refused, not wrapped or rounded. A null id beside a method is refused too,
    // not taken for a notification.
    const Refusal cases[] = {
        { "{not json", Case::parseError, std::nullopt, "" },
        { "", Case::parseError, std::nullopt, "" },
        { "[1]", Case::invalidRequest, std::nullopt, "a message must be an object" },
        { "\"ping\"", Case::invalidRequest, std::nullopt, "a message must be an object" },
        { "{}", Case::invalidRequest, std::nullopt, "a message needs a \"method\", a \"result\" or an \"error\"" },
        { R"({"id":3})", Case::invalidRequest, Message::ID(3), "a message needs a \"method\", a \"result\" or an \"error\"" },
        { R"({"id":3,"method":5})", Case::invalidRequest, Message::ID(3), "\"method\" must be a string" },
        { R"({"id":1.5,"method":"ping"})", Case::invalidRequest, std::nullopt, "\"id\" must be an integer or a string" },
        { R"({"id":null,"method":"ping"})", Case::invalidRequest, std::nullopt, "\"id\" must be an integer or a string" },
        { R"({"id":true,"method":"ping"})", Case::invalidRequest, std::nullopt, "\"id\" must be an integer or a string" },
        { R"({"id":{"a":1},"method":"ping"})", Case::invalidRequest, std::nullopt, "\"id\" must be an integer or a string" },
        { R"({"id":9223372036854775808,"method":"ping"})", Case::invalidRequest, std::nullopt, "\"id\" must be an integer or a string" },
        { R"({"jsonrpc":"1.0","id":"r","method":"ping"})", Case::invalidRequest, Message::ID(std::string("r")), "\"jsonrpc\" must be \"2.0\"" },
        { R"({"jsonrpc":2,"method":"note"})", Case::invalidRequest, std::nullopt, "\"jsonrpc\" must be \"2.0\"" },
        { R"({"id":4,"method":"ping","params":"x"})", Case::invalidRequest, Message::ID(4), "\"params\" must be an object or an array" },
        { R"({"method":"note","params":3})", Case::invalidRequest, std::nullopt, "\"params\" must be an object or an array" },
        { R"({"id":5,"result":{},"error":{"code":1,"message":"m"}})", Case::invalidResponse, Message::ID(5),
            "a response carries \"result\" or \"error\", not both" },
        { R"({"result":{}})", Case::invalidResponse, std::nullopt, "a response needs an \"id\"" },
        { R"({"id":null,"result":{}})", Case::invalidResponse, std::nullopt, "\"id\" must be an integer or a string" },
        { R"({"id":[1],"error":{"code":1,"message":"m"}})", Case::invalidResponse, std::nullopt, "\"id\" must be an integer or a string" },
        { R"({"id":6,"error":null})", Case::invalidResponse, Message::ID(6), "a response needs \"result\" or \"error\"" },
        { R"({"id":6,"error":"boom"})", Case::invalidResponse, Message::ID(6), "\"error\" must be an object" },
        { R"({"id":6,"error":{"message":"m"}})", Case::invalidResponse, Message::ID(6), "\"error\" needs an integer \"code\"" },
        { R"({"id":6,"error":{"code":1.5,"message":"m"}})", Case::invalidResponse, Message::ID(6), "\"error\" needs an integer \"code\"" },
        { R"({"id":6,"error":{"code":1}})", Case::invalidResponse, Message::ID(6), "\"error\" needs a string \"message\"" },
        { R"({"jsonrpc":"2","id":6,"result":1})", Case::invalidResponse, Message::ID(6), "\"jsonrpc\" must be \"2.0\"" },
    };
    for (const auto& c : cases) {
        // The exception is caught by hand because its contents are checked, which EXPECT_THROW
        // would not allow. A row that parses is recorded as a failure and the loop goes on to the
        // next one.
        try {
            (void)Message::parse(c.text);
            ADD_FAILURE() << "read as a message: " << c.text;
        } catch (const JSONRPCError& error) {
            EXPECT_EQ(error.errorCase(), c.errorCase) << c.text;
            EXPECT_EQ(error.id(), c.id) << c.text;
            // The rows that aren't JSON give no reason, so theirs is not compared.
            if (*c.reason) {
                EXPECT_EQ(error.reason(), c.reason) << c.text;
            }
            // The reply is coarser than the error: invalidRequest and invalidResponse both answer
            // with "Invalid Request", and the specific reason stays out of the error object.
            const ErrorObject answer = error.errorObject();
            if (c.errorCase == Case::parseError)
                EXPECT_EQ(answer, (ErrorObject { ErrorObject::parseError, "Parse error" })) << c.text;
            else
                EXPECT_EQ(answer, (ErrorObject { ErrorObject::invalidRequest, "Invalid Request" })) << c.text;
        }
    }
}

// A peer's line may be a cut-off secret, so the error text describes it without quoting it.
TEST(JSONRPCMessage, ErrorTextsNeverQuoteTheLine)
{
    // The two texts fail at different stages. The first is valid JSON refused for its string
    // params, with an id that can be read and so could slip into the description; the second is
    // cut off inside a string and isn't JSON at all.
    for (const char* text : { R"({"id":"sk-secret-1","method":"x","params":"sk-secret-2"})", R"({"token":"sk-secret-3)" }) {
        try {
            (void)Message::parse(text);
            ADD_FAILURE() << text;
        } catch (const JSONRPCError& error) {
            const std::string description = error.description();
            EXPECT_EQ(description.find("sk-secret"), std::string::npos) << description;
            // Without this check an empty description would pass the search above.
            EXPECT_TRUE(description.starts_with("Invalid JSON-RPC request: ") || description.starts_with("Not a JSON-RPC message: "))
                << description;
        }
    }
}

TEST(JSONRPCMessage, WritingANonFiniteNumberFails)
{
    // Building a message around infinity works; the failure comes only when it is written, since
    // JSON has no form for such a number.
    const Message message = Message::Response::success(1, JSON(std::numeric_limits<double>::infinity()));
    EXPECT_THROW((void)message.text(), EncodingError);
}

} // namespace
