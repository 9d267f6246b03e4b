#include "AI/Codex/CodexAgent.h"

#include "AI/Agent/AgentError.h"
#include "AI/Agent/AgentResources.h"
#include "AI/Agent/AgentServiceAddress.h"
#include "AI/Agent/SharedAgent.h"
#include "AI/Codex/CodexLaunch.h"
#include "AI/Codex/CodexOutputParser.h"
#include "AI/Codex/CodexQuery.h"
#include "AI/Codex/CodexServerRequests.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/TaskHandle.h"

#include <csignal>
#include <deque>
#include <mutex>

namespace vorlix {

namespace {

constexpr std::size_t outputLineLimit = 32 * 1024 * 1024;
constexpr std::size_t errorLineLimit = 1024 * 1024;

} // namespace

// What the process's standard input gets, decided under one lock from three directions: the
// messages the caller sends, the lines the process prints (the thread's identifier, its own
// requests) and the stops. Turns wait until the thread is known; a thread that failed to start
// takes no turns.
class CodexAgent::Session {
public:
    Session() : Session(AsyncStream<std::string>::makeStream(AsyncStream<std::string>::BufferingPolicy::unbounded())) { }

    AsyncStream<std::string> takeInput()
    {
        std::lock_guard lock(m_mutex);
        return std::move(*m_input);
    }

    // The title of a new conversation is written by a second process while its first turn
    // runs, and published through `publish` like a line the agent printed.
    struct TitleWriter {
        CodexQuery::Credentials credentials;
        std::function<void(std::string line)> publish;
    };

    void start(CodexAppServerRequestBuilder builder, std::optional<std::string> conversationID, TitleWriter titleWriter)
    {
        {
            std::lock_guard lock(m_mutex);
            m_builder = std::move(builder);
            m_resumeID = std::move(conversationID);
            m_titleWriter = std::move(titleWriter);
            m_started = true;
            write(CodexAppServerRequestBuilder::initialize());
            write(CodexAppServerRequestBuilder::initialized());
            advance();
        }
        launchTitle();
    }

    void send(std::vector<ContentPart> message)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_inputClosed || m_stopRequested)
                return;
            m_pending.push_back(std::move(message));
            advance();
        }
        launchTitle();
    }

    void requestStop()
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        advance();
    }

    // The title lives no longer than the session's process: no new one starts, and the one
    // under way is handed over to be stopped and awaited.
    TaskHandle endTitle()
    {
        std::lock_guard lock(m_mutex);
        m_titleWriter.reset();
        m_titleRequest.reset();
        return std::move(m_titleTask);
    }

    void closeInput()
    {
        std::lock_guard lock(m_mutex);
        closeLocked();
    }

    // Looks at one printed line before it is handed on.
    void observe(std::string_view line)
    {
        const auto envelope = CodexOutputParser::parseEnvelope(line);
        std::lock_guard lock(m_mutex);
        if (envelope && !m_threadID && !m_threadFailed) {
            if (auto thread = CodexOutputParser::threadID(envelope->params, envelope->result ? &*envelope->result : nullptr)) {
                m_threadID = std::move(thread);
            } else if (envelope->id == CodexRequestID::thread && envelope->error) {
                m_threadFailed = true;
                m_pending.clear();
            }
        }
        if (auto answer = answerServerRequest(line); answer && !answer->empty())
            write(std::move(*answer));
        advance();
    }

    void observeAndLaunch(std::string_view line)
    {
        observe(line);
        launchTitle();
    }

