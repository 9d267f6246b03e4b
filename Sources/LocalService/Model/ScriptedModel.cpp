#include "LocalService/Model/ScriptedModel.h"

#include "LocalService/Model/Scripts/AppScript.h"
#include "LocalService/Model/Scripts/InAppAppScript.h"
#include "LocalService/Model/Scripts/MessagesAppScript.h"
#include "LocalService/Model/Scripts/ResponsesAppScript.h"
#include "Base/Core/Crypto.h"

#include <string_view>

namespace vorlix {

namespace {

constexpr const char* commitTitlePromptStart = "Write a git commit title";

std::string userWords(const JSON& message)
{
    const JSON& content = message.contains("content") ? message["content"] : JSON();
    if (content.is_string())
        return content.get<std::string>();
    std::string words;
    if (!content.is_array())
        return words;
    for (const auto& block : content) {
        if (block.value("type", "") != "text")
            continue;
        const std::string text = block.value("text", "");
        // Claude Code adds reminders of its own as text blocks beside the user's.
        if (text.starts_with("<system-reminder>"))
            continue;
        words = text;
    }
    return words;
}

bool isToolResult(const JSON& message)
{
    const JSON& content = message.contains("content") ? message["content"] : JSON();
    if (!content.is_array())
        return false;
    for (const auto& block : content) {
        if (block.value("type", "") == "tool_result")
            return true;
    }
    return false;
}

// The texts of a system prompt or a message's content, which are a string or a list of blocks.
std::string textsOf(const JSON& content)
{
    if (content.is_string())
        return content.get<std::string>() + "\n";
    std::string texts;
    if (content.is_array()) {
        for (const auto& block : content) {
            if (block.is_object() && block.value("type", "") == "text")
                texts += block.value("text", "") + "\n";
        }
    }
    return texts;
}

// The agent's working directory as it tells the model (in the system prompt, or in a message of
// the system's among the conversation's); the Write tool wants an absolute path.
std::string workingDirectory(const JSON& body)
{
    std::string texts = body.contains("system") ? textsOf(body["system"]) : std::string();
    if (body.contains("messages") && body["messages"].is_array()) {
        for (const auto& message : body["messages"]) {
            if (message.is_object() && message.contains("content"))
                texts += textsOf(message["content"]);
        }
    }
    static constexpr std::string_view label = "orking directory: ";
    const auto at = texts.find(label);
    if (at == std::string::npos)
        return {};
    const auto start = at + label.size();
    return texts.substr(start, texts.find('\n', start) - start);
}

// The conversation's latest message from the user's side (the agent may send messages of the
// system's after it).
const JSON* latestUserMessage(const JSON& messages)
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->is_object() && it->value("role", "") == "user")
            return &*it;
    }
    return nullptr;
}

bool asksCommitTitle(const std::string& text)
{
    return text.find(commitTitlePromptStart) != std::string::npos;
}

std::string taggedCommitTitle(const AppScript::Turn& turn)
{
    return "<commit_title>" + AppScript::commitTitle(turn) + "</commit_title>";
}

// The commit title of the turn before the question, from the conversation the agent forked
// to ask it (Claude Code's messages).
std::string commitTitleOfMessages(const JSON& messages, const std::string& directory)
{
    if (!messages.is_array())
        return taggedCommitTitle({});
    JSON before = JSON::array();
    for (const auto& message : messages) {
        if (message.is_object() && message.value("role", "") == "user" && asksCommitTitle(textsOf(message.value("content", JSON()))))
            break;
        before.push_back(message);
    }
    return taggedCommitTitle(messagesAppScript::turnOf(before, directory));
}

// The same from Codex's input items.
std::string commitTitleOfInput(const JSON& input)
{
    if (!input.is_array())
        return taggedCommitTitle({});
    JSON before = JSON::array();
    for (const auto& item : input) {
        if (item.is_object() && item.value("role", "") == "user" && asksCommitTitle(responsesAppScript::itemText(item)))
            break;
        before.push_back(item);
    }
    return taggedCommitTitle(responsesAppScript::turnOf(before));
}

