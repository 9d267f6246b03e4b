/*
 * Drives ProjectSettingsViewModel through SettingsRig and checks what reaches the scripted edit
 * stream and the icon service. An edit takes a copy of the current draft, changes it and hands it
 * back with setDraft; the model compares it with what the project holds and uploads the
 * difference. Colours and capabilities go without a wait, typed fields after a delay measured on
 * the rig's manual clock. Time therefore stands still until a test advances it, and settle() or
 * spinUntil() lets the queued work run before a count is read. The app icon takes a separate way,
 * as HTTP requests to the icon service.
 */
#include "App/ProjectSettingsRig.h"

#include "Base/Logging/Console.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::HttpResponse;
using test::SettingsRig;
using test::spinUntil;
using LoadState = ProjectSettingsViewModel::LoadState;
using namespace std::chrono_literals;

// Matches by prefix because the rest of a logged line carries the error's own text. Callers
// compare the count with an exact number, so a failure logged twice shows up as well as one not
// logged.
std::size_t linesStartingWith(const Console::Capture& console, std::string_view prefix)
{
    const auto lines = console.lines();
    return std::size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

// Builds the draft straight from a Content value, with no rig, stream or clock. A value that
// cannot be read gives the field's default and not an error, so the other fields of the same
// content still load.
TEST(ProjectSettingsDraft, IsReadFromTheStreamsContentWithDefaultsForWhatDoesNotRead)
{
    struct Case {
        const char* what;
        EditorSocketConnection::Content content;
        std::function<void(const DraftProjectSettings&)> check;
    };
    // Starts from version "2.1" with the other fields untouched, so a case states just its
    // difference. The case named "a version" adjusts nothing and relies on that starting value.
    const auto content = [](const std::function<void(EditorSocketConnection::Content&)>& adjust) {
        EditorSocketConnection::Content c;
        c.version = "2.1";
        adjust(c);
        return c;
    };
    const Case cases[] = {
        { "empty colours", content([](auto&) {}),
            [](const DraftProjectSettings& d) {
                EXPECT_EQ(d.accent.rawValue(), "blue");
                EXPECT_EQ(d.foreground.rawValue(), "white");
                EXPECT_EQ(d.background.rawValue(), "black");
            } },
        { "a hex colour keeps its text", content([](auto& c) { c.accentColor = "#FF0000"; }),
            [](const DraftProjectSettings& d) {
                // The raw text alone would not tell which alternative of the storage holds the
                // colour.
                ASSERT_TRUE(std::holds_alternative<ProjectColor::Hex>(d.accent.storage()));
                EXPECT_EQ(d.accent.rawValue(), "#FF0000");
            } },
        { "a capitalised name is no colour", content([](auto& c) { c.backgroundColor = "Red"; }),
            [](const DraftProjectSettings& d) { EXPECT_EQ(d.background.rawValue(), "black"); } },
        { "a named colour", content([](auto& c) { c.foregroundColor = "mint"; }),
            [](const DraftProjectSettings& d) { EXPECT_EQ(d.foreground.rawValue(), "mint"); } },
        { "no symbol", content([](auto&) {}), [](const DraftProjectSettings& d) { EXPECT_EQ(d.iconSymbol, "star.fill"); } },
        { "a version of letters", content([](auto& c) { c.version = "abc"; }),
            [](const DraftProjectSettings& d) {
                EXPECT_EQ(d.appVersion, (SemanticVersion { 1, 0, 0 }));
            } },
        { "an empty version", content([](auto& c) { c.version = ""; }),
            [](const DraftProjectSettings& d) {
                // Empty and unreadable versions share the fallback 1.0.0; the app version has no
                // unset state here, while an empty minimum version leaves its optional without a
                // value.
                EXPECT_EQ(d.appVersion, (SemanticVersion { 1, 0, 0 }));
            } },
        { "a version", content([](auto&) {}),
            [](const DraftProjectSettings& d) {
                // A missing patch is read as zero: "2.1" becomes 2.1.0.
                EXPECT_EQ(d.appVersion, (SemanticVersion { 2, 1, 0 }));
            } },
        { "an empty minimum version", content([](auto&) {}), [](const DraftProjectSettings& d) { EXPECT_FALSE(d.minOSVersion); } },
        { "a minimum version", content([](auto& c) { c.minOSVersion = "16.4"; }),
            [](const DraftProjectSettings& d) {
                EXPECT_EQ(d.minOSVersion, (SemanticVersion { 16, 4, 0 }));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(DraftProjectSettings(c.content));
    }
}

// Covers both speeds of saving in one session: the accent changes go out while the clock stands
// still, the name waits for the clock.
TEST(ProjectSettingsModel, ColoursAndCapabilitiesGoAtOnceAndTypedFieldsOnceASecondAfterTheLastChange)
{
    SettingsRig rig;
    // The rig has waited for the first content before making the model, so it starts out loaded.
    // Edits made while loading would stay local and the upload counts below would not be reached.
    ASSERT_EQ(rig.model->loadState().value(), LoadState::loaded);
    EXPECT_EQ(rig.model->draft().value().name, "Demo");

    // Two quick accent changes: two uploads, no waiting.
    rig.edit([](auto& d) { d.accent = ProjectColor::named(ProjectColor::NamedColor::green); });
    rig.edit([](auto& d) { d.accent = ProjectColor::hex("#00FF00"); });
    // The clock has not moved since the rig was made, so reaching two uploads shows that colours
    // do not wait for the save delay and are not merged with each other.
    ASSERT_TRUE(spinUntil([&] { return rig.uploads().size() == 2; }));
    EXPECT_EQ(rig.operations()[0], (JSON { { "accent_color", "green" } }));
    EXPECT_EQ(rig.operations()[1], (JSON { { "accent_color", "#00FF00" } }));

    // A burst of typing sends one operation with the whole name, a second after the last key.
    const auto before = rig.uploads().size();
    // Each key restarts the wait. With the first key at 0 ms, "Do" comes at 500 and "Dog" at 1000,
    // and the loop leaves the clock at 1500. A delay counted from the first key would have sent
    // something at 1000.
    for (const char* name : { "D", "Do", "Dog" }) {
        rig.edit([&](auto& d) { d.name = name; });
        rig.clock.advance(500ms);
        // Runs the queued events at this point in time, so a send that came due too early would be
        // counted below.
        rig.settle();
    }
    EXPECT_EQ(rig.uploads().size(), before);
    // The last key was at 1000 ms, so the save is due at 2000. This step stops at 1999 and the
    // next one reaches the limit exactly.
    rig.clock.advance(499ms);
    rig.settle();
    EXPECT_EQ(rig.uploads().size(), before);
    rig.clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return rig.uploads().size() == before + 1; }));
    EXPECT_EQ(rig.operations().back(), (JSON { { "name", "Dog" } }));
}

