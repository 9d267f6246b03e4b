/*
 * Builds the page that edits an app version and a minimum iOS version, each through a binding.
 * Mistakes take the same path in both sections: the field writes its parse error to an observable,
 * evaluate turns it into a warning text, and a changed text goes to a delayed display whose output
 * the warning line fades in or out. The minimum version section also keeps a picker, a stored
 * selection and a custom field in step with the bound value. Those updates call each other, and
 * the early returns in setSelection and rebuildField bring them to rest.
 */
#include "App/ProjectSettings/VersionsProjectSettingsView.h"

#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/DelayedErrorDisplay.h"
#include "UIShared/Views/InlineWarningText.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr int customFieldMinimumWidth = 45;

// The parent must not be null, because the font is taken from a theme made with its palette.
QLabel* helpText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Theme(parent->palette()).font(Theme::TypeSize::Footnote));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The warning line under a field: the delayed display's text, faded as the display says (a
// new warning comes in over 0.3 s eased in and out, a change or a correction over 0.2 s eased
// out). A going warning keeps its room until it has faded.
InlineWarningText* warningLine(DelayedErrorDisplay* display, std::vector<ObservableSubscription>& watches, QWidget* parent)
{
    auto* warning = new InlineWarningText(QString(), parent);
    warning->setAccessibleName("Warning");
    warning->hide();
    auto* opacity = new QGraphicsOpacityEffect(warning);
    warning->setGraphicsEffect(opacity);
    auto* fade = new QPropertyAnimation(opacity, "opacity", warning);
    fade->setObjectName(QStringLiteral("warning-fade"));
    // The signal comes after a fade in either direction, so the end value tells them apart: the
    // line is hidden after a fade to 0 and stays after a fade to 1.
    QObject::connect(fade, &QAbstractAnimation::finished, warning, [warning, fade] {
        if (fade->endValue().toDouble() == 0)
            warning->hide();
    });
    // The callback holds plain pointers to the widgets. The subscription goes into the section's
    // own list, which is destroyed before QWidget deletes the child widgets, so it cannot fire on
    // a deleted label.
    watches.push_back(display->displayedError().observe([warning, opacity, fade, display](const std::optional<std::string>& text) {
        const DelayedErrorDisplay::Fade kind = display->lastFade();
        // Stopping a fade midway does not emit finished, so a fade-out interrupted by a new
        // warning does not hide the line.
        fade->stop();
        fade->setDuration(int(DelayedErrorDisplay::duration(kind).count()));
        fade->setEasingCurve(DelayedErrorDisplay::curve(kind));
        if (text) {
            warning->setMessage(QString::fromStdString(*text));
            warning->show();
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
        } else {
            // Starts from the current opacity: a warning that has reached 0.4 when it is withdrawn
            // fades from 0.4 to 0 without a jump. The message is left alone so that the old text
            // stays readable meanwhile.
            fade->setStartValue(opacity->opacity());
            fade->setEndValue(0.0);
        }
        fade->start();
    }));
    return warning;
}

Binding<SemanticVersionField::ParseErrorValue> bindingOf(const std::shared_ptr<Observable<SemanticVersionField::ParseErrorValue>>& value)
{
    return Binding<SemanticVersionField::ParseErrorValue>::of(value);
}

std::optional<std::string> parseWarning(const SemanticVersionField::ParseErrorValue& error)
{
    return error ? std::optional(error->description()) : std::nullopt;
}

} // namespace

// MARK: MacAppVersionSection

MacAppVersionSection::MacAppVersionSection(Binding<SemanticVersion> appVersion, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_appVersion(std::move(appVersion))
    , m_originalVersion(m_appVersion.get())
    , m_parseError(std::make_shared<Observable<SemanticVersionField::ParseErrorValue>>())
    , m_displayedError(new DelayedErrorDisplay(this, clock))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // m_originalVersion was read once, when the section was made. Later edits are measured against
    // that version, not against the one before the latest edit.
    m_field = new SemanticVersionField(QStringLiteral("App Version"), m_appVersion,
        QString::fromStdString(m_originalVersion.formatted(SemanticVersion::Style::standard)), bindingOf(m_parseError), this);
    layout->addWidget(m_field);
    m_warning = warningLine(m_displayedError, m_watches, this);
    layout->addWidget(m_warning);
    layout->addWidget(helpText(QStringLiteral("The user-facing app version number exists to help testers and users identify a specific "
                                              "release version of your app. It does not need to change with every update of your app, "
                                              "but only when you intend to ship a new version to testers, or when submitting a new "
                                              "version to the App Store."),
        this));
    // Starts from the state as built, so evaluate passes on the first text that differs from it.
    m_computed = warningText(m_parseError->value(), m_appVersion.get(), m_originalVersion);
    m_watches.push_back(m_parseError->observe([this](const auto&) { evaluate(); }));
    m_watches.push_back(m_appVersion.observe([this] { evaluate(); }));
}