private:
    void launchTitle()
    {
        std::optional<std::pair<std::string, std::string>> request;
        TitleWriter writer;
        {
            std::lock_guard lock(m_mutex);
            if (!m_titleRequest || !m_titleWriter)
                return;
            request = std::exchange(m_titleRequest, std::nullopt);
            writer = *m_titleWriter;
        }
        TaskHandle task([request = *request, writer](
                            std::stop_token stop) -> Task<> { co_await writeTitle(request.first, request.second, writer, stop); });
        std::lock_guard lock(m_mutex);
        m_titleTask = std::move(task);
    }

    static Task<> writeTitle(std::string text, std::string threadID, TitleWriter writer, std::stop_token stop)
    {
        const auto title = co_await CodexQuery::runTitleQuery(text, writer.credentials, CodexQuery::defaultTimeout, stop);
        if (title && !stop.stop_requested()) {
            if (auto line = CodexQuery::titleUpdateLine(threadID, *title); !line.empty())
                writer.publish(std::move(line));
        }
    }

    explicit Session(std::pair<AsyncStream<std::string>, AsyncStream<std::string>::Continuation> queue)
        : m_input(std::move(queue.first))
        , m_continuation(std::move(queue.second))
    { }

    void write(std::string line)
    {
        if (!m_inputClosed && !line.empty())
            m_continuation.yield(std::move(line));
    }

    void closeLocked()
    {
        if (m_inputClosed)
            return;
        m_inputClosed = true;
        m_continuation.finish();
    }

    void advance()
    {
        if (!m_started || m_inputClosed)
            return;
        if (!m_threadRequested && !m_pending.empty()) {
            m_threadRequested = true;
            if (m_resumeID) {
                write(m_builder.mainThreadResume(*m_resumeID));
                m_threadID = m_resumeID;
            } else {
                write(m_builder.mainThreadStart());
            }
        }
        if (m_threadID) {
            while (!m_pending.empty()) {
                // A new conversation gets one title, from the first message that has text for it.
                if (!m_resumeID && !m_titleAsked) {
                    if (auto text = CodexQuery::titleText(m_pending.front())) {
                        m_titleAsked = true;
                        m_titleRequest = std::pair { std::move(*text), *m_threadID };
                    }
                }
                write(m_builder.userTurnStart(*m_threadID, m_pending.front()));
                m_pending.pop_front();
            }
        }
        if (m_threadFailed)
            m_pending.clear();
        if (m_stopRequested && m_pending.empty())
            closeLocked();
    }

    std::mutex m_mutex;
    std::optional<AsyncStream<std::string>> m_input;
    AsyncStream<std::string>::Continuation m_continuation;
    CodexAppServerRequestBuilder m_builder;
    std::optional<std::string> m_resumeID;
    std::optional<std::string> m_threadID;
    std::deque<std::vector<ContentPart>> m_pending;
    bool m_started = false;
    bool m_threadRequested = false;
    bool m_threadFailed = false;
    bool m_stopRequested = false;
    bool m_inputClosed = false;
    bool m_titleAsked = false;
    std::optional<std::pair<std::string, std::string>> m_titleRequest;
    std::optional<TitleWriter> m_titleWriter;
    TaskHandle m_titleTask;
};

