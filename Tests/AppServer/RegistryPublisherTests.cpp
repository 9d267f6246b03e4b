// The registry publishes its own changes: what a turn of the event loop changed is saved once
// and then told, each record as it is at the end of the turn, to the project list and to the
// project's transcripts; a save that a reply waits on fails the caller and tells nobody.
#include "AppServer/Ports/ProjectListPublisher.h"
#include "AppServer/Ports/TranscriptPublisher.h"
#include "AppServer/Registry/ManifestWriter.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Registry/RegistryPublisher.h"
#include "Base/Async/Event.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::registryPublisherTests {
namespace {

// Every message told, as "list upsert p1 Name", "list delete p1", "list batch" between
// batches, and "conversations p1 c1,c2".
struct Told : ProjectListPublisher, TranscriptPublisher {
    std::vector<std::string> lines;

    void broadcastProjectList(const std::vector<ProjectListSubscription::ServerMessage>& messages) override
    {
        lines.push_back("list batch");
        for (const auto& message : messages) {
            if (const auto* upsert = std::get_if<ProjectListSubscription::ServerMessage::Upsert>(&message.value))
                lines.push_back("list upsert " + upsert->projectID.rawValue() + " " + upsert->record.name);
            else if (const auto* removed = std::get_if<ProjectListSubscription::ServerMessage::Delete>(&message.value))
                lines.push_back("list delete " + removed->projectID.rawValue());
        }
    }
    void broadcastTranscript(const TranscriptServerMessage& message, const AgentProject::ID& projectID) override
    {
        const auto* changed = std::get_if<TranscriptServerMessage::ConversationsChanged>(&message.value);
        ASSERT_TRUE(changed);
        std::string ids;
        for (const auto& conversation : changed->conversations)
            ids += (ids.empty() ? "" : ",") + conversation.id.rawValue();
        lines.push_back("conversations " + projectID.rawValue() + " " + ids);
    }
    void enqueueTranscriptEvent(const AgentProject::ID&, const std::optional<Conversation::ID>&, const AIMessage&) override { }
    void broadcastTranscriptMessage(const std::string&, const AgentProject::ID&) override { }
    void broadcastSendState(AppServerSendState, const AgentProject::ID&) override { }
};

const AgentProject::ID first("p1");
const AgentProject::ID second("p2");

struct Fixture {
    ProjectRegistry registry { test::temporaryRoot() / "base" / "Projects.json" };
    Told told;
    int saves = 0;
    bool failSaves = false;
    RegistryPublisher publisher { { registry, told, told, Logger("VorlixAppServer", "Tests") } };

    Fixture()
    {
        registry.watchSaves([this] {
            ++saves;
            if (failSaves)
                throw GenericError("the disk is full");
        });
    }
    static AppServerProjectRecord named(std::string name)
    {
        AppServerProjectRecord record;
        record.name = std::move(name);
        return record;
    }
    static Conversation conversation(std::string id)
    {
        Conversation made;
        made.id = Conversation::ID(std::move(id));
        return made;
    }
    void endTurn() { QCoreApplication::processEvents(); }
    // Known from the start, neither saved nor told.
    void registerTwo()
    {
        registry.registerProject(first, named("First"));
        registry.registerProject(second, named("Second"));
    }
};

TEST(RegistryPublisher, TheChangesOfATurnAreSavedOnceThenToldAsTheRecordsStand)
{
    Fixture f;
    const AgentProject::ID p1("p1");
    const AgentProject::ID p2("p2");
    const AgentProject::ID gone("gone");
    // A record known before (seeded, adopted at start) is neither saved nor told by itself.
    f.registry.registerProject(gone, Fixture::named("Gone"));
    f.endTurn();
    EXPECT_EQ(f.saves, 0);
    EXPECT_TRUE(f.told.lines.empty());

    f.registry.addProject(p1, Fixture::named("First"));
    f.registry.addProject(p2, Fixture::named("Second"));
    f.registry.renameProject(p1, "Renamed");
    f.registry.removeRecord(gone);
    f.registry.restoreConversations(p2, { Fixture::conversation("c1"), Fixture::conversation("c2") }, std::nullopt);
    // A change the caller's snapshot tells is saved with the others and told by nobody.
    auto sync = f.registry.pass("a sync", ProjectRegistry::Telling::nobody);
    f.registry.setAccentColor(p1, "red", sync);
    EXPECT_EQ(f.saves, 0) << "nothing is saved before the turn ends";
    EXPECT_TRUE(f.told.lines.empty());

    f.endTurn();
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p1 Renamed", "list upsert p2 Second", "list delete gone",
                                "conversations p2 c1,c2" }));
    sync.end();
    test::awaitTask(f.registry.flushToFile());
    ASSERT_TRUE(f.registry.reloadFromFile());
    EXPECT_EQ(f.registry.record(p1)->accentColor, "red");

    // A record made and dropped within the turn is told as gone; a change to nothing, not at all.
    f.told.lines.clear();
    f.registry.addProject(AgentProject::ID("brief"), Fixture::named("Brief"));
    f.registry.removeRecord(AgentProject::ID("brief"));
    EXPECT_FALSE(f.registry.renameProject(AgentProject::ID("unknown"), "X"));
    f.endTurn();
    EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list delete brief" }));
}

