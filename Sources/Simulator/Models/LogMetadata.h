#pragma once

#include "Foundation/Versions/SemanticVersion.h"
#include "Simulator/Models/Device.h"

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// Whether a debug-log record is an event or an error.
enum class DebugLogLevel { event, error };

// The debug log that simulator steps describe themselves for. It writes nothing: call sites
// build their LogMetadata and drop it.
struct DebugLog {
    DebugLog() = delete;
};

// The context of one simulator step, every field optional.
struct LogMetadata {
    std::optional<Device::ID> deviceID;
    std::optional<std::string> name;
    std::optional<std::string> request;
    std::optional<std::string> runtime;
    std::optional<SemanticVersion> runtimeVersion;
    std::optional<Device::State> state;
    std::optional<Device::Family> family;
    std::optional<std::string> bundleID;
    std::optional<std::int64_t> pid;
    std::optional<std::string> path;
    std::optional<std::string> deviceSetPath;
    std::optional<std::string> developerDir;
    std::optional<std::string> output;
    std::optional<std::int64_t> count;
    std::optional<std::string> errorDescription;

    // Values of any type under text keys, as the platform's dictionaries hold them: the device
    // identifier as a UUID, counts and process identifiers as std::int64_t, the rest as text.
    using Dictionary = std::map<std::string, std::any, std::less<>>;

    // Unknown keys are ignored and a value of the wrong type leaves its field absent.
    static LogMetadata fromDictionary(const Dictionary& dictionary);
    Dictionary dictionaryRepresentation() const;
    // (label, text) pairs of the present fields, request first and the pid after the bundle.
    std::vector<std::pair<std::string, std::string>> orderedFields() const;

    bool operator==(const LogMetadata&) const = default;
};

} // namespace vorlix