// A new edit replaces the waiting save and restarts its delay. The fields the replaced save was to
// carry must move over to the new one, or the name typed first would be lost.
TEST(ProjectSettingsModel, AReplacedSaveCarriesTheFieldsOfTheOneItReplaced)
{
    SettingsRig rig;
    rig.edit([](auto& d) { d.name = "Renamed"; });
    // Less than the delay, so the name is still waiting when the second edit arrives.
    rig.clock.advance(300ms);
    rig.settle();
    rig.edit([](auto& d) {
        d.instructions = "Be kind";
        d.appVersion = { 2, 0, 0 };
        d.minOSVersion = std::nullopt;
        d.iconSymbol = "heart";
    });
    // The full delay counted from the second edit. Exactly one upload by then means that both
    // edits travelled together.
    rig.clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return rig.uploads().size() == 1; }));
    // The operations come in a fixed order, not in the order of the assignments above, where the
    // instructions were set first and the symbol last. Version 2.0.0 is written without its zero
    // patch as "2.0", and a cleared minimum version as empty text, which the draft reads back as
    // no version.
    const std::vector<JSON> expected { { { "name", "Renamed" } }, { { "icon_symbol", "heart" } }, { { "instructions", "Be kind" } },
        { { "version", "2.0" } }, { { "min_os_version", "" } } };
    EXPECT_EQ(rig.operations(), expected);

    // A version with a patch is written whole; a symbol that does not exist is never sent.
    rig.edit([](auto& d) {
        d.appVersion = { 2, 1, 3 };
        d.iconSymbol = "no.such.symbol";
    });
    rig.clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return rig.uploads().size() == 2; }));
    EXPECT_EQ(rig.operations().back(), (JSON { { "version", "2.1.3" } }));
    // One more operation than before: the unknown symbol was dropped without holding back the
    // version beside it, and the fields sent earlier were not repeated.
    EXPECT_EQ(rig.operations().size(), expected.size() + 1);
}

