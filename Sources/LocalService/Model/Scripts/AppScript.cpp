#include "LocalService/Model/Scripts/AppScript.h"

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Model/Scripts/AppSketch.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace vorlix {

namespace {

using ToolCall = AppScript::ToolCall;
using Kind = ToolCall::Kind;

constexpr std::string_view breakRequest = "break the build";
constexpr std::string_view takeTimeRequest = "take your time";
// Long for a person to press Stop, short of the agents' own limits for an answer that does not
// come (the in-app agent gives up after two minutes of silence; others send the request again,
// which would wait again).
constexpr std::chrono::seconds thinkingPause { 90 };

std::string lowered(std::string_view text)
{
    std::string low(text);
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return low;
}

bool holdsWord(const std::string& low, std::string_view word)
{
    for (std::size_t at = low.find(word); at != std::string::npos; at = low.find(word, at + 1)) {
        const bool startsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(low[at - 1]));
        const std::size_t end = at + word.size();
        if (startsWord && (end == low.size() || !std::isalnum(static_cast<unsigned char>(low[end]))))
            return true;
    }
    return false;
}

// The words with "break the build" taken out, so that it names nothing of the app.
std::string withoutBreakRequest(const std::string& words)
{
    std::string kept = words;
    const std::size_t at = lowered(kept).find(breakRequest);
    if (at != std::string::npos)
        kept.erase(at, breakRequest.size());
    return kept;
}

// What a follow-up changed, as the model says it.
struct Change {
    AppSketch sketch;
    std::vector<std::string> said;
};

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

// The new name the words give ("call it Tip Jar"), up to the end of its clause.
std::optional<std::string> newName(const std::string& words)
{
    const std::string low = lowered(words);
    for (std::string_view ask : { "call it ", "name it ", "rename it to ", "rename the app to ", "change the title to ",
             "change the name to ", "set the title to ", "title it " }) {
        const std::size_t at = low.find(ask);
        if (at == std::string::npos)
            continue;
        std::string name = words.substr(at + ask.size());
        const std::string rest = lowered(name);
        std::size_t end = name.size();
        for (std::string_view stop : { " and ", ",", ".", "!", "?", ";", "\n" })
            end = std::min(end, rest.find(stop));
        name.resize(end);
        while (!name.empty() && (name.back() == ' ' || name.back() == '"' || name.back() == '\''))
            name.pop_back();
        while (!name.empty() && (name.front() == ' ' || name.front() == '"' || name.front() == '\''))
            name.erase(name.begin());
        if (!name.empty())
            return name;
    }
    return std::nullopt;
}

Change followUp(AppSketch sketch, const std::string& words)
{
    Change change { std::move(sketch), {} };
    const std::string low = lowered(words);
    if (auto name = newName(words)) {
        change.sketch.title = *name;
        change.said.push_back("the app is called " + *name);
    }
    static constexpr std::array colours { "red", "orange", "yellow", "green", "mint", "teal", "cyan", "blue", "indigo", "purple", "pink",
        "brown", "gray", "grey", "black", "white" };
    if (holdsWord(low, "title") || holdsWord(low, "colour") || holdsWord(low, "color")) {
        for (std::string_view colour : colours) {
            if (!holdsWord(low, colour))
                continue;
            change.sketch.titleColor = colour == "grey" ? "gray" : std::string(colour);
            change.said.push_back("the title is " + std::string(colour));
            break;
        }
    }
    if (holdsWord(low, "reset")) {
        const bool has = std::any_of(change.sketch.buttons.begin(), change.sketch.buttons.end(),
            [](const AppSketch::Button& button) { return button.label == "Reset"; });
        if (!has)
            change.sketch.buttons.push_back({ "Reset", "taps = 0" });
        change.said.push_back(has ? "the Reset button was there already" : "a Reset button sets everything back");
    }
    return change;
}

// The first error a failed build reported: "ContentView.swift:8: message", and its line.
struct BuildError {
    std::string text;
    std::optional<std::int64_t> line;
};

// The build tool's answer: a JSON object, which an agent may follow with reminders of its own.
std::optional<JSON> buildAnswer(const std::string& result)
{
    std::string_view text(result);
    if (const std::size_t reminder = text.find("<system-reminder>"); reminder != std::string_view::npos)
        text = text.substr(0, reminder);
    try {
        JSON answer = JSON::parse(text);
        if (answer.is_object())
            return answer;
    } catch (const JSON::exception&) { }
    return std::nullopt;
}

std::optional<BuildError> firstError(const std::string& result)
{
    auto parsed = buildAnswer(result);
    if (!parsed)
        return std::nullopt;
    JSON& answer = *parsed;
    if (!answer.contains("diagnostics") || !answer["diagnostics"].is_array())
        return std::nullopt;
    for (const JSON& diagnostic : answer["diagnostics"]) {
        if (!diagnostic.is_object() || diagnostic.value("classification", "") != "error")
            continue;
        BuildError error;
        std::string message = diagnostic.value("message", "");
        message = message.substr(0, message.find('\n'));
        if (diagnostic.contains("filePath") && diagnostic["filePath"].is_string())
            error.text = diagnostic["filePath"].get<std::string>();
        if (diagnostic.contains("lineNumber") && diagnostic["lineNumber"].is_number_integer()) {
            error.line = diagnostic["lineNumber"].get<std::int64_t>();
            error.text += ":" + std::to_string(*error.line);
        }
        error.text = error.text.empty() ? message : error.text + ": " + message;
        return error;
    }
    return std::nullopt;
}

// The source with the closing parenthesis that ends the error's line taken out; none when that
// line does not end in one too many.
std::optional<std::string> withoutStrayParenthesis(const std::string& source, std::int64_t line)
{
    std::size_t start = 0;
    for (std::int64_t number = 1; number < line; ++number) {
        start = source.find('\n', start);
        if (start == std::string::npos)
            return std::nullopt;
        ++start;
    }
    const std::size_t end = std::min(source.find('\n', start), source.size());
    const std::string_view text(source.data() + start, end - start);
    const auto opened = std::count(text.begin(), text.end(), '(');
    const auto closed = std::count(text.begin(), text.end(), ')');
    if (!text.ends_with(")") || closed <= opened)
        return std::nullopt;
    std::string fixed = source;
    fixed.erase(end - 1, 1);
    return fixed;
}

bool succeeded(const ToolCall& build)
{
    if (build.failed)
        return false;
    const auto answer = buildAnswer(build.result);
    return answer && answer->value("result", "") == "success";
}

const ToolCall* firstCall(const AppScript::Turn& turn, Kind kind, std::string_view path)
{
    const auto found = std::find_if(
        turn.calls.begin(), turn.calls.end(), [&](const ToolCall& call) { return call.kind == kind && call.path == path; });
    return found == turn.calls.end() ? nullptr : &*found;
}

// Whether the project holds the file, as far as the conversation tells; none when it does not.
std::optional<bool> holdsFile(const AppScript::Turn& turn, std::string_view path)
{
    if (!turn.knownFiles)
        return std::nullopt;
    return std::find(turn.knownFiles->begin(), turn.knownFiles->end(), path) != turn.knownFiles->end();
}

// The words added to NOTES.md, as the sample project (which has no app) takes them. A file that
// may be there is read first: the agent writes over no file it has not read.
AppScript::Step notes(const AppScript::Turn& turn)
{
    const ToolCall* read = firstCall(turn, Kind::read, AppScript::notesPath);
    const ToolCall* wrote = firstCall(turn, Kind::write, AppScript::notesPath);
    if (!wrote) {
        if (!read && holdsFile(turn, AppScript::notesPath) != false)
            return AppScript::ReadFile { AppScript::notesPath };
        std::string text = read && !read->failed ? read->result : std::string();
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        return AppScript::WriteFile { AppScript::notesPath, text + turn.words + "\n" };
    }
    if (wrote->failed)
        return AppScript::Say { "I could not write NOTES.md: " + wrote->result };
    return AppScript::Say { "I wrote your words into NOTES.md." };
}

// A JSON string's text, quotes included, from `at` (its opening quote); none when unterminated.
std::optional<std::size_t> jsonStringEnd(std::string_view text, std::size_t at)
{
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::nullopt;
}

// The line of the project's description that holds the app's display name, and the same line
// with `name` in its place; none when the description holds no such line once, or the app is
// called so already.
std::optional<AppScript::EditFile> displayNameEdit(const std::string& description, const std::string& name)
{
    static constexpr std::string_view key = "\"CFBundleDisplayName\"";
    const std::size_t at = description.find(key);
    if (at == std::string::npos || description.find(key, at + key.size()) != std::string::npos)
        return std::nullopt;
    const std::size_t colon = description.find_first_not_of(" \t", at + key.size());
    if (colon == std::string::npos || description[colon] != ':')
        return std::nullopt;
    const std::size_t value = description.find_first_not_of(" \t", colon + 1);
    if (value == std::string::npos || description[value] != '"')
        return std::nullopt;
    const auto valueEnd = jsonStringEnd(description, value);
    if (!valueEnd)
        return std::nullopt;
    const std::string quoted = JSON(name).dump(-1, ' ', false, JSON::error_handler_t::replace);
    if (description.compare(value, *valueEnd - value, quoted) == 0)
        return std::nullopt;
    const std::size_t lineStart = description.rfind('\n', at) == std::string::npos ? 0 : description.rfind('\n', at) + 1;
    const std::size_t lineEnd = std::min(description.find('\n', *valueEnd), description.size());
    std::string line = description.substr(lineStart, lineEnd - lineStart);
    std::string renamed = line;
    renamed.replace(value - lineStart, *valueEnd - value, quoted);
    return AppScript::EditFile { AppScript::descriptionPath, std::move(line), std::move(renamed) };
}

// What ends a turn that gave the app `name`: the project takes the name first (its description's
// display name, or the in-app agent's name tool), then the model says what it did. A project it
// cannot name that way keeps its name.
AppScript::Step namedThenSaid(const AppScript::Turn& turn, const std::optional<std::string>& name, AppScript::Say said)
{
    if (!name)
        return said;
    if (turn.singleFile) {
        if (std::none_of(turn.calls.begin(), turn.calls.end(), [](const ToolCall& call) { return call.kind == Kind::name; }))
            return AppScript::SetName { *name };
        return said;
    }
    const ToolCall* read = firstCall(turn, Kind::read, AppScript::descriptionPath);
    if (!read)
        return AppScript::ReadFile { AppScript::descriptionPath };
    if (read->failed || firstCall(turn, Kind::write, AppScript::descriptionPath))
        return said;
    if (auto edit = displayNameEdit(read->result, *name))
        return *edit;
    return said;
}

} // namespace

