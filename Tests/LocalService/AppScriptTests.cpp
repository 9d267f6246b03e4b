// The local service's app script without an agent: the steps of its turns played against a
// folder held in memory and the stand-in build's own syntax check, and the Messages API
// conversation it reads its turns from.
#include "Base/JSON/JSONWriter.h"
#include "LocalService/Model/Scripts/AppScript.h"
#include "LocalService/Model/Scripts/AppSketch.h"
#include "LocalService/Model/Scripts/MessagesAppScript.h"
#include "LocalService/Model/Scripts/ResponsesAppScript.h"
#include "StandIns/XcodeTools/SwiftSourceCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace vorlix {
namespace {

using Check = standin::SwiftSourceCheck;

const std::string scaffold = "import SwiftUI\n\nstruct ContentView: View {\n    var body: some View {\n        EmptyView()\n    }\n}";

// What the stand-in app would draw of a source: its Text literals in order.
std::vector<std::string> shownTexts(const std::string& source)
{
    return Check::check(source).content.screenTexts;
}

// The build tool's answer for one source, as the project's tool writes it.
std::string buildAnswer(const std::string& source, bool& failed)
{
    const Check check = Check::check(source);
    JSON diagnostics = JSON::array();
    for (const auto& finding : check.findings) {
        if (finding.severity == Check::Finding::Severity::error)
            diagnostics.push_back(JSON { { "classification", "error" }, { "filePath", "ContentView.swift" }, { "lineNumber", finding.line },
                { "message", finding.message } });
    }
    failed = !diagnostics.empty();
    return writeJSON(JSON { { "result", failed ? "failure" : "success" }, { "diagnostics", diagnostics } });
}

// A new project's description as the app writes it, pretty-printed with sorted keys.
const std::string description = R"({
  "name" : "New Project",
  "targets" : {
    "New Project" : {
      "info" : {
        "properties" : {
          "CFBundleDisplayName" : "New Project",
          "CFBundleShortVersionString" : "1.0"
        }
      },
      "type" : "application"
    }
  }
})";

std::string displayName(const std::string& text)
{
    return JSON::parse(text)["targets"]["New Project"]["info"]["properties"].value("CFBundleDisplayName", "");
}

// An agent that does what the script asks on a folder in memory, until the script speaks.
struct PlayedTurn {
    std::vector<std::string> steps;
    std::string said;
    AppScript::Turn turn;
    // How long the model thought before each step, the last one (what it said) included.
    std::vector<std::chrono::milliseconds> thinking {};
};

PlayedTurn play(std::map<std::string, std::string>& files, const std::string& words,
    std::optional<std::vector<std::string>> knownFiles = std::nullopt, bool singleFile = false)
{
    using ToolCall = AppScript::ToolCall;
    PlayedTurn played;
    played.turn = AppScript::Turn { words, {}, singleFile, std::move(knownFiles) };
    AppScript::Turn& turn = played.turn;
    for (int round = 0; round < 12; ++round) {
        played.thinking.push_back(AppScript::thinkingTime(turn));
        const AppScript::Step step = AppScript::next(turn);
        if (const auto* say = std::get_if<AppScript::Say>(&step)) {
            played.said = say->text;
            return played;
        }
        ToolCall call;
        if (const auto* read = std::get_if<AppScript::ReadFile>(&step)) {
            played.steps.push_back("read " + read->path);
            call.kind = ToolCall::Kind::read;
            call.path = read->path;
            const auto found = files.find(read->path);
            call.failed = found == files.end();
            call.result = call.failed ? "File does not exist." : found->second;
        } else if (const auto* write = std::get_if<AppScript::WriteFile>(&step)) {
            played.steps.push_back("write " + write->path);
            call.kind = ToolCall::Kind::write;
            call.path = write->path;
            call.text = write->text;
            files[write->path] = write->text;
            call.result = "File created successfully";
        } else if (const auto* edit = std::get_if<AppScript::EditFile>(&step)) {
            played.steps.push_back("edit " + edit->path);
            call.kind = ToolCall::Kind::write;
            call.path = edit->path;
            call.text = edit->newText;
            std::string& text = files[edit->path];
            const std::size_t at = text.find(edit->oldText);
            call.failed = at == std::string::npos || text.find(edit->oldText, at + 1) != std::string::npos;
            if (!call.failed)
                text.replace(at, edit->oldText.size(), edit->newText);
            call.result = call.failed ? "String to replace not found once" : "The file has been updated";
        } else if (const auto* name = std::get_if<AppScript::SetName>(&step)) {
            played.steps.push_back("name " + name->name);
            call.kind = ToolCall::Kind::name;
            call.result = "The project name has been updated";
        } else {
            call.kind = ToolCall::Kind::build;
            call.result = buildAnswer(files[AppScript::sourcePath], call.failed);
            played.steps.push_back(call.failed ? "build failed" : "build succeeded");
        }
        turn.calls.push_back(std::move(call));
    }
    ADD_FAILURE() << "the script never ended its turn";
    return played;
}

