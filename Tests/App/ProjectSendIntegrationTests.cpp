/*
 * Drives ProjectStateManager through a test rig and checks both the messages that reach the rig
 * and the state left behind. Tests put a draft into a project's state, call sendMessage with the
 * session, and wait, because the messages go out after that call returns. An existing agent
 * project gets the draft directly; a new agent window first creates a project, which then takes
 * over the window's state and receives the message. Refused drafts and failed creations must leave
 * the draft in place. Failures are read back through the manager, which looks in different places
 * for classic and agent projects.
 */
#include "App/SendRig.h"

#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Logging/Console.h"
#include "Base/Text/Text.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Service/Session/Session.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"

#include <QBuffer>
#include <QImage>
#include <QMimeDatabase>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::attachment;
using test::awaitTask;
using test::DrainEventsAtEnd;
using test::SendRig;
using test::settle;
using test::spinUntil;

const OpenProject existingAgent = OpenProject::existing(ProjectReference(AgentProjectID("p1")));
const OpenProject newAgent = OpenProject::makeNew(ProjectSource::agent);
const OpenProject newClassicProject = OpenProject::makeNew(ProjectSource::classic);
const OpenProject existingClassic = OpenProject::existing(ProjectReference(ClassicProjectID("c1")));

TEST(ProjectStateManagerIntegration, KeepsOneStatePerProjectAndOneForEveryNewWindow)
{
    // Both kinds of new window share one state, whatever their source, and it does not count as an
    // entry: after c1 is asked for, the size is 1. Observers are told once, when c1's state is
    // made; looking it up again or setting the same state again tells them nothing.
    SendRig rig;
    auto& m = *rig.manager;
    EXPECT_EQ(m.state(newAgent), m.state(newClassicProject));
    int told = 0;
    const auto watch = m.entriesChanges().observe([&](auto) { ++told; });
    const auto first = m.state(existingClassic);
    EXPECT_EQ(m.state(existingClassic), first);
    EXPECT_EQ(m.entries().size(), 1u);
    EXPECT_EQ(told, 1);
    m.setState(first, existingClassic);
    EXPECT_EQ(told, 1);
}

TEST(ProjectStateManagerIntegration, CanSendOnlyWhatHasContentAndIsNoSlashCommand)
{
    SendRig rig;
    auto& m = *rig.manager;
    const auto png = attachment("PNG", "image/png");
    // Leading spaces do not hide a slash, so "  / word  " counts as a command, and an image does
    // not rescue it. An image does rescue a blank text. Additions alone are enough only for an
    // existing agent project.
    const struct {
        const char* name;
        OpenProject project;
        std::string message;
        bool withAttachment;
        bool widgets;
        bool expected;
    } cases[] = {
        { "a slash command", existingAgent, "  / word  ", false, false, false },
        { "spaces and a newline", existingAgent, "  \n ", false, false, false },
        { "spaces and a newline with an image", existingAgent, "  \n ", true, false, true },
        { "a slash command with an image", existingAgent, " /x", true, false, false },
        { "additions of an agent project", existingAgent, "", false, true, true },
        { "additions of a classic project", existingClassic, "", false, true, false },
        { "additions of a new agent window", newAgent, "", false, true, false },
        { "a word", newClassicProject, "hello", false, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = m.state(c.project);
        // Cases for the same project reuse one state, so each sets all three fields; otherwise an
        // image or additions from an earlier row would leak into the next.
        state->message.set(c.message);
        state->attachments.set(c.withAttachment ? std::vector<PhotoAttachment> { png } : std::vector<PhotoAttachment> {});
        state->newProjectSystemAdditions.set(SystemAdditions { c.widgets, false, false, false });
        EXPECT_EQ(m.canSendMessage(c.project), c.expected);
    }
    // A classic send in progress refuses another.
    m.state(newClassicProject)->messageSendState.set(MessageSendState::sending);
    // The state still holds "hello" from the last row, which could be sent a moment ago, so the
    // sending state is the only reason for the refusal.
    EXPECT_FALSE(m.canSendMessage(newClassicProject));
}

TEST(ProjectStateManagerIntegration, AnAgentMessageGoesAsItsImagesThenItsTextAndClearsTheComposer)
{
    SendRig rig;
    auto& m = *rig.manager;
    auto state = m.state(existingAgent);
    state->message.set("  word  ");
    const auto png = attachment("PNG", "image/png");
    // Two images and a text would make three parts, but two are expected below: the TIFF is left
    // out and the PNG comes first.
    state->attachments.set({ png, attachment("TIFF", "image/tiff") });
    state->startNewConversation.set(true);
    m.sendMessage(*rig.session, existingAgent, ProjectStateManager::HistoryOverwrite::askFirst, {});
    // The message leaves only once events are processed, so the test waits for it before taking
    // the first one from the list.
    ASSERT_TRUE(spinUntil([&] { return !rig.sent<AppServerClientMessage::SendMessage>().empty(); }));
    const auto sent = rig.sent<AppServerClientMessage::SendMessage>().front();
    ASSERT_EQ(sent.parts.size(), 2u);
    const auto* image = std::get_if<ContentPart::Image>(&sent.parts[0].value);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->mediaType, ContentPart::MediaType::png);
    EXPECT_EQ(image->base64Data, base64Encode(png.data));
    // Typed text goes out exactly as written, outer spaces included, unlike the sentence made from
    // additions, which is trimmed.
    EXPECT_EQ(sent.parts[1], ContentPart::text("  word  "));
    EXPECT_EQ(state->message.value(), "");
    EXPECT_TRUE(state->attachments.value().empty());
    EXPECT_FALSE(state->startNewConversation.value());
    EXPECT_TRUE(state->isStatusListVisible.value());
    EXPECT_EQ(sent.model, AIModel::Family::sonnet);

    // Additions alone: one text part, the trimmed sentence, and the choice is cleared.
    state->newProjectSystemAdditions.set(SystemAdditions { false, false, true, false });
    m.sendMessage(*rig.session, existingAgent, ProjectStateManager::HistoryOverwrite::askFirst, {});
    // The rig keeps every message it has seen, so the second send is recognised by the count
    // reaching 2 and read from the back. The text field was cleared by the first send, which
    // leaves the additions as the only content.
    ASSERT_TRUE(spinUntil([&] { return rig.sent<AppServerClientMessage::SendMessage>().size() == 2; }));
    const auto additions = rig.sent<AppServerClientMessage::SendMessage>().back();
    std::string sentence = SystemAdditions { false, false, true, false }.promptText();
    EXPECT_EQ(additions.parts, (std::vector<ContentPart> { ContentPart::text(trimmed(sentence)) }));
    // Makes sure the sentence really has outer whitespace; without it the comparison above would
    // pass even if nothing were trimmed.
    EXPECT_NE(sentence, trimmed(sentence));
    EXPECT_FALSE(state->newProjectSystemAdditions.value().hasAny());
}