// What counts is the difference from the project's content, not the fact that setDraft was called.
TEST(ProjectSettingsModel, AnEditEqualToWhatTheProjectHoldsSendsNothingButOneDifferentSettingTextDoes)
{
    ProjectCapabilities camera;
    // Built to equal the stored JSON below, key and message alike; a difference in either would
    // make the first edit an upload.
    camera.enable("camera", "To scan");
    SettingsRig rig([](JSON& content) { content["capabilities"] = { { "camera", { { "message", "To scan" } } } }; });
    // The same set again and the same name: nothing at once, nothing later.
    rig.edit([&](auto& d) { d.capabilities = camera; });
    // Twice the save delay, so neither an immediate nor a delayed send can be missed.
    rig.clock.advance(2s);
    rig.settle();
    EXPECT_TRUE(rig.uploads().empty());

    auto edited = camera;
    // The message comes first and the capability's key second, the reverse of enable() above.
    edited.setMessage("To scan codes", "camera");
    rig.edit([&](auto& d) { d.capabilities = edited; });
    // Reached without moving the clock: capabilities are sent at once, as colours are.
    ASSERT_TRUE(spinUntil([&] { return rig.uploads().size() == 1; }));
    EXPECT_EQ(rig.operations()[0], (JSON { { "capabilities", { { "camera", { { "message", "To scan codes" } } } } } }));
}

// The draft shows a default where the project's colour is empty or unreadable, so draft and
// project differ from the start. Loading alone does not send that difference; the first edit does,
// whichever field it touches.
TEST(ProjectSettingsModel, TheFirstChangeAlsoSendsColoursTheProjectHoldsNoneOf)
{
    SettingsRig rig([](JSON& content) {
        content["accent_color"] = "";
        content["foreground_color"] = "Red";
    });
    EXPECT_EQ(rig.model->draft().value().accent.rawValue(), "blue");
    rig.edit([](auto& d) { d.name = "New"; });
    // The clock has not moved, so the edited name is still waiting and the one upload holds the
    // two colours alone. The rig's destructor advances the clock by the save delay, which lets the
    // name go before the connection closes.
    ASSERT_TRUE(spinUntil([&] { return rig.uploads().size() == 1; }));
    const std::vector<JSON> expected { { { "accent_color", "blue" } }, { { "foreground_color", "white" } } };
    EXPECT_EQ(rig.operations(), expected);
}

// Closing the settings within the delay must not lose the last typing, so the waiting save itself
// keeps the model alive.
TEST(ProjectSettingsModel, APendingSaveStillRunsAfterTheWindowLetTheModelGo)
{
    SettingsRig rig;
    rig.edit([](auto& d) { d.name = "Late"; });
    std::weak_ptr<ProjectSettingsViewModel> weak = rig.model;
    // Gives up the rig's own reference. From here on rig.edit() must not be called, since it goes
    // through this pointer.
    rig.model.reset();
    EXPECT_FALSE(weak.expired()) << "the pending save holds the model";
    rig.clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return rig.uploads().size() == 1; }));
    EXPECT_EQ(rig.operations()[0], (JSON { { "name", "Late" } }));
    // Once the save has run, nothing holds the model any longer; a reference left behind would
    // keep it from expiring.
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }));
}