TEST(RegistryPublisher, ASaveAReplyWaitsOnFailsItAndTellsNobodyWhileOneAtTheTurnsEndIsLoggedAndTold)
{
    Fixture f;
    const AgentProject::ID p1("p1");
    f.failSaves = true;
    Logger::Capture captured;

    f.registry.addProject(p1, Fixture::named("First"));
    EXPECT_THROW(f.registry.pass("a reply").end(ProjectRegistry::SaveFailure::thrown), GenericError);
    f.endTurn();
    EXPECT_EQ(f.saves, 1) << "the failed changes are not saved again by themselves";
    EXPECT_TRUE(f.told.lines.empty());
    EXPECT_TRUE(f.registry.contains(p1)) << "the record stays in memory";

    f.registry.setAccentColor(p1, "red");
    f.registry.renameConversation(p1, Conversation::ID("none"), "X");
    f.endTurn();
    EXPECT_EQ(f.saves, 2);
    EXPECT_TRUE(captured.contains("Could not save the registry after the accent colour of project p1 changed: the disk is full"));
    EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p1 First" }));

    // Nothing changed: a reply's save still saves, and tells nothing.
    f.failSaves = false;
    f.told.lines.clear();
    f.registry.pass("a reply").end(ProjectRegistry::SaveFailure::thrown);
    EXPECT_EQ(f.saves, 3);
    EXPECT_TRUE(f.told.lines.empty());
}

TEST(RegistryPublisher, APassTellsItsChangesOnceAtItsEnd)
{
    Fixture f;
    const AgentProject::ID p1("p1");
    f.registry.registerProject(p1, Fixture::named("First"));

    // Changes that wait for the pass: not saved when the turn ends.
    auto pass = f.registry.pass("refreshing p1");
    f.registry.renameProject(p1, "Renamed", pass);
    f.endTurn();
    f.registry.setAccentColor(p1, "red", pass);
    f.endTurn();
    EXPECT_EQ(f.saves, 0);
    EXPECT_TRUE(f.told.lines.empty());

    // Its end saves once and tells the record as it stands, at once.
    pass.tell(p1, { .conversations = true });
    pass.end();
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p1 Renamed", "conversations p1 " }));
    pass.end();
    f.endTurn();
    EXPECT_EQ(f.saves, 1) << "a pass ends once";

    // A pass with nothing to tell still saves.
    f.told.lines.clear();
    auto restore = f.registry.pass("restoring the conversations of p1", ProjectRegistry::Telling::nobody);
    f.registry.restoreConversations(AgentProject::ID("gone"), {}, std::nullopt, restore);
    restore.end();
    EXPECT_EQ(f.saves, 2);
    EXPECT_TRUE(f.told.lines.empty());
}