MacAppVersionSection::~MacAppVersionSection() = default;

std::optional<std::string> MacAppVersionSection::warningText(
    const SemanticVersionField::ParseErrorValue& parseError, const SemanticVersion& appVersion, const SemanticVersion& originalVersion)
{
    // A parse error goes before the comparison of versions, so at most one warning is given at a
    // time.
    if (parseError)
        return parseError->description();
    // With an original of 1.2.0, entering 1.1.9 warns, while 1.2.0 itself and anything higher does
    // not.
    if (appVersion < originalVersion)
        return std::string(lowerVersionWarning);
    return std::nullopt;
}

std::optional<std::string> MacAppVersionSection::shownWarning() const
{
    // This is the text on display, which can lag behind m_computed because the display applies its
    // delay in between.
    return m_displayedError->displayedError().value();
}

void MacAppVersionSection::evaluate()
{
    auto text = warningText(m_parseError->value(), m_appVersion.get(), m_originalVersion);
    // Further typing that leaves the same mistake in place does not reach the display again.
    if (text == m_computed)
        return;
    m_computed = text;
    m_displayedError->update(std::move(text));
}

// MARK: MacMinOSVersionSection

const std::vector<SemanticVersion>& MacMinOSVersionSection::presets()
{
    // The order matters: a preset's position here is also its index in the picker.
    static const std::vector<SemanticVersion> versions { SemanticVersion::fromLiteral("26.0"), SemanticVersion::fromLiteral("18.1"),
        SemanticVersion::fromLiteral("17.0") };
    return versions;
}

SemanticVersion MacMinOSVersionSection::defaultVersion()
{
    // Has to be one of the presets. setSelection finds the picker index by searching that list,
    // and a version missing from the three would give index 3, which is the separator.
    return SemanticVersion::fromLiteral("26.0");
}

MacMinOSVersionSection::MacMinOSVersionSection(Binding<std::optional<SemanticVersion>> minOSVersion, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_minOSVersion(std::move(minOSVersion))
    , m_selection(defaultVersion())
    , m_parseError(std::make_shared<Observable<SemanticVersionField::ParseErrorValue>>())
    , m_displayedError(new DelayedErrorDisplay(this, clock))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_row = new QHBoxLayout;
    m_row->addWidget(new QLabel(QStringLiteral("Minimum iOS Version"), this));
    m_row->addStretch();
    m_picker = new QComboBox(this);
    m_picker->setAccessibleName("Minimum iOS Version");
    // The picker ends up with the presets at 0 to 2, the separator at 3 and "Custom" at 4. The
    // handler below therefore treats an index outside the presets as Custom.
    for (const auto& preset : presets())
        m_picker->addItem(QStringLiteral("iOS ") + QString::fromStdString(preset.formatted(SemanticVersion::Style::minimal)));
    m_picker->insertSeparator(m_picker->count());
    m_picker->addItem(QStringLiteral("Custom"));
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (m_updatingPicker)
            return;
        if (index >= 0 && index < int(presets().size()))
            choose(presets()[std::size_t(index)]);
        else
            choose(Custom {});
    });
    m_row->addWidget(m_picker);
    layout->addLayout(m_row);
    m_warning = warningLine(m_displayedError, m_watches, this);
    layout->addWidget(m_warning);
    layout->addWidget(helpText(QStringLiteral("The minimum iOS version determines which iOS devices can run your app. If your app uses "
                                              "features only available in newer iOS versions, you may need to increase this value."),
        this));

    m_watches.push_back(m_parseError->observe([this](const auto&) { evaluate(); }));
    // rebuildField is called as well, because setSelection returns early when the selection is
    // unchanged, though the field may still have to appear, go or take the focus.
    m_watches.push_back(m_minOSVersion.observe([this] {
        selectionFollowsValue();
        rebuildField();
    }));
    rebuildField();
    // Brought in line with the project's value at once; a value that is no preset opens
    // "Custom" with its field focused.
    selectionFollowsValue();
}

MacMinOSVersionSection::~MacMinOSVersionSection() = default;

QStringList MacMinOSVersionSection::entryTitles() const
{
    QStringList titles;
    // The separator has no text and is skipped, so five picker items give four titles.
    for (int i = 0; i < m_picker->count(); ++i)
        if (!m_picker->itemText(i).isEmpty())
            titles << m_picker->itemText(i);
    return titles;
}

std::optional<std::string> MacMinOSVersionSection::shownWarning() const
{
    return m_displayedError->displayedError().value();
}

void MacMinOSVersionSection::choose(const Selection& selection)
{
    setSelection(selection, true);
}

