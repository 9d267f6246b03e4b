/*
 * Keeps observed fields in step with the stored font sizes and line wrapping, and counts open
 * project windows beside a map of them. Construction migrates old stored values first and only
 * then reads the settings into the fields. After that each display setter updates its field and
 * then writes the setting. Window changes publish an edited copy of the map before the count
 * moves.
 */
#include "App/State/AppStateManager.h"

#include "ProjectClient/Controller/AgentProjectController.h"

namespace vorlix {

AppStateManager::AppStateManager(std::shared_ptr<UserDefaults> defaults) : m_defaults(std::move(defaults))
{
    migrateLegacyFontSizes();
    m_transcriptFontSize.set(settingValue<TranscriptFontSizeProperty>(*m_defaults));
    m_sourceEditorFontSize.set(settingValue<SourceEditorFontSizeProperty>(*m_defaults));
    m_lineWrapping.set(settingValue<SourceEditorLineWrappingProperty>(*m_defaults));
}

void AppStateManager::migrateLegacyFontSizes()
{
    UserDefaults& defaults = *m_defaults;
    // A stored size that is no step may be a name of the earlier five-step scale.
    const auto migrate = [&](std::string_view key) {
        const auto stored = defaults.string(key);
        // A missing key is left missing, so the single legacy size below can still fill it. A
        // value that is already a step is not rewritten.
        if (!stored || FontSizes::make(*stored))
            return;
        if (const auto size = FontSizes::fromLegacyName(*stored))
            defaults.set(key, UserDefaults::Value(rawValue(*size)));
    };
    migrate(TranscriptFontSizeProperty::key);
    migrate(SourceEditorFontSizeProperty::key);

    const auto legacy = defaults.string(legacyFontSizeKey);
    const auto legacySize = legacy ? FontSizes::fromLegacyName(*legacy) : std::nullopt;
    if (!legacySize)
        return;
    // Only keys without a string are filled: with just the transcript size stored, only the editor
    // size is written. The legacy key stays in the store, so without this check it would overwrite
    // later choices at each creation.
    for (std::string_view key : { SourceEditorFontSizeProperty::key, TranscriptFontSizeProperty::key })
        if (!defaults.string(key))
            defaults.set(key, UserDefaults::Value(rawValue(*legacySize)));
}

void AppStateManager::setTranscriptFontSize(FontSize size)
{
    m_transcriptFontSize.set(size);
    setSettingValue<TranscriptFontSizeProperty>(*m_defaults, size);
}

void AppStateManager::setSourceEditorFontSize(FontSize size)
{
    m_sourceEditorFontSize.set(size);
    setSettingValue<SourceEditorFontSizeProperty>(*m_defaults, size);
}

void AppStateManager::setSourceEditorLineWrappingEnabled(bool enabled)
{
    m_lineWrapping.set(enabled);
    setSettingValue<SourceEditorLineWrappingProperty>(*m_defaults, enabled);
}

void AppStateManager::setWindows(std::unordered_map<UUID, OpenProject> windows)
{
    m_openProjectWindowsByID.set(std::move(windows));
}

void AppStateManager::registerProjectWindow(const UUID& id, const OpenProject& project)
{
    auto windows = m_openProjectWindowsByID.value();
    const bool isNew = !windows.contains(id);
    windows.insert_or_assign(id, project);
    setWindows(std::move(windows));
    // Registering a known id replaces its project but must not count the window twice.
    if (isNew)
        m_openProjectWindowCount.set(m_openProjectWindowCount.value() + 1);
}

void AppStateManager::updateProjectWindow(const UUID& id, const OpenProject& project)
{
    registerProjectWindow(id, project);
}

bool AppStateManager::unregisterProjectWindow(const UUID& id)
{
    auto windows = m_openProjectWindowsByID.value();
    if (windows.erase(id) > 0) {
        setWindows(std::move(windows));
        m_openProjectWindowCount.set(std::max<std::int64_t>(m_openProjectWindowCount.value() - 1, 0));
    }
    // Also answered for an unknown id, from the count as it stands.
    return m_openProjectWindowCount.value() == 0 && !shouldSuppressHomeWindowOnProjectClose.value();
}

void AppStateManager::resetLaunchFlags()
{
    hasCompletedInitialProjectLoad.set(false);
    hasHandledEmptyProjectsLaunch.set(false);
}

} // namespace vorlix