TEST(AppSketch, NamesTheAppFromTheRequestAndShowsValuesThatFitIt)
{
    struct Case {
        const char* request;
        const char* title;
        const char* firstValue;
        const char* firstButton;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "A tip calculator", "Tip Calculator", "Bill: $42.00", "Round up" },
             { "Build me a weather app that shows Lisbon", "Weather App", "Lisbon", "Refresh" },
             { "please make a counter for my steps", "Counter", "Count: 0", "Add one" },
             { "a shopping list, with big letters", "Shopping List", "Buy milk", "Add item" },
             { "A very long name of an app here", "Very Long Name Of", "Welcome to Very Long Name Of", "Tap me" },
             { "", "My App", "Welcome to My App", "Tap me" },
             { "Café \"Zoë\" menu", "Café Zoë Menu", "Welcome to Café Zoë Menu", "Tap me" },
             { "Mom's recipes", "Mom's Recipes", "Welcome to Mom's Recipes", "Tap me" },
         }) {
        SCOPED_TRACE(c.request);
        const AppSketch sketch = AppSketch::fromRequest(c.request);
        EXPECT_EQ(sketch.title, c.title);
        ASSERT_FALSE(sketch.values.empty());
        EXPECT_EQ(sketch.values.front(), c.firstValue);
        ASSERT_FALSE(sketch.buttons.empty());
        EXPECT_EQ(sketch.buttons.front().label, c.firstButton);

        // What the stand-in build finds in the source is what the sketch shows, and it reads back.
        const std::string source = sketch.source();
        const Check check = Check::check(source);
        EXPECT_FALSE(check.hasErrors()) << source;
        std::vector<std::string> expected { sketch.title };
        expected.insert(expected.end(), sketch.values.begin(), sketch.values.end());
        for (const auto& button : sketch.buttons)
            expected.push_back(button.label);
        EXPECT_EQ(check.content.screenTexts, expected) << source;
        EXPECT_EQ(AppSketch::read(source), sketch);
        EXPECT_TRUE(Check::check(sketch.brokenSource()).hasErrors()) << sketch.brokenSource();
    }
}

TEST(AppSketch, ReadsBackOnlyTheSourcesItWrites)
{
    AppSketch sketch = AppSketch::fromRequest("A counter");
    sketch.titleColor = "red";
    sketch.buttons.push_back({ "Reset", "taps = 0" });
    sketch.values.push_back("Tab\there, back\\slash, line\nbreak, bell\x07");
    EXPECT_EQ(AppSketch::read(sketch.source()), sketch);

    std::string edited = sketch.source();
    edited.insert(edited.find("            Button {"), "            Toggle(\"On\", isOn: .constant(true))\n");
    for (const std::string& other : { scaffold, edited, sketch.brokenSource(), std::string() }) {
        SCOPED_TRACE(other);
        EXPECT_EQ(AppSketch::read(other), std::nullopt);
    }
}

