/*
 * Puts one question to a Codex app-server process and returns the text of the answer, either from
 * a fork of an existing thread or from a fresh thread that is asked for a task title. Each query
 * builds an Exchange from its opening lines and a function that makes the turn request;
 * runExchange connects it to the process, so that lines queued in the exchange become input and
 * output lines go to observe. The turn request waits for the new thread's id, and answerEvent then
 * picks out that thread's lines. Without a completed turn the result is empty. Title answers are
 * also reduced to one short line by sanitizeTitle.
 */
#include "AI/Codex/CodexQuery.h"

#include "AI/Agent/AgentProcess.h"
#include "AI/Agent/AgentServiceAddress.h"
#include "AI/Codex/CodexItems.h"
#include "AI/Codex/CodexLaunch.h"
#include "AI/Codex/CodexOutputParser.h"
#include "AI/Codex/CodexRequests.h"
#include "Base/Async/AsyncStream.h"
#include "AI/Model/AILogger.h"
#include "Base/Process/ProvenService.h"
#include "Base/Text/Text.h"
#include "Net/JSONRPC/JSONRPCMessage.h"

#include <QTimer>

#include <functional>
#include <mutex>

namespace vorlix::CodexQuery {

using namespace CodexItems;

namespace {

constexpr std::size_t queryLineLimit = 256 * 1024;
// Counted in grapheme clusters, as is the title limit below, so a cut never splits a visible
// character.
constexpr std::size_t titleTextLimit = 2000;
// The instructions below name the same 36, so change both together. The limit includes the
// ellipsis of a shortened title.
constexpr std::size_t titleLengthLimit = 36;

// Ends right after "User prompt:" and a line break because titlePrompt appends the user's text
// directly.
constexpr std::string_view titleInstructions
    = R"PROMPT(You are a helpful assistant. You will be given a user prompt, and your job is to write a short title for a task that will be created from that prompt.
The tasks are usually about code: fixing bugs, adding features, or answering questions about a codebase.
The title is shown in the user interface in place of the prompt.

Requirements:
- Write a concise title of at most 36 characters for the user interface.
- Put the plain text of the title into the structured "title" field.
- No quotes, no Markdown, no formatting characters and no trailing punctuation.
- Keep a ticket reference (such as a project key with a number) exactly as written.

What makes a good title:
- A single line that captures the question or the core change, easy to scan in change logs and review queues.
- Start with an imperative verb such as Add, Fix, Update, Refactor, Remove, Locate or Find.
- Stay under 36 characters and, where possible, under 5 words.
- When the prompt already is a short, clear title, reuse it verbatim.
- Capitalise only the first word unless the locale requires otherwise.
- Write in the user's locale: translate fixed phrases, keep code terms in English unless a widely adopted translation exists.
- When the user states a title explicitly, reuse it (translated if needed).
- Choose verbs that tell change requests apart from questions.
- Never answer the prompt or solve the problem.

Examples:
"Fix the crash when the settings window opens twice" -> Fix settings window crash
"where do we parse the config file?" -> Locate config file parsing
"PROJ-142 add retry to the upload client" -> Add upload retry PROJ-142
"Bitte füge einen Dunkelmodus hinzu (de-DE)" -> Dunkelmodus hinzufügen
"Pourquoi le test de connexion échoue-t-il ? (fr-FR)" -> Trouver l'échec du test de connexion
"Rename the helper to makeClient and update callers" -> Rename helper to makeClient

Titles should be readable, friendly to change logs, and helpful to users and tools alike.
User prompt:
)PROMPT";

// Compares a whole cluster, since the curly quotes take several bytes in UTF-8 and a test of
// single bytes would miss them.
bool isQuote(std::string_view character)
{
    static constexpr std::string_view quotes[] = { "`", "\"", "'", "\u201C", "\u201D", "\u2018", "\u2019" };
    return std::find(std::begin(quotes), std::end(quotes), character) != std::end(quotes);
}

bool isSpaceCluster(std::string_view cluster)
{
    // A cluster counts as white space by its first scalar ("\r\n" included).
    return !cluster.empty() && trimmed(cluster).empty();
}

// Joins the half-open range from..to; the caller keeps "to" within the vector. The result owns its
// bytes, so it may replace the string the views point into.
std::string joined(const std::vector<std::string_view>& clusters, std::size_t from, std::size_t to)
{
    std::string text;
    for (std::size_t i = from; i < to; ++i)
        text.append(clusters[i]);
    return text;
}

// One exchange with a query process: the handshake and the thread request go out at once, the
// turn goes out when the new thread is known, and the answer is collected from its lines.
class Exchange {
public:
    using TurnRequest = std::function<std::string(const std::string& threadID)>;