// A refusal does not roll the draft back: the user keeps seeing the chosen value together with the
// failure text.
TEST(ProjectSettingsModel, ARefusedSendIsShownUnderThePageUntilALaterOneGoesThroughAndTheDraftKeepsTheValue)
{
    SettingsRig rig;
    bool refuse = true;
    // Reads the flag by reference at each upload, so setting it to false further down changes the
    // answer without installing a new handler.
    rig.stream.service.answerChanges = [&](const JSON& upload) {
        return test::resultFor(upload["request_id"].get<std::string>(), !refuse, std::nullopt, std::string("Project is locked"));
    };
    // Set up before the edit so that the line logged by the refused send is captured.
    Console::Capture console;
    rig.edit([](auto& d) { d.accent = ProjectColor::named(ProjectColor::NamedColor::pink); });
    ASSERT_TRUE(spinUntil([&] { return rig.model->saveFailure().value().has_value(); }));
    EXPECT_TRUE(rig.model->saveFailure().value()->starts_with("Not saved: ")) << *rig.model->saveFailure().value();
    EXPECT_NE(rig.model->saveFailure().value()->find("Project is locked"), std::string::npos) << *rig.model->saveFailure().value();
    EXPECT_EQ(linesStartingWith(console, "Error saving changes: "), 1u);
    EXPECT_EQ(rig.model->draft().value().accent.rawValue(), "pink");

    refuse = false;
    rig.edit([](auto& d) { d.accent = ProjectColor::named(ProjectColor::NamedColor::teal); });
    // The failure text goes when a later send is accepted, not when the next edit is made, hence
    // the wait.
    EXPECT_TRUE(spinUntil([&] { return !rig.model->saveFailure().value(); }));
}

// Unlike the draft's fields, an icon is not compared with the one already held: setting the same
// icon twice makes two PUT requests. Removal is checked, and sends a request only when there is an
// icon to remove.
TEST(ProjectSettingsModel, TheIconIsUploadedEachTimeItIsSetAndDeletedOnceWhenRemoved)
{
    SettingsRig rig;
    const auto icon = AppIcon::make(AppIcon::MediaType::png, dataFromString("\x01\x02\x03"));
    rig.iconService.setHandler([](const test::HttpRequest& request) {
        return request.method == "PUT" ? HttpResponse::json(200, R"({"app_icon_attachment_id":7})") : HttpResponse::empty(204);
    });
    rig.model->setAppIcon(icon);
    // Read before any event has run: the flag is raised inside setAppIcon itself, so the page can
    // show that it is busy straight away.
    EXPECT_TRUE(rig.model->isUploadingAppIcon().value());
    ASSERT_TRUE(spinUntil([&] { return !rig.model->isUploadingAppIcon().value(); }));
    rig.model->setAppIcon(icon);
    // Both conditions are needed, because the server counts the request before the model has
    // handled its answer.
    ASSERT_TRUE(spinUntil([&] { return rig.iconService.requestCount() == 2 && !rig.model->isUploadingAppIcon().value(); }));
    EXPECT_EQ(rig.connection->content().appIcon, icon);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rig.iconService.request(i).method, "PUT");
        EXPECT_EQ(rig.iconService.request(i).path, "/projects/p1/app-icon");
        // The image travels as base64 inside JSON: the three bytes 1, 2, 3 become the four
        // characters "AQID".
        EXPECT_EQ(JSON::parse(rig.iconService.request(i).body), (JSON { { "media_type", "image/png" }, { "data", "AQID" } }));
    }

    rig.model->setAppIcon(std::nullopt);
    // The connection's content loses the icon as well, so the wait covers the handling of the
    // answer and not just the arrival of the request.
    ASSERT_TRUE(spinUntil([&] { return rig.iconService.requestCount() == 3 && !rig.connection->content().appIcon; }));
    EXPECT_EQ(rig.iconService.request(2).method, "DELETE");
    EXPECT_EQ(rig.iconService.request(2).path, "/projects/p1/app-icon");
    // No icon before, none now: nothing to delete.
    rig.model->setAppIcon(std::nullopt);
    rig.settle();
    EXPECT_EQ(rig.iconService.requestCount(), 3u);
    EXPECT_TRUE(rig.uploads().empty()) << "the icon does not travel on the edit stream";
}

