#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The small SwiftUI app the local service's scripted model writes into a new project's
// ContentView.swift: a title naming the app, a few lines of values and a button or two, every
// shown text a plain `Text` literal (what the stand-in build finds and the stand-in app draws).
// A sketch reads back only from a source it wrote itself; that is what lets a follow-up change
// one part of it and write the whole file again.
struct AppSketch {
    struct Button {
        std::string label;
        // One Swift statement on the view's `taps` state.
        std::string action;
        bool operator==(const Button&) const = default;
    };

    std::string title;
    std::vector<std::string> values;
    std::vector<Button> buttons;
    // A SwiftUI colour name (`red`) for the title; none keeps the default.
    std::optional<std::string> titleColor;

    bool operator==(const AppSketch&) const = default;

    // The app a request describes ("A tip calculator"): named from its words, with values and
    // a control that fit the kind of app when its words name a kind the script knows.
    static AppSketch fromRequest(std::string_view words);
    // The sketch that `source()` wrote, also without its final line break; none for any other
    // source.
    static std::optional<AppSketch> read(std::string_view source);

    std::string source() const;
    // The source with one syntax error (a stray parenthesis after the title), as a hurried
    // edit leaves it.
    std::string brokenSource() const;

    // A Swift string literal of the text, quotes included.
    static std::string swiftLiteral(std::string_view text);
};

} // namespace vorlix
