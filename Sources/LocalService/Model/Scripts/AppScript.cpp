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

// The words in NOTES.md, as the sample project (which has no app) takes them.
AppScript::Step notes(const AppScript::Turn& turn)
{
    const auto wrote = std::find_if(turn.calls.begin(), turn.calls.end(), [](const ToolCall& call) { return call.kind == Kind::write; });
    if (wrote == turn.calls.end())
        return AppScript::WriteFile { AppScript::notesPath, turn.words + "\n" };
    if (wrote->failed)
        return AppScript::Say { "I could not write NOTES.md: " + wrote->result };
    return AppScript::Say { "I wrote your words into NOTES.md." };
}

} // namespace

const char* const AppScript::help = "This is the local service's scripted model. It can make the title a colour (\"make the title red\"), "
                                    "add a reset button, or rename the app (\"call it Tip Jar\"); say \"break the build\" to watch it "
                                    "fix a build error.";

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

AppScript::Step AppScript::next(const Turn& turn)
{
    if (turn.calls.empty() || turn.calls.front().kind != Kind::read)
        return ReadFile { sourcePath };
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
    if (const auto current = AppSketch::read(read.result)) {
        Change change = followUp(*current, turn.words);
        if (change.said.empty() && !breaking)
            return Say { help };
        target = std::move(change.sketch);
        summary = change.said.empty() ? "" : "Done: " + joined(change.said) + ".";
    } else if (read.result.find("Text(") == std::string::npos) {
        // The new project's scaffold: the app the words describe.
        target = AppSketch::fromRequest(withoutBreakRequest(turn.words));
        std::vector<std::string> labels;
        for (const auto& button : target.buttons)
            labels.push_back(button.label);
        summary = "I made " + target.title + " in " + place + ". It shows " + joined(target.values) + "; "
            + (labels.size() == 1 ? "its button: " : "its buttons: ") + joined(labels) + ".";
    } else {
        return Say { (turn.singleFile ? std::string("The code") : std::string(sourcePath))
            + " is not an app this script wrote, so it leaves it as it is. " + help };
    }

    std::vector<const ToolCall*> writes;
    std::vector<const ToolCall*> builds;
    for (const ToolCall& call : turn.calls) {
        if (call.kind == Kind::write)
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
        return Say { summary };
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
    return Say { "The build failed at " + (error ? error->text : std::string("an error"))
        + ". I took out the stray parenthesis, and the build succeeds now." + (summary.empty() ? "" : " " + summary) };
}

} // namespace vorlix
