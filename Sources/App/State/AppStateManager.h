#pragma once

#include "App/Kit/FontSize.h"
#include "App/Kit/OpenProject.h"
#include "Base/Core/UUID.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Session/ObservedField.h"
#include "Foundation/Settings/UserDefaultsProperty.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace vorlix {

class AgentProjectController;

// The stored display settings; the font sizes as their raw values.
struct TranscriptFontSizeProperty {
    using Value = FontSize;
    static constexpr std::string_view key = "TRANSCRIPT_FONT_SIZE";
    static Value defaultValue() { return FontSizes::defaultSize; }
    static std::optional<Value> read(const UserDefaults& store) { return readRawString<TranscriptFontSizeProperty>(store); }
    static void write(const Value& value, UserDefaults& store) { writeRawString<TranscriptFontSizeProperty>(value, store); }
};
struct SourceEditorFontSizeProperty {
    using Value = FontSize;
    static constexpr std::string_view key = "SOURCE_EDITOR_FONT_SIZE";
    static Value defaultValue() { return FontSizes::defaultSize; }
    static std::optional<Value> read(const UserDefaults& store) { return readRawString<SourceEditorFontSizeProperty>(store); }
    static void write(const Value& value, UserDefaults& store) { writeRawString<SourceEditorFontSizeProperty>(value, store); }
};
struct SourceEditorLineWrappingProperty {
    using Value = bool;
    static constexpr std::string_view key = "SOURCE_EDITOR_LINE_WRAPPING_ENABLED";
    static Value defaultValue() { return true; }
    static std::optional<Value> read(const UserDefaults& store) { return readBool<SourceEditorLineWrappingProperty>(store); }
    static void write(const Value& value, UserDefaults& store) { writeBool<SourceEditorLineWrappingProperty>(value, store); }
};

// The app-wide view state that belongs to no project: the text sizes and line wrapping (kept
// in the settings, with the names of earlier versions migrated at creation), the requests the
// menu bar raises for the focused project window, the register of open project windows, the
// home window's launch flags and the signed-in session's project client controller. One per
// process, main thread only.
class AppStateManager {
public:
    // The legacy single size of earlier versions; read, never removed.
    static constexpr std::string_view legacyFontSizeKey = "FONT_SIZE";

    explicit AppStateManager(std::shared_ptr<UserDefaults> defaults = UserDefaults::standard());
    AppStateManager(const AppStateManager&) = delete;
    AppStateManager& operator=(const AppStateManager&) = delete;

    ObservedField<bool> shouldFocusPrompt { false };
    ObservedField<bool> shouldSendMessage { false };
    ObservedField<bool> shouldSuppressHomeWindowOnProjectClose { false };
    ObservedField<bool> hasHandledEmptyProjectsLaunch { false };
    ObservedField<bool> hasCompletedInitialProjectLoad { false };
    ObservedField<std::shared_ptr<AgentProjectController>, FieldWrites::notifyAlways> agentProjectController;

    std::int64_t openProjectWindowCount() const { return m_openProjectWindowCount.value(); }
    const Observable<std::uint64_t>& openProjectWindowCountChanges() const { return m_openProjectWindowCount.changes(); }
    const std::unordered_map<UUID, OpenProject>& openProjectWindowsByID() const { return m_openProjectWindowsByID.value(); }
    const Observable<std::uint64_t>& openProjectWindowsChanges() const { return m_openProjectWindowsByID.changes(); }

    FontSize transcriptFontSize() const { return m_transcriptFontSize.value(); }
    FontSize sourceEditorFontSize() const { return m_sourceEditorFontSize.value(); }
    bool isSourceEditorLineWrappingEnabled() const { return m_lineWrapping.value(); }
    const Observable<std::uint64_t>& transcriptFontSizeChanges() const { return m_transcriptFontSize.changes(); }
    const Observable<std::uint64_t>& sourceEditorFontSizeChanges() const { return m_sourceEditorFontSize.changes(); }
    const Observable<std::uint64_t>& lineWrappingChanges() const { return m_lineWrapping.changes(); }
    // Written through to the settings every time, also when the value is the same.
    void setTranscriptFontSize(FontSize size);
    void setSourceEditorFontSize(FontSize size);
    void setSourceEditorLineWrappingEnabled(bool enabled);

    void registerProjectWindow(const UUID& id, const OpenProject& project);
    void updateProjectWindow(const UUID& id, const OpenProject& project);
    // True when the home window should come back: no project window is left and that is not
    // suppressed.
    bool unregisterProjectWindow(const UUID& id);
    void resetLaunchFlags();

private:
    void migrateLegacyFontSizes();
    void setWindows(std::unordered_map<UUID, OpenProject> windows);

    std::shared_ptr<UserDefaults> m_defaults;
    ObservedField<std::int64_t> m_openProjectWindowCount { 0 };
    ObservedField<std::unordered_map<UUID, OpenProject>> m_openProjectWindowsByID;
    ObservedField<FontSize> m_transcriptFontSize { FontSizes::defaultSize };
    ObservedField<FontSize> m_sourceEditorFontSize { FontSizes::defaultSize };
    ObservedField<bool> m_lineWrapping { true };
};

} // namespace vorlix
