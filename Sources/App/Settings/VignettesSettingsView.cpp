/*
 * Reads and writes the preferences for demonstrations and offers two actions on the application's
 * windows. Each control writes its preference straight to the defaults, and an observer on each
 * key calls refresh(), which sets the controls from the store with their signals blocked. The time
 * is stored as seconds since 1970 but edited as hours and minutes, so an edit is merged into the
 * stored date. The window actions are static and use none of the pane's state.
 */
#include "App/Settings/VignettesSettingsView.h"

#include "App/Kit/SettingsPane.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "UIShared/Geometry/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimeEdit>

namespace vorlix {

// Accepts both number forms: a stored integer 3600 is read as 3600.0. A value of another type
// counts as absent, so callers fall back to their own default.
std::optional<double> EmbeddedStatusBarTimePreference::read(const UserDefaults& store)
{
    const auto stored = store.object(key);
    if (!stored)
        return std::nullopt;
    if (const double* seconds = stored->ifDouble())
        return *seconds;
    if (const std::int64_t* seconds = stored->ifInteger())
        return double(*seconds);
    return std::nullopt;
}

void EmbeddedStatusBarTimePreference::write(const double& value, UserDefaults& store)
{
    store.set(key, UserDefaults::Value(value));
}

std::optional<bool> StatusBarOverridesPreference::read(const UserDefaults& store)
{
    return readBool<StatusBarOverridesPreference>(store);
}

void StatusBarOverridesPreference::write(const bool& value, UserDefaults& store)
{
    writeBool<StatusBarOverridesPreference>(value, store);
}

// The fallback time is taken once, here, so the clock shown without a stored time doesn't move on
// while the pane is open.
VignettesSettingsView::VignettesSettingsView(std::shared_ptr<UserDefaults> defaults, QDateTime now, QWidget* parent)
    : QWidget(parent)
    , m_defaults(std::move(defaults))
    , m_defaultTime(double(now.toSecsSinceEpoch()))
{
    setObjectName(QStringLiteral("vignettes-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new SettingsPane(QStringLiteral("Vignettes"), QStringLiteral("Controls for curated demos and simulator presentation."),
        QStringLiteral("photo.stack"), SettingsTint::orange(), this);
    auto* windows = pane->addSection(QStringLiteral("Windows"));
    m_shrink = new QPushButton(QStringLiteral("Shrink All Windows"), pane);
    m_center = new QPushButton(QStringLiteral("Center All Windows"), pane);
    windows->addRow(QStringLiteral("Size"), m_shrink);
    windows->addRow(QStringLiteral("Position"), m_center);
    auto* simulator = pane->addSection(QStringLiteral("Simulator"));
    m_overrides = new QCheckBox(QStringLiteral("Enable Status Bar Overrides"), pane);
    m_overrides->setObjectName(QStringLiteral("status-bar-overrides"));
    simulator->addRow(m_overrides);
    m_time = new QTimeEdit(pane);
    m_time->setObjectName(QStringLiteral("status-bar-time"));
    m_time->setAccessibleName(QStringLiteral("Status Bar Time"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    simulator->addRow(QStringLiteral("Status Bar Time"), m_time);
    auto* deviceSet = pane->addSection({}, QStringLiteral("Changing the device set requires restarting Vorlix to take effect."));
    m_xcodeSet = new QCheckBox(QStringLiteral("Use Xcode Device Set"), pane);
    m_xcodeSet->setObjectName(QStringLiteral("use-xcode-device-set"));
    deviceSet->addRow(m_xcodeSet);
    pane->finish();
    layout->addWidget(pane);

    connect(m_shrink, &QPushButton::clicked, this, [] { shrinkAllWindows(); });
    connect(m_center, &QPushButton::clicked, this, [] { centerAllWindows(); });
    connect(m_overrides, &QCheckBox::toggled, this, [this](bool on) { setSettingValue<StatusBarOverridesPreference>(*m_defaults, on); });
    connect(m_xcodeSet, &QCheckBox::toggled, this, [this](bool on) { setSettingValue<UseXcodeDeviceSetPreference>(*m_defaults, on); });
    // The fallback matters for the first edit, which has no stored day yet and takes that of the
    // pane's default time.
    connect(m_time, &QTimeEdit::userTimeChanged, this, [this](QTime time) {
        // Only the hours and minutes change; the stored day stays.
        const double stored = EmbeddedStatusBarTimePreference::read(*m_defaults).value_or(m_defaultTime);
        // The conversion drops fractions of a second, and the date and time are local.
        QDateTime picked = QDateTime::fromSecsSinceEpoch(qint64(stored));
        // The new time has zero seconds: a stored 09:41:30 with 10:15 picked becomes 10:15:00 on
        // the same day.
        picked.setTime(QTime(time.hour(), time.minute()));
        EmbeddedStatusBarTimePreference::write(double(picked.toSecsSinceEpoch()), *m_defaults);
    });
    // A change to any of the three keys refreshes all controls, because the overrides switch also
    // decides whether the time can be edited.
    for (std::string_view key : { StatusBarOverridesPreference::key, UseXcodeDeviceSetPreference::key, EmbeddedStatusBarTimePreference::key })
        m_watches.push_back(m_defaults->observe(key, [this](const auto&) { refresh(); }));
    refresh();
}

// The three blockers come first and last to the end: an unblocked setChecked() or setTime() would
// write the preference that is just being shown. For the time, that could even store the fallback
// although nobody picked it.
void VignettesSettingsView::refresh()
{
    const QSignalBlocker quietOverrides(m_overrides);
    const QSignalBlocker quietTime(m_time);
    const QSignalBlocker quietSet(m_xcodeSet);
    const bool overrides = settingValue<StatusBarOverridesPreference>(*m_defaults);
    m_overrides->setChecked(overrides);
    // With overrides off the time stays visible but can't be edited.
    m_time->setEnabled(overrides);
    m_time->setTime(QDateTime::fromSecsSinceEpoch(qint64(EmbeddedStatusBarTimePreference::read(*m_defaults).value_or(m_defaultTime))).time());
    m_xcodeSet->setChecked(settingValue<UseXcodeDeviceSetPreference>(*m_defaults));
}

void VignettesSettingsView::shrinkAllWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isWindow() || !window->isVisible())
            continue;
        // expandedTo() takes the larger value of each dimension: a minimum size of 0x300 with a
        // hint of 400x200 gives 400x300. A widget without a hint reports -1x-1, which leaves its
        // minimum size as the result.
        window->resize(window->minimumSize().expandedTo(window->minimumSizeHint()));
    }
}

void VignettesSettingsView::centerAllWindows()
{
    // The prefix also matches platform names such as "wayland-egl".
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isWindow() || !window->isVisible())
            continue;
        // Falls back to the primary screen, and skips the window when there is none to measure
        // against.
        QScreen* screen = window->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            continue;
        // The frame includes the title bar and borders, so the window is centred as the user sees
        // it. An 800x600 frame in an available area of 1920x1040 at the origin gets its top left
        // corner at (560, 220).
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        moveWithinScreen(*window, frame.topLeft());
    }
}

} // namespace vorlix
