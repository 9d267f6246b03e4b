#pragma once

#include "AI/Model/AIModel.h"
#include "Foundation/Settings/UserDefaultsProperty.h"

namespace vorlix {

// The model family the user picked last, stored as its raw value. Nothing stored, or a text
// that names no family, reads as sonnet.
struct DefaultAgentModelPreference {
    using Value = AIModel::Family;
    static constexpr std::string_view key = "app.vorlix.DefaultAgentModel";
    static Value defaultValue() { return AIModel::Family::sonnet; }
    static std::optional<Value> read(const UserDefaults& store) { return readRawString<DefaultAgentModelPreference>(store); }
    static void write(const Value& value, UserDefaults& store) { writeRawString<DefaultAgentModelPreference>(value, store); }
};

} // namespace vorlix
