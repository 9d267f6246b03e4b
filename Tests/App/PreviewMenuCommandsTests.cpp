// The Preview menu over the embedded-preview bundle a project window publishes: which entries
// it shows, which can be chosen, and what choosing them asks of the window.
#include "MenuItemLookup.h"
#include "PreviewTabs.h"

#include "App/Menus/VorlixCommands.h"

#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/Run/SimulatorDeviceHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

using Preference = SimulatorKeyboardLanguageSyncPreference;

// Builds the Preview menu from a bundle of callbacks and reads the resulting entries back by id.
// Each test fills an EmbeddedPreviewMenuActions, passes it through menus() into a new
// VorlixCommands, then checks entries or runs their actions. The callbacks report into vectors
// owned by the test or its fixture, which is how a test sees what an entry asked for. A built menu
// is a snapshot, so a changed bundle or setting shows only after another menus() call.
EmbeddedPreviewTab tab(const std::string& id, const std::string& label, std::optional<Device::Family> family = std::nullopt,
    RunStatus status = RunStatus::running())
{
    return test::previewTab(id, label, family, std::move(status));
}
class PreviewMenu : public ::testing::Test {
protected:
    // nullopt stands for no project window. The VorlixCommands object is a temporary that is gone
    // when this returns, so the actions inside the returned entries must work without it. Each
    // build shares m_defaults, which lets one menu show what an entry of an earlier one stored.
    std::vector<Menu> menus(std::optional<EmbeddedPreviewMenuActions> bundle)
    {
        VorlixCommands::Environment environment;
        environment.defaults = m_defaults;
        FocusedValues values;
        values.embeddedPreviewMenuActions = std::move(bundle);
        return VorlixCommands(std::move(environment), std::move(values)).menus();
    }
    // Finds entries inside submenus too, such as preview.lock, which ids() does not list. It
    // returns a reference, so tests keep the built menus in a variable while they use an entry.
    static const MenuItem& item(const std::vector<Menu>& menus, std::string_view id) { return test::menuItem(menus, id); }
    // Lists the top level of the Preview menu only, in display order, with separators and headings
    // included. The result is empty if no menu has the id preview.
    static std::vector<std::string> ids(const std::vector<Menu>& menus)
    {
        std::vector<std::string> shown;
        for (const auto& menu : menus) {
            if (menu.id == "preview") {
                for (const auto& entry : menu.items)
                    shown.push_back(entry.id);
            }
        }
        return shown;
    }
    // A bundle whose every action notes its name.
    EmbeddedPreviewMenuActions everything()
    {
        EmbeddedPreviewMenuActions bundle;
        // The inner lambda copies name, since it runs after everything() has returned. It also
        // holds the fixture pointer, so a menu built from this bundle must be used within the
        // test.
        const auto note = [this](std::string name) { return [this, name] { m_called.push_back(name); }; };
        bundle.refresh = note("refresh");
        bundle.rotateLeft = note("rotateLeft");
        bundle.rotateRight = note("rotateRight");
        bundle.toggleAppearance = note("toggleAppearance");
        bundle.toggleKeyboard = note("toggleKeyboard");
        bundle.setContentSizeCategory = [this](ContentSizeCategory category) { m_categories.push_back(category); };
        bundle.toggleIncreaseContrast = note("toggleIncreaseContrast");
        bundle.goHome = note("goHome");
        bundle.lock = note("lock");
        bundle.activateSiri = note("activateSiri");
        bundle.pressSideButton = note("pressSideButton");
        bundle.pressActionButton = note("pressActionButton");
        // Gates the keyboard language entry; the plain actions above stay available without it.
        bundle.isEnabled = true;
        return bundle;
    }

    std::shared_ptr<UserDefaults> m_defaults = UserDefaults::makeInMemory();
    std::vector<std::string> m_called;
    std::vector<ContentSizeCategory> m_categories;
};

