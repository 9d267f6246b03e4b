/*
 * Drives the section that edits a project's capabilities, and the sheet that adds them, through
 * their widgets. A rig puts an Observable behind the section's binding, so a test can prepare
 * capabilities and read the labels and editors, or act on the widgets and read the observable. A
 * key that the catalogue lacks is shown only as part of a count. The enabled list, the unknown
 * count and the name filter are static functions and are also called without any widget.
 */
#include "UIShared/Views/CapabilitiesSettingsSection.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace vorlix {
namespace {

// Three entries in the order the tests expect. The description of Photo Library mentions a "camera
// roll", which lets the filter test notice a search that looks beyond names.
std::vector<AvailableCapability> catalogue()
{
    const auto entry = [](std::string key, std::string name, std::string description) {
        AvailableCapability capability;
        // Copied and not moved, because two texts below are still built from key.
        capability.key = key;
        capability.name = std::move(name);
        capability.description = std::move(description);
        capability.usageDescription = "Shown when asking for " + key;
        capability.icon = "camera";
        capability.defaultMessage = "Default " + key;
        return capability;
    };
    return { entry("camera", "Camera", "Take photos"), entry("location", "Location", "Where you are"),
        entry("photos", "Photo Library", "Pick from your camera roll") };
}

// The observable is declared before the section because members are initialised in that order and
// the section's binding is made from it. Destruction runs the other way, so the section goes
// first.
struct SectionRig {
    std::shared_ptr<Observable<ProjectCapabilities>> capabilities;
    CapabilitiesSettingsSection section;

    explicit SectionRig(ProjectCapabilities start = {})
        : capabilities(std::make_shared<Observable<ProjectCapabilities>>(std::move(start)))
        , section(Binding<ProjectCapabilities>::of(capabilities), catalogue())
    {
        section.show();
    }
    // isVisibleTo looks only at hiding between the label and the section, so a label in a hidden
    // row is left out. The texts come in child order, which need not be screen order; callers only
    // ask whether one is present.
    QStringList visibleTexts() const
    {
        QStringList texts;
        for (auto* label : section.findChildren<QLabel*>())
            if (label->isVisibleTo(&section) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }
    // The editors still belong to the section, so a pointer lasts only as long as its row does.
    std::vector<QPlainTextEdit*> messages() const
    {
        std::vector<QPlainTextEdit*> editors;
        for (auto* editor : section.findChildren<QPlainTextEdit*>())
            if (editor->isVisibleTo(&section))
                editors.push_back(editor);
        return editors;
    }
};

// Gives each key a message that differs from the catalogue's "Default ..." text.
ProjectCapabilities withKeys(std::initializer_list<const char*> keys)
{
    ProjectCapabilities capabilities;
    for (const char* key : keys)
        capabilities.enable(key, std::string("Message of ") + key);
    return capabilities;
}

TEST(CapabilitiesSettingsSection, ListsTheEnabledCapabilitiesInCatalogueOrderAndCountsUnknownKeys)
{
    struct Case {
        const char* what;
        ProjectCapabilities capabilities;
        QStringList shown;
        QStringList hidden;
    };
    // Unknown keys alone still count as content: the count then takes the place of "No
    // capabilities added". Its noun follows the number, and with no unknown key there is no count.
    const Case cases[] = {
        { "none", {}, { "No capabilities added" }, { "Camera", "unknown" } },
        { "two unknown", withKeys({ "nfc", "siri" }), { "2 unknown capabilities" }, { "No capabilities added", "Camera" } },
        { "one unknown", withKeys({ "nfc" }), { "1 unknown capability" }, { "No capabilities added" } },
        { "known and unknown", withKeys({ "photos", "nfc", "camera" }), { "Camera", "Photo Library", "1 unknown capability" },
            { "Location", "No capabilities added" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SectionRig rig(c.capabilities);
        const auto texts = rig.visibleTexts();
        for (const auto& text : c.shown)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join(" | ").toStdString();
        // Hidden texts are looked for inside every label, while shown ones must equal a whole
        // label. So "unknown" in the first case rules out the singular and the plural count alike.
        for (const auto& text : c.hidden)
            EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(text); })) << text.toStdString();
        EXPECT_TRUE(rig.section.findChild<QPushButton*>("", Qt::FindChildrenRecursively) != nullptr);
    }
    // Catalogue order, whatever order the keys came in.
    const auto enabled = CapabilitiesSettingsSection::enabledCapabilities(withKeys({ "photos", "camera" }), catalogue());
    // An assertion that stops the test, since the next lines index into the vector.
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled[0].key, "camera");
    EXPECT_EQ(enabled[1].key, "photos");
    // Without a catalogue every key is unknown.
    EXPECT_EQ(CapabilitiesSettingsSection::unknownCapabilityCount(withKeys({ "camera", "photos" }), {}), 2u);
}

