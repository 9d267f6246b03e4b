#pragma once

#include "ProjectServerClient.h"
#include "Support/Agents/AgentPrograms.h"

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix::test {

// The test host on a base folder of the test's, serving the fake service and the pinned agent
// programs; its log is shown when the test fails.
class HostFixture : public test::GitProjectFixture {
protected:
    void SetUp() override
    {
        GitProjectFixture::SetUp();
        programs.emplace(m_root);
        service = std::make_unique<test::FakeService>(m_root);
        test::writeOfflineCodexConfiguration(base() / "CodexConfig");
        startHost();
    }

    void TearDown() override
    {
        host.reset();
        if (HasFailure())
            std::cerr << "The host's log:\n" << test::readFile(m_root / "host.log") << "\n";
        service.reset();
        programs.reset();
        GitProjectFixture::TearDown();
    }

    void startHost() { host = std::make_unique<test::HostProcess>(base(), *service, m_root / "host.log"); }
    std::filesystem::path base() const { return m_root / "base"; }

    void create(test::HostClient& client, const std::string& id)
    {
        awaitTask(client.connection->send(AppServerClientMessage::CreateProject { AgentProject::ID(id), "My App" }), std::chrono::seconds(60));
        ASSERT_TRUE(client.waitForListed(id)) << id;
    }

    std::optional<AgentProgramResources> programs;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<HostProcess> host;
};

} // namespace vorlix::test