// The top-level ids of a menu without a tab picker. Order matters, because tests compare the whole
// vector and put the picker's ids in front of a copy.
const std::vector<std::string> mainEntries { "preview.refresh", "preview.separator.1", "preview.rotateLeft", "preview.rotateRight",
    "preview.goHome", "preview.hardwareButtons", "preview.separator.2", "preview.toggleAppearance", "preview.toggleIncreaseContrast",
    "preview.dynamicType", "preview.toggleKeyboard", "preview.useMacOSKeyboardLanguage" };

TEST_F(PreviewMenu, WithoutAProjectWindowOnlyTheHardwareButtonsSubmenuOpensAndLargeIsTheTextSizeShown)
{
    Preference::write(true, *m_defaults);
    const auto built = menus(std::nullopt);
    EXPECT_EQ(ids(built), mainEntries);
    for (const auto& id : mainEntries) {
        if (id.find("separator") == std::string::npos) {
            EXPECT_EQ(item(built, id).isEnabled, id == "preview.hardwareButtons") << id;
        }
    }
    for (const auto& button : item(built, "preview.hardwareButtons").items)
        EXPECT_FALSE(button.isEnabled) << button.id;
    for (const auto& size : item(built, "preview.dynamicType").items)
        EXPECT_EQ(size.isChecked, size.title == displayName(ContentSizeCategory::large)) << size.title;
    // The stored setting is shown, but cannot be changed without a preview.
    const MenuItem& language = item(built, "preview.useMacOSKeyboardLanguage");
    EXPECT_TRUE(language.isChecked);
    // It follows this desktop's keyboard, not a Mac's.
    EXPECT_EQ(language.title, "Use System Keyboard Language");
    EXPECT_EQ(item(built, "preview.refresh").shortcut, Qt::CTRL | Qt::Key_R);
    EXPECT_EQ(item(built, "preview.goHome").shortcut, Qt::CTRL | Qt::SHIFT | Qt::Key_H);
    // Chosen anyway, the entries do nothing.
    item(built, "preview.refresh").action();
    item(built, "preview.dynamicType.1").action();
}

