// The settings panes that only bind stored settings, offscreen.
#include "App/Settings/AppPreviewSettingsView.h"
#include "App/Settings/SimulatorBudgetSettingsRow.h"
#include "App/Settings/VignettesSettingsView.h"
#include "App/State/AppStateManager.h"
#include "Foundation/Platforms/ProcessInfo.h"
#include "UIShared/Views/InlineWarningText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Category = ProcessInfo::PhysicalMemoryCategory;

// The order of the members is a rule. The row is a child of the host but also a member, so it must
// be destroyed first and leave its parent. If the host went first, it would delete a child that
// was never allocated on its own. The layout, by contrast, belongs to the host.
struct BudgetRow {
    QWidget host;
    QFormLayout* form = new QFormLayout(&host);
    SimulatorBudgetSettingsRow row;
    explicit BudgetRow(std::shared_ptr<UserDefaults> defaults) : row(std::move(defaults), form, &host) { }
    // Lists the texts in index order, so a position in this list is the number that the picker's
    // activated signal carries.
    QStringList items() const
    {
        QStringList texts;
        for (int index = 0; index < row.picker()->count(); ++index)
            texts << row.picker()->itemText(index);
        return texts;
    }
};

TEST(SimulatorBudgetSettingsRow, OffersTheChoicesOfThisMachinesRecommendation)
{
    // An empty stored text means that nothing is written before the row is built, which is a
    // different start from storing an empty value.
    struct Case {
        Category category;
        QStringList items;
        std::string stored;
        QString selected;
    };
    // A stored count without an entry of its own shows as the recommendation: "fixed:5" on a
    // standard machine selects "Default (3 simulators)". On a low-memory machine the single
    // simulator is itself the recommendation, so the two entries merge into one and "fixed:1"
    // selects it. On a high-memory machine the same happens to "Unlimited".
    for (const auto& c : std::vector<Case> {
             { Category::standard, { "Single simulator only", "Default (3 simulators)", "Unlimited" }, "", "Default (3 simulators)" },
             { Category::standard, { "Single simulator only", "Default (3 simulators)", "Unlimited" }, "fixed:5", "Default (3 simulators)" },
             { Category::standard, { "Single simulator only", "Default (3 simulators)", "Unlimited" }, "fixed:1", "Single simulator only" },
             { Category::low, { "Single simulator only (Default)", "Unlimited" }, "fixed:1", "Single simulator only (Default)" },
             { Category::low, { "Single simulator only (Default)", "Unlimited" }, "unlimited", "Unlimited" },
             { Category::high, { "Single simulator only", "Unlimited (Default)" }, "unlimited", "Unlimited (Default)" },
         }) {
        // The override holds for as long as this object lives. It comes before the row, so that
        // the row builds its choices for this category, and it ends with each pass of the loop.
        const ProcessInfo::PhysicalMemoryCategoryOverride memory(c.category);
        auto defaults = UserDefaults::makeInMemory();
        if (!c.stored.empty())
            defaults->set(SimulatorBudget::Setting::key, UserDefaults::Value(c.stored));
        BudgetRow row(defaults);
        EXPECT_EQ(row.items(), c.items) << c.stored;
        EXPECT_EQ(row.row.picker()->currentText(), c.selected) << c.stored;
        // Showing a choice writes nothing: a count set elsewhere stays until the user picks.
        EXPECT_EQ(defaults->string(SimulatorBudget::Setting::key).value_or(""), c.stored);
    }
}

