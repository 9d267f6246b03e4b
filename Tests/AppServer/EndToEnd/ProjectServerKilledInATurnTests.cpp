// The project server killed outright while an agent's turn waits for the model, as the
// out-of-memory killer or a `kill -9` ends the application: nothing of the agent's process group
// outlives it, so no agent goes on retrying with the service's credentials. The test host runs
// the real server, the agents are the pinned programs, and only the host is killed.
#include "HostFixture.h"
#include "Support/Agents/AgentUnderTest.h"
#include "Support/Processes.h"

#include <gtest/gtest.h>

#include <csignal>

namespace vorlix::projectServerKilledInATurnTests {
namespace {

using Program = test::AgentUnderTest::Program;
using test::awaitTask;
using test::spinUntil;

// The process group of the host's child that runs `program`, as the host started it.
std::optional<pid_t> agentGroup(pid_t host, const std::string& program)
{
    for (const pid_t pid : test::listedProcesses()) {
        const auto status = test::processStatus(pid);
        if (status && status->parent == host && status->group == pid && test::commandLineOf(pid).find(program) != std::string::npos)
            return pid;
    }
    return std::nullopt;
}

std::string described(const std::set<pid_t>& pids)
{
    std::string text;
    for (const pid_t pid : pids)
        text += std::to_string(pid) + ": " + test::commandLineOf(pid) + "\n";
    return text;
}

class ProjectServerKilledInATurn : public test::HostFixture, public ::testing::WithParamInterface<Program> { };

TEST_P(ProjectServerKilledInATurn, LeavesNothingOfTheAgentsProcessGroup)
{
    const bool codex = GetParam() == Program::Codex;
    test::HostClient client(host->port());
    create(client, "p1");
    ASSERT_TRUE(client.open("p1"));
    // The turn's model request is held unanswered: the agent is at work when the host goes.
    if (codex)
        service->responses.enqueue(test::FakeResponsesServer::text("Done."));
    else
        service->messages.enqueue(test::FakeMessagesServer::text("Done."));
    service->heldWindows = { "model" };
    bool asked = false;
    service->onWindow = [&](const std::string& window) { asked = asked || window == "model"; };
    awaitTask(client.connection->send(AppServerClientMessage::SendMessage { AgentProject::ID("p1"), std::nullopt,
        { ContentPart::text("Add a greeting view") }, std::nullopt,
        codex ? std::optional(AIModel::Family::gpt5_5) : std::nullopt }));
    ASSERT_TRUE(spinUntil([&] { return asked; }, std::chrono::seconds(120)));
    const auto group = agentGroup(host->pid(), codex ? "codex" : "claude");
    ASSERT_TRUE(group) << "no child of the host runs the agent";
    const auto members = test::runningMembersOf(*group);
    ASSERT_FALSE(members.empty());

    client.close();
    host->killAlone();
    EXPECT_TRUE(spinUntil([&] { return test::runningMembersOf(*group).empty(); }, std::chrono::seconds(30)))
        << "left of the agent's group:\n"
        << described(test::runningMembersOf(*group)) << "of its members at the kill:\n"
        << described(members);

    service->onWindow = nullptr;
    service->heldWindows.clear();
    service->http.releaseHeld();
    ::kill(-*group, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProjectServerKilledInATurn, ::testing::Values(Program::ClaudeCode, Program::Codex),
    [](const ::testing::TestParamInfo<Program>& program) { return test::AgentUnderTest::name(program.param); });

} // namespace
} // namespace vorlix::projectServerKilledInATurnTests