TEST_F(PreviewMenu, TheTabPickerListsRunningTabsThenThePausedOnesAndSelectsTheChosenTab)
{
    std::vector<std::optional<EmbeddedPreviewTab>> selected;
    // Makes a bundle with nothing but tabs in it. Without canSelect the selectTab callback stays
    // empty, which leaves the tabs listed but disabled. An empty runnable list leaves it to each
    // tab's status whether it counts as running.
    const auto picking = [&](std::vector<EmbeddedPreviewTab> tabs, bool canSelect, std::vector<PreviewSlotID> runnable = {}) {
        EmbeddedPreviewMenuActions bundle;
        bundle.tabs = std::move(tabs);
        bundle.runnableSlotIDs = std::move(runnable);
        // Reads from bundle.tabs because the parameter was moved from, and front() needs a
        // nonempty vector. The first tab given becomes the selected one, whatever place the menu
        // gives it.
        if (!bundle.tabs.empty())
            bundle.selectedTab = bundle.tabs.front();
        if (canSelect)
            bundle.selectTab = [&](std::optional<EmbeddedPreviewTab> chosen) { selected.push_back(std::move(chosen)); };
        return bundle;
    };
    const auto limited = RunStatus::limitedByBudget();
    const auto phone = tab("a", "iPhone 16", Device::Family::iphone);
    const auto pad = tab("b", "iPad Air", Device::Family::ipad);
    const auto heldPhone = tab("c", "iPhone 15", Device::Family::iphone, limited);
    const auto heldWatch = tab("d", "Apple Watch", Device::Family::watch, limited);

    EXPECT_EQ(ids(menus(picking({}, true))), mainEntries);
    EXPECT_EQ(ids(menus(picking({ phone }, true))), mainEntries) << "one tab: no picker and no divider";

    // Nothing held back: the tabs in tab order (phones, then tablets), no "Paused" heading.
    auto built = menus(picking({ pad, phone }, true));
    // The input order is b then a, yet the menu puts a first; the check stays on b because
    // picking() selected the first tab it was given.
    auto expected = mainEntries;
    expected.insert(expected.begin(), { "preview.tab.a", "preview.tab.b", "preview.separator.tabs" });
    EXPECT_EQ(ids(built), expected);
    EXPECT_EQ(item(built, "preview.tab.a").title, "iPhone 16");
    EXPECT_EQ(item(built, "preview.tab.a").symbol, "iphone");
    EXPECT_EQ(item(built, "preview.tab.a").symbolStyle, MenuItem::SymbolStyle::shown);
    EXPECT_EQ(item(built, "preview.tab.b").symbol, "ipad.gen2.landscape");
    EXPECT_TRUE(item(built, "preview.tab.b").isChecked) << "the window's first tab is the one on show";
    EXPECT_FALSE(item(built, "preview.tab.a").isChecked);

    // The preview limit holds two back: they follow the running ones under "Paused", struck
    // through and dimmed, and are chosen like any other.
    built = menus(picking({ heldWatch, pad, heldPhone, phone }, true));
    // Each group is ordered on its own: a and b run, c and d are held back, and in both groups the
    // phone comes first. The watch d was first in the input, so it is selected while paused.
    expected = mainEntries;
    expected.insert(expected.begin(),
        { "preview.tab.a", "preview.tab.b", "preview.tabs.paused", "preview.tab.c", "preview.tab.d", "preview.separator.tabs" });
    EXPECT_EQ(ids(built), expected);
    EXPECT_EQ(item(built, "preview.tabs.paused").title, "Paused");
    EXPECT_EQ(item(built, "preview.tabs.paused").kind, MenuItem::Kind::section);
    EXPECT_EQ(item(built, "preview.tab.c").symbol, "iphone.slash");
    EXPECT_EQ(item(built, "preview.tab.d").symbol, "applewatch.slash");
    EXPECT_EQ(item(built, "preview.tab.d").symbolStyle, MenuItem::SymbolStyle::dimmed);
    EXPECT_TRUE(item(built, "preview.tab.d").isChecked);
    item(built, "preview.tab.c").action();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front(), heldPhone);

    // Named runnable slots decide instead of the statuses: the others are paused.
    built = menus(picking({ pad, phone }, true, { PreviewSlotID("b") }));
    // Slot a has a running status but is not in the runnable list, so it counts as paused and the
    // tablet b moves ahead of the phone.
    EXPECT_EQ(ids(built).front(), "preview.tab.b");
    EXPECT_EQ(item(built, "preview.tab.a").symbol, "iphone.slash");

    const auto locked = menus(picking({ phone, pad }, false));
    EXPECT_FALSE(item(locked, "preview.tab.a").isEnabled);
    EXPECT_FALSE(item(locked, "preview.tab.b").isEnabled);
}