TEST(CapabilitiesSettingsSection, TypingAMessageKeepsTheOtherSettingsAndRemoveDropsTheCapability)
{
    ProjectCapabilities start;
    // There is a scope but no message. The editor must therefore fall back to the default, and the
    // scope would be lost if typing replaced the whole entry.
    start.dictionary["camera"] = { { "scope", "rear" } };
    SectionRig rig(start);
    auto editors = rig.messages();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0]->toPlainText(), "Default camera") << "no message shows the default";
    // Selecting everything makes the first key replace the default text instead of being inserted
    // into it.
    editors[0]->selectAll();
    QTest::keyClicks(editors[0], "Scan");
    EXPECT_EQ(
        rig.capabilities->value().dictionary.at("camera"), (ProjectCapabilities::Settings { { "message", "Scan" }, { "scope", "rear" } }));
    // Each of the four keys writes the capabilities, and the section observes that same value.
    // Rebuilding the row in answer would take the editor away in the middle of a word.
    EXPECT_EQ(rig.messages()[0], editors[0]) << "typing keeps the editor";

    auto* remove = rig.section.findChild<QToolButton*>();
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->accessibleName(), "Remove Camera");
    remove->click();
    EXPECT_TRUE(rig.capabilities->value().dictionary.empty());
    // Lets pending events run before the labels are read; the capabilities above are already empty
    // without it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.visibleTexts().contains("No capabilities added"));
}

TEST(CapabilitiesSettingsSection, TheSheetSwitchesCapabilitiesAndFiltersByNameAlone)
{
    ProjectCapabilities start;
    start.dictionary["camera"] = { { "message", "Mine" }, { "scope", "rear" } };
    SectionRig rig(start);
    rig.section.showAddCapability();
    auto* sheet = rig.section.addCapabilitySheet();
    ASSERT_TRUE(sheet);
    // Looks the box up anew on each call, and treats one that the filter has hidden as missing.
    const auto toggle = [&](const QString& name) {
        for (auto* box : sheet->findChildren<QCheckBox*>())
            if (box->accessibleName() == name && box->isVisibleTo(sheet))
                return box;
        // The cast gives both returns the same type, which the lambda needs to deduce its own.
        return static_cast<QCheckBox*>(nullptr);
    };
    ASSERT_TRUE(toggle("Camera"));
    EXPECT_TRUE(toggle("Camera")->isChecked());
    // Off and on again: the message is the default and the other settings are gone.
    toggle("Camera")->click();
    EXPECT_FALSE(rig.capabilities->value().contains("camera"));
    toggle("Camera")->click();
    EXPECT_EQ(rig.capabilities->value().dictionary.at("camera"), (ProjectCapabilities::Settings { { "message", "Default camera" } }));

    struct FilterCase {
        const char* filter;
        std::vector<std::string> names;
    };
    // "PHOTO" and "photo" both match, so case does not count. "roll" occurs only in a description
    // and finds nothing.
    const FilterCase filters[] = {
        { "", { "Camera", "Location", "Photo Library" } },
        { "PHOTO", { "Photo Library" } },
        { "photo", { "Photo Library" } },
        { "roll", {} },
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.filter);
        std::vector<std::string> names;
        for (const auto& entry : AddCapabilitySheet::filteredCapabilities(catalogue(), f.filter))
            names.push_back(entry.name);
        EXPECT_EQ(names, f.names);
    }
    static_cast<AddCapabilitySheet*>(sheet)->searchField()->setText("loc");
    EXPECT_TRUE(toggle("Location"));
    EXPECT_FALSE(toggle("Camera"));
    // The sheet is closed directly and not through the section, whose own flag must still come
    // down.
    sheet->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.section.showingAddCapability());
}

} // namespace
} // namespace vorlix
