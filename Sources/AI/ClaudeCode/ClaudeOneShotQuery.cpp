/*
 * Asks Claude Code one question per process and turns the JSON document it prints into an answer.
 * A text query first has its service address proven, then textQueryLaunch settles the command
 * line, environment and folder, and textAnswer reads the output; its failures are logged or end as
 * an empty answer. A prepared query splits that path in two: the process starts with the prompt on
 * its input, and ask later ends the input and waits. The structured query builds its own command
 * line and reports failures by throwing. The three starts share queryConfiguration.
 */
#include "AI/ClaudeCode/ClaudeOneShotQuery.h"

#include "AI/Agent/AgentServiceAddress.h"
#include "AI/ClaudeCode/ClaudeLaunch.h"
#include "AI/Model/AILogger.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Files/AppPaths.h"
#include "Base/Process/Process.h"
#include "Base/Process/ProvenService.h"

namespace vorlix {

namespace {

// Ceilings in bytes on what is collected in memory: 32 * 1024 * 1024 is 33,554,432 for the answer,
// and the error text gets 1,048,576.
constexpr std::size_t outputLimit = 32 * 1024 * 1024;
constexpr std::size_t errorLimit = 1024 * 1024;

// Argument zero is the program's own path, and the given arguments follow it. Both streams are
// collected whole, because the answer is one document that can only be decoded once it is
// complete.
Process::Configuration queryConfiguration(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    Process::Environment environment, const std::filesystem::path& workingDirectory)
{
    Process::Configuration configuration;
    configuration.arguments = { executable.string() };
    configuration.arguments.insert(configuration.arguments.end(), arguments.begin(), arguments.end());
    configuration.environment = std::move(environment);
    configuration.workingDirectory = workingDirectory;
    // With a closed input the prompt has to be on the command line; prepareTextQuery replaces this
    // with a pipe for its own start.
    configuration.standardInput = Process::Stdin::Closed;
    configuration.standardOutput = Process::Output::Collect;
    configuration.standardError = Process::Output::Collect;
    configuration.standardOutputLimit = outputLimit;
    configuration.standardErrorLimit = errorLimit;
    configuration.holdsServiceAddress = true;
    return configuration;
}

// An existing folder is fine. A file system failure lands in the error code and is dropped, so the
// caller goes on either way.
void createFolder(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

} // namespace

// With no application support folder a text query gives no answer, while the structured query
// throws requestFailed.
std::optional<std::filesystem::path> ClaudeOneShotQuery::baseDirectoryURL()
{
    try {
        return AppPaths::applicationSupport() / "Vorlix";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// How a text query's program is started: its command line without the prompt, its environment
// and its folder; none when it cannot be.
struct TextQueryLaunch {
    ClaudeLaunch::Plan plan;
    Process::Environment environment;
    std::filesystem::path workingDirectory;
};

// Callers put the proven address into query.baseURL before this, since it is copied into both the
// launch parameters and the environment. The prompt is left out on purpose of the plan:
// runTextQuery appends it as an argument, and prepareTextQuery writes it to the input.
std::optional<TextQueryLaunch> textQueryLaunch(const ClaudeOneShotQuery::TextQuery& query)
{
    const auto workingDirectory = query.workingDirectory ? query.workingDirectory : ClaudeOneShotQuery::baseDirectoryURL();
    if (!workingDirectory)
        return std::nullopt;
    // The process is started in this folder, so it is made before anything is launched.
    createFolder(*workingDirectory);

    ClaudeAgentConfiguration configuration;
    configuration.parameters.projectURL = *workingDirectory;
    configuration.parameters.additionalDirectoryURLs = query.additionalDirectoryURLs;
    configuration.parameters.configDirectoryURL = query.configDirectoryURL;
    configuration.parameters.oauthToken = query.oauthToken;
    configuration.parameters.baseURL = query.baseURL;
    configuration.parameters.model = query.model;
    configuration.disableTools = true;
    configuration.forkSession = query.forkSession;

    ClaudeLaunch::Plan plan;
    try {
        plan = ClaudeLaunch::makeArguments(configuration, query.conversationID, ClaudeLaunch::Mode::oneShot);
    } catch (const std::exception& error) {
        aiLogger().error("Claude Code text query not started: {}", error.what());
        return std::nullopt;
    }
    return TextQueryLaunch { .plan = std::move(plan),
        .environment = ClaudeLaunch::makeEnvironment(query.configDirectoryURL, query.oauthToken, query.baseURL),
        .workingDirectory = *workingDirectory };
}

// The answer in the program's output: none when it failed, wrote no result or an error.
std::optional<std::string> textAnswer(const std::optional<Process::Result>& ran)
{
    if (!ran || !ran->status.isSuccess() || ran->standardOutput.empty())
        return std::nullopt;
    TextResponseEnvelope envelope;
    try {
        envelope = JSONDecoder().decode<TextResponseEnvelope>(ran->standardOutput);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    // An error can also arrive as ordinary text: {"is_error":false,"result":"API Error: 500"}
    // passes the first two checks and is turned away by the last one.
    if (envelope.isError || !envelope.result || envelope.result->empty() || envelope.result->starts_with("API Error:"))
        return std::nullopt;
    return envelope.result;
}

// Its program waits on its input for the prompt; the files its command line names stay as long
// as it may read them.
class PreparedTextQuery final : public AgentConnection::ForkedQuery::Prepared {
public:
    // The process may be null, which means nothing was started ahead; ask then runs the whole
    // query.
    PreparedTextQuery(ClaudeOneShotQuery::TextQuery query, std::vector<std::shared_ptr<RuntimeFile>> files, std::unique_ptr<Process> process)
        : m_query(std::move(query))
        , m_files(std::move(files))
        , m_process(std::move(process))
    { }

    // The members are moved into the coroutine's own parameters, so a prepared query can be asked
    // once.
    Task<std::optional<std::string>> ask(std::stop_token stop) override
    {
        return answer(std::move(m_query), std::move(m_files), std::move(m_process), std::move(stop));
    }

private:
    // Over what it was handed: the prepared query may go while the answer is awaited.
    static Task<std::optional<std::string>> answer(ClaudeOneShotQuery::TextQuery query, std::vector<std::shared_ptr<RuntimeFile>> files,
        std::unique_ptr<Process> process, std::stop_token stop)
    {
        // Started while the service was proven: should it have gone since, or moved, the program
        // is never handed the prompt, and the query starts again once a service proves itself.
        const auto ready = AgentServiceAddress::provenURLNow(query.baseURL);
        // Say the program was started for port 5000 and the service now proves itself on 5001: the
        // program still holds the old address, so it is killed and the check below sends the query
        // through runTextQuery.
        if (process && process->isRunning() && (!ready || *ready != query.baseURL)) {
            process->kill();
            process.reset();
        }
        // Covers a query that was never started, one killed just above and one whose program ended
        // by itself while waiting.
        if (!process || !process->isRunning())
            co_return co_await ClaudeOneShotQuery::runTextQuery(std::move(query), std::move(stop));
        // The prompt was written when the process started. The end of input is what lets the
        // program go on to answer, so nothing can be added to the prompt after this.
        process->closeStandardInput();
        const auto ran = co_await loggingFailure(process->result(std::move(stop)), aiLogger(), "Claude Code text query failed: {}");
        // Let go only once the wait for the program is over; clearing the files earlier could take
        // them away while it still reads them.
        files.clear();
        co_return textAnswer(ran);
    }

    ClaudeOneShotQuery::TextQuery m_query;
    std::vector<std::shared_ptr<RuntimeFile>> m_files;
    std::unique_ptr<Process> m_process;
};

} // namespace

// The query is taken by value because the coroutine outlives the call that started it and still
// needs the prompt and address after its first wait.
Task<std::optional<std::string>> ClaudeOneShotQuery::runTextQuery(TextQuery query, std::stop_token stop)
{
    try {
        // This comes before the launch is worked out, because the address goes into the program's
        // environment and cannot be changed once it runs.
        query.baseURL = co_await AgentServiceAddress::provenURL(std::move(query.baseURL), stop);
    } catch (const ProvenService::NotProven& error) {
        aiLogger().error("Claude Code text query not started: {}", error.description());
        co_return std::nullopt;
    }
    // Stays a local until the end of the coroutine: launch->plan.files keeps the files named on
    // the command line alive across the wait below.
    auto launch = textQueryLaunch(query);
    if (!launch)
        co_return std::nullopt;
    // "--tools" takes several values, so without the separator the prompt would be read as one.
    launch->plan.arguments.push_back("--");
    // Behind the separator, a prompt such as "--help" is also read as text and not as an option.
    launch->plan.arguments.push_back(query.prompt);
    const auto ran = co_await loggingFailure(
        Process::run(queryConfiguration(launch->plan.executable, launch->plan.arguments, std::move(launch->environment), launch->workingDirectory),
            stop),
        aiLogger(), "Claude Code text query failed: {}");
    co_return textAnswer(ran);
}

// Has three outcomes: a query with its program running, one without a program when the address is
// not proven yet, and null when the launch or the start failed.
std::unique_ptr<AgentConnection::ForkedQuery::Prepared> ClaudeOneShotQuery::prepareTextQuery(TextQuery query)
{
    // Nothing is started ahead while the service is not proven: the query starts when it is
    // asked, once one has proved itself.
    const auto ready = AgentServiceAddress::provenURLNow(query.baseURL);
    if (!ready)
        return std::make_unique<PreparedTextQuery>(std::move(query), std::vector<std::shared_ptr<RuntimeFile>> {}, nullptr);
    // Kept in the query as well, since ask compares it with the address proven at that moment.
    query.baseURL = *ready;
    auto launch = textQueryLaunch(query);
    if (!launch)
        return nullptr;
    auto configuration = queryConfiguration(launch->plan.executable, launch->plan.arguments, std::move(launch->environment), launch->workingDirectory);
    // With no prompt on its command line the program reads it from its input, to the end.
    configuration.standardInput = Process::Stdin::Pipe;
    std::unique_ptr<Process> process;
    try {
        process = Process::start(std::move(configuration));
        // The query keeps its own copy of the prompt, for the case where ask has to start over. A
        // failed write is handled like a failed start.
        process->writeStandardInput(query.prompt);
    } catch (const std::exception& error) {
        aiLogger().error("Claude Code text query not started: {}", error.what());
        return nullptr;
    }
    return std::make_unique<PreparedTextQuery>(std::move(query), std::move(launch->plan.files), std::move(process));
}

Task<JSON> ClaudeOneShotQuery::runStructuredQueryJSON(std::string prompt, JSON schema, AIModel model, std::optional<std::string> oauthToken,
    std::optional<std::string> baseURL, std::stop_token stop)
{
    // This command line names no MCP configuration, so a missing MCP tool is no reason to fail.
    const auto executables = ClaudeLaunch::locateExecutables(ClaudeLaunch::Tool::notNeeded);
    std::string schemaText;
    try {
        schemaText = writeJSON(schema, JSONOutputFormatting::sortedKeys);
    } catch (const std::exception&) {
        throw AgentError::encodingFailed();
    }
    // The prompt comes last, behind the separator that ends the options. The schema travels inline
    // as text, so there is no file to keep alive during the run.
    std::vector<std::string> arguments { "-p", "--output-format", "json", "--json-schema", schemaText, "--model", model.modelIdentifier(),
        "--tools", "", "--allowedTools", "", "--settings", std::string(ClaudeLaunch::settingsLiteral), "--", prompt };
    const auto base = baseDirectoryURL();
    if (!base)
        throw AgentError::requestFailed("Could not determine base directory");
    createFolder(*base);

    baseURL = co_await AgentServiceAddress::provenURL(std::move(baseURL), stop);
    // Built only after the address is proven, because the base environment depends on it. The
    // token and address are set on top of that base.
    auto environment = ClaudeLaunch::baseEnvironment(baseURL);
    if (oauthToken)
        environment.set("CLAUDE_CODE_OAUTH_TOKEN", *oauthToken);
    if (baseURL)
        environment.set("ANTHROPIC_BASE_URL", *baseURL);

    // Only a starting value: either the run below assigns the real result or an exception leaves
    // the function, so -1 never reaches the status checks.
    Process::Result result { Process::ExitStatus::exited(-1), {}, {} };
    try {
        result = co_await Process::run(queryConfiguration(executables.claude, arguments, std::move(environment), *base), stop);
    } catch (const AgentError&) {
        throw;
    } catch (const ProcessError& error) {
        // A stopped query keeps its own error, so the caller can tell it from a program that
        // failed to start.
        if (isCancellation(error))
            throw;
        throw AgentError::failedToStart(error.displayDescription());
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        throw AgentError::failedToStart(error.what());
    }
    const auto stderrText = result.standardError.empty() ? std::nullopt : std::optional(result.standardError);
    // Tested before the exit value, because value() is the signal number here: a program ended by
    // signal 9 would otherwise be reported as one that exited with code 9.
    if (result.status.kind() == Process::ExitStatus::Kind::Signaled)
        throw AgentError::processSignaled(result.status.value(), stderrText);
    if (result.status.value() != 0)
        throw AgentError::processExited(result.status.value(), stderrText);
    if (result.standardOutput.empty())
        throw AgentError::requestFailed("Empty response");

    JSON document;
    std::optional<std::string> resultText;
    bool isError = false;
    try {
        document = JSONDecoder::parse(result.standardOutput);
        JSONDecoder decoder;
        const Decoding d(document, decoder);
        // "is_error" has to be present, and a document without it is reported as one that failed
        // to decode; "result" may be absent.
        isError = d.decode<bool>("is_error");
        resultText = d.decodeIfPresent<std::string>("result");
    } catch (const DecodingError& error) {
        throw AgentError::requestFailed("Failed to decode response: " + error.displayDescription());
    }
    // Checked before the structured answer is looked for, so an error answer is reported with its
    // own text and not as a missing field.
    if (isError)
        throw AgentError::requestFailed(resultText.value_or("Unknown API error"));
    const auto structured = document.find("structured_output");
    // A null counts as missing, so the caller never receives a null in place of an answer.
    if (structured == document.end() || structured->is_null())
        throw AgentError::requestFailed("Response missing structured_output");
    co_return std::move(*structured);
}

} // namespace vorlix