std::string titleAnswer(std::string_view words)
{
    const std::string title = AppScript::conversationTitle(words);
    return JSON { { "title", title.empty() ? std::string("New conversation") : title } }.dump();
}

// A new conversation's title, asked with the words that start it after the question's own
// "User prompt:" line (Codex).
std::string conversationTitleAnswer(const std::string& question)
{
    static constexpr std::string_view marker = "User prompt:\n";
    const std::size_t at = question.rfind(marker);
    return titleAnswer(at == std::string::npos ? std::string_view() : std::string_view(question).substr(at + marker.size()));
}

// The same asked by Claude Code, the words inside the question's session tags.
std::string sessionTitleAnswer(const JSON& messages)
{
    static constexpr std::string_view opening = "<session>\n";
    std::string question;
    if (messages.is_array()) {
        for (const auto& message : messages)
            if (message.is_object() && message.value("role", "") == "user")
                question += textsOf(message.value("content", JSON()));
    }
    const std::size_t at = question.find(opening);
    if (at == std::string::npos)
        return titleAnswer({});
    const std::string_view rest = std::string_view(question).substr(at + opening.size());
    return titleAnswer(rest.substr(0, rest.find("</session>")));
}

} // namespace

// A structured request (a conversation's title) is answered from the words that start the
// conversation; asked for the turn's commit title the model answers from what the turn changed;
// the other requests of a turn are answered by the script.
HTTPServerResponse ScriptedModel::answerResponses(HTTPServerRequest request)
{
    if (request.path == "/v1/responses" && request.method == "POST") {
        try {
            const JSON body = JSON::parse(request.body);
            const bool structured = body.contains("text") && body["text"].is_object() && body["text"].contains("format")
                && body["text"]["format"].is_object() && body["text"]["format"].value("type", "") == "json_schema";
            const JSON& input = body.contains("input") ? body["input"] : JSON();
            if (structured) {
                std::string question;
                if (input.is_array()) {
                    for (const auto& item : input)
                        if (item.is_object())
                            question += responsesAppScript::itemText(item) + "\n";
                } else if (input.is_string()) {
                    question = input.get<std::string>();
                }
                m_responses.enqueueStructured(ScriptedResponsesServer::text(conversationTitleAnswer(question)));
            } else if (asksCommitTitle(request.body)) {
                m_responses.enqueue(ScriptedResponsesServer::text(commitTitleOfInput(input)));
            } else if (input.is_array()) {
                ModelTurn turn { body, {}, {}, 0 };
                // Back from the latest item to the user's words, counting the tool results.
                for (auto it = input.rbegin(); it != input.rend(); ++it) {
                    if (!it->is_object())
                        continue;
                    const std::string type = it->value("type", "message");
                    if (type == "function_call_output" || type == "custom_tool_call_output") {
                        ++turn.toolResults;
                        continue;
                    }
                    if (type != "message" || it->value("role", "") != "user")
                        continue;
                    std::string words = responsesAppScript::usersWords(*it);
                    if (words.empty())
                        continue;
                    turn.userWords = std::move(words);
                    break;
                }
                m_responses.enqueue(m_responsesScript(turn));
            }
        } catch (const JSON::exception&) {
            // The responses server answers a body that is not JSON itself.
        }
    }
    return m_responses.answerForwarded(std::move(request));
}

ScriptedMessagesServer::Answer ScriptedModel::notesScript(const ModelTurn& turn)
{
    if (turn.toolResults > 0)
        return ScriptedMessagesServer::text("I wrote your words into NOTES.md.");
    const std::string file = turn.workingDirectory.empty() ? "NOTES.md" : turn.workingDirectory + "/NOTES.md";
    return ScriptedMessagesServer::toolUse("toolu_" + randomHex(8), "Write", JSON { { "file_path", file }, { "content", turn.userWords + "\n" } });
}

