#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix {

// The local service's scripted model for app projects, apart from any model API: from the
// user's latest words and what the agent's tools answered since, the next thing to ask of the
// agent. It reads App/ContentView.swift first. A new project's scaffold becomes the app the
// words describe; an app it wrote before takes the follow-up ("make the title red", "add a
// reset button", "call it Tip Jar"). Words that hold "break the build" make it write a syntax
// error first, build through the project's build tool, read the error and fix it, and build
// again. An app it names (a new one, or one called something else) gets that name as its
// display name in Project.json, which names the project; the in-app agent's project is named
// through its name tool. A project without that file (the sample) gets the words in NOTES.md
// instead: known from the files the app listed for the conversation, else from the failed read.
// Words that hold "take your time" make it say so as it reads, then think for over a minute
// before its next answer: time enough for a person to press Stop while the turn is at work.
class AppScript {
public:
    static constexpr const char* sourcePath = "App/ContentView.swift";
    static constexpr const char* notesPath = "NOTES.md";
    static constexpr const char* descriptionPath = "Project.json";

    // A call the agent made since the words, with what came back.
    struct ToolCall {
        enum class Kind { read, write, build, name, other };
        Kind kind = Kind::other;
        // Relative to the project, for reads and writes.
        std::string path;
        // The result's text; for a read, the file's text without the agent's line numbers.
        std::string result;
        bool failed = false;
        // For a write, what it wrote: the whole file, or an edit's new text.
        std::string text {};
    };

    struct Turn {
        std::string words;
        std::vector<ToolCall> calls;
        // The project is its code alone (the in-app agent's): the read is of that code, and
        // code without an app is a new project's.
        bool singleFile = false;
        // The project's files as far as the conversation tells: the latest list the app gave
        // the agent, and what the conversation's calls wrote since; none without a list.
        std::optional<std::vector<std::string>> knownFiles {};
    };

    // What to ask of the agent next; paths are relative to the project.
    struct ReadFile {
        std::string path;
        // What the model says as it asks for the read; none when empty.
        std::string said {};
    };
    struct WriteFile {
        std::string path;
        std::string text {};
    };
    // One line of a file replaced by another.
    struct EditFile {
        std::string path;
        std::string oldText;
        std::string newText;
    };
    struct BuildProject { };
    // The project's name, through the in-app agent's own tool.
    struct SetName {
        std::string name;
    };
    struct Say {
        std::string text {};
    };
    using Step = std::variant<ReadFile, WriteFile, EditFile, BuildProject, SetName, Say>;

    static Step next(const Turn& turn);

    // The commit title of a finished turn, from what it changed ("Add tip calculator", "Rename
    // to Tip Jar", "Add note"); empty when it changed nothing.
    static std::string commitTitle(const Turn& turn);
    // A conversation's title from the words that start it: short words stay as they are.
    static std::string conversationTitle(std::string_view words);

    // The files an app's conversation text lists for the agent ("- App/ContentView.swift" lines
    // after the app's heading); none when it lists none.
    static std::optional<std::vector<std::string>> listedFiles(std::string_view text);

    // Whether the words ask for the broken build and its fix.
    static bool asksToBreakBuild(std::string_view words);
    // Whether the words ask the model to take its time.
    static bool asksToTakeTime(std::string_view words);
    // How long the model thinks before it answers with next(turn): over a minute once the first
    // read of a turn whose words ask it to take its time has come back, else nothing.
    static std::chrono::milliseconds thinkingTime(const Turn& turn);

    // A file's text as an agent's read tool shows it ("1\timport SwiftUI", "     1→import
    // SwiftUI"), back to the file's own; text without line numbers stays as it is.
    static std::string withoutLineNumbers(const std::string& shown);

    // What the script answers to words it cannot act on.
    static const char* const help;
};

} // namespace vorlix