const char* const AppScript::help = "This is the local service's scripted model. It can make the title a colour (\"make the title red\"), "
                                    "add a reset button, or rename the app (\"call it Tip Jar\"); say \"break the build\" to watch it "
                                    "fix a build error, or \"take your time\" to have it think for a minute and a half, time to press Stop.";

std::string AppScript::withoutLineNumbers(const std::string& shown)
{
    std::string text = shown;
    // Reminders the agent adds after a file's lines are no part of the file.
    if (const std::size_t reminder = text.find("<system-reminder>"); reminder != std::string::npos)
        text.resize(reminder);
    // One numbered line per line of the file, the last one empty when the file ends in a line
    // break: the file is the lines' texts joined by line breaks.
    std::string file;
    bool numbered = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        std::size_t at = 0;
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t digits = at;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
            ++at;
        if (at == digits) {
            // A line without a number: the text is not numbered at all.
            if (!line.empty())
                return shown;
            continue;
        }
        // The last line's separator may go with its trailing space when the line is empty; a
        // number alone on the first line is the file's own text.
        if (at == line.size() && !numbered)
            return shown;
        if (at == line.size())
            ;
        else if (line.substr(at).starts_with("\xE2\x86\x92"))
            at += 3;
        else if (line.substr(at).starts_with("\t"))
            at += 1;
        else
            return shown;
        file += std::string(numbered ? "\n" : "") + std::string(line.substr(at));
        numbered = true;
    }
    return numbered ? file : shown;
}