TEST(AppScript, WritesTheRequestedAppIntoTheScaffoldAndChangesItOnFollowUps)
{
    std::map<std::string, std::string> files { { AppScript::sourcePath, scaffold }, { AppScript::descriptionPath, description } };
    PlayedTurn turn = play(files, "A tip calculator");
    // The new app names the project: its display name in the description.
    EXPECT_EQ(turn.steps,
        (std::vector<std::string> { "read App/ContentView.swift", "write App/ContentView.swift", "read Project.json", "edit Project.json" }));
    EXPECT_EQ(shownTexts(files[AppScript::sourcePath]),
        (std::vector<std::string> { "Tip Calculator", "Bill: $42.00", "Tip (15%): $6.30", "Total: $48.30", "Round up" }));
    EXPECT_NE(turn.said.find("I made Tip Calculator"), std::string::npos) << turn.said;
    EXPECT_EQ(displayName(files[AppScript::descriptionPath]), "Tip Calculator");
    EXPECT_EQ(files[AppScript::descriptionPath].find("\"CFBundleDisplayName\" : \"Tip Calculator\",\n"), description.find("\"CFBundleDisplayName\""))
        << "only the value changes";
    EXPECT_EQ(AppScript::commitTitle(turn.turn), "Add tip calculator");

    struct FollowUp {
        const char* words;
        std::vector<std::string> texts;
        const char* said;
        std::size_t steps;
        const char* commitTitle;
    };
    for (const FollowUp& f : std::initializer_list<FollowUp> {
             { "make the title red", { "Tip Calculator", "Bill: $42.00", "Tip (15%): $6.30", "Total: $48.30", "Round up" },
                 "the title is red", 2, "Make the title red" },
             { "Add a reset button", { "Tip Calculator", "Bill: $42.00", "Tip (15%): $6.30", "Total: $48.30", "Round up", "Reset" },
                 "a Reset button", 2, "Add reset button" },
             { "add a reset button", { "Tip Calculator", "Bill: $42.00", "Tip (15%): $6.30", "Total: $48.30", "Round up", "Reset" },
                 "was there already", 2, "" },
             { "Call it Tip Jar", { "Tip Jar", "Bill: $42.00", "Tip (15%): $6.30", "Total: $48.30", "Round up", "Reset" },
                 "the app is called Tip Jar", 4, "Rename to Tip Jar" },
             { "Call it \"Tip/Jar \\ 2\" and make the title blue",
                 { "Tip/Jar \\ 2", "Bill: $42.00", "Tip (15%): $6.30", "Total: $48.30", "Round up", "Reset" }, "the app is called Tip/Jar",
                 4, "Rename to Tip/Jar \\ 2 and make the title blue" },
         }) {
        SCOPED_TRACE(f.words);
        turn = play(files, f.words);
        EXPECT_EQ(turn.steps.size(), f.steps);
        EXPECT_EQ(shownTexts(files[AppScript::sourcePath]), f.texts);
        EXPECT_NE(turn.said.find(f.said), std::string::npos) << turn.said;
        EXPECT_EQ(displayName(files[AppScript::descriptionPath]), f.texts.front());
        EXPECT_EQ(AppScript::commitTitle(turn.turn), f.commitTitle);
    }
    const auto sketch = AppSketch::read(files[AppScript::sourcePath]);
    ASSERT_TRUE(sketch);
    EXPECT_EQ(sketch->titleColor, "blue");

    // Words it cannot act on change nothing, and it says what it can do.
    const std::string before = files[AppScript::sourcePath];
    turn = play(files, "Sing me a song");
    EXPECT_EQ(turn.steps, std::vector<std::string> { "read App/ContentView.swift" });
    EXPECT_EQ(turn.said, AppScript::help);
    EXPECT_EQ(files[AppScript::sourcePath], before);
    EXPECT_EQ(AppScript::commitTitle(turn.turn), "");
}

// A project whose description gives no display name, or that the agent cannot read, keeps its
// name; the in-app agent names its project with its own tool, once.
TEST(AppScript, NamesTheProjectWhereItCanAndOtherwiseLeavesItsName)
{
    std::map<std::string, std::string> unnamed { { AppScript::sourcePath, scaffold }, { AppScript::descriptionPath, R"({"targets":{}})" } };
    EXPECT_EQ(play(unnamed, "A counter").steps,
        (std::vector<std::string> { "read App/ContentView.swift", "write App/ContentView.swift", "read Project.json" }));
    std::map<std::string, std::string> missing { { AppScript::sourcePath, scaffold } };
    EXPECT_EQ(play(missing, "A counter").steps,
        (std::vector<std::string> { "read App/ContentView.swift", "write App/ContentView.swift", "read Project.json" }));
    std::map<std::string, std::string> twice { { AppScript::sourcePath, scaffold },
        { AppScript::descriptionPath, description + "\n\"CFBundleDisplayName\" : \"New Project\"" } };
    EXPECT_EQ(play(twice, "A counter").steps.size(), 3u) << "an edit that matches two lines is not tried";

    std::map<std::string, std::string> code { { AppScript::sourcePath, "" } };
    const PlayedTurn named = play(code, "A counter", std::nullopt, true);
    EXPECT_EQ(named.steps, (std::vector<std::string> { "read App/ContentView.swift", "write App/ContentView.swift", "name Counter" }));
    EXPECT_EQ(play(code, "make the title red", std::nullopt, true).steps.size(), 2u) << "the name is the same";
}

