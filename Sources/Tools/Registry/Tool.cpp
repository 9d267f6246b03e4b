/*
 * Holds what tools share: the argument readers, the builders of a call's result and the text of
 * argument errors. The readers take one key each and throw a ToolArgumentError when it does not
 * fit. TypedTool::invoke catches that, as it does a failure of the tool itself, and passes it to
 * errorResult, which makes it a result instead of an exception. Nothing here keeps state.
 */
#include "Tools/Registry/Tool.h"

#include "Base/Core/Data.h"
#include "Base/Core/Overloaded.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Text/Text.h"

namespace vorlix {

namespace {

// errorCase() reads the case from the payload's position.
template<ToolArgumentError::Case errorCase, class Payload>
constexpr bool holds = std::is_same_v<std::variant_alternative_t<std::size_t(errorCase), ToolArgumentError::Value>, Payload>;
// Reordering Case or Value alone stops the build here, where errorCase() would otherwise name the
// wrong case. A new case needs its own line, as only the listed ones are checked.
static_assert(holds<ToolArgumentError::Case::missingRequiredArgument, ToolArgumentError::missingRequiredArgument>);
static_assert(holds<ToolArgumentError::Case::invalidArgumentType, ToolArgumentError::invalidArgumentType>);
static_assert(holds<ToolArgumentError::Case::invalidArgumentValue, ToolArgumentError::invalidArgumentValue>);
static_assert(holds<ToolArgumentError::Case::missingArguments, ToolArgumentError::missingArguments>);

} // namespace

std::string toolValueText(const JSON& value)
{
    // Scalars and binary return from inside the switch; arrays and objects leave it and are
    // written as JSON below.
    switch (value.type()) {
    case JSON::value_t::null: return "";
    case JSON::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case JSON::value_t::string: return value.get<std::string>();
    case JSON::value_t::number_integer:
    case JSON::value_t::number_unsigned:
    case JSON::value_t::number_float: {
        // The shortest form that reads back, always with a fraction for a floating number.
        std::string text = writeJSON(value);
        // A whole float that the writer gives as "3" becomes "3.0", while the integer 3 stays "3".
        // Text that already has a point or an exponent is left as it is.
        if (value.is_number_float() && text.find_first_of(".eE") == std::string::npos && text.find("inf") == std::string::npos)
            text += ".0";
        return text;
    }
    case JSON::value_t::binary: {
        const auto& bytes = value.get_binary();
        return "data:text/plain;base64," + base64Encode(Data(bytes.begin(), bytes.end()));
    }
    case JSON::value_t::array:
    case JSON::value_t::object:
    case JSON::value_t::discarded: break;
    }
    // When the writer throws, the JSON library's own dump() supplies the text instead.
    try {
        return writeJSON(value);
    } catch (const std::exception&) {
        return value.dump();
    }
}

std::string ToolArgumentError::description() const
{
    // A number 3 under "name" reads "Invalid argument 'name': expected String, got 3". The last
    // lambda wraps its literal in std::string because std::visit needs the same return type from
    // all of them.
    return std::visit(Overloaded {
                          [](const missingRequiredArgument& c) { return "Missing required argument '" + c.argument + "'"; },
                          [](const invalidArgumentType& c) {
                              return "Invalid argument '" + c.argument + "': expected " + c.expected + ", got " + toolValueText(c.actual);
                          },
                          [](const invalidArgumentValue& c) { return "Invalid argument '" + c.argument + "': " + c.reason; },
                          [](const missingArguments&) { return std::string("Missing arguments"); },
                      },
        m_value);
}

std::string Tool::fullName(std::string_view name)
{
    return "mcp__vorlix__" + std::string(name);
}

JSON Tool::mcpToolDescription() const
{
    return JSON { { "name", name() }, { "description", description() }, { "inputSchema", inputSchema() } };
}

MCPCallToolResult Tool::errorResult(const std::exception_ptr& error)
{
    // The pointer must not be null, since rethrowing is the only way to look inside it. Handlers
    // are tried in order, so Error comes first to give its display description. Anything thrown
    // that is neither type keeps the default text.
    std::string text = "Unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        text = e.displayDescription();
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) { }
    return MCPCallToolResult::text(std::move(text), true);
}

MCPCallToolResult Tool::structuredResult(const JSON& record, std::optional<bool> isError)
{
    MCPCallToolResult result = MCPCallToolResult::text(writeJSON(record), isError);
    // Text and structured content come from the same record, so the two cannot disagree.
    result.structuredContent = record;
    return result;
}

std::string Tool::requiredString(std::string_view key, const JSON& arguments)
{
    auto member = arguments.find(std::string(key));
    if (member == arguments.end())
        throw ToolArgumentError(ToolArgumentError::missingRequiredArgument { std::string(key) });
    // A key that is present but null is a wrong type, not a missing argument.
    if (!member->is_string())
        throw ToolArgumentError(ToolArgumentError::invalidArgumentType { std::string(key), "String", *member });
    return member->get<std::string>();
}

std::string Tool::requiredNonEmptyString(std::string_view key, const JSON& arguments)
{
    std::string value = requiredString(key, arguments);
    // Trimming serves only the test: "   " is refused, but " a " is returned with its spaces.
    if (trimmed(value).empty())
        throw ToolArgumentError(ToolArgumentError::invalidArgumentValue { std::string(key), "must not be empty" });
    return value;
}

std::optional<std::string> Tool::optionalString(std::string_view key, const JSON& arguments)
{
    auto member = arguments.find(std::string(key));
    // Only an absent key gives no value. A present null or number throws, and an empty string is
    // returned as it is.
    if (member == arguments.end())
        return std::nullopt;
    if (!member->is_string())
        throw ToolArgumentError(ToolArgumentError::invalidArgumentType { std::string(key), "String", *member });
    return member->get<std::string>();
}

JSON stringProperty(std::string_view description)
{
    return JSON { { "type", "string" }, { "description", description } };
}

} // namespace vorlix
