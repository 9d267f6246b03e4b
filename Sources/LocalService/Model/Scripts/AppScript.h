#pragma once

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
// again. A project without that file (the sample) gets the words in NOTES.md instead.
class AppScript {
public:
    static constexpr const char* sourcePath = "App/ContentView.swift";
    static constexpr const char* notesPath = "NOTES.md";

    // A call the agent made since the words, with what came back.
    struct ToolCall {
        enum class Kind { read, write, build, other };
        Kind kind = Kind::other;
        // Relative to the project, for reads and writes.
        std::string path;
        // The result's text; for a read, the file's text without the agent's line numbers.
        std::string result;
        bool failed = false;
    };

    struct Turn {
        std::string words;
        std::vector<ToolCall> calls;
        // The project is its code alone (the in-app agent's): the read is of that code, and
        // code without an app is a new project's.
        bool singleFile = false;
    };

    // What to ask of the agent next; paths are relative to the project.
    struct ReadFile {
        std::string path;
    };
    struct WriteFile {
        std::string path;
        std::string text;
    };
    struct BuildProject { };
    struct Say {
        std::string text;
    };
    using Step = std::variant<ReadFile, WriteFile, BuildProject, Say>;

    static Step next(const Turn& turn);

    // Whether the words ask for the broken build and its fix.
    static bool asksToBreakBuild(std::string_view words);

    // A file's text as an agent's read tool shows it ("1\timport SwiftUI", "     1→import
    // SwiftUI"), back to the file's own; text without line numbers stays as it is.
    static std::string withoutLineNumbers(const std::string& shown);

    // What the script answers to words it cannot act on.
    static const char* const help;
};

} // namespace vorlix