TEST(AppScript, BreaksTheBuildReadsTheErrorFromTheBuildToolFixesItAndEndsGreen)
{
    std::map<std::string, std::string> files { { AppScript::sourcePath, scaffold }, { AppScript::descriptionPath, description } };
    PlayedTurn turn = play(files, "A counter, and break the build");
    EXPECT_EQ(turn.steps,
        (std::vector<std::string> { "read App/ContentView.swift", "write App/ContentView.swift", "build failed",
            "write App/ContentView.swift", "build succeeded", "read Project.json", "edit Project.json" }));
    EXPECT_EQ(AppScript::commitTitle(turn.turn), "Add counter");
    EXPECT_EQ(shownTexts(files[AppScript::sourcePath]), (std::vector<std::string> { "Counter", "Count: 0", "Add one" }));
    // It says where the build failed, as the build tool told it.
    EXPECT_TRUE(turn.said.starts_with("The build failed at ContentView.swift:8: unexpected code ')'.")) << turn.said;
    EXPECT_NE(turn.said.find("the build succeeds now"), std::string::npos) << turn.said;

    // An error somewhere it did not break is not one it knows how to fix. The build tool's answer
    // reaches it as Claude Code passes it on, with a reminder after the JSON.
    using ToolCall = AppScript::ToolCall;
    const AppScript::Turn elsewhere { "A counter, and break the build",
        { ToolCall { ToolCall::Kind::read, AppScript::sourcePath, scaffold, false },
            ToolCall { ToolCall::Kind::write, AppScript::sourcePath, "File created successfully", false },
            ToolCall { ToolCall::Kind::build, {},
                R"({"result":"failure","diagnostics":[{"classification":"error","filePath":"App.swift","lineNumber":3,"message":"expected '}'"}]})"
                "\n\n<system-reminder>\n<total_tokens>14999998 tokens left</total_tokens>\n</system-reminder>\n",
                true } } };
    const AppScript::Step step = AppScript::next(elsewhere);
    const auto* gaveUp = std::get_if<AppScript::Say>(&step);
    ASSERT_TRUE(gaveUp);
    EXPECT_EQ(gaveUp->text, "The build fails at App.swift:3: expected '}', and I do not see how to fix that.");

    // On an app it wrote, the same request leaves the app as it was once fixed.
    const std::string before = files[AppScript::sourcePath];
    turn = play(files, "Break the build");
    EXPECT_EQ(turn.steps.size(), 5u);
    EXPECT_EQ(files[AppScript::sourcePath], before);
    EXPECT_EQ(AppScript::commitTitle(turn.turn), "") << "broken and fixed, nothing changed";
}

// Asked to take its time, the model says so as it reads the code, and then thinks for over a minute
// before its next answer, whatever that is: a person can press Stop while the turn is at work.
TEST(AppScript, TakesItsTimeOnlyAfterTheFirstReadOfATurnThatAsksForIt)
{
    using namespace std::chrono_literals;
    std::map<std::string, std::string> files { { AppScript::sourcePath, scaffold }, { AppScript::descriptionPath, description } };
    const PlayedTurn first = play(files, "A tip calculator");
    EXPECT_EQ(first.thinking, std::vector<std::chrono::milliseconds>(first.thinking.size(), 0ms));

    const AppScript::Step asked = AppScript::next(AppScript::Turn { "Please take your time and think it over", {} });
    const auto* read = std::get_if<AppScript::ReadFile>(&asked);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, AppScript::sourcePath);
    EXPECT_EQ(read->said, "I'll take my time over this.");

    const std::string before = files[AppScript::sourcePath];
    PlayedTurn thought = play(files, "Take your time");
    EXPECT_EQ(thought.steps, std::vector<std::string> { "read App/ContentView.swift" });
    ASSERT_EQ(thought.thinking.size(), 2u);
    EXPECT_EQ(thought.thinking[0], 0ms);
    EXPECT_GE(thought.thinking[1], 1min);
    EXPECT_EQ(thought.said, "I thought it over, and the app stays as it is.");
    EXPECT_EQ(files[AppScript::sourcePath], before);
    EXPECT_EQ(AppScript::commitTitle(thought.turn), "") << "a turn that only read makes no commit";

    // What else the words ask follows the pause.
    thought = play(files, "TAKE YOUR TIME, then call it Tip Jar");
    EXPECT_EQ(thought.steps,
        (std::vector<std::string> { "read App/ContentView.swift", "write App/ContentView.swift", "read Project.json", "edit Project.json" }));
    ASSERT_EQ(thought.thinking.size(), 5u);
    EXPECT_GE(thought.thinking[1], 1min);
    thought.thinking.erase(thought.thinking.begin() + 1);
    EXPECT_EQ(thought.thinking, std::vector<std::chrono::milliseconds>(4, 0ms));
    EXPECT_EQ(AppScript::commitTitle(thought.turn), "Rename to Tip Jar");

    // Without the words, or with a sample project's notes, no read is said and no pause made.
    const AppScript::Step plain = AppScript::next(AppScript::Turn { "Call it Tip Jar", {} });
    ASSERT_TRUE(std::get_if<AppScript::ReadFile>(&plain));
    EXPECT_EQ(std::get<AppScript::ReadFile>(plain).said, "");
    EXPECT_EQ(play(files, "make the title red").thinking, std::vector<std::chrono::milliseconds>(3, 0ms));
}

