#pragma once

#include "AI/InApp/AISnapshotContent.h"
#include "AI/Model/AIContentBlocks.h"
#include "Base/JSON/JSONCodec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorlix {

// The MCP tool registry has a Tool of its own, and the application links both: a namespace of
// their own gives these classes names of their own, so that neither's inline destructor and
// vtable stand in for the other's when the two are linked together (which destroyed the
// tools without their strings). Callers still name them vorlix::Tool.
inline namespace inAppAgent {

// A built-in tool of the in-app agent: a function of one tool use's input and the project
// snapshot, giving the result block and the snapshot after the call. Failures are results
// with isError set and the snapshot unchanged; run() never throws.
class Tool {
public:
    using Result = std::pair<AIToolResultBlock, AISnapshotContent>;

    virtual ~Tool() = default;

    const std::string& name() const { return m_name; }
    const std::string& description() const { return m_description; }
    // The JSON Schema of the input, as the messages API takes it.
    virtual JSON inputSchema() const = 0;

    Result run(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const noexcept;

protected:
    Tool(std::string name, std::string description) : m_name(std::move(name)), m_description(std::move(description)) { }

    // The tool's own work; a failure it foresees is a failure() result. Anything it throws is
    // turned into an error result by run().
    virtual Result perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const = 0;

    Result success(const std::string& id, std::string text, AISnapshotContent snapshot) const;
    Result failure(const std::string& id, std::string text, const AISnapshotContent& snapshot) const;

private:
    std::string m_name;
    std::string m_description;
};

// A tool whose schema is fixed when it is made.
class FixedSchemaTool : public Tool {
public:
    JSON inputSchema() const final { return m_inputSchema; }

protected:
    FixedSchemaTool(std::string name, std::string description, JSON inputSchema)
        : Tool(std::move(name), std::move(description))
        , m_inputSchema(std::move(inputSchema))
    { }

private:
    JSON m_inputSchema;
};

} // namespace inAppAgent

// Reading a tool input. A value of another JSON kind than the one asked for counts as absent:
// "10" is not an integer, 10.5 is not an integer, 1 is not a Boolean. Integers are those the
// messages API reads as 64-bit signed; a larger whole number is a floating-point value there.
namespace toolInput {
std::optional<std::string> string(const JSON& input, std::string_view key);
std::optional<std::int64_t> integer(const JSON& input, std::string_view key);
std::optional<bool> boolean(const JSON& input, std::string_view key);
// The string value of the input's only member, whatever its name.
std::optional<std::string> onlyString(const JSON& input);
} // namespace toolInput

// Schema building blocks.
namespace toolSchema {
JSON property(std::string_view type, std::string_view description);
JSON object(JSON properties, std::initializer_list<std::string_view> required);
} // namespace toolSchema

} // namespace vorlix