// The two failures leave different states. After a failed upload the model still holds the chosen
// icon; after a failed deletion it stays without one.
TEST(ProjectSettingsModel, AFailedUploadOrDeletionIsShownAndKeepsTheIcon)
{
    SettingsRig rig;
    rig.iconService.setHandler([](const test::HttpRequest&) { return HttpResponse::json(500, R"({"error":"disk full"})"); });
    Console::Capture console;
    const auto icon = AppIcon::make(AppIcon::MediaType::jpeg, dataFromString("\x04"));
    rig.model->setAppIcon(icon);
    ASSERT_TRUE(spinUntil([&] { return !rig.model->isUploadingAppIcon().value(); }));
    // An assertion that stops the test, since the next line dereferences the optional.
    ASSERT_TRUE(rig.model->saveFailure().value());
    EXPECT_TRUE(rig.model->saveFailure().value()->starts_with("Not saved: "));
    EXPECT_EQ(rig.model->appIcon().value(), icon);
    // The icon whose upload failed is still in the model, so its removal is sent to the service
    // too and meets the same error 500.
    rig.model->setAppIcon(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return linesStartingWith(console, "Error deleting app icon: ") == 1; }));
    EXPECT_EQ(linesStartingWith(console, "Error uploading app icon: "), 1u);
    EXPECT_FALSE(rig.model->appIcon().value());
}

TEST(ProjectSettingsModel, LoadsOnceTheFirstContentArrivesAndOnlyChangesTheDraftBefore)
{
    // With false the rig does not connect, so no content can arrive until the test opens the
    // connection itself.
    SettingsRig rig({}, false);
    EXPECT_EQ(rig.model->loadState().value(), LoadState::loading);
    // Before the first content, edits stay local.
    rig.edit([](auto& d) { d.accent = ProjectColor::named(ProjectColor::NamedColor::gray); });

    // A stopped load leaves the model loading.
    std::stop_source stop;
    auto cancelled = rig.model->load(stop.get_token());
    // Asked to stop while the first content is still outstanding. The task must end, but a
    // cancelled wait counts as neither loaded nor failed, so that a later load() can still
    // succeed.
    stop.request_stop();
    awaitTask(std::move(cancelled));
    EXPECT_EQ(rig.model->loadState().value(), LoadState::loading);

    rig.connection->connect();
    awaitTask(rig.model->load());
    EXPECT_EQ(rig.model->loadState().value(), LoadState::loaded);
    EXPECT_EQ(rig.model->draft().value().accent.rawValue(), "red") << "the project's content replaces the local edit";
    rig.settle();
    // The gray chosen before loading was overwritten and must not be sent afterwards either.
    EXPECT_TRUE(rig.uploads().empty());
}

// load() reports a refused connection through the state and does not throw. A second call finds
// the model failed and leaves it so.
TEST(ProjectSettingsModel, AFailedFirstLoadIsFinal)
{
    SettingsRig rig({}, false);
    // Set before connecting, so that the very first attempt is refused.
    rig.stream.service.refuse = true;
    rig.connection->connect();
    awaitTask(rig.model->load());
    EXPECT_EQ(rig.model->loadState().value(), LoadState::failed);
    awaitTask(rig.model->load());
    EXPECT_EQ(rig.model->loadState().value(), LoadState::failed);
}

} // namespace
} // namespace vorlix
