#pragma once

#include "Foundation/Settings/UserDefaultsProperty.h"

namespace vorlix {

// On: the Claude Code agent runs on the user's own subscription, signed in by the user, instead
// of the service's credits.
struct ClaudeCodeBringYourOwnKeySetting {
    using Value = bool;
    static constexpr std::string_view key = "app.vorlix.ClaudeCodeBringYourOwnKey";
    static Value defaultValue() { return false; }
    static std::optional<Value> read(const UserDefaults& store) { return readBool<ClaudeCodeBringYourOwnKeySetting>(store); }
    static void write(const Value& value, UserDefaults& store) { writeBool<ClaudeCodeBringYourOwnKeySetting>(value, store); }
};

// The same for the Codex agent.
struct CodexBringYourOwnKeySetting {
    using Value = bool;
    static constexpr std::string_view key = "app.vorlix.CodexBringYourOwnKey";
    static Value defaultValue() { return false; }
    static std::optional<Value> read(const UserDefaults& store) { return readBool<CodexBringYourOwnKeySetting>(store); }
    static void write(const Value& value, UserDefaults& store) { writeBool<CodexBringYourOwnKeySetting>(value, store); }
};

} // namespace vorlix
