/*
 * Tests the settings window, its pages and the sheet that presents it, by working real Qt widgets
 * over the rig's scripted services. WindowRig builds the window on the rig's connection and clock
 * and then takes over the window's own model, so an edit made by a test and one made in a page
 * meet in the same draft. Page changes go through a navigation value kept outside the window,
 * which is how the history outlives a page or a whole window. Delayed warnings follow the manual
 * clock, while fades and network answers run in real time and are awaited with spinUntil().
 */
#include "App/ProjectSettingsRig.h"

#include "App/Icons/ProjectIconViews.h"
#include "App/ProjectSettings/GeneralProjectSettingsView.h"
#include "App/Deploy/DeployState.h"
#include "App/ProjectSettings/DistributeProjectSettingsView.h"
#include "App/ProjectSettings/MacProjectSettingsView.h"
#include "App/ProjectSettings/ProjectSettingsSheet.h"
#include "App/ProjectSettings/VersionsProjectSettingsView.h"
#include "Support/TemporaryHome.h"
#include "UIShared/Views/AnimationTimingCurve.h"
#include "UIShared/Views/InlineWarningText.h"

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::HttpResponse;
using test::SettingsRig;
using test::spinUntil;
using Tab = ProjectSettingsTab;
using namespace std::chrono_literals;

// Encodes a plain red picture and returns the bytes of the finished image file. The format is
// chosen apart from any file name, which lets a test put PNG data behind a different extension.
Data imageBytes(int width, int height, const char* format, int dotsPerMeter = 0)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // Zero keeps the image's default density. The density changes the size in points, not the
    // number of pixels.
    if (dotsPerMeter) {
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Data(bytes.begin(), bytes.end());
}