    // Delegates so that the stream and its continuation, made as one pair, can both be moved into
    // members. The buffer is unbounded because the opening lines are queued before a reader
    // exists.
    Exchange(std::vector<std::string> opening, std::optional<std::string> sourceThreadID, TurnRequest turn)
        : Exchange(AsyncStream<std::string>::makeStream(AsyncStream<std::string>::BufferingPolicy::unbounded()), std::move(opening),
            std::move(sourceThreadID), std::move(turn))
    { }

    // To be called once: the stream is moved out, while the continuation stays here to feed it.
    AsyncStream<std::string> takeInput() { return std::move(*m_input); }

    void observe(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        const auto envelope = CodexOutputParser::parseEnvelope(line);
        if (!envelope)
            return;
        // An error answering the thread or turn request means no answer can follow. Errors with
        // another id, or with none, do not end the exchange here.
        if (envelope->error && (envelope->id == CodexRequestID::thread || envelope->id == CodexRequestID::turn)) {
            endLocked(Ending::unanswered);
            return;
        }
        if (!m_threadID) {
            auto thread = CodexOutputParser::threadID(envelope->params, envelope->result ? &*envelope->result : nullptr);
            // In a fork, a line may still name the source thread; taking that id would send the
            // turn to the user's own conversation. A title query has no source id, so the first
            // thread named is accepted.
            if (!thread || thread == m_sourceThreadID)
                return;
            m_threadID = std::move(thread);
            // Runs once, as m_threadID is now set. The function is called with the mutex held, so
            // it must not call back into the exchange.
            m_continuation.yield(m_turn(*m_threadID));
        }
        const auto event = answerEvent(line, *m_threadID);
        if (!event)
            return;
        // Deltas build the text up and a completed message overwrites it: "Fix " and "crash"
        // followed by a completed "Fix crash" leave "Fix crash", not the text twice. With several
        // messages in a turn, the last completed one replaces all before it.
        switch (event->kind) {
        case AnswerEvent::Kind::replace: m_answer = event->text; break;
        case AnswerEvent::Kind::append: m_answer += event->text; break;
        case AnswerEvent::Kind::turnCompleted:
            // Queued before endLocked, which closes the input.
            m_continuation.yield(CodexAppServerRequestBuilder::threadUnsubscribe(*m_threadID));
            endLocked(Ending::answered);
            break;
        case AnswerEvent::Kind::turnEnded:
            // An interrupted or failed turn ends the exchange too, or it would wait forever.
            endLocked(Ending::unanswered);
            break;
        }
    }

    // Called when the run finishes its input. After a completed turn this changes nothing, because
    // the first ending stands.
    void end()
    {
        std::lock_guard lock(m_mutex);
        endLocked(Ending::unanswered);
    }

    // Partial text of an unfinished turn is withheld. A completed turn without any message gives
    // an empty string rather than nothing, so callers check for both.
    std::optional<std::string> answer() const
    {
        std::lock_guard lock(m_mutex);
        if (!m_completed)
            return std::nullopt;
        return m_answer;
    }

private:
    Exchange(std::pair<AsyncStream<std::string>, AsyncStream<std::string>::Continuation> queue, std::vector<std::string> opening,
        std::optional<std::string> sourceThreadID, TurnRequest turn)
        : m_input(std::move(queue.first))
        , m_continuation(std::move(queue.second))
        , m_sourceThreadID(std::move(sourceThreadID))
        , m_turn(std::move(turn))
    {
        for (auto& line : opening)
            m_continuation.yield(std::move(line));
    }

    // Whether the exchange ends with the turn's answer complete.
    enum class Ending { answered, unanswered };