TEST(ProjectStateManagerIntegration, RefusedDraftsAndBusyProjectsChangeNothing)
{
    SendRig rig;
    auto& m = *rig.manager;
    // The new window is included because its send would begin with creating a project, so both
    // kinds of message are checked for absence below.
    for (const OpenProject& project : { existingAgent, newAgent }) {
        auto state = m.state(project);
        state->message.set("   /compact");
        m.sendMessage(*rig.session, project, ProjectStateManager::HistoryOverwrite::askFirst, {});
        state->message.set(" \n\t ");
        m.sendMessage(*rig.session, project, ProjectStateManager::HistoryOverwrite::askFirst, {});
    }
    // There is no event to wait for when nothing should happen, so pending work is given time to
    // finish before the lists are checked.
    settle();
    EXPECT_TRUE(rig.sent<AppServerClientMessage::SendMessage>().empty());
    EXPECT_TRUE(rig.sent<AppServerClientMessage::CreateProject>().empty());
    EXPECT_EQ(m.state(newAgent)->messageSendState.value(), MessageSendState::idle);
    EXPECT_EQ(m.state(newAgent)->message.value(), " \n\t ");
}

TEST(ProjectStateManagerIntegration, ANewAgentWindowCreatesNewProjectThenSendsItsFirstMessageThere)
{
    // Choosing no platform means iPhone alone. Any other choice is kept as it is, so iPad with
    // watch does not gain an iPhone.
    const struct {
        SupportedPlatforms chosen;
        SupportedPlatforms created;
    } platforms[] = {
        { SupportedPlatforms(false, false, false, false), SupportedPlatforms(true, false, false, false) },
        { SupportedPlatforms(false, false, false, true), SupportedPlatforms(false, false, false, true) },
        { SupportedPlatforms(false, true, false, true), SupportedPlatforms(false, true, false, true) },
    };
    for (const auto& p : platforms)
        EXPECT_EQ(ProjectStateManager::newProjectPlatforms(p.chosen), p.created);

    SendRig rig;
    auto& m = *rig.manager;
    auto shared = m.state(newAgent);
    shared->message.set("hello");
    shared->newProjectSystemAdditions.set(SystemAdditions { true, false, false, false });
    shared->newProjectPlatforms.set(SupportedPlatforms(false, false, false, false));
    std::optional<OpenProject> created;
    m.sendMessage(*rig.session, newAgent, ProjectStateManager::HistoryOverwrite::askFirst, [&](OpenProject project) { created = project; });
    // Checked before any waiting: the state must change within the call itself, so the window
    // shows the creation from the start.
    EXPECT_EQ(shared->messageSendState.value(), MessageSendState::creatingProject);
    ASSERT_TRUE(spinUntil([&] { return !rig.sent<AppServerClientMessage::SendMessage>().empty(); }));

    const auto creation = rig.sent<AppServerClientMessage::CreateProject>();
    ASSERT_EQ(creation.size(), 1u);
    EXPECT_EQ(creation[0].name, "New Project");
    EXPECT_EQ(creation[0].platforms, SupportedPlatforms(true, false, false, false));
    EXPECT_EQ(creation[0].systemAdditions, (SystemAdditions { true, false, false, false }));
    ASSERT_TRUE(created);
    // The callback receives the project under the same id that the creation request carried, and
    // the first message is addressed to that id too.
    EXPECT_EQ(*created, OpenProject::existing(ProjectReference(creation[0].id)));
    // The first message is the text alone: the additions went into the project.
    const auto first = rig.sent<AppServerClientMessage::SendMessage>().front();
    EXPECT_EQ(first.projectID, creation[0].id);
    EXPECT_EQ(first.parts, (std::vector<ContentPart> { ContentPart::text("hello") }));
    EXPECT_EQ(first.customInstructions, std::nullopt);
    // The composer's state went with the project; new windows start afresh.
    EXPECT_EQ(m.state(*created), shared);
    // Asking for the new window's state again must give a fresh one. If it were still the shared
    // one, typing in the next new window would change the project just created.
    EXPECT_NE(m.state(newAgent), shared);
    EXPECT_EQ(m.state(newAgent)->messageSendState.value(), MessageSendState::idle);
}