fs::path write(const std::string& name, const Data& bytes)
{
    const fs::path file = test::temporaryRoot() / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and complete when the path is returned. An existing file of the same name is overwritten.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

// The window over the rig's model inputs, as the sheet builds it.
struct WindowRig : SettingsRig {
    // Shared with the window through a binding, so tests read the page history here.
    std::shared_ptr<Observable<MacProjectSettingsView::Navigation>> navigation
        = std::make_shared<Observable<MacProjectSettingsView::Navigation>>(MacProjectSettingsView::Navigation(Tab::general));
    // Set by the window's dismiss callback, which closes nothing by itself in this rig.
    bool dismissed = false;
    std::unique_ptr<MacProjectSettingsView> window;

    explicit WindowRig(const std::function<void(JSON&)>& adjust = {}, bool open = true) : SettingsRig(adjust, open)
    {
        window = std::make_unique<MacProjectSettingsView>(
            stream.session->projects().at(ClassicProjectID("p1")), connection, iconSession,
            Binding<MacProjectSettingsView::Navigation>::of(navigation), [this] { dismissed = true; }, clock);
        window->resize(MacProjectSettingsView::windowSize);
        window->show();
        // The window's own model is the one its pages edit.
        model = window->viewModel();
    }
    // The window uses the session, connection and clock of the base rig, so it goes before the
    // base destructor moves the clock and disconnects.
    ~WindowRig() { window.reset(); }
    template<class Page>
    Page* page() const
    {
        // Null both when another page is shown and when there is no page at all, as after a failed
        // load.
        return dynamic_cast<Page*>(window->page());
    }
    QLabel* label(const QString& text) const
    {
        // Looks for the exact text and skips hidden labels, so a label that exists but is not
        // shown counts as missing. Visibility is asked relative to the window, which does not
        // depend on the window being on screen.
        for (auto* label : window->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(window.get()))
                return label;
        return nullptr;
    }
};

// Replaces the field's text in a single change through key events, as a user would. Typing "2.0.9"
// key by key would pass through "2." and "2.0" and store or warn about those on the way.
void paste(QLineEdit* field, const QString& text)
{
    field->selectAll();
    // For an empty text the selection is deleted with Backspace and the clipboard is left alone.
    if (text.isEmpty())
        return QTest::keyClick(field, Qt::Key_Backspace);
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

TEST(ProjectSettingsWindow, OpensAtYourAppAndKeepsThePageHistoryInTheBoundState)
{
    WindowRig rig;
    ASSERT_TRUE(rig.page<GeneralProjectSettingsView>());
    EXPECT_EQ(rig.window->windowTitle(), "Settings");
    EXPECT_EQ(rig.window->sidebar()->width(), MacProjectSettingsView::sidebarWidth);
    QStringList rows;
    for (int i = 0; i < rig.window->sidebar()->count(); ++i)
        rows << rig.window->sidebar()->item(i)->text();
    EXPECT_EQ(rows, (QStringList { "Your App", "Personalization", "Distribution", "Distribute", "Versions", "Capabilities" }));

    // Rows follow the list checked above: 5 is Capabilities and 1 is Personalization. With the
    // opening page that makes a history of three, whose last entry has index 2.
    rig.window->sidebar()->setCurrentRow(5);
    rig.window->sidebar()->setCurrentRow(1);
    EXPECT_EQ(rig.navigation->value().history(), (std::vector { Tab::general, Tab::capabilities, Tab::personalization }));
    EXPECT_EQ(rig.navigation->value().selectionIndex(), 2);
    // Without the application's deploy state the distribution page is its header; with it, the
    // page of a classic project, built for the iPhone through the service.
    rig.window->select(Tab::distribute);
    EXPECT_TRUE(rig.label("Distribute"));
    EXPECT_TRUE(rig.label("Publish your app to TestFlight and the App Store."));
    EXPECT_FALSE(rig.page<DistributeProjectSettingsView>());
    // Declared after the rig and so destroyed before it, which is why the page watching it has to
    // be gone by the end of the test.
    DeployState deployState;
    // Arrives while the distribution page is already selected: the window must rebuild the current
    // page without another selection.
    rig.window->setDistribution({ { nullptr, &rig.iconSession, &deployState, {}, {}, &rig.clock }, {} });
    EXPECT_TRUE(rig.page<DistributeProjectSettingsView>());
    EXPECT_TRUE(rig.label("Apple Developer Account"));
    // The page goes before the deploy state it watches.
    rig.window->select(Tab::personalization);
    // A widget given to deleteLater lives until its DeferredDelete event is delivered. Delivering
    // it here destroys such a page while the deploy state still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(rig.page<DistributeProjectSettingsView>());

    // What a page edited stays in the draft when the page is built again.
    rig.window->select(Tab::general);
    auto* name = rig.window->page()->findChild<QLineEdit*>();
    ASSERT_TRUE(name);
    // Goes in at the end of the loaded name, giving "Demo!".
    QTest::keyClicks(name, "!");
    rig.window->select(Tab::versions);
    rig.window->select(Tab::general);
    // The field is looked up again because the earlier pointer belongs to the page that was left.
    EXPECT_EQ(rig.window->page()->findChild<QLineEdit*>()->text(), "Demo!");
    EXPECT_EQ(rig.model->draft().value().name, "Demo!");
}

// Uses two windows, as one stays loading for good while the other is made to fail.
TEST(ProjectSettingsWindow, ShowsTheSpinnerWhileLoadingAndTheFailureViewOnEveryPageWhenTheLoadFails)
{
    // Not connected, so the first content does not come and the spinner stays.
    WindowRig loading({}, false);
    EXPECT_TRUE(loading.window->currentDetail()->findChild<QProgressBar*>());

    WindowRig failing({}, false);
    failing.stream.service.refuse = true;
    failing.connection->connect();
    // The test does not call load(): the window starts loading by itself, and the refused
    // connection turns its model to failed.
    ASSERT_TRUE(spinUntil([&] { return failing.model->loadState().value() == ProjectSettingsViewModel::LoadState::failed; }));
    for (const auto tab : { Tab::capabilities, Tab::general }) {
        failing.window->select(tab);
        EXPECT_TRUE(failing.label("Unable to Load Project Settings"));
        EXPECT_TRUE(failing.label("Try dismissing the sheet and reopening project settings."));
        // The failure view stands in place of the page, so there is no page whose fields could be
        // edited.
        EXPECT_FALSE(failing.window->page());
    }
    // The button is found by its accessible name, and just the visible one is clicked.
    for (auto* button : failing.window->findChildren<QPushButton*>())
        if (button->accessibleName() == "Dismiss" && button->isVisibleTo(failing.window.get()))
            button->click();
    EXPECT_TRUE(failing.dismissed);
}

// Goes from refused files to an accepted one, a cancelled choice and a removal, all on one page,
// so each step also shows that the one before left the page usable.
TEST(ProjectSettingsWindow, ACustomIconIsJudgedByItsExtensionAndItsPixelsAndReachesTheService)
{
    WindowRig rig;
    rig.iconService.setHandler([](const test::HttpRequest& request) {
        return request.method == "PUT" ? HttpResponse::json(200, R"({"app_icon_attachment_id":1})") : HttpResponse::empty(204);
    });
    auto* page = rig.page<GeneralProjectSettingsView>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->chooseButton()->text(), "Use Custom Image\u2026");
    EXPECT_FALSE(page->removeButton()->isVisibleTo(page));

    using Alert = GeneralProjectSettingsView::AlertType;
    const fs::path iconFolder = test::temporaryRoot() / "Missing.ICON";
    // The size must be exactly 1024 by 1024: one row short, half and double are all refused.
    // "Icon.gif" holds a 4 by 4 picture and still reports the file type, so the extension is
    // judged before the pixels. "Icon.heic" holds a readable PNG of the right size and fails on
    // its extension alone, while "Fake.png" has a good extension and contents that are no image.
    const std::tuple<std::string, Data, Alert, const char*> refused[] = {
        { "Tall.png", imageBytes(1024, 1023, "PNG"), Alert::invalidSize, "Invalid Image Size" },
        { "Small.png", imageBytes(512, 512, "PNG"), Alert::invalidSize, "Invalid Image Size" },
        { "Big.jpg", imageBytes(2048, 2048, "JPEG"), Alert::invalidSize, "Invalid Image Size" },
        { "Icon.gif", imageBytes(4, 4, "PNG"), Alert::unsupportedFile, "Unsupported File Type" },
        { "Icon.heic", imageBytes(1024, 1024, "PNG"), Alert::unsupportedFile, "Unsupported File Type" },
        { "Icon.tiff", imageBytes(1024, 1024, "TIFF"), Alert::unsupportedFile, "Unsupported File Type" },
        { "Fake.png", Data { 'n', 'o' }, Alert::unsupportedFile, "Unsupported File Type" },
    };
    for (const auto& [name, bytes, alert, title] : refused) {
        SCOPED_TRACE(name);
        page->handleChosenIconFile(write(name, bytes));
        EXPECT_EQ(page->alertType(), alert);
        ASSERT_TRUE(page->alert());
        EXPECT_EQ(page->alert()->windowTitle().toStdString(), title);
        // Closes the alert before the next file is tried, so the next round sees its own alert.
        page->alert()->done(QMessageBox::Ok);
        EXPECT_FALSE(rig.model->appIcon().value());
    }
    // An Icon Composer item that cannot be archived: the extension is read in any case.
    page->handleChosenIconFile(iconFolder);
    EXPECT_EQ(page->alertType(), Alert::unsupportedFile);
    page->alert()->done(QMessageBox::Ok);
    // Read at most 20 MiB: a larger file is no icon, whatever it holds.
    const fs::path huge = write("Huge.png", imageBytes(1024, 1024, "PNG"));
    // Starts as an acceptable icon and is lengthened to 21 MiB, so its length is the one reason
    // left to refuse it.
    fs::resize_file(huge, 21 * 1024 * 1024);
    page->handleChosenIconFile(huge);
    EXPECT_EQ(page->alertType(), Alert::unsupportedFile);
    page->alert()->done(QMessageBox::Ok);
    // Asked after all the refused files: none of them led to a request.
    EXPECT_EQ(rig.iconService.requestCount(), 0u);

    // 1024 pixels at twice the density is 512 points, and still an icon.
    const Data dense = imageBytes(1024, 1024, "PNG", 2 * 2835);
    // Stands in for the file panel, which would otherwise wait for a user. The file is written
    // when the panel is asked for.
    page->setFileChooser([&](QWidget*) { return std::optional(write("Dense.png", dense)); });
    page->chooseButton()->click();
    EXPECT_FALSE(page->alertType());
    // The icon equals one made from the file's own bytes, so the image is passed on as it was read
    // and not encoded again.
    EXPECT_EQ(rig.model->appIcon().value(), AppIcon::make(AppIcon::MediaType::png, dense));
    // Read before any event runs, while the upload is still under way. Removal stays possible
    // during that time.
    EXPECT_FALSE(page->chooseButton()->isEnabled()) << "busy while the upload runs";
    EXPECT_TRUE(page->removeButton()->isVisibleTo(page) && page->removeButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return page->chooseButton()->isEnabled(); }));
    EXPECT_EQ(page->chooseButton()->text(), "Change\u2026");
    EXPECT_EQ(rig.iconService.request(0).method, "PUT");

    // Cancelling the panel changes nothing.
    page->setFileChooser([](QWidget*) { return std::optional<fs::path>(); });
    page->chooseButton()->click();
    EXPECT_FALSE(page->alertType());

    page->removeButton()->click();
    // The model loses the icon at the click; the request to the service follows and is awaited
    // below.
    EXPECT_FALSE(rig.model->appIcon().value());
    ASSERT_TRUE(spinUntil([&] { return rig.iconService.requestCount() == 2; }));
    EXPECT_EQ(rig.iconService.request(1).method, "DELETE");
    EXPECT_EQ(page->chooseButton()->text(), "Use Custom Image\u2026");
}

