#pragma once

#include "Base/JSON/JSONRawText.h"
#include "Foundation/Settings/UserDefaultsProperty.h"
#include "Transcript/List/TranscriptImplementationKind.h"

#include <array>
#include <string>
#include <string_view>

namespace vorlix {

// The transcript list's own kind, with its raw texts for the typed setting below.
constexpr auto rawTexts(TranscriptImplementationKind)
{
    return std::to_array<RawText<TranscriptImplementationKind>>({
        { TranscriptImplementationKind::declarativeUI, "SwiftUI" },
        { TranscriptImplementationKind::appKit, "AppKit" },
    });
}

// The application's shared settings: every place that binds one of these names it through its
// type here, so all of them read the same key with the same default.
namespace SettingsKeys {

template<class Self, bool defaultValueOfKey>
struct BoolSetting {
    using Value = bool;
    static Value defaultValue() { return defaultValueOfKey; }
    static std::optional<Value> read(const UserDefaults& store) { return readBool<Self>(store); }
    static void write(const Value& value, UserDefaults& store) { writeBool<Self>(value, store); }
};

struct RelayHostEnabled : BoolSetting<RelayHostEnabled, true> {
    static constexpr std::string_view key = "app.vorlix.Remote.RelayHostEnabled";
};
struct RelayBrowserEnabled : BoolSetting<RelayBrowserEnabled, false> {
    static constexpr std::string_view key = "app.vorlix.Remote.RelayBrowserEnabled";
};
struct ShowVignettesSettings : BoolSetting<ShowVignettesSettings, false> {
    static constexpr std::string_view key = "app.vorlix.ShowVignettesSettings";
};
struct KeepAwakeEnabled : BoolSetting<KeepAwakeEnabled, false> {
    static constexpr std::string_view key = "app.vorlix.Remote.KeepAwakeEnabled";
};
struct HasShownKeepAwakePrompt : BoolSetting<HasShownKeepAwakePrompt, false> {
    static constexpr std::string_view key = "app.vorlix.Remote.HasShownKeepAwakePrompt";
};
struct HasShownAISubscriptionReuseAlert : BoolSetting<HasShownAISubscriptionReuseAlert, false> {
    static constexpr std::string_view key = "app.vorlix.HasShownAISubscriptionReuseAlert";
};

// The AI service's status page, which a failed send that looks like its outage offers to open.
struct AIServiceStatusPage {
    using Value = std::string;
    static constexpr std::string_view key = "app.vorlix.AIServiceStatusPage";
    static Value defaultValue() { return "https://status.anthropic.com"; }
    static std::optional<Value> read(const UserDefaults& store) { return readString<AIServiceStatusPage>(store); }
    static void write(const Value& value, UserDefaults& store) { writeString<AIServiceStatusPage>(value, store); }
};

// A stored text that is neither raw value reads as the default.
struct TranscriptImplementation {
    using Value = TranscriptImplementationKind;
    static constexpr std::string_view key = "app.vorlix.TranscriptImplementation";
    static Value defaultValue() { return TranscriptImplementationKind::appKit; }
    static std::optional<Value> read(const UserDefaults& store) { return readRawString<TranscriptImplementation>(store); }
    static void write(const Value& value, UserDefaults& store) { writeRawString<TranscriptImplementation>(value, store); }
};

} // namespace SettingsKeys

} // namespace vorlix