// What a pass publishes when it goes, by how it goes: at its scope's end it tells what it
// holds (and nothing when it holds nothing, leaving others' changes to the turn's end); left
// by an exception it tells nobody and its changes wait for the next save; ended at once it
// publishes what others marked, for a step that must follow them.
TEST(RegistryPublisher, APassPublishesAtItsScopesEndOnlyWhatItHoldsAndNothingWhenLeftByAFailure)
{
    Fixture f;
    f.registerTwo();

    {
        auto pass = f.registry.pass("a pass that changes nothing");
        EXPECT_FALSE(f.registry.renameProject(AgentProject::ID("unknown"), "X", pass));
    }
    EXPECT_EQ(f.saves, 0);
    f.registry.renameProject(second, "Other work");
    {
        const auto pass = f.registry.pass("another pass that changes nothing");
    }
    EXPECT_EQ(f.saves, 0) << "what others changed goes at the turn's end";
    f.endTurn();
    EXPECT_EQ(f.saves, 1);
    f.told.lines.clear();

    {
        auto pass = f.registry.pass("a pass at its scope's end");
        f.registry.renameProject(first, "Scoped", pass);
    }
    EXPECT_EQ(f.saves, 2);
    EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p1 Scoped" }));
    f.told.lines.clear();

    const auto failing = [&] {
        auto pass = f.registry.pass("a failing request");
        f.registry.renameProject(first, "Unsaved", pass);
        pass.tell(second, { .list = true });
        throw GenericError("the service refused");
    };
    EXPECT_THROW(failing(), GenericError);
    f.endTurn();
    EXPECT_EQ(f.saves, 2);
    EXPECT_TRUE(f.told.lines.empty());
    EXPECT_EQ(f.registry.record(first)->name, "Unsaved") << "the change stays in memory";
    f.registry.renameProject(second, "Saved");
    f.endTurn();
    test::awaitTask(f.registry.flushToFile());
    ASSERT_TRUE(f.registry.reloadFromFile());
    EXPECT_EQ(f.registry.record(first)->name, "Unsaved") << "the next save writes it";
    EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p2 Saved" }));
    f.told.lines.clear();

    f.registry.renameProject(second, "Before the subscription");
    f.registry.pass("taking a subscription").end();
    EXPECT_EQ(f.saves, 4);
    EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p2 Before the subscription" }));
    f.registry.pass("nothing marked").end();
    EXPECT_EQ(f.saves, 4);
}

// Two pieces of work with passes of their own, one made while the other waits: each tells its
// own changes at its own end, and the first one's save carries the other's changes too. Work
// handed its caller's pass is told at the caller's end.
TEST(RegistryPublisher, APassMadeWhileAnotherWaitsEndsOnItsOwnAndWorkHandedAPassJoinsIt)
{
    Fixture f;
    f.registerTwo();

    auto outer = f.registry.pass("a sync");
    f.registry.renameProject(first, "Outer", outer);
    const auto joining = [&](ProjectRegistry::Pass& pass) { f.registry.setAccentColor(second, "red", pass); };
    joining(outer);
    {
        auto inner = f.registry.pass("a rescan");
        f.registry.renameProject(second, "Inner", inner);
    }
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p2 Inner" }));
    f.told.lines.clear();
    f.endTurn();
    EXPECT_EQ(f.saves, 1);

    outer.end();
    EXPECT_FALSE(outer.isOpen());
    EXPECT_EQ(f.saves, 2);
    EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p1 Outer", "list upsert p2 Inner" }));
    test::awaitTask(f.registry.flushToFile());
    ASSERT_TRUE(f.registry.reloadFromFile());
    EXPECT_EQ(f.registry.record(second)->accentColor, "red");
}