ScriptedMessagesServer::Answer ScriptedModel::appScript(const ModelTurn& turn)
{
    static const JSON none = JSON::array();
    const JSON& messages = turn.body.contains("messages") ? turn.body["messages"] : none;
    const AppScript::Turn scripted = messagesAppScript::turnOf(messages, turn.workingDirectory);
    auto answer = messagesAppScript::answer(AppScript::next(scripted), turn.workingDirectory);
    answer.response.delay = AppScript::thinkingTime(scripted);
    return answer;
}

ScriptedResponsesServer::Answer ScriptedModel::appResponsesScript(const ModelTurn& turn)
{
    // Without the user's words there is no turn to count the tool calls of: the script would
    // ask for the same read for ever.
    if (turn.userWords.empty())
        return responsesAppScript::answer(AppScript::Say { AppScript::help });
    static const JSON none = JSON::array();
    const JSON& input = turn.body.contains("input") ? turn.body["input"] : none;
    const AppScript::Turn scripted = responsesAppScript::turnOf(input);
    auto answer = responsesAppScript::answer(AppScript::next(scripted));
    answer.response.delay = AppScript::thinkingTime(scripted);
    return answer;
}

// Each streaming request of a turn is answered by the script; asked for the turn's commit title
// the model answers from what the turn changed, asked for a conversation's title from the words
// that start it.
HTTPServerResponse ScriptedModel::answerMessages(HTTPServerRequest request)
{
    if (request.path == "/v1/messages" && request.method == "POST") {
        try {
            const JSON body = JSON::parse(request.body);
            const JSON& messages = body.contains("messages") ? body["messages"] : JSON();
            m_messages.setDefaultText("Done.");
            if (ScriptedMessagesServer::asksForStructuredOutput(body)) {
                m_messages.enqueueStructured(ScriptedMessagesServer::text(sessionTitleAnswer(messages)));
            } else if (asksCommitTitle(request.body)) {
                m_messages.setDefaultText(commitTitleOfMessages(messages, workingDirectory(body)));
            } else if (messages.is_array() && body.value("stream", false) && latestUserMessage(messages)) {
                ModelTurn turn { body, workingDirectory(body), {}, 0 };
                // Back from the latest message to the user's words, counting the tool results.
                // Words after a turn stopped while a call ran share a message with that call's
                // result: they start this turn, and the result was the stopped turn's.
                for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
                    if (!it->is_object() || it->value("role", "") != "user")
                        continue;
                    if (std::string words = userWords(*it); !words.empty() || !isToolResult(*it)) {
                        turn.userWords = std::move(words);
                        break;
                    }
                    ++turn.toolResults;
                }
                m_messages.enqueue(m_script(turn));
            }
        } catch (const JSON::exception&) {
            // The messages server answers a body that is not JSON itself.
        }
    }
    return m_messages.answerForwarded(std::move(request));
}

HTTPServerResponse ScriptedModel::answerInAppMessages(HTTPServerRequest request)
{
    if (request.path == "/v1/messages" && request.method == "POST") {
        try {
            const JSON body = JSON::parse(request.body);
            const JSON& messages = body.contains("messages") ? body["messages"] : JSON();
            m_messages.setDefaultText("Done.");
            if (messages.is_array() && body.value("stream", false) && latestUserMessage(messages)) {
                const AppScript::Turn turn = inAppAppScript::turnOf(messages);
                auto answer = inAppAppScript::answer(turn);
                answer.response.delay = AppScript::thinkingTime(turn);
                m_messages.enqueue(std::move(answer));
            }
        } catch (const JSON::exception&) {
            // The messages server answers a body that is not JSON itself.
        }
    }
    return m_messages.answerForwarded(std::move(request));
}

} // namespace vorlix
