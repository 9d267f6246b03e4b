#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Tools/CommandSocket/MCPPayloads.h"

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace vorlix {

// Why a tool's JSON arguments could not become its argument record. The agent reads the
// description, so its wording is fixed. Each case has its payload record; errorCase() names
// the case and value() holds its payload.
class ToolArgumentError : public Error {
public:
    enum class Case { missingRequiredArgument, invalidArgumentType, invalidArgumentValue, missingArguments };

    struct missingRequiredArgument {
        std::string argument;
    };
    struct invalidArgumentType {
        std::string argument;
        std::string expected;
        JSON actual;
    };
    struct invalidArgumentValue {
        std::string argument;
        std::string reason;
    };
    struct missingArguments { };
    // In the order of Case.
    using Value = std::variant<missingRequiredArgument, invalidArgumentType, invalidArgumentValue, missingArguments>;

    explicit ToolArgumentError(Value value) : m_value(std::move(value)) { }
    Case errorCase() const { return static_cast<Case>(m_value.index()); }
    const Value& value() const { return m_value; }
    std::string description() const override;

private:
    Value m_value;
};

// How a JSON value reads inside "got …": strings bare, null as nothing, numbers in their
// shortest form.
std::string toolValueText(const JSON& value);

// One of the application's MCP tools. A tool holds no project context of its own: whatever it
// needs of its project was captured in its work closure when the registry was built.
class Tool {
public:
    virtual ~Tool() = default;

    virtual std::string name() const = 0;
    virtual std::string description() const = 0;
    virtual JSON inputSchema() const = 0;

    // Decodes the arguments and runs the tool. Never fails: a bad argument or a failing tool
    // becomes an error result the model can read. Only a stop passes through.
    virtual Task<MCPCallToolResult> invoke(std::optional<JSON> arguments, std::stop_token stop = {}) const = 0;

    // The name the agents use for a tool of the MCP server "vorlix".
    static std::string fullName(std::string_view name);
    // {"name", "description", "inputSchema"}.
    JSON mcpToolDescription() const;

    // The error result of a failure: its description as the one text block, "isError" true.
    static MCPCallToolResult errorResult(const std::exception_ptr& error);
    // A record written compactly as the text block and again as structured content.
    static MCPCallToolResult structuredResult(const JSON& record, std::optional<bool> isError);

    // Shared argument readers. The arguments are an object.
    static std::string requiredString(std::string_view key, const JSON& arguments);
    static std::string requiredNonEmptyString(std::string_view key, const JSON& arguments);
    static std::optional<std::string> optionalString(std::string_view key, const JSON& arguments);
};

// The usual shape of a tool: Self::Arguments::make(optional<JSON>) decodes (throwing only
// ToolArgumentError) and Self::call(Arguments, stop) does the work.
template<class Self>
class TypedTool : public Tool {
public:
    Task<MCPCallToolResult> invoke(std::optional<JSON> arguments, std::stop_token stop = {}) const override
    {
        // Copied before the first suspension: the registry holding this tool may go away.
        Self self = static_cast<const Self&>(*this);
        std::optional<typename Self::Arguments> decoded;
        try {
            decoded.emplace(Self::Arguments::make(arguments));
        } catch (const ToolArgumentError&) {
            co_return errorResult(std::current_exception());
        }
        std::exception_ptr failure;
        try {
            auto called = self.call(std::move(*decoded), stop);
            co_return co_await std::move(called);
        } catch (...) {
            failure = std::current_exception();
        }
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        co_return errorResult(failure);
    }
};

// A string property of a tool's input schema, with the description the agent reads.
JSON stringProperty(std::string_view description);

// Arguments of tools that take none: anything is accepted, an absent object included.
struct NoToolArguments {
    static NoToolArguments make(const std::optional<JSON>&) { return {}; }
};

} // namespace vorlix