// A pass spans the suspensions of the coroutine that made it: the turns that end meanwhile
// publish others' changes, never its own. A coroutine resumed after the registry went ends its
// pass with nothing to publish, and a reply's save fails as stopped.
TEST(RegistryPublisher, APassAcrossASuspensionIsToldAtItsEndAndOutlivesItsRegistrySafely)
{
    // Ended by end(failure), or, without one, as the coroutine ends.
    const auto work = [](ProjectRegistry* registry, AgentProject::ID projectID, Event resume, std::shared_ptr<bool> registryGone,
                          std::optional<ProjectRegistry::SaveFailure> failure) -> Task<> {
        auto pass = registry->pass("a rescan");
        registry->renameProject(projectID, "Before the wait", pass);
        co_await resume.wait();
        if (!*registryGone)
            registry->setAccentColor(projectID, "red", pass);
        if (failure)
            pass.end(*failure);
    };
    const std::optional<ProjectRegistry::SaveFailure> ends[] = { std::nullopt, ProjectRegistry::SaveFailure::logged,
        ProjectRegistry::SaveFailure::thrown };
    for (const auto failure : ends) {
        SCOPED_TRACE(failure ? (*failure == ProjectRegistry::SaveFailure::thrown ? "thrown" : "logged") : "at the coroutine's end");
        Fixture f;
        f.registerTwo();
        Event resume;
        auto running = work(&f.registry, first, resume, std::make_shared<bool>(false), failure);
        f.registry.renameProject(second, "Meanwhile");
        f.endTurn();
        EXPECT_EQ(f.saves, 1);
        EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p2 Meanwhile" }));
        f.told.lines.clear();
        resume.set();
        test::awaitTask(std::move(running));
        EXPECT_EQ(f.saves, 2);
        EXPECT_EQ(f.told.lines, (std::vector<std::string> { "list batch", "list upsert p1 Before the wait" }));
        EXPECT_EQ(f.registry.record(first)->accentColor, "red");
    }

    for (const auto failure : ends) {
        Event resume;
        const auto registryGone = std::make_shared<bool>(false);
        std::optional<Task<>> running;
        {
            Fixture f;
            f.registry.registerProject(first, Fixture::named("First"));
            running = work(&f.registry, first, resume, registryGone, failure);
        }
        *registryGone = true;
        resume.set();
        if (failure == ProjectRegistry::SaveFailure::thrown)
            EXPECT_THROW(test::awaitTask(std::move(*running)), CancelledError);
        else
            EXPECT_NO_THROW(test::awaitTask(std::move(*running)));
    }
}

// A quit ends the event loop before the server goes, so the writer's task never runs again:
// what the registry was changed with up to its end is in its file all the same, the snapshot
// handed to the writer as well as the change still marked, and a task that resumes afterwards
// writes nothing older over it.
TEST(RegistryPublisher, WhatChangedJustBeforeTheServerWentIsInItsFile)
{
    const auto file = test::temporaryRoot() / "quit" / "Projects.json";
    const AgentProject::ID p1("p1");
    const AgentProject::ID p2("p2");
    {
        ProjectRegistry registry { file };
        Told told;
        RegistryPublisher publisher { { registry, told, told, Logger("VorlixAppServer", "Tests") } };
        registry.addProject(p1, Fixture::named("First"));
        QCoreApplication::processEvents();
        ASSERT_EQ(told.lines.size(), 2U) << "the first change was published and handed to the writer";
        registry.addProject(p2, Fixture::named("Second"));
        registry.renameProject(p1, "Renamed");
    }
    const auto written = [&] {
        const auto projects = ManifestWriter::loadProjects(file);
        std::vector<std::string> names;
        for (const auto& id : { p1, p2 })
            names.push_back(projects.contains(id) ? projects.at(id).name : "-");
        return names;
    };
    EXPECT_EQ(written(), (std::vector<std::string> { "Renamed", "Second" }));
    // The task's own writes, resumed now, are older than the file's.
    test::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(written(), (std::vector<std::string> { "Renamed", "Second" }));
}

} // namespace
} // namespace vorlix::registryPublisherTests