    // The caller holds m_mutex, which is not recursive. The first ending wins, so a later end()
    // cannot turn an answered exchange into an unanswered one.
    void endLocked(Ending ending)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_completed = ending == Ending::answered;
        m_continuation.finish();
    }

    // Guards the state below; mutable so that the const answer() can lock it.
    mutable std::mutex m_mutex;
    std::optional<AsyncStream<std::string>> m_input;
    AsyncStream<std::string>::Continuation m_continuation;
    std::optional<std::string> m_sourceThreadID;
    TurnRequest m_turn;
    std::optional<std::string> m_threadID;
    std::string m_answer;
    bool m_ended = false;
    bool m_completed = false;
};

// The parameters are taken by value because a coroutine outlives the call expression that starts
// it, and references to temporaries would dangle after the first suspension.
Task<std::optional<std::string>> runExchange(
    Credentials credentials, std::shared_ptr<Exchange> exchange, std::chrono::milliseconds timeout, std::stop_token stop)
{
    const auto executable = credentials.executable ? credentials.executable : CodexLaunch::executableURL("codex");
    if (!executable)
        co_return std::nullopt;
    // The program gets the service's address with the session token only once the service has
    // proved itself; without one, no answer.
    try {
        credentials.baseURL = co_await AgentServiceAddress::provenURL(std::move(credentials.baseURL), stop);
    } catch (const ProvenService::NotProven& error) {
        aiLogger().error("Codex query not started: {}", error.description());
        co_return std::nullopt;
    }
    const bool ownLogin = CodexLaunch::ownLoginSetting();
    AgentProcessRun run;
    // The program's own path comes first in the list, followed by the subcommand and then the
    // overrides.
    run.configuration.arguments = { executable->string(), "app-server" };
    for (auto& argument :
        CodexLaunch::providerOverrides(credentials.configDirectoryURL, credentials.oauthToken, credentials.baseURL, ownLogin))
        run.configuration.arguments.push_back(std::move(argument));
    for (auto& argument : CodexLaunch::localServiceOverrides(credentials.baseURL))
        run.configuration.arguments.push_back(std::move(argument));
    run.configuration.environment = CodexLaunch::makeEnvironment(
        credentials.configDirectoryURL, credentials.oauthToken, credentials.baseURL, credentials.additionalEnvironment, ownLogin);
    run.configuration.workingDirectory = credentials.projectURL;
    run.configuration.standardOutputLimit = queryLineLimit;
    run.configuration.holdsServiceAddress = true;
    run.input = exchange->takeInput();
    // Both callbacks share ownership of the exchange, so it lives as long as the run may still
    // call them.
    run.onOutputLine = [exchange](std::string line) { exchange->observe(line); };
    run.finishInput = [exchange] { exchange->end(); };
    auto state = std::make_shared<AgentRunState>();
    // The exit status is never looked at: the answer is all that counts.
    state->setTerminating(true);
    // The time limit stops the run like a caller's stop does; a timer that fires after the run
    // has ended stops nothing that still listens.
    auto limit = std::make_shared<std::stop_source>();
    // If the caller has already asked to stop, the callback runs at once in this constructor, so
    // the run starts with a stopped token.
    std::stop_callback forward(stop, [limit] { limit->request_stop(); });
    // The time limit starts counting here, after the service has been proved. The timer owns a
    // share of the stop source and may therefore fire after this coroutine has gone.
    QTimer::singleShot(timeout, [limit] { limit->request_stop(); });
    try {
        co_await runAgentProcess(std::move(run), state, limit->get_token());
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    co_return exchange->answer();
}

} // namespace

