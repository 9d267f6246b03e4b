/*
 * Converts a log record to and from a dictionary of std::any values, and lists its fields as
 * labelled texts. Reading is lenient: a missing key or a value of another type leaves the field
 * absent instead of failing. Writing and listing skip absent fields. The key names are repeated in
 * all three methods, so a new field or a renamed key has to be carried through each of them.
 */
#include "Simulator/Models/LogMetadata.h"

#include "Simulator/Models/RuntimeVersion.h"

namespace vorlix {

namespace {

// The pointer form of any_cast gives null for another type where the reference form would throw.
// The type must match exactly: an `int` is not found as std::int64_t, nor a string literal as
// std::string. The result points into the dictionary and lives no longer than its entry.
template<class T>
const T* valueAs(const LogMetadata::Dictionary& dictionary, std::string_view key)
{
    const auto found = dictionary.find(key);
    if (found == dictionary.end())
        return nullptr;
    return std::any_cast<T>(&found->second);
}

std::optional<std::string> text(const LogMetadata::Dictionary& dictionary, std::string_view key)
{
    if (const auto* value = valueAs<std::string>(dictionary, key))
        return *value;
    return std::nullopt;
}

std::optional<std::int64_t> integer(const LogMetadata::Dictionary& dictionary, std::string_view key)
{
    if (const auto* value = valueAs<std::int64_t>(dictionary, key))
        return *value;
    return std::nullopt;
}

// A text that names no case is `unknown`; anything but a text leaves the field absent.
template<class E>
std::optional<E> raw(const LogMetadata::Dictionary& dictionary, std::string_view key)
{
    const auto value = text(dictionary, key);
    if (!value)
        return std::nullopt;
    // E needs an enumerator named `unknown`. A state of "paused" matches no text of Device::State
    // and is read as `unknown`.
    return fromRawValue<E>(*value).value_or(E::unknown);
}

} // namespace

LogMetadata LogMetadata::fromDictionary(const Dictionary& dictionary)
{
    LogMetadata record;
    // The id may be stored as a UUID, as dictionaryRepresentation does, or as text. Text that does
    // not parse as a UUID leaves the id absent.
    if (const auto* id = valueAs<UUID>(dictionary, "deviceID"))
        record.deviceID = Device::ID { *id };
    else if (const auto idText = text(dictionary, "deviceID")) {
        if (const auto parsed = UUID::fromString(*idText))
            record.deviceID = Device::ID { *parsed };
    }
    record.name = text(dictionary, "name");
    record.request = text(dictionary, "request");
    record.runtime = text(dictionary, "runtime");
    if (const auto version = text(dictionary, "runtimeVersion"))
        record.runtimeVersion = parseRuntimeVersion(*version);
    record.state = raw<Device::State>(dictionary, "state");
    record.family = raw<Device::Family>(dictionary, "family");
    record.bundleID = text(dictionary, "bundleID");
    record.pid = integer(dictionary, "pid");
    record.path = text(dictionary, "path");
    record.deviceSetPath = text(dictionary, "deviceSetPath");
    record.developerDir = text(dictionary, "developerDir");
    record.output = text(dictionary, "output");
    record.count = integer(dictionary, "count");
    record.errorDescription = text(dictionary, "error");
    return record;
}

LogMetadata::Dictionary LogMetadata::dictionaryRepresentation() const
{
    Dictionary dictionary;
    // Stores the field's own type, which must be exactly what `text` or `integer` asks for when
    // the dictionary is read back.
    auto put = [&](const char* key, const auto& field) {
        if (field)
            dictionary.emplace(key, *field);
    };
    if (deviceID)
        dictionary.emplace("deviceID", deviceID->rawValue);
    put("name", name);
    put("request", request);
    put("runtime", runtime);
    if (runtimeVersion)
        dictionary.emplace("runtimeVersion", runtimeVersion->description());
    // The explicit std::string matters: a string view placed in the std::any would not be found by
    // `text`, and the state would be lost on reading.
    if (state)
        dictionary.emplace("state", std::string(rawValue(*state)));
    if (family)
        dictionary.emplace("family", std::string(rawValue(*family)));
    put("bundleID", bundleID);
    put("pid", pid);
    put("path", path);
    put("deviceSetPath", deviceSetPath);
    put("developerDir", developerDir);
    put("output", output);
    put("count", count);
    put("error", errorDescription);
    return dictionary;
}

// Returns pairs in a fixed order, that of the calls below, starting with the request and ending
// with the error. Moving a call changes the order callers see.
std::vector<std::pair<std::string, std::string>> LogMetadata::orderedFields() const
{
    std::vector<std::pair<std::string, std::string>> fields;
    auto add = [&](const char* label, const std::optional<std::string>& value) {
        if (value)
            fields.emplace_back(label, *value);
    };
    auto addNumber = [&](const char* label, const std::optional<std::int64_t>& value) {
        if (value)
            fields.emplace_back(label, std::to_string(*value));
    };
    add("request", request);
    // Unlike in the dictionary, the id is written as text here, because every value in this list
    // is a string.
    if (deviceID)
        fields.emplace_back("deviceID", deviceID->description());
    add("name", name);
    add("bundleID", bundleID);
    addNumber("pid", pid);
    add("runtime", runtime);
    if (runtimeVersion)
        fields.emplace_back("runtimeVersion", runtimeVersion->description());
    if (state)
        fields.emplace_back("state", std::string(rawValue(*state)));
    if (family)
        fields.emplace_back("family", std::string(rawValue(*family)));
    addNumber("count", count);
    add("path", path);
    add("deviceSetPath", deviceSetPath);
    add("developerDir", developerDir);
    add("output", output);
    add("error", errorDescription);
    return fields;
}

} // namespace vorlix