bool AppScript::asksToBreakBuild(std::string_view words)
{
    return lowered(words).find(breakRequest) != std::string::npos;
}

bool AppScript::asksToTakeTime(std::string_view words)
{
    return lowered(words).find(takeTimeRequest) != std::string::npos;
}

std::chrono::milliseconds AppScript::thinkingTime(const Turn& turn)
{
    const bool firstReadBack = turn.calls.size() == 1 && turn.calls.front().kind == Kind::read;
    return asksToTakeTime(turn.words) && firstReadBack ? thinkingPause : std::chrono::milliseconds::zero();
}

AppScript::Step AppScript::next(const Turn& turn)
{
    if (!turn.singleFile && holdsFile(turn, sourcePath) == false)
        return notes(turn);
    if (turn.calls.empty() || turn.calls.front().kind != Kind::read)
        return ReadFile { sourcePath, asksToTakeTime(turn.words) ? "I'll take my time over this." : "" };
    const ToolCall& read = turn.calls.front();
    if (read.failed && turn.singleFile)
        return Say { "I could not read the code: " + read.result };
    // An agent may answer a missing file with a message rather than a failure.
    if (!turn.singleFile && (read.failed || read.result.find("struct ContentView") == std::string::npos))
        return notes(turn);

    const bool breaking = asksToBreakBuild(turn.words);
    const std::string place = turn.singleFile ? std::string("the code") : std::string(sourcePath);
    AppSketch target;
    std::string summary;
    // The name the app is given in this turn, if it is given one.
    std::optional<std::string> name;
    if (const auto current = AppSketch::read(read.result)) {
        Change change = followUp(*current, turn.words);
        if (change.said.empty() && !breaking)
            return Say { asksToTakeTime(turn.words) ? "I thought it over, and the app stays as it is." : help };
        target = std::move(change.sketch);
        summary = change.said.empty() ? "" : "Done: " + joined(change.said) + ".";
        if (target.title != current->title)
            name = target.title;
    } else if (read.result.find("Text(") == std::string::npos) {
        // The new project's scaffold: the app the words describe.
        target = AppSketch::fromRequest(withoutBreakRequest(turn.words));
        std::vector<std::string> labels;
        for (const auto& button : target.buttons)
            labels.push_back(button.label);
        summary = "I made " + target.title + " in " + place + ". It shows " + joined(target.values) + "; "
            + (labels.size() == 1 ? "its button: " : "its buttons: ") + joined(labels) + ".";
        name = target.title;
    } else {
        return Say { (turn.singleFile ? std::string("The code") : std::string(sourcePath))
            + " is not an app this script wrote, so it leaves it as it is. " + help };
    }

    std::vector<const ToolCall*> writes;
    std::vector<const ToolCall*> builds;
    for (const ToolCall& call : turn.calls) {
        if (call.kind == Kind::write && call.path == sourcePath)
            writes.push_back(&call);
        else if (call.kind == Kind::build)
            builds.push_back(&call);
    }
    for (const ToolCall* write : writes) {
        if (write->failed)
            return Say { "I could not write " + place + ": " + write->result };
    }
    if (!breaking) {
        if (writes.empty())
            return WriteFile { sourcePath, target.source() };
        return namedThenSaid(turn, name, Say { summary });
    }

    // A syntax error first, the build that finds it, the fix, and the build that passes.
    if (writes.empty())
        return WriteFile { sourcePath, target.brokenSource() };
    if (builds.empty())
        return BuildProject {};
    if (writes.size() == 1) {
        if (succeeded(*builds.front()))
            return Say { "The build succeeded, though I meant to break it." };
        const auto error = firstError(builds.front()->result);
        if (!error)
            return Say { "The build failed without saying where: " + builds.front()->result };
        const auto fixed = error->line ? withoutStrayParenthesis(target.brokenSource(), *error->line) : std::nullopt;
        if (!fixed)
            return Say { "The build fails at " + error->text + ", and I do not see how to fix that." };
        return WriteFile { sourcePath, *fixed };
    }
    if (builds.size() == 1)
        return BuildProject {};
    if (!succeeded(*builds.back())) {
        const auto still = firstError(builds.back()->result);
        return Say { "The build still fails: " + (still ? still->text : builds.back()->result) };
    }
    const auto error = firstError(builds.front()->result);
    return namedThenSaid(turn, name,
        Say { "The build failed at " + (error ? error->text : std::string("an error"))
            + ". I took out the stray parenthesis, and the build succeeds now." + (summary.empty() ? "" : " " + summary) });
}

