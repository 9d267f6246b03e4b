#pragma once

#include "App/Kit/SettingsPane.h"
#include "Base/Async/Clock.h"
#include "Base/Observation/Observable.h"
#include "Foundation/Versions/SemanticVersion.h"
#include "UIShared/Bindings/Binding.h"
#include "UIShared/Controls/SemanticVersionField.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;

namespace vorlix {

class DelayedErrorDisplay;
class InlineWarningText;

// The app version: its field, with the version the page opened with as the prompt, and a
// warning when the text does not read or the version went below that one. Main thread.
class MacAppVersionSection : public QWidget {
    Q_OBJECT
public:
    MacAppVersionSection(Binding<SemanticVersion> appVersion, Clock& clock, QWidget* parent = nullptr);
    ~MacAppVersionSection() override;

    // The parse error's text first, then the ordering advice, else none.
    static std::optional<std::string> warningText(
        const SemanticVersionField::ParseErrorValue& parseError, const SemanticVersion& appVersion, const SemanticVersion& originalVersion);
    static constexpr std::string_view lowerVersionWarning
        = "New versions that are submitted to the App Store need to be higher than previously submitted versions.";

    SemanticVersionField* field() const { return m_field; }
    // The warning on screen, when one is.
    std::optional<std::string> shownWarning() const;

private:
    void evaluate();

    Binding<SemanticVersion> m_appVersion;
    SemanticVersion m_originalVersion;
    std::shared_ptr<Observable<SemanticVersionField::ParseErrorValue>> m_parseError;
    std::optional<std::string> m_computed;
    DelayedErrorDisplay* m_displayedError = nullptr;
    SemanticVersionField* m_field = nullptr;
    InlineWarningText* m_warning = nullptr;
    std::vector<ObservableSubscription> m_watches;
};

// The minimum iOS version: three presets and "Custom", which shows a field of its own.
class MacMinOSVersionSection : public QWidget {
    Q_OBJECT
public:
    struct Custom {
        bool operator==(const Custom&) const = default;
    };
    using Selection = std::variant<SemanticVersion, Custom>;

    static const std::vector<SemanticVersion>& presets();
    static SemanticVersion defaultVersion();

    MacMinOSVersionSection(Binding<std::optional<SemanticVersion>> minOSVersion, Clock& clock, QWidget* parent = nullptr);
    ~MacMinOSVersionSection() override;

    const Selection& selection() const { return m_selection; }
    // What the picker offers, in order: "iOS 26", "iOS 18.1", "iOS 17", "Custom".
    QStringList entryTitles() const;
    void choose(const Selection& selection);
    SemanticVersionField* customField() const { return m_field; }
    bool isCustomFieldFocused() const { return m_isCustomFieldFocused; }
    std::optional<std::string> shownWarning() const;

private:
    void setSelection(Selection selection, bool react);
    void selectionFollowsValue();
    void rebuildField();
    void evaluate();

    Binding<std::optional<SemanticVersion>> m_minOSVersion;
    Selection m_selection;
    std::shared_ptr<Observable<SemanticVersionField::ParseErrorValue>> m_parseError;
    std::optional<std::string> m_computed;
    bool m_isCustomFieldFocused = false;
    DelayedErrorDisplay* m_displayedError = nullptr;
    QComboBox* m_picker = nullptr;
    SemanticVersionField* m_field = nullptr;
    QHBoxLayout* m_row = nullptr;
    InlineWarningText* m_warning = nullptr;
    std::vector<ObservableSubscription> m_watches;
    ObservableSubscription m_fieldWatch;
    bool m_updatingPicker = false;
};

// The "Versions" page: the app version and the minimum iOS version.
class VersionsProjectSettingsView : public SettingsPane {
    Q_OBJECT
public:
    VersionsProjectSettingsView(Binding<SemanticVersion> appVersion, Binding<std::optional<SemanticVersion>> minOSVersion,
        Clock& clock = Clock::current(), QWidget* parent = nullptr);

    MacAppVersionSection* appVersionSection() const { return m_appVersion; }
    MacMinOSVersionSection* minOSVersionSection() const { return m_minOSVersion; }

private:
    MacAppVersionSection* m_appVersion;
    MacMinOSVersionSection* m_minOSVersion;
};

} // namespace vorlix