TEST(SimulatorBudgetSettingsRow, ChoosingUnlimitedPastTheRecommendationWarns)
{
    const ProcessInfo::PhysicalMemoryCategoryOverride memory(Category::standard);
    auto defaults = UserDefaults::makeInMemory();
    BudgetRow row(defaults);
    // The host is never shown, so isVisible() would be false whatever the row did. isHidden()
    // tells whether the warning itself was switched off.
    EXPECT_TRUE(row.row.warning()->isHidden());
    // Qt emits activated only for a choice made by the user, so the test emits it by hand. Index 2
    // is "Unlimited" and index 1 is the recommendation, which is stored as the word "recommended"
    // and not as a fixed count of three.
    emit row.row.picker()->activated(2);
    EXPECT_EQ(defaults->string(SimulatorBudget::Setting::key), "unlimited");
    EXPECT_FALSE(row.row.warning()->isHidden());
    emit row.row.picker()->activated(1);
    EXPECT_EQ(defaults->string(SimulatorBudget::Setting::key), "recommended");
    EXPECT_TRUE(row.row.warning()->isHidden());
}

TEST(AppPreviewSettingsView, XcodesDeviceSetIsNeverErasedHere)
{
    auto defaults = UserDefaults::makeInMemory();
    AppStateManager state(defaults);
    // Counts how often the pane asks for the erasure. The button is never clicked here, so any
    // count above zero would mean that building the pane or changing the setting had started one.
    int erased = 0;
    AppPreviewSettingsView pane({ &state, defaults, [](const OpenProject&) {}, [](const OpenProject&) {}, [&]() -> Task<> {
                                     ++erased;
                                     co_return;
                                 } });
    EXPECT_EQ(pane.eraseButton()->text(), QString::fromUtf8("Erase Simulator Data…"));
    EXPECT_TRUE(pane.eraseButton()->isEnabled());
    EXPECT_TRUE(pane.dataFooter()->text().startsWith("Erases data stored in Vorlix's simulators."));
    // The setting is written to the store and not through the pane. The button and the footer must
    // follow it at once, since no events are processed in between.
    setSettingValue<UseXcodeDeviceSetPreference>(*defaults, true);
    EXPECT_FALSE(pane.eraseButton()->isEnabled());
    EXPECT_TRUE(pane.dataFooter()->text().startsWith("This is disabled when Use Xcode Device Set is enabled"));
    EXPECT_EQ(erased, 0);
}

TEST(VignettesSettingsView, StoresTheStatusBarTimeOnTheStoredDay)
{
    auto defaults = UserDefaults::makeInMemory();
    // This moment is what the pane shows while no time is stored. Its day differs from the stored
    // one used further down, so the result reveals which of the two days was kept.
    const QDateTime built(QDate(2026, 3, 14), QTime(9, 26));
    VignettesSettingsView pane(defaults, built);
    EXPECT_FALSE(pane.overridesSwitch()->isChecked());
    EXPECT_FALSE(pane.statusBarTime()->isEnabled());
    EXPECT_EQ(pane.statusBarTime()->time(), QTime(9, 26));
    EXPECT_FALSE(pane.xcodeDeviceSetSwitch()->isChecked());
    EXPECT_FALSE(defaults->object(EmbeddedStatusBarTimePreference::key)) << "the default is shown, not stored";

    pane.overridesSwitch()->click();
    EXPECT_TRUE(pane.statusBarTime()->isEnabled());
    EXPECT_EQ(defaults->object(StatusBarOverridesPreference::key), UserDefaults::Value(true));

    const QDateTime stored(QDate(2025, 11, 2), QTime(15, 0));
    EmbeddedStatusBarTimePreference::write(double(stored.toSecsSinceEpoch()), *defaults);
    EXPECT_EQ(pane.statusBarTime()->time(), QTime(15, 0));
    // The field edits only the time of day. Going from 15:00 to 9:41 must keep the day of the
    // stored value, not the day of the default. The result is written in seconds since the epoch.
    pane.statusBarTime()->setTime(QTime(9, 41));
    const double expected = double(QDateTime(QDate(2025, 11, 2), QTime(9, 41)).toSecsSinceEpoch());
    EXPECT_EQ(EmbeddedStatusBarTimePreference::read(*defaults), expected);

    pane.xcodeDeviceSetSwitch()->click();
    EXPECT_TRUE(settingValue<UseXcodeDeviceSetPreference>(*defaults));
}

} // namespace
} // namespace vorlix
