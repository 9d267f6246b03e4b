/*
 * Holds what the in-app tools share: the guarded call, the building of results, typed reading of
 * inputs and small schema builders. A call enters through run(), which hands over to the tool's
 * perform() and turns a standard exception into an error result. The input readers return nullopt
 * rather than throw on a missing or mistyped value, so each tool decides whether that is an error
 * or a default.
 */
#include "AI/InApp/Tools/Tool.h"

#include "AI/Model/AILogger.h"

#include <exception>
#include <limits>

namespace vorlix {

Tool::Result Tool::run(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const noexcept
{
    try {
        return perform(id, input, snapshot);
    } catch (const std::exception& error) {
        // A fault of ours, not of the model's input: say so in the log, and let the model go on.
        aiLogger().fault("Tool {} failed unexpectedly: {}", name(), error.what());
        return failure(id, std::string("The tool failed: ") + error.what(), snapshot);
    }
}

Tool::Result Tool::success(const std::string& id, std::string text, AISnapshotContent snapshot) const
{
    return { AIToolResultBlock { id, name(), std::move(text), false }, std::move(snapshot) };
}

// Takes the snapshot by const reference and returns a copy of it, so a failed call hands back the
// state it was given.
Tool::Result Tool::failure(const std::string& id, std::string text, const AISnapshotContent& snapshot) const
{
    return { AIToolResultBlock { id, name(), std::move(text), true }, snapshot };
}

namespace toolInput {

namespace {
// The pointer leads into input and is valid only as long as input lives unchanged. Null means that
// input is no object or lacks the key.
const JSON* member(const JSON& input, std::string_view key)
{
    if (!input.is_object())
        return nullptr;
    const auto it = input.find(key);
    return it == input.end() ? nullptr : &*it;
}
} // namespace

std::optional<std::string> string(const JSON& input, std::string_view key)
{
    const JSON* value = member(input, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> integer(const JSON& input, std::string_view key)
{
    const JSON* value = member(input, key);
    if (!value)
        return std::nullopt;
    // Must come before the signed test, because is_number_integer() is also true for unsigned
    // values. 9223372036854775808, one above the signed maximum, counts as absent instead of
    // wrapping to a negative number.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(n);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<bool> boolean(const JSON& input, std::string_view key)
{
    const JSON* value = member(input, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> onlyString(const JSON& input)
{
    // The size test comes before begin() is dereferenced, since an empty object has no first
    // member.
    if (!input.is_object() || input.size() != 1 || !input.begin()->is_string())
        return std::nullopt;
    return input.begin()->get<std::string>();
}

} // namespace toolInput

namespace toolSchema {

JSON property(std::string_view type, std::string_view description)
{
    return JSON { { "type", type }, { "description", description } };
}

JSON object(JSON properties, std::initializer_list<std::string_view> required)
{
    JSON schema = { { "type", "object" }, { "properties", std::move(properties) } };
    // With no required names the key is left out altogether, as for CodeReadTool, whose two inputs
    // are both optional.
    if (required.size() > 0) {
        JSON list = JSON::array();
        for (const auto key : required)
            list.push_back(key);
        schema["required"] = std::move(list);
    }
    return schema;
}

} // namespace toolSchema

} // namespace vorlix