void MacMinOSVersionSection::setSelection(Selection selection, bool react)
{
    // This return ends the recursion. Choosing 18.1 writes the binding, whose observer calls
    // selectionFollowsValue, which asks for 18.1 again and stops here.
    if (selection == m_selection)
        return;
    // Stored before the binding is written, since the observer that the write sets off already
    // reads the new selection.
    m_selection = std::move(selection);
    m_updatingPicker = true;
    if (const auto* preset = std::get_if<SemanticVersion>(&m_selection)) {
        const auto& all = presets();
        m_picker->setCurrentIndex(int(std::find(all.begin(), all.end(), *preset) - all.begin()));
    } else {
        m_picker->setCurrentIndex(m_picker->count() - 1);
    }
    m_updatingPicker = false;
    if (react) {
        if (std::holds_alternative<Custom>(m_selection)) {
            // Custom starts from the current value, or from 26.0 when there is none. Writing a
            // value matters because rebuildField shows the field just when one is present.
            m_minOSVersion.set(m_minOSVersion.get().value_or(defaultVersion()));
            m_isCustomFieldFocused = true;
        } else {
            m_minOSVersion.set(std::get<SemanticVersion>(m_selection));
            m_isCustomFieldFocused = false;
        }
        // Clears an error left by the custom field; otherwise its warning would remain after a
        // preset has replaced the typed text.
        m_parseError->set(std::nullopt);
    }
    // Needed even if the write above has already run rebuildField, because the focus flag was set
    // after that write.
    rebuildField();
}

void MacMinOSVersionSection::selectionFollowsValue()
{
    const auto value = m_minOSVersion.get();
    const auto& all = presets();
    // A preset value is followed when a preset is already selected. With Custom selected, typing
    // 18.1 keeps Custom, so the field does not vanish under the user's typing.
    if (value && std::holds_alternative<SemanticVersion>(m_selection) && std::find(all.begin(), all.end(), *value) != all.end())
        return setSelection(*value, true);
    // On a new section the selection is already the default, so setSelection returns at once and
    // an unset value stays unset. Coming from Custom, the default is written to the binding.
    if (!value)
        return setSelection(defaultVersion(), true);
    setSelection(Custom {}, true);
}

void MacMinOSVersionSection::rebuildField()
{
    const bool wanted = std::holds_alternative<Custom>(m_selection) && m_minOSVersion.get().has_value();
    // The field already matches the state, so it is kept along with its text and cursor; at most
    // it receives the focus.
    if (wanted == (m_field != nullptr)) {
        if (m_field && m_isCustomFieldFocused && !m_field->textField()->hasFocus())
            m_field->textField()->setFocus();
        return;
    }
    if (!wanted) {
        // Deletion is deferred because this can be reached from the field's own submitted signal.
        // The pointer is cleared at once, so a later call can create a new field.
        m_field->deleteLater();
        m_field = nullptr;
        return;
    }
    auto source = m_minOSVersion;
    // Adapts the optional value to the plain one that the field edits: an unset version reads as
    // 26.0, and a write stores a present version. The callbacks capture a copy of the binding, not
    // the section.
    Binding<SemanticVersion> inner([source] { return source.get().value_or(defaultVersion()); },
        [source](SemanticVersion value) { source.set(value); },
        [source](std::function<void()> onChange) { return source.observe(std::move(onChange)); });
    m_field = new SemanticVersionField(QStringLiteral("Minimum iOS Version"), inner, std::nullopt, bindingOf(m_parseError), this);
    m_field->setLabelHidden(true);
    m_field->textField()->setMinimumWidth(customFieldMinimumWidth);
    connect(m_field, &SemanticVersionField::submitted, this, [this] { selectionFollowsValue(); });
    // Places the field right after the picker: the label, the stretch and the picker hold
    // positions 0 to 2, so it goes in at 3.
    m_row->insertWidget(m_row->indexOf(m_picker) + 1, m_field);
    if (m_isCustomFieldFocused)
        m_field->textField()->setFocus();
}

void MacMinOSVersionSection::evaluate()
{
    // The parse error is the sole source of a warning here; a lower minimum version is accepted
    // without one.
    auto text = parseWarning(m_parseError->value());
    if (text == m_computed)
        return;
    m_computed = text;
    m_displayedError->update(std::move(text));
}

// MARK: VersionsProjectSettingsView

VersionsProjectSettingsView::VersionsProjectSettingsView(
    Binding<SemanticVersion> appVersion, Binding<std::optional<SemanticVersion>> minOSVersion, Clock& clock, QWidget* parent)
    : SettingsPane(QStringLiteral("Versions"), QStringLiteral("Set your app's version number and minimum iOS version."),
        QStringLiteral("tag"), SettingsTint::accent(), parent)
    , m_appVersion(new MacAppVersionSection(std::move(appVersion), clock, this))
    , m_minOSVersion(new MacMinOSVersionSection(std::move(minOSVersion), clock, this))
{
    // Each section has its own parse error and delayed display, so a mistake in one version does
    // not put a warning under the other.
    paneLayout()->addWidget(m_appVersion);
    paneLayout()->addWidget(m_minOSVersion);
    finish();
}

} // namespace vorlix