// Reads one output line as an event of the given thread. Lines of other threads, and lines without
// parameters or a method, such as plain responses, give nothing.
std::optional<AnswerEvent> answerEvent(std::string_view line, std::string_view threadID)
{
    const auto parsed = parseJSON(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const JSON* params = objectMember(*parsed, "params");
    if (!params || params->empty())
        return std::nullopt;
    const auto* thread = stringMember(*params, "threadId");
    if (!thread || *thread != threadID)
        return std::nullopt;
    const auto* method = stringMember(*parsed, "method");
    if (!method)
        return std::nullopt;
    if (*method == "item/completed") {
        const JSON* item = objectMember(*params, "item");
        const auto* type = item ? stringMember(*item, "type") : nullptr;
        const auto* text = item ? stringMember(*item, "text") : nullptr;
        // Other completed items, such as tool calls, fall through to the empty result and leave
        // the collected answer alone.
        if (type && *type == "agentMessage" && text)
            return AnswerEvent { AnswerEvent::Kind::replace, *text };
    } else if (*method == "item/agentMessage/delta") {
        if (const auto* delta = stringMember(*params, "delta"))
            return AnswerEvent { AnswerEvent::Kind::append, *delta };
    } else if (*method == "turn/completed") {
        const JSON* turn = objectMember(*params, "turn");
        const auto* status = turn ? stringMember(*turn, "status") : nullptr;
        // A missing or unreadable status counts as ended without an answer; "completed" alone
        // makes the answer valid.
        return AnswerEvent { status && *status == "completed" ? AnswerEvent::Kind::turnCompleted : AnswerEvent::Kind::turnEnded };
    }
    return std::nullopt;
}

// Joins the text parts without a separator and leaves out other kinds of content. A part that
// begins with a system reminder, even after white space, is dropped whole; if nothing is left
// there is no text to title.
std::optional<std::string> titleText(const std::vector<ContentPart>& message)
{
    std::string text;
    for (const auto& part : message) {
        const auto* piece = std::get_if<ContentPart::Text>(&part.value);
        if (!piece || trimmed(piece->text).starts_with("<system-reminder>"))
            continue;
        text += piece->text;
    }
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    return text;
}

// Trims before cutting, so leading white space does not use up the limit. The instructions are not
// counted in it.
std::string titlePrompt(std::string_view text)
{
    const std::string trimmedText = trimmed(text);
    const auto kept = graphemeClusters(trimmedText);
    return std::string(titleInstructions) + joined(kept, 0, std::min(kept.size(), titleTextLimit));
}

// Reduces a model's answer to a title in a fixed order of steps. For example, a first line of
// Title: "Fix crash." loses the label, then the quotes, then the full stop, and comes out as Fix
// crash. Nothing is returned when no text survives.
std::optional<std::string> sanitizeTitle(std::string_view raw)
{
    std::string text(raw);
    // Erases just the carriage return, so the line break stays for the split below and the search
    // goes on from it.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);

    std::string candidate;
    std::size_t start = 0;
    // The bound includes the end of the text, where the last pass sees an empty line; start then
    // moves past the size and the loop ends, for empty text too.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (auto line = trimmed(std::string_view(text).substr(start, end - start)); !line.empty()) {
            candidate = std::move(line);
            break;
        }
        start = end + 1;
    }

    // A leading "title" with colons or white space after it goes.
    if (candidate.size() > 5 && lowercased(candidate.substr(0, 5)) == "title") {
        const auto clusters = graphemeClusters(std::string_view(candidate).substr(5));
        std::size_t skipped = 0;
        while (skipped < clusters.size() && (clusters[skipped] == ":" || isSpaceCluster(clusters[skipped])))
            ++skipped;
        // Without a separator the word is part of the title: "Titlebar fix" skips nothing and
        // stays whole.
        if (skipped > 0)
            candidate = joined(clusters, skipped, clusters.size());
    }

    // Split again, since the label's removal may have replaced the string that earlier views
    // pointed into.
    auto clusters = graphemeClusters(candidate);
    std::size_t from = 0;
    std::size_t to = clusters.size();
    auto trimmable = [](std::string_view c) { return isSpaceCluster(c) || isQuote(c); };
    while (from < to && trimmable(clusters[from]))
        ++from;
    while (to > from && trimmable(clusters[to - 1]))
        --to;

    // A run of white space is remembered and written as one space before the next visible cluster,
    // so "Fix   the   crash" becomes "Fix the crash".
    std::string collapsed;
    bool inSpace = false;
    for (std::size_t i = from; i < to; ++i) {
        if (isSpaceCluster(clusters[i])) {
            inSpace = true;
            continue;
        }
        if (inSpace)
            collapsed += ' ';
        inSpace = false;
        collapsed.append(clusters[i]);
    }
    // Comparing single bytes is enough here, as these ASCII marks never occur inside a multi-byte
    // UTF-8 character.
    while (!collapsed.empty() && (collapsed.back() == '.' || collapsed.back() == '?' || collapsed.back() == '!'))
        collapsed.pop_back();
    // Removing the punctuation can expose a space: "Fix crash ?" has become "Fix crash " by now.
    const std::string title = trimmed(collapsed);
    if (title.empty())
        return std::nullopt;
    const auto characters = graphemeClusters(title);
    if (characters.size() <= titleLengthLimit)
        return title;
    // Keeps 35 characters and adds the ellipsis as the 36th, so a 40-character title ends at 36,
    // or less if the cut falls after a space. A title of exactly 36 is returned above unchanged.
    std::string cut = joined(characters, 0, titleLengthLimit - 1);
    return trimmed(cut) + "…";
}