TEST(ProjectStateManagerIntegration, AFailedCreationGoesBackToIdleWithTheDraftKept)
{
    SendRig rig;
    // Set before sending, so that the creation request meets the refusal.
    rig.refusingCreation = true;
    auto& m = *rig.manager;
    auto shared = m.state(newAgent);
    shared->message.set("build me an app");
    Console::Capture console;
    bool created = false;
    m.sendMessage(*rig.session, newAgent, ProjectStateManager::HistoryOverwrite::askFirst, [&](OpenProject) { created = true; });
    // Waits for the failure to appear and not for the idle state, which is also what the window
    // had before the send.
    ASSERT_TRUE(spinUntil([&] { return shared->messageSendFailure.value().has_value(); }));
    EXPECT_FALSE(created);
    EXPECT_EQ(shared->messageSendState.value(), MessageSendState::idle);
    EXPECT_EQ(shared->message.value(), "build me an app");
    // No project came into being, so the state stays with the new window, and its kept draft can
    // be sent again.
    EXPECT_EQ(m.state(newAgent), shared);
    EXPECT_EQ(shared->messageSendFailure.value()->id(), ProjectStateManager::MessageSendFailureError::ID::otherError);
    EXPECT_EQ(console.lines(), (std::vector<std::string> { "Failed to create agent project: the server refused" }));
    EXPECT_TRUE(rig.sent<AppServerClientMessage::SendMessage>().empty());
}

TEST(ProjectStateManagerIntegration, ClassicFailuresAreTheStatesAndAgentErrorsComeFromTheController)
{
    SendRig rig;
    auto& m = *rig.manager;
    m.state(existingClassic)
        ->messageSendFailure.set(
            ProjectState::MessageSendFailureError::otherError(std::make_exception_ptr(GenericError("the service refused"))));
    // The manager returns what the classic state holds, with the original exception inside, so its
    // text can still be shown. Setting std::nullopt through the manager clears it.
    const auto failure = m.messageSendFailure(existingClassic);
    ASSERT_TRUE(failure);
    EXPECT_EQ(displayDescription(failure->underlyingError()), "the service refused");
    m.setMessageSendFailure(std::nullopt, existingClassic);
    EXPECT_FALSE(m.messageSendFailure(existingClassic));

    // An agent project's failure is the controller's error text, not the state's field.
    m.state(existingAgent)->messageSendFailure.set(*failure);
    // The state's field is filled at this point, yet the manager reports nothing because the
    // controller has no error. Setting a failure through the manager does not change that answer
    // either.
    EXPECT_FALSE(m.messageSendFailure(existingAgent));
    m.setMessageSendFailure(*failure, existingAgent);
    EXPECT_FALSE(m.messageSendFailure(existingAgent));
    EXPECT_TRUE(m.state(existingAgent)->messageSendFailure.value());

    Console::Capture console;
    // A new window has no project whose response could be stopped, so the call only logs a line.
    // The capture is created first in order to catch it.
    m.stopResponse(*rig.session, newAgent);
    EXPECT_EQ(console.lines(), (std::vector<std::string> { "Tried to stop response with a new project" }));
}

} // namespace
} // namespace vorlix