CodexAgent::CodexAgent(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_session(std::make_shared<Session>())
    , m_transcripts(m_configuration.parameters.configDirectoryURL)
{ }

CodexAgent::~CodexAgent()
{
    m_runState->signalProcess(SIGTERM);
    m_session->closeInput();
}

Task<> CodexAgent::run(OutputHandler onOutput, std::stop_token stop)
{
    // Everything the run needs of the agent is copied here, before its first suspension.
    Configuration configuration = m_configuration;
    const auto session = m_session;
    const auto runState = m_runState;
    SharedAgent::validateWorkingDirectory(configuration.parameters.projectURL);
    // The program gets the service's address with the session token only once the service has
    // proved itself, and where it listens now.
    configuration.parameters = co_await AgentServiceAddress::proven(std::move(configuration.parameters), stop);
    const AgentParameters& p = configuration.parameters;

    const bool ownLogin = CodexLaunch::ownLoginSetting();
    auto mcp = CodexLaunch::mcpConfigOverrides(
        CodexLaunch::executableURL("vorlixMCP"), p.userMCPServers, p.mcpEnvironment, p.additionalEnvironment);
    auto environment = CodexLaunch::makeEnvironment(p.configDirectoryURL, p.oauthToken, p.baseURL, mcp.environment, ownLogin);
    const auto executable = configuration.executable ? configuration.executable : CodexLaunch::executableURL("codex");
    if (!executable)
        throw AgentError::failedToStart("Bundled codex binary missing or not executable", std::nullopt);

    AgentProcessRun processRun;
    processRun.configuration.arguments = { executable->string(), "app-server" };
    for (auto& argument : CodexLaunch::providerOverrides(p.configDirectoryURL, p.oauthToken, p.baseURL, ownLogin))
        processRun.configuration.arguments.push_back(std::move(argument));
    for (auto& argument : CodexLaunch::localServiceOverrides(p.baseURL))
        processRun.configuration.arguments.push_back(std::move(argument));
    for (auto& argument : mcp.arguments)
        processRun.configuration.arguments.push_back(std::move(argument));
    processRun.configuration.environment = std::move(environment);
    processRun.configuration.workingDirectory = p.projectURL;
    processRun.configuration.standardOutputLimit = outputLineLimit;
    processRun.configuration.standardErrorLimit = errorLineLimit;
    processRun.configuration.holdsServiceAddress = true;

    processRun.input = session->takeInput();
    processRun.onOutputLine = [session, onOutput](std::string line) {
        session->observeAndLaunch(line);
        onOutput(std::move(line));
    };
    processRun.finishInput = [session] { session->closeInput(); };

    CodexAppServerRequestBuilder builder { p.projectURL, AgentResources::composeSystemPrompt(p.additionalSystemPrompt, p.customInstructions),
        configuration.modelName, configuration.reasoningEffort };
    Session::TitleWriter titleWriter { CodexQuery::Credentials { p.projectURL, p.configDirectoryURL, p.oauthToken, p.baseURL,
                                           p.additionalEnvironment, configuration.executable },
        onOutput };
    session->start(std::move(builder), p.conversationID, std::move(titleWriter));
    std::exception_ptr failure;
    try {
        co_await runAgentProcess(std::move(processRun), runState, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // The title query's process is stopped and its end awaited, so nothing of it outlives the run.
    TaskHandle title = session->endTitle();
    title.cancel();
    try {
        co_await title.result();
    } catch (...) { }
    if (failure)
        std::rethrow_exception(failure);
}

void CodexAgent::send(std::vector<ContentPart> message)
{
    m_session->send(std::move(message));
}

void CodexAgent::requestStop()
{
    m_runState->setTerminating(true);
    m_session->requestStop();
}

void CodexAgent::forceStop()
{
    m_runState->setTerminating(true);
    m_runState->signalProcess(SIGTERM);
    m_runState->setProcessPID(std::nullopt);
    m_session->closeInput();
}

void CodexAgent::updateConversationID(std::string conversationID)
{
    // The session reads the identifier when the run starts; the configuration is only read there.
    m_configuration.parameters.conversationID = std::move(conversationID);
}

std::optional<std::string> CodexAgent::conversationID() const
{
    return m_configuration.parameters.conversationID;
}

std::vector<AgentParseResult> CodexAgent::interpretOutput(std::string_view line, const PermissionPolicy&)
{
    AgentParseResult result = m_parser.parseNotification(line);
    std::vector<AgentParseResult> results;
    for (auto& finished : m_parser.takeFinishedToolUses())
        results.push_back({ AgentParseResult::CompleteMessage { std::move(finished) } });
    if (!result.is<AgentParseResult::None>())
        results.push_back(std::move(result));
    return results;
}

Task<std::optional<std::string>> CodexAgent::askOnFork(std::string prompt, std::string conversationID, std::stop_token stop)
{
    const AgentParameters& parameters = m_configuration.parameters;
    CodexQuery::Credentials credentials { .projectURL = parameters.projectURL,
        .configDirectoryURL = parameters.configDirectoryURL,
        .oauthToken = parameters.oauthToken,
        .baseURL = parameters.baseURL,
        .additionalEnvironment = parameters.additionalEnvironment,
        .executable = m_configuration.executable };
    // The query holds its own copy of everything: the agent may go while it runs.
    return CodexQuery::runForkedQuery(std::move(prompt), std::move(credentials), std::move(conversationID), parameters.model,
        CodexQuery::defaultTimeout, std::move(stop));
}

} // namespace vorlix