TEST_F(PreviewMenu, EachEntryCallsItsOwnMemberAndAMissingMemberDisablesOnlyItsEntry)
{
    // One row ties an entry id to the name everything() records and to the callback behind it. The
    // pointer to member lets the second loop remove exactly the callback the first loop saw being
    // called.
    const struct {
        const char* id;
        const char* called;
        MenuAction EmbeddedPreviewMenuActions::*member;
    } entries[] = {
        { "preview.refresh", "refresh", &EmbeddedPreviewMenuActions::refresh },
        { "preview.rotateLeft", "rotateLeft", &EmbeddedPreviewMenuActions::rotateLeft },
        { "preview.rotateRight", "rotateRight", &EmbeddedPreviewMenuActions::rotateRight },
        { "preview.goHome", "goHome", &EmbeddedPreviewMenuActions::goHome },
        { "preview.lock", "lock", &EmbeddedPreviewMenuActions::lock },
        { "preview.siri", "activateSiri", &EmbeddedPreviewMenuActions::activateSiri },
        { "preview.pressSideButton", "pressSideButton", &EmbeddedPreviewMenuActions::pressSideButton },
        { "preview.pressActionButton", "pressActionButton", &EmbeddedPreviewMenuActions::pressActionButton },
        { "preview.toggleAppearance", "toggleAppearance", &EmbeddedPreviewMenuActions::toggleAppearance },
        { "preview.toggleIncreaseContrast", "toggleIncreaseContrast", &EmbeddedPreviewMenuActions::toggleIncreaseContrast },
        { "preview.toggleKeyboard", "toggleKeyboard", &EmbeddedPreviewMenuActions::toggleKeyboard },
    };
    // A project that runs on this machine alone: everything the bundle offers still works but the
    // keyboard language.
    auto bundle = everything();
    bundle.isEnabled = false;
    const auto built = menus(bundle);
    EXPECT_FALSE(item(built, "preview.useMacOSKeyboardLanguage").isEnabled);
    for (const auto& entry : entries) {
        m_called.clear();
        ASSERT_TRUE(item(built, entry.id).isEnabled) << entry.id;
        item(built, entry.id).action();
        EXPECT_EQ(m_called, std::vector<std::string> { entry.called }) << entry.id;
    }
    // Takes the callbacks away one at a time and looks at all eleven entries after each, so an
    // entry that depends on a neighbour's callback shows up. With rotateLeft removed, rotateRight
    // must stay enabled.
    for (const auto& entry : entries) {
        auto without = everything();
        without.*(entry.member) = {};
        const auto missing = menus(without);
        // Converting one id to std::string makes this a comparison of text; two char pointers
        // would be compared by address.
        for (const auto& other : entries)
            EXPECT_EQ(item(missing, other.id).isEnabled, other.id != std::string(entry.id)) << entry.id << " gone, " << other.id;
        m_called.clear();
        item(missing, entry.id).action();
        EXPECT_TRUE(m_called.empty()) << entry.id;
    }
}

TEST_F(PreviewMenu, DynamicTypeOffersEverySizeInOrderAndLeavesTheCheckToTheWindow)
{
    auto bundle = everything();
    bundle.contentSizeCategory = ContentSizeCategory::extraLarge;
    const auto built = menus(bundle);
    const MenuItem& sizes = item(built, "preview.dynamicType");
    EXPECT_TRUE(sizes.isEnabled);
    // Stops the test on a wrong count, because the loop uses the same index into
    // allContentSizeCategories().
    ASSERT_EQ(sizes.items.size(), 12u);
    for (std::size_t index = 0; index < sizes.items.size(); ++index) {
        const ContentSizeCategory category = allContentSizeCategories()[index];
        EXPECT_EQ(sizes.items[index].title, displayName(category));
        EXPECT_EQ(sizes.items[index].isChecked, category == ContentSizeCategory::extraLarge);
    }
    // The callback only records extraSmall and the bundle still says extraLarge, so the check in
    // the built menu does not move.
    sizes.items.front().action();
    EXPECT_EQ(m_categories, std::vector { ContentSizeCategory::extraSmall });
    EXPECT_TRUE(item(built, "preview.dynamicType.5").isChecked) << "the choice shows once the window publishes it";

    auto fixed = everything();
    fixed.setContentSizeCategory = {};
    const auto disabled = menus(fixed);
    EXPECT_FALSE(item(disabled, "preview.dynamicType").isEnabled);
    item(disabled, "preview.dynamicType.1").action();
    // Still the one category from the first choice: m_categories is not cleared in between, so a
    // second call would make it two.
    EXPECT_EQ(m_categories.size(), 1u);
}

TEST_F(PreviewMenu, TheKeyboardLanguageEntryFlipsTheAppWideSetting)
{
    EXPECT_FALSE(Preference::read(*m_defaults));
    const auto off = menus(everything());
    EXPECT_FALSE(item(off, "preview.useMacOSKeyboardLanguage").isChecked);
    item(off, "preview.useMacOSKeyboardLanguage").action();
    EXPECT_EQ(Preference::read(*m_defaults), true);
    // A second build is needed because off keeps the state it was built with. The entry in the new
    // menu then writes false, which shows that it flips the stored value rather than just
    // switching it on.
    const auto on = menus(everything());
    EXPECT_TRUE(item(on, "preview.useMacOSKeyboardLanguage").isChecked);
    item(on, "preview.useMacOSKeyboardLanguage").action();
    EXPECT_EQ(Preference::read(*m_defaults), false);
}

} // namespace
} // namespace vorlix