TEST(ProjectSettingsWindow, AFailedSaveIsShownUnderThePageHeader)
{
    WindowRig rig;
    rig.stream.service.answerChanges = [](const JSON& upload) {
        return test::resultFor(upload["request_id"].get<std::string>(), false, std::nullopt, std::string("Locked"));
    };
    // A colour is used because it is sent without moving the clock.
    rig.edit([](auto& d) { d.accent = ProjectColor::named(ProjectColor::NamedColor::pink); });
    ASSERT_TRUE(spinUntil([&] { return rig.window->saveFailureLine()->isVisibleTo(rig.window.get()); }));
    EXPECT_TRUE(rig.window->saveFailureLine()->text().startsWith("Not saved: "));
    // Still there on the next page.
    rig.window->select(Tab::versions);
    // The line belongs to the window and not to a page, so building another page does not remove
    // it.
    EXPECT_TRUE(rig.window->saveFailureLine()->isVisibleTo(rig.window.get()));
}

// Two rules meet here: a warning appears half a second after the text that caused it, and goes as
// soon as the text is right. The draft follows each readable version at once, even one that earns
// a warning.
TEST(ProjectSettingsWindow, TheAppVersionWarnsOfAParseErrorAtOnceAfterHalfASecondAndOfALowerVersion)
{
    WindowRig rig([](JSON& content) { content["version"] = "2.1"; });
    rig.window->select(Tab::versions);
    auto* page = rig.page<VersionsProjectSettingsView>();
    ASSERT_TRUE(page);
    auto* section = page->appVersionSection();
    auto* field = section->field()->textField();
    EXPECT_EQ(field->placeholderText(), "2.1");
    const std::string lower(MacAppVersionSection::lowerVersionWarning);
    // One expected text serves all the unreadable inputs, so the message shown does not depend on
    // what was typed.
    const std::string parse = SemanticVersion::ParseError::invalidFormat("").description();

    struct Case {
        const char* typed;
        std::optional<std::string> warning;
        SemanticVersion version;
    };
    // A lower version such as 2.0.9 is warned about but still stored, and 2.1.0 equals the
    // project's 2.1 and is not lower. The three unreadable texts expect 3.0.0 because each round
    // ends by pasting "3", and a text that does not parse leaves the draft as it was. The order of
    // the rows therefore matters.
    const Case cases[] = {
        { "2.0.9", lower, { 2, 0, 9 } },
        { "2.1.0", std::nullopt, { 2, 1, 0 } },
        { "3", std::nullopt, { 3, 0, 0 } },
        { "1.a", parse, { 3, 0, 0 } },
        { "1.2.3.4", parse, { 3, 0, 0 } },
        { "", parse, { 3, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        paste(field, c.typed);
        rig.settle();
        EXPECT_EQ(rig.model->draft().value().appVersion, c.version);
        rig.clock.advance(500ms);
        // A missing warning compares equal to an empty optional, so the same wait serves the cases
        // that expect none.
        EXPECT_TRUE(spinUntil([&] { return section->shownWarning() == c.warning; }));
        paste(field, "3");
        // No clock step between the correction and the check: clearing must not wait for the half
        // second.
        rig.settle();
        EXPECT_FALSE(section->shownWarning()) << "a correction clears the warning at once";
    }
    // A new warning waits half a second.
    paste(field, "1.0");
    // One millisecond short of the delay, then exactly on it.
    rig.clock.advance(499ms);
    rig.settle();
    EXPECT_FALSE(section->shownWarning());
    rig.clock.advance(1ms);
    EXPECT_TRUE(spinUntil([&] { return section->shownWarning() == lower; }));

    // The line fades in over 0.3 s eased in and out; a correction fades it out over 0.2 s eased
    // out, and it goes once faded.
    auto* warning = section->findChild<InlineWarningText*>();
    ASSERT_TRUE(warning);
    // Found by its object name. The same animation serves both directions, so duration, curve and
    // end value are read again after the correction.
    auto* fade = warning->findChild<QPropertyAnimation*>(QStringLiteral("warning-fade"));
    ASSERT_TRUE(fade);
    EXPECT_TRUE(warning->isVisibleTo(section));
    EXPECT_EQ(warning->message().toStdString(), lower);
    EXPECT_EQ(fade->duration(), 300);
    EXPECT_EQ(fade->easingCurve(), systemEaseInOut());
    EXPECT_EQ(fade->endValue().toDouble(), 1.0);
    paste(field, "3");
    rig.settle();
    EXPECT_EQ(fade->duration(), 200);
    EXPECT_EQ(fade->easingCurve(), systemEaseOut());
    EXPECT_EQ(fade->endValue().toDouble(), 0.0);
    // The animation runs on Qt's real time and not on the manual clock, so its end has to be
    // awaited.
    EXPECT_TRUE(spinUntil([&] { return !warning->isVisibleTo(section); }));
}

// The picker's entry is derived from the stored version when the page is built, but afterwards
// follows the user's choice, so the same version can stand under a preset or under "Custom".
TEST(ProjectSettingsWindow, TheMinimumVersionOffersThreePresetsAndACustomField)
{
    struct Case {
        const char* stored;
        const char* picked;
        bool custom;
    };
    // No stored version shows as the first preset, and 18.1 matches a preset. 16.4 matches none,
    // so it opens the custom field with its text filled in and the focus in it.
    const Case cases[] = { { "", "iOS 26", false }, { "18.1", "iOS 18.1", false }, { "16.4", "Custom", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // A new window for each case, since the stored version is read when the project loads.
        WindowRig rig([&](JSON& content) { content["min_os_version"] = c.stored; });
        rig.window->select(Tab::versions);
        auto* section = rig.page<VersionsProjectSettingsView>()->minOSVersionSection();
        EXPECT_EQ(section->entryTitles(), (QStringList { "iOS 26", "iOS 18.1", "iOS 17", "Custom" }));
        EXPECT_EQ(section->findChild<QComboBox*>()->currentText(), c.picked);
        EXPECT_EQ(section->customField() != nullptr, c.custom);
        EXPECT_EQ(section->isCustomFieldFocused(), c.custom);
        if (c.custom) {
            EXPECT_EQ(section->customField()->draftText(), "16.4");
        }
    }

    WindowRig rig([](JSON& content) { content["min_os_version"] = ""; });
    rig.window->select(Tab::versions);
    auto* section = rig.page<VersionsProjectSettingsView>()->minOSVersionSection();
    section->choose(MacMinOSVersionSection::Custom {});
    // Choosing "Custom" with no version stored writes 26.0.0, the version of the preset shown
    // until then, so the field starts from a real value.
    EXPECT_EQ(rig.model->draft().value().minOSVersion, (SemanticVersion { 26, 0, 0 }));
    ASSERT_TRUE(section->customField());
    EXPECT_TRUE(section->isCustomFieldFocused());
    // Typed into the field, a preset's version stays under "Custom"; picking the preset stores it.
    paste(section->customField()->textField(), "17.0");
    // 17.0 is also a preset, but matching it must not close the field the user is typing in.
    EXPECT_TRUE(std::holds_alternative<MacMinOSVersionSection::Custom>(section->selection()));
    // Leaves an unreadable text behind, so that a parse warning could still be pending when the
    // preset is picked.
    paste(section->customField()->textField(), "17.x");
    section->choose(SemanticVersion { 17, 0, 0 });
    EXPECT_EQ(rig.model->draft().value().minOSVersion, (SemanticVersion { 17, 0, 0 }));
    EXPECT_FALSE(section->customField());
    // Well past the half second the app version's warning waits. The warning for "17.x" must have
    // gone with its field and not appear beside the preset.
    rig.clock.advance(1s);
    rig.settle();
    EXPECT_FALSE(section->shownWarning());
}

// The first half asks the static content() rule alone; the second half opens and closes a real
// sheet through its flag.
TEST(ProjectSettingsSheet, HoldsTheClassicWindowOnlyForAProjectWithItsStreamInTheSession)
{
    SettingsRig rig;
    using Content = ProjectSettingsSheet::Content;
    using Inputs = ProjectSettingsSheet::Inputs;
    const OpenProject p1 = OpenProject::existing(ProjectReference(ClassicProjectID("p1")));
    // The classic window needs an existing project, its edit stream and its entry in the session;
    // taking away any one of the three gives none. An agent project gets its own content with no
    // edit stream at all.
    const std::tuple<const char*, Inputs, Content> cases[] = {
        { "a new project", Inputs { OpenProject::makeNew(ProjectSource::classic), rig.connection, rig.stream.session.get(), {} },
            Content::none },
        { "no edit stream", Inputs { p1, nullptr, rig.stream.session.get(), {} }, Content::none },
        { "not in the session",
            Inputs { OpenProject::existing(ProjectReference(ClassicProjectID("gone"))), rig.connection, rig.stream.session.get(), {} },
            Content::none },
        { "the classic project", Inputs { p1, rig.connection, rig.stream.session.get(), {} }, Content::classic },
        { "an agent project",
            Inputs { OpenProject::existing(ProjectReference(AgentProjectID("a1"))), nullptr, rig.stream.session.get(), {} },
            Content::agent },
    };
    for (const auto& [what, inputs, content] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ProjectSettingsSheet::content(inputs), content);
    }

    // The sheet follows its flag; the page last selected opens again.
    QWidget window;
    window.show();
    Observable<bool> presented { false };
    // Held outside the sheet and reached through the binding below, so the selected page survives
    // the window. It is declared before the sheet, whose callback refers to it, and so outlives
    // it.
    MacProjectSettingsView::Navigation navigation(Tab::general);
    // The inputs come from a callback, so the sheet can ask for them when it is presented and need
    // not keep a copy from its construction.
    ProjectSettingsSheet sheet(&window, presented, [&] {
        return Inputs { p1, rig.connection, rig.stream.session.get(),
            Binding<MacProjectSettingsView::Navigation>([&] { return navigation; }, [&](auto value) { navigation = std::move(value); }) };
    });
    // Setting the flag opens the dialog before set() returns, so the window can be checked with no
    // wait.
    presented.set(true);
    ASSERT_TRUE(sheet.classicWindow());
    EXPECT_EQ(sheet.dialog()->size(), MacProjectSettingsView::windowSize);
    sheet.classicWindow()->select(Tab::versions);
    sheet.dialog()->close();
    // A close made by the user writes the flag back. If it stayed true, setting it to true again
    // would be no change to react to.
    EXPECT_FALSE(presented.value());
    presented.set(true);
    ASSERT_TRUE(sheet.classicWindow());
    // Asked from the sheet again: the window was closed and presented anew, and a pointer kept
    // from before must not be relied on.
    EXPECT_EQ(sheet.classicWindow()->selection(), Tab::versions);
    EXPECT_TRUE(dynamic_cast<VersionsProjectSettingsView*>(sheet.classicWindow()->page()));
    presented.set(false);
    // The other direction: clearing the flag takes the dialog away, and the accessor then returns
    // null.
    EXPECT_FALSE(sheet.dialog());
}

} // namespace
} // namespace vorlix