// The read it takes its time over reaches Claude Code as one message: what it says, then the call.
TEST(MessagesAppScript, SaysWhatItDoesBeforeTheReadInTheSameMessage)
{
    const auto answer = messagesAppScript::answer(AppScript::ReadFile { AppScript::sourcePath, "I'll take my time over this." }, "/p");
    std::vector<JSON> starts;
    std::string text;
    std::string input;
    std::string stopReason;
    std::string stream = answer.response.body;
    for (const auto& part : answer.response.parts)
        stream += part.data;
    for (std::size_t at = 0; (at = stream.find("data: ", at)) != std::string::npos;) {
        at += 6;
        const JSON event = JSON::parse(stream.substr(at, stream.find('\n', at) - at));
        const std::string type = event.value("type", "");
        if (type == "content_block_start")
            starts.push_back(event);
        else if (type == "content_block_delta" && event["delta"].value("type", "") == "text_delta")
            text += event["delta"].value("text", "");
        else if (type == "content_block_delta")
            input += event["delta"].value("partial_json", "");
        else if (type == "message_delta")
            stopReason = event["delta"].value("stop_reason", "");
    }
    ASSERT_EQ(starts.size(), 2u) << stream;
    EXPECT_EQ(starts[0]["content_block"].value("type", ""), "text");
    EXPECT_EQ(starts[1]["content_block"].value("name", ""), "Read");
    EXPECT_EQ(starts[1].value("index", -1), 1);
    EXPECT_EQ(text, "I'll take my time over this.");
    EXPECT_EQ(JSON::parse(input), (JSON { { "file_path", "/p/App/ContentView.swift" } }));
    EXPECT_EQ(stopReason, "tool_use");
}

TEST(AppScript, AProjectWithoutAnAppGetsTheWordsInItsNotes)
{
    // The files the app listed for the conversation hold no app: the words go straight in.
    std::map<std::string, std::string> files { { "README.md", "# Sample\n" } };
    PlayedTurn turn = play(files, "Remember the milk", std::vector<std::string> { "README.md" });
    EXPECT_EQ(turn.steps, std::vector<std::string> { "write NOTES.md" });
    EXPECT_EQ(files["NOTES.md"], "Remember the milk\n");
    EXPECT_EQ(turn.said, "I wrote your words into NOTES.md.");
    EXPECT_EQ(AppScript::commitTitle(turn.turn), "Add note");
    // Once the notes are there (written earlier in the conversation), they are read and added to.
    turn = play(files, "Buy bread", std::vector<std::string> { "README.md", "NOTES.md" });
    EXPECT_EQ(turn.steps, (std::vector<std::string> { "read NOTES.md", "write NOTES.md" }));
    EXPECT_EQ(files["NOTES.md"], "Remember the milk\nBuy bread\n");
    EXPECT_EQ(AppScript::commitTitle(turn.turn), "Add note");

    // Without a list, the failed read says there is no app, and the notes may be there.
    std::map<std::string, std::string> unlisted { { "README.md", "# Sample\n" } };
    EXPECT_EQ(play(unlisted, "Remember the milk").steps,
        (std::vector<std::string> { "read App/ContentView.swift", "read NOTES.md", "write NOTES.md" }));
    EXPECT_EQ(unlisted["NOTES.md"], "Remember the milk\n");

    // A read that answers with a message instead of failing is no app either.
    std::map<std::string, std::string> answered { { AppScript::sourcePath, "File does not exist." } };
    EXPECT_EQ(play(answered, "Remember the milk").steps,
        (std::vector<std::string> { "read App/ContentView.swift", "read NOTES.md", "write NOTES.md" }));

    // And a source it did not write is left alone.
    files[AppScript::sourcePath] = "import SwiftUI\nstruct ContentView: View {\n    var body: some View { Text(\"Mine\") }\n}\n";
    const PlayedTurn foreign = play(files, "make the title red");
    EXPECT_EQ(foreign.steps, std::vector<std::string> { "read App/ContentView.swift" });
    EXPECT_NE(foreign.said.find("not an app this script wrote"), std::string::npos);
}

TEST(AppScript, ReadsFilesBackWithoutTheAgentsLineNumbers)
{
    struct Case {
        std::string shown;
        std::string file;
    };
    for (const Case& c : std::initializer_list<Case> {
             // As Claude Code shows a file that ends in a line break: a last line of nothing.
             { "1\timport SwiftUI\n2\t\n3\tstruct A {\n4\t}\n5\t", "import SwiftUI\n\nstruct A {\n}\n" },
             { "1\tstruct A {\n2\t}\n3\n\n<system-reminder>\n<total_tokens>15000000 tokens left</total_tokens>\n</system-reminder>",
                 "struct A {\n}\n" },
             { "     1\xE2\x86\x92import SwiftUI\n     2\xE2\x86\x92\n     3\xE2\x86\x92struct A {}", "import SwiftUI\n\nstruct A {}" },
             { "     1\tlet a = 1\n     2\t\n\n<system-reminder>\nThink about malware.\n</system-reminder>\n", "let a = 1\n" },
             // Text without line numbers is the file's own.
             { "import SwiftUI\n12 apples\n", "import SwiftUI\n12 apples\n" },
             { "42\n", "42\n" },
         }) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(AppScript::withoutLineNumbers(c.shown), c.file);
    }
}

