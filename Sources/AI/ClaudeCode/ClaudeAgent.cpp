/*
 * Runs one Claude Code process and feeds its standard input from a queue that exists from
 * construction on. Messages, interrupts, title requests and the interpreter's control responses
 * all pass through that queue's continuation, so lines sent before run wait in it. run takes the
 * stream out of the agent, builds the launch plan and hands both to runAgentProcess. The run state
 * is shared between the agent and the running coroutine, which lets the stop methods and the
 * destructor reach the process. The mutex guards the conversation ID, the stream, the interrupt
 * count and the title flag.
 */
#include "AI/ClaudeCode/ClaudeAgent.h"

#include "AI/Agent/AgentError.h"
#include "AI/Agent/AgentServiceAddress.h"
#include "AI/Agent/SharedAgent.h"
#include "AI/ClaudeCode/CLIUserMessage.h"
#include "AI/ClaudeCode/ClaudeOneShotQuery.h"
#include "Base/Text/Text.h"

#include <csignal>
#include <utility>

namespace vorlix {

namespace {

// 32 MiB, or 33554432 bytes, for standard output, and 1 MiB for standard error.
constexpr std::size_t outputLineLimit = 32 * 1024 * 1024;
constexpr std::size_t errorLineLimit = 1024 * 1024;

std::pair<AsyncStream<std::string>, AsyncStream<std::string>::Continuation> makeQueue()
{
    return AsyncStream<std::string>::makeStream(AsyncStream<std::string>::BufferingPolicy::unbounded());
}

} // namespace

// Delegates so that one makeQueue call supplies both the stream and the continuation that feeds
// it.
ClaudeAgent::ClaudeAgent(ClaudeAgentConfiguration configuration) : ClaudeAgent(std::move(configuration), makeQueue())
{ }

ClaudeAgent::ClaudeAgent(ClaudeAgentConfiguration configuration, InputQueue queue)
    : m_configuration(std::move(configuration))
    , m_conversationID(m_configuration.parameters.conversationID)
    , m_messageStream(std::move(queue.first))
    , m_messageContinuation(std::move(queue.second))
    , m_interpreter([continuation = m_messageContinuation](std::string bytes) {
        // The interpreter gets its own copy of the continuation, not a pointer to the agent. That
        // copy reads m_messageContinuation, which must therefore stay declared before
        // m_interpreter in the class. The line feed is added here because encoded responses come
        // without one.
        bytes.push_back('\n');
        continuation.yield(std::move(bytes));
    })
    , m_transcripts(m_configuration.parameters.configDirectoryURL, m_configuration.parameters.projectURL)
{ }

ClaudeAgent::~ClaudeAgent()
{
    // The coroutine of a run holds the same run state, so the signal reaches a process that
    // outlives this object. Finishing the queue then ends its input.
    m_runState->signalProcess(SIGTERM);
    m_messageContinuation.finish();
}

Task<> ClaudeAgent::run(OutputHandler onOutput, std::stop_token stop)
{
    // Everything the run needs of the agent is copied here, before its first suspension.
    ClaudeAgentConfiguration configuration = m_configuration;
    // The ID is fixed for this run here; an update arriving during the awaits below does not
    // change the arguments.
    const auto conversation = conversationID();
    SharedAgent::validateWorkingDirectory(configuration.parameters.projectURL);
    AgentProcessRun processRun;
    {
        // The stream has a single reader, so it is moved out and the member emptied. A later run
        // would find no stream and start without this queue's lines.
        std::lock_guard lock(m_mutex);
        if (m_messageStream) {
            processRun.input = std::move(*m_messageStream);
            m_messageStream.reset();
        }
    }
    const auto continuation = m_messageContinuation;
    // The callback captures a copy of the continuation instead of the agent, so it can still be
    // called after the agent is gone.
    processRun.finishInput = [continuation] { continuation.finish(); };
    const auto runState = m_runState;

    // The program gets the service's address with the session token only once the service has
    // proved itself, and where it listens now.
    configuration.parameters = co_await AgentServiceAddress::proven(std::move(configuration.parameters), stop);
    const auto plan = ClaudeLaunch::makeArguments(configuration, conversation, ClaudeLaunch::Mode::streaming);
    auto environment = ClaudeLaunch::makeEnvironment(
        configuration.parameters.configDirectoryURL, configuration.parameters.oauthToken, configuration.parameters.baseURL);
    // Set last, so an additional variable replaces one of the same name from makeEnvironment.
    for (const auto& [name, value] : configuration.parameters.additionalEnvironment)
        environment.set(name, value);

    processRun.configuration.arguments = { plan.executable.string() };
    processRun.configuration.arguments.insert(processRun.configuration.arguments.end(), plan.arguments.begin(), plan.arguments.end());
    processRun.configuration.environment = std::move(environment);
    processRun.configuration.workingDirectory = configuration.parameters.projectURL;
    processRun.configuration.standardOutputLimit = outputLineLimit;
    processRun.configuration.standardErrorLimit = errorLineLimit;
    processRun.configuration.holdsServiceAddress = true;
    processRun.onOutputLine = std::move(onOutput);
    // The runtime files (MCP configuration, composed prompt) live until the process has ended.
    const auto files = plan.files;
    co_await runAgentProcess(std::move(processRun), runState, stop);
}

void ClaudeAgent::queue(std::string line)
{
    // The line feed ends the message for the reader, so the line itself must contain none. JSON
    // escapes line breaks within strings, which keeps a multi-line message on one line.
    line.push_back('\n');
    m_messageContinuation.yield(std::move(line));
}

void ClaudeAgent::send(std::vector<ContentPart> parts)
{
    std::string line;
    try {
        // Encoding comes before queueing, so a message that fails leaves nothing in the queue. The
        // parts are copied because the title text is gathered from them below.
        line = CLIUserMessage::turn(parts).encodedLine();
    } catch (const std::exception&) {
        throw AgentError::encodingFailed();
    }
    queue(std::move(line));
    std::string words;
    for (const auto& part : parts) {
        // Collects the words for the title from text parts, leaving out other kinds and system
        // reminders. Parts "<system-reminder>x", "Fix login" and "Add tests" give "Fix login", a
        // line break and "Add tests".
        const auto* text = std::get_if<ContentPart::Text>(&part.value);
        if (text && !trimmed(text->text).starts_with("<system-reminder>"))
            words += (words.empty() ? "" : "\n") + text->text;
    }
    askForTitle(std::move(words));
}

void ClaudeAgent::send(const std::string& text)
{
    std::string line;
    try {
        line = CLIUserMessage::turn(text).encodedLine();
    } catch (const std::exception&) {
        throw AgentError::encodingFailed();
    }
    queue(std::move(line));
    askForTitle(text);
}

// The program names a conversation in its transcript, where the server reads the names of
// conversations from, only when asked: a new conversation is named after the words that start
// it, once, while its first turn runs. The program prints the title as it writes it.
void ClaudeAgent::askForTitle(std::string words)
{
    // Checks the ID the agent was configured with, not the current one, so an ID learned while the
    // first turn runs does not count as resuming. Blank words return before the flag is set, so a
    // later message with text can still ask for the title.
    if (m_configuration.parameters.conversationID || trimmed(words).empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Testing and setting the flag under one lock lets a single caller through when two
        // messages are sent at once.
        if (std::exchange(m_titleAsked, true))
            return;
    }
    JSON request = JSON::object();
    request["type"] = "control_request";
    request["request_id"] = "vorlix-title";
    request["request"] = JSON { { "subtype", "generate_session_title" }, { "description", trimmed(words) }, { "persist", true } };
    queue(writeJSON(request));
}

void ClaudeAgent::sendRawData(std::string bytes)
{
    queue(std::move(bytes));
}

void ClaudeAgent::interrupt()
{
    std::uint64_t number = 0;
    {
        std::lock_guard lock(m_mutex);
        // Counting up gives each interrupt of this agent its own request ID: "vorlix-interrupt-1",
        // then "vorlix-interrupt-2".
        number = ++m_interruptCount;
    }
    JSON request = JSON::object();
    request["type"] = "control_request";
    request["request_id"] = "vorlix-interrupt-" + std::to_string(number);
    request["request"] = JSON { { "subtype", "interrupt" } };
    queue(writeJSON(request));
}

void ClaudeAgent::requestStop()
{
    // Marked as terminating before the input closes, so that an exit caused by the closed input is
    // already known as a requested stop. No signal is sent here.
    m_runState->setTerminating(true);
    m_messageContinuation.finish();
}

void ClaudeAgent::forceStop()
{
    // The order matters: the terminating mark must precede the signal for the exit to count as
    // ours, and the PID is cleared after it, since signalProcess needs it. With the PID gone, the
    // destructor does not signal that process again.
    m_runState->setTerminating(true);
    m_runState->signalProcess(SIGTERM);
    m_runState->setProcessPID(std::nullopt);
    m_messageContinuation.finish();
}

void ClaudeAgent::updateConversationID(std::string conversationID)
{
    std::lock_guard lock(m_mutex);
    m_conversationID = std::move(conversationID);
}

std::optional<std::string> ClaudeAgent::conversationID() const
{
    std::lock_guard lock(m_mutex);
    return m_conversationID;
}

std::vector<AgentParseResult> ClaudeAgent::interpretOutput(std::string_view line, const PermissionPolicy& policy)
{
    // Answers to control requests leave through the callback given to the interpreter in the
    // constructor, and so join the same queue as user messages.
    return m_interpreter.interpret(line, policy);
}

namespace {

// Builds the query shared by askOnFork and prepareOnFork. forkSession makes the program continue
// under a new session, so the question and its answer stay out of the original conversation.
ClaudeOneShotQuery::TextQuery forkedTextQuery(const AgentParameters& parameters, std::string prompt, std::string conversationID)
{
    return ClaudeOneShotQuery::TextQuery { .prompt = std::move(prompt),
        .oauthToken = parameters.oauthToken,
        .baseURL = parameters.baseURL,
        .workingDirectory = parameters.projectURL,
        .additionalDirectoryURLs = parameters.additionalDirectoryURLs,
        .configDirectoryURL = parameters.configDirectoryURL,
        .conversationID = std::move(conversationID),
        .forkSession = true,
        .model = parameters.model };
}

} // namespace

Task<std::optional<std::string>> ClaudeAgent::askOnFork(std::string prompt, std::string conversationID, std::stop_token stop)
{
    // The query holds its own copy of everything: the agent may go while it runs.
    return ClaudeOneShotQuery::runTextQuery(
        forkedTextQuery(m_configuration.parameters, std::move(prompt), std::move(conversationID)), std::move(stop));
}

std::unique_ptr<AgentConnection::ForkedQuery::Prepared> ClaudeAgent::prepareOnFork(std::string prompt, std::string conversationID)
{
    return ClaudeOneShotQuery::prepareTextQuery(forkedTextQuery(m_configuration.parameters, std::move(prompt), std::move(conversationID)));
}

} // namespace vorlix
