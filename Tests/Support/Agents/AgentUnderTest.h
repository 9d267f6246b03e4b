#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentParameters.h"
#include "AI/Model/AIMessage.h"
#include "Base/Async/Task.h"
#include "Base/JSON/JSONCodec.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::test {

// One agent program (Claude Code or Codex), its driver and the fake model service it talks to,
// behind one face, so that a behaviour both programs share is written once and run against
// each. Everything that differs between them (how a turn is started and read, how the fake
// model says "call this tool", which tool names come back) stays behind this class; the
// driver's own headers are included only by its implementation.
class AgentUnderTest {
public:
    enum class Program { ClaudeCode, Codex };

    // One answer of the fake model, in the program's own wire form.
    struct Step {
        enum class Kind { Text, Stalled, Cut, Overloaded, Shell, Write, UserServerTool };
        Kind kind = Kind::Text;
        std::string text {}; // the answer's text, the command, or the written content
        std::filesystem::path path {}; // Write: the file, relative to the project
        std::string server {}; // UserServerTool: the server's slug
        std::string tool {};
        JSON arguments = JSON::object();

        static Step answer(std::string text) { return { Kind::Text, std::move(text) }; }
        // An answer that starts with this text and then stays open until releaseHeld().
        static Step stalled(std::string firstText) { return { Kind::Stalled, std::move(firstText) }; }
        // An answer whose stream is broken off after this text.
        static Step cut(std::string partialText) { return { Kind::Cut, std::move(partialText) }; }
        // The provider is overloaded (HTTP 529).
        static Step overloaded() { return { Kind::Overloaded }; }
        static Step shell(std::string command) { return { Kind::Shell, std::move(command) }; }
        static Step write(std::filesystem::path relativePath, std::string content)
        {
            return { Kind::Write, std::move(content), std::move(relativePath) };
        }
        static Step userServerTool(std::string server, std::string tool, JSON arguments)
        {
            return { Kind::UserServerTool, {}, {}, std::move(server), std::move(tool), std::move(arguments) };
        }
    };

    // A tool permission the program asked for.
    struct PermissionPrompt {
        std::string toolName;
        std::optional<std::string> command;
    };
    enum class PermissionAnswer { Allow, Deny };
    // The reason a denial gives, which the model then hears.
    static constexpr std::string_view denialReason = "The user turned this down";

    struct UserServer {
        std::string slug;
        QUrl url;
        std::string bearerToken;
    };

    struct TurnRequest {
        std::string prompt;
        // The project folder; by default the agent's own.
        std::optional<std::filesystem::path> project {};
        // A conversation to continue.
        std::optional<std::string> conversationID {};
        std::vector<UserServer> userServers {};
    };

    // What a test may do to a turn while it runs.
    class TurnControl {
    public:
        virtual ~TurnControl() = default;
        // Ends the turn in the middle the way the driver offers for it: Claude Code is asked to
        // interrupt its turn; Codex is sent no request of the kind, so its process is stopped.
        virtual void interrupt() = 0;
        // The project server's stop: the process is terminated.
        virtual void forceStop() = 0;
    };

    struct TurnEvents {
        // Asked for each permission prompt; without it every prompt is allowed.
        std::function<PermissionAnswer(const PermissionPrompt&)> onPrompt {};
        // Each provisional message, as the project server would publish it.
        std::function<void(const AIMessage&, TurnControl&)> onPartial {};
    };

    // What one turn left behind, in the terms the project server keeps.
    struct Turn {
        std::vector<std::string> lines;
        // The user's prompt, then every parsed message, a later one replacing the earlier one
        // of the same id.
        std::vector<AIMessage> conversation;
        std::vector<PermissionPrompt> prompts;
        std::optional<std::string> conversationID;
        bool completed = false;
        std::optional<std::string> error;

        // The texts of the assistant's text blocks, in order.
        std::vector<std::string> answerTexts() const;
        std::vector<AIToolResultBlock> toolResults() const;
        bool hasStreamingMessage() const;
    };

    struct StartedTurn {
        std::shared_ptr<TurnControl> control;
        Task<Turn> finished;
    };

    static constexpr auto turnDeadline = std::chrono::seconds(120);

    // The program under test with a fake model of its own, a project folder and a configuration
    // folder under the test's private root. Fails the test when the program is not installed.
    static std::unique_ptr<AgentUnderTest> make(Program program);
    static std::string name(Program program);

    virtual ~AgentUnderTest() = default;

    virtual Program program() const = 0;
    const std::filesystem::path& project() const { return m_project; }

    // The model's next answers, in order, for turns of this project (by default the agent's own).
    void script(const std::vector<Step>& steps, const std::optional<std::filesystem::path>& project = {});
    virtual void releaseHeld() = 0;
    // The bodies of the model requests of turns (a title's request left out), in order.
    virtual std::vector<std::string> modelRequests() = 0;
    // Every request the fake model service received, with its headers, in order.
    virtual std::vector<HTTPServerRequest> modelServiceRequests() = 0;

    // Starts a turn; its control may be used until `finished` has ended.
    virtual StartedTurn startTurn(TurnRequest request, TurnEvents events) = 0;
    StartedTurn startTurn(TurnRequest request);
    // Runs a turn to its end (bounded by turnDeadline).
    Turn runTurn(TurnRequest request, TurnEvents events);
    Turn runTurn(TurnRequest request);

    // The driver a turn of this request would run, made but not started: what a test asks of
    // the connection itself (its stored conversations, a question on a fork).
    virtual std::shared_ptr<AgentConnection> connection(const TurnRequest& request) = 0;
    // The conversation as the program stored it, read back as the project server does: through
    // the connection's stored transcripts.
    std::vector<AIMessage> storedConversation(const std::string& conversationID);

    // The program asks permission for shell commands; Codex, as the driver starts it, runs them
    // without asking (its approval requests, would any come, are granted by the driver).
    virtual bool asksPermission() const = 0;
    // A turn interrupted in the middle of an answer leaves the answer so far in the stored
    // conversation, for the next turn to carry.
    virtual bool keepsInterruptedAnswer() const = 0;

protected:
    AgentUnderTest();
    // What both drivers are given for a turn of the request: the project and configuration
    // folders, the conversation, a session token, the fake model's address and the user's servers.
    AgentParameters parameters(const TurnRequest& request, const std::string& modelBaseURL) const;
    // One answer of the fake model; only for requests of that project's turns when one is given.
    virtual void enqueue(const Step& step, const std::optional<std::filesystem::path>& project) = 0;

    std::filesystem::path m_root;
    std::filesystem::path m_project;
    std::filesystem::path m_config;
};

} // namespace vorlix::test