std::string AppScript::commitTitle(const Turn& turn)
{
    const ToolCall* lastWrite = nullptr;
    for (const ToolCall& call : turn.calls) {
        if (call.kind == Kind::write && call.path == sourcePath && !call.failed)
            lastWrite = &call;
    }
    if (!lastWrite) {
        const ToolCall* notes = firstCall(turn, Kind::write, notesPath);
        return notes && !notes->failed ? "Add note" : "";
    }
    const auto after = AppSketch::read(lastWrite->text);
    if (!after)
        return "";
    const ToolCall* read = firstCall(turn, Kind::read, sourcePath);
    const auto before = read && !read->failed ? AppSketch::read(read->result) : std::nullopt;
    if (!before)
        return "Add " + lowered(after->title);
    std::vector<std::string> changes;
    if (after->title != before->title)
        changes.push_back("rename to " + after->title);
    if (after->titleColor && after->titleColor != before->titleColor)
        changes.push_back("make the title " + *after->titleColor);
    for (const auto& button : after->buttons) {
        if (std::find(before->buttons.begin(), before->buttons.end(), button) == before->buttons.end())
            changes.push_back("add " + lowered(button.label) + " button");
    }
    if (changes.empty())
        return "";
    std::string title = joined(changes);
    title.front() = char(std::toupper(static_cast<unsigned char>(title.front())));
    return title;
}