// Prefers the "title" string of a JSON object, the form the instructions ask for; anything else is
// cleaned up as plain text.
std::optional<std::string> titleFromAnswer(std::string_view answer)
{
    const std::string text = trimmed(answer);
    if (const auto parsed = parseJSON(text); parsed && parsed->is_object()) {
        if (const auto* title = stringMember(*parsed, "title"))
            return sanitizeTitle(*title);
    }
    return sanitizeTitle(text);
}

// Returns an empty string if the message cannot be built or written out, so callers must check
// before using the line.
std::string titleUpdateLine(const std::string& threadID, const std::string& title)
{
    try {
        return JSONRPCMessage(JSONRPCMessage::Notification { "thread/name/updated", JSON { { "threadId", threadID }, { "threadName", title } } })
            .text();
    } catch (const std::exception&) {
        return {};
    }
}

// Asks the prompt in a fork of the source thread. Without a source id no process is started, and
// an answer of white space alone counts as none.
Task<std::optional<std::string>> runForkedQuery(std::string prompt, Credentials credentials, std::optional<std::string> sourceThreadID,
    std::optional<AIModel> model, std::chrono::milliseconds timeout, std::stop_token stop)
{
    if (!sourceThreadID)
        co_return std::nullopt;
    CodexAppServerRequestBuilder builder { credentials.projectURL };
    if (model)
        builder.modelName = model->modelIdentifier();
    // The source id is given twice: to the fork request and to the exchange, which must tell it
    // from the fork's id. The turn function copies builder and prompt because it runs later, when
    // that id arrives.
    auto exchange = std::make_shared<Exchange>(std::vector<std::string> { CodexAppServerRequestBuilder::initialize(),
                                                   CodexAppServerRequestBuilder::initialized(), builder.threadFork(*sourceThreadID) },
        sourceThreadID, [builder, prompt](const std::string& threadID) { return builder.turnStart(threadID, prompt); });
    auto answer = co_await runExchange(std::move(credentials), exchange, timeout, stop);
    if (!answer)
        co_return std::nullopt;
    auto text = trimmed(*answer);
    if (text.empty())
        co_return std::nullopt;
    co_return text;
}

// Blank text returns before a process is started. Otherwise a new thread gets the title prompt,
// and the answer passes through titleFromAnswer.
Task<std::optional<std::string>> runTitleQuery(
    std::string text, Credentials credentials, std::chrono::milliseconds timeout, std::stop_token stop)
{
    const std::string trimmedText = trimmed(text);
    if (trimmedText.empty())
        co_return std::nullopt;
    const CodexAppServerRequestBuilder builder { credentials.projectURL };
    const std::string prompt = titlePrompt(trimmedText);
    auto exchange = std::make_shared<Exchange>(std::vector<std::string> { CodexAppServerRequestBuilder::initialize(),
                                                   CodexAppServerRequestBuilder::initialized(), builder.threadStart() },
        std::nullopt, [builder, prompt](const std::string& threadID) { return builder.titleTurnStart(threadID, prompt); });
    const auto answer = co_await runExchange(std::move(credentials), exchange, timeout, stop);
    if (!answer)
        co_return std::nullopt;
    co_return titleFromAnswer(*answer);
}

} // namespace vorlix::CodexQuery
