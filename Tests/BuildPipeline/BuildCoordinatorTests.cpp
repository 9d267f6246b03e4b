/*
 * Checks the coordinator's console and its errors without running a build. The first test takes
 * one coordinator through a series of assignments, each starting from the state the last one left,
 * and compares the events reported with the notifications observers got. The second feeds tables
 * of logs and executor errors to the two functions that choose the console text and translate
 * errors for callers.
 */
#include "Base/Async/TaskHandle.h"
#include "BuildPipeline/Build/BuildCoordinator.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Coordinator = BuildCoordinator;
using CoordinatorEvent = BuildCoordinator::Event;
using Logs = XcodebuildExecutor::Logs;
using ExecutorError = XcodebuildExecutor::ExecutorError;

// Each assignment, in order, on one coordinator: what observers of the text heard, the unread
// flag after it, and the events reported.
TEST(BuildCoordinatorConsole, AssignmentsReportEveryChangeAndNotifyOnRealOnes)
{
    Coordinator coordinator;
    std::vector<CoordinatorEvent> events;
    coordinator.onEvent() = [&](const CoordinatorEvent& event) { events.push_back(event); };
    int textNotifications = 0;
    int unreadNotifications = 0;
    // The accessors return const references and subscribing needs a mutable one. The cast is
    // allowed because `coordinator` itself is not const.
    auto& output = const_cast<Observable<std::optional<std::string>>&>(coordinator.buildOutput());
    auto& unread = const_cast<Observable<bool>&>(coordinator.hasUnreadConsoleContent());
    output.subscribe([&](const auto&) { ++textNotifications; });
    unread.subscribe([&](const auto&) { ++unreadNotifications; });

    // Both notification counts are totals since the start, not counts for the single step, so a
    // step that notifies nobody repeats the numbers before it.
    struct Step {
        const char* name;
        std::optional<std::string> text;
        int textNotifications;
        bool unread;
        int unreadNotifications;
        CoordinatorEvent event;
    };
    // The event is reported at every assignment, observers are told of real changes only. Setting
    // "error: x" twice gives two events but leaves both counts at 1. An empty text differs from an
    // absent one, so it notifies, yet there is nothing to read and the unread flag falls.
    const Step steps[] = {
        { "absent while absent", std::nullopt, 0, false, 0, Coordinator::BuildOutputCleared {} },
        { "a text", "error: x", 1, true, 1, Coordinator::BuildOutputChanged { "error: x" } },
        { "the same text again", "error: x", 1, true, 1, Coordinator::BuildOutputChanged { "error: x" } },
        { "an empty text", "", 2, false, 2, Coordinator::BuildOutputChanged { "" } },
        { "cleared", std::nullopt, 3, false, 2, Coordinator::BuildOutputCleared {} },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        events.clear();
        coordinator.setBuildOutput(step.text);
        EXPECT_EQ(coordinator.buildOutput().value(), step.text);
        EXPECT_EQ(textNotifications, step.textNotifications);
        EXPECT_EQ(coordinator.hasUnreadConsoleContent().value(), step.unread);
        EXPECT_EQ(unreadNotifications, step.unreadNotifications);
        EXPECT_EQ(events, std::vector<CoordinatorEvent> { step.event });
    }

    // Without a handler the change is still made, and nothing is reported.
    coordinator.onEvent() = nullptr;
    coordinator.setBuildOutput("later");
    EXPECT_TRUE(coordinator.hasUnreadConsoleContent().value());
    // Text set by hand does not become log lines of a build.
    EXPECT_TRUE(coordinator.lastBuildLogLines().empty());
}

TEST(BuildCoordinatorConsole, ConsoleTextAndErrorsOfFailedBuilds)
{
    Diagnostic error;
    error.classification = Diagnostic::Classification::error;
    error.message = SharedText("boom");
    // Formatted output wins whenever it is present, even when empty. Raw output is used only
    // without it, trimmed, and blank raw output gives no text at all.
    const std::pair<Logs, std::optional<std::string>> texts[] = {
        { Logs { "plain", {}, "formatted", {} }, "formatted" },
        { Logs { " \n plain \n", {}, std::nullopt, {} }, "plain" },
        { Logs { " \n\t\n", {}, std::nullopt, {} }, std::nullopt },
        { Logs { "", {}, std::nullopt, {} }, std::nullopt },
        { Logs { "plain", {}, "", {} }, "" },
    };
    for (const auto& [logs, text] : texts)
        EXPECT_EQ(Coordinator::consoleText(logs), text) << logs.output();

    using BuildError = Coordinator::BuildError;
    const Logs logs { "out", {}, "fmt", { error } };
    // A missing app becomes a failed build with the diagnostics of its logs, and its path is
    // dropped; the other cases keep their text.
    const std::pair<ExecutorError, BuildError> translations[] = {
        { ExecutorError::buildFailed(logs), BuildError::buildFailed({ error }) },
        { ExecutorError::builtAppNotFound("/p/A.app", logs), BuildError::buildFailed({ error }) },
        { ExecutorError::builtAppNotFound("/p/A.app", {}), BuildError::buildFailed({}) },
        { ExecutorError::failedToExecuteXcodebuild("gone"), BuildError::failedToExecuteXcodebuild("gone") },
        { ExecutorError::failedToGenerateXcodeProject("bad"), BuildError::failedToGenerateXcodeProject("bad") },
        { ExecutorError::genericError("odd"), BuildError::genericError("odd") },
        { ExecutorError::cancelled(), BuildError::cancelled() },
    };
    for (const auto& [from, to] : translations) {
        SCOPED_TRACE(from.displayDescription());
        const BuildError translated = Coordinator::translated(from);
        EXPECT_EQ(translated, to);
        EXPECT_EQ(translated.displayDescription().find("Built app not found at "), std::string::npos);
    }
    EXPECT_EQ(BuildError::buildFailed({}).displayDescription(), "Build failed.");
    // Equality looks at the diagnostics too, so the table above would notice one lost in
    // translation.
    EXPECT_NE(BuildError::buildFailed({ error }), BuildError::buildFailed({}));
}

} // namespace
} // namespace vorlix
