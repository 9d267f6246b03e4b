/*
 * Turns the loosely typed JSON input of tool calls into the typed tool-use structs. The
 * constructors read their members through the small text and integer helpers, which share one
 * kind-checked lookup, so a missing member and one of the wrong kind both end up as an empty
 * optional instead of an error. Question lists take a longer path, in which malformed elements are
 * dropped one by one and the rest are kept.
 */
#include "Transcript/Model/ToolUses.h"

#include "Service/Conversion/AgentMessageConversion.h"

namespace vorlix {

namespace {

// Returns a pointer into the input, not a copy, so it is valid only while that object lives
// unchanged. Nothing is converted: the string "12" asked for as an integer gives null.
template<class Kind>
const Kind* member(const JSONObject& input, const std::string& key)
{
    const auto found = input.properties.find(key);
    if (found == input.properties.end())
        return nullptr;
    return std::get_if<Kind>(&found->second.value);
}

// An empty string that is present comes back as an empty string, not as none, so callers can tell
// "given but empty" from "not given".
std::optional<std::string> text(const JSONObject& input, const std::string& key)
{
    if (const auto* value = member<std::string>(input, key))
        return *value;
    return std::nullopt;
}

std::optional<std::int64_t> integer(const JSONObject& input, const std::string& key)
{
    if (const auto* value = member<std::int64_t>(input, key))
        return *value;
    return std::nullopt;
}

std::optional<AskQuestion> parseQuestion(const JSONObject::Value& element)
{
    const auto* object = std::get_if<JSONObject>(&element.value);
    if (!object || object->properties.empty())
        return std::nullopt;
    auto question = text(*object, "question");
    auto header = text(*object, "header");
    // Both texts are required, so an element with a question but no header is dropped whole.
    if (!question || !header)
        return std::nullopt;
    AskQuestion parsed { std::move(*question), std::move(*header), {}, false };
    // Unlike the two texts, options are not required: a missing or non-array value leaves the list
    // empty and the question is still kept.
    if (const auto* options = member<JSONObject::Value::Array>(*object, "options")) {
        for (const auto& option : *options) {
            const auto* optionObject = std::get_if<JSONObject>(&option.value);
            if (!optionObject || optionObject->properties.empty())
                continue;
            auto label = text(*optionObject, "label");
            // Only the option without a label is skipped; its neighbours stay.
            if (!label)
                continue;
            parsed.options.push_back({ std::move(*label), text(*optionObject, "description").value_or("") });
        }
    }
    // A value of another kind, such as the string "true", leaves the default of false.
    if (const auto* multiSelect = member<bool>(*object, "multiSelect"))
        parsed.multiSelect = *multiSelect;
    return parsed;
}

} // namespace

// Keeps the input's order but not its positions: a valid element, a number and another valid
// element give two questions, the second of which stood third.
std::vector<AskQuestion> parseQuestions(const JSONObject::Value& value)
{
    std::vector<AskQuestion> questions;
    const auto* array = std::get_if<JSONObject::Value::Array>(&value.value);
    if (!array)
        return questions;
    for (const auto& element : *array) {
        if (auto question = parseQuestion(element))
            questions.push_back(std::move(*question));
    }
    return questions;
}

std::vector<AskQuestion> parseQuestions(const JSON& value)
{
    if (!value.is_array())
        return {};
    // The same kinds as a stored tool input: one reading for both.
    const JSONObject wrapped = makeJSONObject(JSON { { "questions", value } });
    // The questions own copies of their strings, so they outlive the local wrapper.
    return parseQuestions(wrapped.properties.at("questions"));
}

// An edit whose new_string is empty stays distinct from one that has no new_string.
EditToolUse::EditToolUse(std::string id, const JSONObject& input)
    : id(std::move(id)), oldString(text(input, "old_string")), newString(text(input, "new_string")), filePath(text(input, "file_path"))
{
}

WriteToolUse::WriteToolUse(std::string id, const JSONObject& input)
    : id(std::move(id)), content(text(input, "content")), filePath(text(input, "file_path"))
{
}

// Numbers are taken as sent, without a range check, so zero and negative values reach the reader
// of these fields.
ReadToolUse::ReadToolUse(std::string id, const JSONObject& input)
    : id(std::move(id)), offset(integer(input, "offset")), limit(integer(input, "limit")), filePath(text(input, "file_path"))
{
}

GrepToolUse::GrepToolUse(std::string id, const JSONObject& input)
    : id(std::move(id)), pattern(text(input, "pattern")), outputMode(text(input, "output_mode"))
{
}

GlobToolUse::GlobToolUse(std::string id, const JSONObject& input) : id(std::move(id)), pattern(text(input, "pattern")) { }

WebSearchToolUse::WebSearchToolUse(std::string id, const JSONObject& input) : id(std::move(id)), query(text(input, "query")) { }

WebFetchToolUse::WebFetchToolUse(std::string id, const JSONObject& input) : id(std::move(id)), url(text(input, "url")) { }

// The choice depends on the key being present, not on its value being usable: a numeric "symbol"
// beside a valid "icon_name" gives none.
IconToolUse::IconToolUse(std::string id, const JSONObject& input)
    : id(std::move(id)), symbol(input.properties.contains("symbol") ? text(input, "symbol") : text(input, "icon_name"))
{
}

NameToolUse::NameToolUse(std::string id, const JSONObject& input) : id(std::move(id)), name(text(input, "name")) { }

CapabilityToolUse::CapabilityToolUse(std::string id, const JSONObject& input)
    : id(std::move(id)), key(text(input, "key")), mode(text(input, "mode"))
{
}

SearchDocsToolUse::SearchDocsToolUse(std::string id, const JSONObject& input) : id(std::move(id)), query(text(input, "query")) { }

ReadDocsToolUse::ReadDocsToolUse(std::string id, const JSONObject& input) : id(std::move(id)), identifier(text(input, "identifier"))
{
    if (identifier)
        requestedTitle = title(*identifier);
}

std::optional<std::string> ReadDocsToolUse::title(std::string_view identifier)
{
    if (identifier.empty())
        return std::nullopt;
    std::string_view last;
    std::size_t start = 0;
    // Running up to and including size() lets the last piece be handled like the others; there
    // find gives npos, which min clamps to the end. For "docs/views/" the pieces are "docs",
    // "views" and an empty one that is skipped, so the title is "views". "///" has no piece and is
    // returned whole.
    while (start <= identifier.size()) {
        const auto end = std::min(identifier.find('/', start), identifier.size());
        if (end > start)
            last = identifier.substr(start, end - start);
        start = end + 1;
    }
    return std::string(last.empty() ? identifier : last);
}

BashToolUse::BashToolUse(std::string id, const JSONObject& input)
    : id(std::move(id)), command(text(input, "command")), description(text(input, "description"))
{
}

AskToolUse::AskToolUse(std::string id, const JSONObject& input) : id(std::move(id))
{
    const auto found = input.properties.find("questions");
    // A missing key and a value that is not an array both leave the list empty.
    if (found != input.properties.end())
        questions = parseQuestions(found->second);
}

} // namespace vorlix