// A Claude Code conversation: the earlier turn and the reminders are not this turn's; the calls
// come back in the model's order with their results, under the project's folder.
TEST(MessagesAppScript, ReadsTheTurnFromTheConversationSinceTheUsersLatestWords)
{
    const std::string folder = "/home/u/Projects/p1";
    const JSON messages = JSON::parse(R"([
        {"role":"user","content":"A counter"},
        {"role":"assistant","content":[{"type":"tool_use","id":"t0","name":"Read","input":{"file_path":"/home/u/Projects/p1/App/ContentView.swift"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t0","content":"     1→old"}]},
        {"role":"assistant","content":[{"type":"text","text":"Done."}]},
        {"role":"user","content":[{"type":"text","text":"<system-reminder>\nBe brief.\n</system-reminder>"},{"type":"text","text":"break the build"}]},
        {"role":"assistant","content":[{"type":"text","text":"Let me look."},
            {"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"/home/u/Projects/p1/App/ContentView.swift"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"     1→import SwiftUI\n     2→"}]}]},
        {"role":"assistant","content":[{"type":"tool_use","id":"t2","name":"Write","input":{"file_path":"/elsewhere/x.swift","content":"x"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t2","content":"denied","is_error":true}]},
        {"role":"assistant","content":[{"type":"tool_use","id":"t3","name":"mcp__vorlix__build_project","input":{}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t3","content":"{\"result\":\"success\"}"}]},
        {"role":"user","content":[{"type":"text","text":"<system-reminder>\nThe task list is empty.\n</system-reminder>"}]},
        {"role":"assistant","content":[{"type":"tool_use","id":"t4","name":"Bash","input":{"command":"ls"}}]}
    ])");
    const AppScript::Turn turn = messagesAppScript::turnOf(messages, folder);
    EXPECT_EQ(turn.words, "break the build");
    using Kind = AppScript::ToolCall::Kind;
    ASSERT_EQ(turn.calls.size(), 3u) << "the call without a result yet is not counted";
    EXPECT_EQ(turn.calls[0].kind, Kind::read);
    EXPECT_EQ(turn.calls[0].path, "App/ContentView.swift");
    EXPECT_EQ(turn.calls[0].result, "import SwiftUI\n");
    EXPECT_EQ(turn.calls[1].kind, Kind::write);
    EXPECT_EQ(turn.calls[1].path, "/elsewhere/x.swift");
    EXPECT_TRUE(turn.calls[1].failed);
    EXPECT_EQ(turn.calls[2].kind, Kind::build);
    EXPECT_FALSE(turn.calls[2].failed);
}

// Claude Code sends the words after a turn stopped while a call ran in one message with that
// call's result: the words start the new turn, whose calls come after them.
TEST(MessagesAppScript, WordsBesideAStoppedTurnsResultStartTheNextTurn)
{
    const std::string folder = "/home/u/Projects/p1";
    const JSON messages = JSON::parse(R"([
        {"role":"user","content":"take your time"},
        {"role":"assistant","content":[{"type":"text","text":"I'll take my time over this."},
            {"type":"tool_use","id":"t0","name":"Read","input":{"file_path":"/home/u/Projects/p1/App/ContentView.swift"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t0","content":"     1→import SwiftUI"},
            {"type":"text","text":"<system-reminder>\nBe brief.\n</system-reminder>"},{"type":"text","text":"add a reset button"}]}
    ])");
    const AppScript::Turn started = messagesAppScript::turnOf(messages, folder);
    EXPECT_EQ(started.words, "add a reset button");
    EXPECT_TRUE(started.calls.empty()) << "the stopped turn's read is not this turn's";
    EXPECT_EQ(AppScript::thinkingTime(started), std::chrono::milliseconds(0));
    const AppScript::Step step = AppScript::next(started);
    const auto* read = std::get_if<AppScript::ReadFile>(&step);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, AppScript::sourcePath);
}

// A Codex conversation: its context messages are not the user's words, nor the reminders the
// app puts ahead of them in the same message; a read's output is the file after the line the
// read printed first, whatever the shell said as it started; a shell command's exit code says
// whether it failed; the build tool's answer comes back as its text, with or without the header
// Codex may put before it.
TEST(ResponsesAppScript, ReadsTheTurnFromTheInputItemsSinceTheUsersLatestWords)
{
    const JSON input = JSON::parse(R"([
        {"type":"message","role":"developer","content":[{"type":"input_text","text":"You are a coding agent."}]},
        {"type":"message","role":"user","content":[{"type":"input_text","text":"A counter"}]},
        {"type":"message","role":"assistant","content":[{"type":"output_text","text":"Done."}]},
        {"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>\n  <cwd>/p</cwd>\n</environment_context>"}]},
        {"type":"message","role":"user","content":[{"type":"input_text","text":"<system-reminder>\nThe app is in App.\n</system-reminder>\n\n<system-reminder>\nApp/ContentView.swift changed.\n</system-reminder>\n\nCall it Tip Jar"}]},
        {"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"echo '--- App/ContentView.swift'; cat 'App/ContentView.swift'\"}","call_id":"c1"},
        {"type":"function_call_output","call_id":"c1","output":"Chunk ID: b8\nWall time: 0.0 seconds\nProcess exited with code 0\nOriginal token count: 26\nOutput:\npyenv: cannot rehash\n--- App/ContentView.swift\nimport SwiftUI\n"},
        {"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"apply_patch <<'EOF'\\n*** Begin Patch\\n*** Add File: App/ContentView.swift\\n+x\\n*** End Patch\\nEOF\\n\"}","call_id":"c2"},
        {"type":"function_call_output","call_id":"c2","output":"Wall time: 0.0 seconds\nOutput:\nExit code: 0\nOutput:\nSuccess. Updated the following files:\nA App/ContentView.swift\n"},
        {"type":"function_call","name":"build_project","namespace":"mcp__vorlix","arguments":"{}","call_id":"c3"},
        {"type":"function_call_output","call_id":"c3","output":"[{\"type\":\"text\",\"text\":\"{\\\"result\\\":\\\"failure\\\",\\\"diagnostics\\\":[]}\"}]"},
        {"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"echo '--- NOTES.md'; cat 'NOTES.md'\"}","call_id":"c4"},
        {"type":"function_call_output","call_id":"c4","output":"Process exited with code 1\nOutput:\n--- NOTES.md\ncat: NOTES.md: No such file or directory\n"},
        {"type":"function_call","name":"build_project","namespace":"mcp__vorlix","arguments":"{}","call_id":"c6"},
        {"type":"function_call_output","call_id":"c6","output":"Wall time: 0.2988 seconds\nOutput:\n{\"result\":\"success\",\"diagnostics\":[]}\n"},
        {"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"ls\"}","call_id":"c5"}
    ])");
    const AppScript::Turn turn = responsesAppScript::turnOf(input);
    EXPECT_EQ(turn.words, "Call it Tip Jar");
    using Kind = AppScript::ToolCall::Kind;
    ASSERT_EQ(turn.calls.size(), 5u);
    EXPECT_EQ(turn.calls[0].kind, Kind::read);
    EXPECT_EQ(turn.calls[0].path, "App/ContentView.swift");
    EXPECT_EQ(turn.calls[0].result, "import SwiftUI\n");
    EXPECT_FALSE(turn.calls[0].failed);
    EXPECT_EQ(turn.calls[1].kind, Kind::write);
    EXPECT_EQ(turn.calls[1].path, "App/ContentView.swift");
    EXPECT_FALSE(turn.calls[1].failed);
    EXPECT_EQ(turn.calls[2].kind, Kind::build);
    EXPECT_EQ(turn.calls[2].result, R"({"result":"failure","diagnostics":[]})");
    EXPECT_TRUE(turn.calls[2].failed);
    EXPECT_EQ(turn.calls[3].path, "NOTES.md");
    EXPECT_TRUE(turn.calls[3].failed);
    EXPECT_EQ(turn.calls[4].kind, Kind::build);
    EXPECT_EQ(turn.calls[4].result, "{\"result\":\"success\",\"diagnostics\":[]}\n");
    EXPECT_FALSE(turn.calls[4].failed);
}

// The app tells the agent the project's files at a conversation's start (a reminder ahead of the
// words); the latest list counts, whichever of its two headings it has.
TEST(AppScript, ReadsTheFilesTheAppListsForTheConversation)
{
    struct Case {
        std::string text;
        std::optional<std::vector<std::string>> files;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "Remember the milk", std::nullopt },
             { "<system-reminder>\nThe following files exist in the project:\n- README.md\n- Docs/A%20b.md\n</system-reminder>",
                 std::vector<std::string> { "README.md", "Docs/A%20b.md" } },
             { "This is a brand new project. `Project.json` has been generated to match.\n\nThe following template files have already "
               "been created:\n- Project.json\n- App/ContentView.swift",
                 std::vector<std::string> { "Project.json", "App/ContentView.swift" } },
             { "The following template files have already been created:\n- A\nThe following files exist in the project:\n- B\nThis "
               "project is checked out from GitHub",
                 std::vector<std::string> { "B" } },
             { "The following files exist in the project:\n- B\nThe following template files have already been created:\n- A",
                 std::vector<std::string> { "A" } },
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppScript::listedFiles(c.text), c.files);
    }
}

TEST(AppScript, TitlesAConversationAfterTheWordsThatStartIt)
{
    for (const auto& [words, title] : std::initializer_list<std::pair<std::string, std::string>> {
             { "A tip calculator", "A tip calculator" },
             { "  make the title red!\nand more", "Make the title red" },
             { "Build me a weather app that shows Lisbon and Porto", "Build me a weather app that shows" },
             { std::string(40, 'x'), "X" + std::string(35, 'x') },
             { "Caf\u00e9 " + std::string(34, 'y'), "Caf\u00e9" },
             { "", "" },
         }) {
        SCOPED_TRACE(words);
        EXPECT_EQ(AppScript::conversationTitle(words), title);
    }
}

// What the commit-title question needs of a Claude Code conversation: what each call wrote, and
// the files the conversation knows of, the app's list and what calls wrote since.
TEST(MessagesAppScript, KnowsTheConversationsFilesAndWhatItsCallsWrote)
{
    const std::string folder = "/p";
    const JSON messages = JSON::parse(R"([
        {"role":"user","content":[{"type":"text","text":"<system-reminder>\nThe following files exist in the project:\n- README.md\n</system-reminder>"},{"type":"text","text":"Remember the milk"}]},
        {"role":"assistant","content":[{"type":"tool_use","id":"t0","name":"Write","input":{"file_path":"/p/NOTES.md","content":"Remember the milk\n"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t0","content":"File created"}]},
        {"role":"assistant","content":[{"type":"text","text":"Done."}]},
        {"role":"user","content":"Call it Tip Jar"},
        {"role":"assistant","content":[{"type":"tool_use","id":"t1","name":"Edit","input":{"file_path":"/p/Project.json","old_string":"a","new_string":"b"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":"Updated"}]}
    ])");
    const AppScript::Turn turn = messagesAppScript::turnOf(messages, folder);
    EXPECT_EQ(turn.words, "Call it Tip Jar");
    EXPECT_EQ(turn.knownFiles, (std::vector<std::string> { "README.md", "NOTES.md", "Project.json" }));
    ASSERT_EQ(turn.calls.size(), 1u);
    EXPECT_EQ(turn.calls[0].path, "Project.json");
    EXPECT_EQ(turn.calls[0].text, "b");
    EXPECT_FALSE(messagesAppScript::turnOf(JSON::parse(R"([{"role":"user","content":"Hi"}])"), folder).knownFiles);
}

// The same of Codex's input: a patch's added lines are what it wrote, for a new file or a changed
// line; the app's list is read from the user's message it leads.
TEST(ResponsesAppScript, KnowsTheConversationsFilesAndWhatItsPatchesWrote)
{
    const JSON input = JSON::parse(R"([
        {"type":"message","role":"user","content":[{"type":"input_text","text":"<system-reminder>\nThe following template files have already been created:\n- Project.json\n- App/ContentView.swift\n</system-reminder>\n\nA counter"}]},
        {"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"apply_patch <<'EOF'\\n*** Begin Patch\\n*** Add File: App/ContentView.swift\\n+line one\\n+line two\\n*** End Patch\\nEOF\\n\"}","call_id":"c1"},
        {"type":"function_call_output","call_id":"c1","output":"Process exited with code 0\nOutput:\nSuccess.\n"},
        {"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"apply_patch <<'EOF'\\n*** Begin Patch\\n*** Update File: Project.json\\n@@\\n-  \\\"CFBundleDisplayName\\\" : \\\"New Project\\\",\\n+  \\\"CFBundleDisplayName\\\" : \\\"Counter\\\",\\n*** End Patch\\nEOF\\n\"}","call_id":"c2"},
        {"type":"function_call_output","call_id":"c2","output":"Process exited with code 0\nOutput:\nSuccess.\n"},
        {"type":"function_call","name":"exec_command","arguments":"{\"cmd\":\"apply_patch <<'EOF'\\n*** Begin Patch\\n*** Add File: NOTES.md\\n+x\\n*** End Patch\\nEOF\\n\"}","call_id":"c3"}
    ])");
    const AppScript::Turn turn = responsesAppScript::turnOf(input);
    EXPECT_EQ(turn.words, "A counter");
    EXPECT_EQ(turn.knownFiles, (std::vector<std::string> { "Project.json", "App/ContentView.swift", "NOTES.md" }));
    ASSERT_EQ(turn.calls.size(), 2u);
    EXPECT_EQ(turn.calls[0].path, "App/ContentView.swift");
    EXPECT_EQ(turn.calls[0].text, "line one\nline two\n");
    EXPECT_EQ(turn.calls[1].path, "Project.json");
    EXPECT_EQ(turn.calls[1].text, "  \"CFBundleDisplayName\" : \"Counter\",\n");
}

} // namespace
} // namespace vorlix