std::string AppScript::conversationTitle(std::string_view words)
{
    static constexpr std::size_t longest = 36;
    std::string_view line = words.substr(0, words.find('\n'));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
        line.remove_prefix(1);
    while (!line.empty() && (std::isspace(static_cast<unsigned char>(line.back())) || line.back() == '.' || line.back() == '!' || line.back() == '?'))
        line.remove_suffix(1);
    std::string title(line);
    if (title.size() > longest) {
        // Cut at the last whole word that fits, never inside a character.
        std::size_t cut = title.rfind(' ', longest);
        if (cut == std::string::npos || cut == 0)
            cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80)
            --cut;
        title.resize(cut);
    }
    if (!title.empty())
        title.front() = char(std::toupper(static_cast<unsigned char>(title.front())));
    return title;
}

std::optional<std::vector<std::string>> AppScript::listedFiles(std::string_view text)
{
    // The latest list the text holds, whichever heading it has.
    std::optional<std::vector<std::string>> listed;
    std::size_t latest = 0;
    for (std::string_view heading : { "The following files exist in the project:\n", "The following template files have already been created:\n" }) {
        for (std::size_t at = text.find(heading); at != std::string_view::npos; at = text.find(heading, at + 1)) {
            if (listed && at < latest)
                continue;
            latest = at;
            std::vector<std::string> files;
            std::size_t start = at + heading.size();
            while (text.substr(start).starts_with("- ")) {
                const std::size_t end = std::min(text.find('\n', start), text.size());
                files.emplace_back(text.substr(start + 2, end - start - 2));
                start = end + 1;
                if (end == text.size())
                    break;
            }
            listed = std::move(files);
        }
    }
    return listed;
}

} // namespace vorlix
