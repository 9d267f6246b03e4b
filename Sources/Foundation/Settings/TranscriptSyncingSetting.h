#pragma once

#include "Foundation/Settings/UserDefaultsProperty.h"

namespace vorlix {

// On: each project's conversations and the agents' own transcripts are copied to the service,
// restored from it when a project is opened, and the agents' folders may go at sign-out.
// The one reading of the key for every part that asks: a stored truth value, or a stored number
// (zero is off), decides; nothing stored, or a value of any other kind (text included, even
// "NO"), leaves it on.
struct TranscriptSyncingSetting {
    using Value = bool;
    static constexpr std::string_view key = "app.vorlix.TranscriptSyncingEnabled";
    static Value defaultValue() { return true; }
    static std::optional<Value> read(const UserDefaults& store)
    {
        const auto stored = store.object(key);
        if (!stored)
            return std::nullopt;
        if (const bool* flag = stored->ifBool())
            return *flag;
        if (const std::int64_t* number = stored->ifInteger())
            return *number != 0;
        if (const double* number = stored->ifDouble())
            return *number != 0;
        return std::nullopt;
    }
    static void write(const Value& value, UserDefaults& store) { writeBool<TranscriptSyncingSetting>(value, store); }
};

} // namespace vorlix
