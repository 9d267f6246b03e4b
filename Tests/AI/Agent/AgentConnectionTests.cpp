#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentParameters.h"
#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AI/Codex/CodexAgent.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

using namespace vorlix;
using namespace vorlix::test;

// The project server drives every agent through the same operations and asks each what it
// can do: a driver that stopped handing out a capability would silently lose what the server
// does with it (answers to the agent's questions, stored conversations, commit titles).
TEST(AgentConnection, EachDriverOffersTheCapabilitiesOfItsAgent)
{
    const AgentParameters parameters { .projectURL = temporaryRoot(), .conversationID = "stored-conversation" };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<AgentConnection>(AgentParameters)> make;
        bool answersPermissions;
        bool recordsTitles;
        bool readsTails;
    };
    const Case cases[] = {
        { "Claude Code",
            [](AgentParameters p) {
                return std::make_shared<ClaudeAgent>(ClaudeAgentConfiguration { std::move(p), false, false });
            },
            true, true, true },
        { "Codex",
            [](AgentParameters p) {
                return std::make_shared<CodexAgent>(CodexAgent::Configuration { std::move(p), std::nullopt, "medium", std::nullopt });
            },
            false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto connection = c.make(parameters);
        EXPECT_EQ(connection->permissionAnswers() != nullptr, c.answersPermissions);
        EXPECT_NE(connection->forkedQuery(), nullptr);
        const auto* transcripts = connection->storedTranscripts();
        ASSERT_NE(transcripts, nullptr);
        EXPECT_EQ(transcripts->recordsTitles(), c.recordsTitles);
        // No configuration folder, no transcripts: the program's default folder is not ours.
        EXPECT_EQ(transcripts->transcriptFile("stored-conversation"), std::nullopt);
        EXPECT_TRUE(transcripts->loadConversation("stored-conversation").messages.empty());
        EXPECT_EQ(transcripts->loadConversationTail("stored-conversation", 5).has_value(), c.readsTails);
        auto* identity = connection->conversationIdentity();
        ASSERT_NE(identity, nullptr);
        // The conversation of the parameters is the one a run continues until another is named.
        EXPECT_EQ(identity->conversationID(), "stored-conversation");
        identity->updateConversationID("renamed-conversation");
        EXPECT_EQ(identity->conversationID(), "renamed-conversation");
    }
}
