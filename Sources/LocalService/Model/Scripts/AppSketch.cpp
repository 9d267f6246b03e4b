/*
 * Prints a small SwiftUI app from a sketch and parses such a text back into the same sketch.
 * fromRequest() fills a sketch from a request's words, source() prints it between a fixed header
 * and footer, and read() collects the printed parts, then prints them again and accepts only an
 * exact match. Both directions share the header, footer, indentations and literal escapes, so a
 * change to the printed shape has to be made on both sides, and texts printed in the earlier shape
 * then stop reading back.
 */
#include "LocalService/Model/Scripts/AppSketch.h"

#include "Base/Text/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace vorlix {

namespace {

// Declares `taps`, which the button actions below change. read() compares this text byte for byte.
constexpr std::string_view header = "import SwiftUI\n"
                                    "\n"
                                    "struct ContentView: View {\n"
                                    "    @State private var taps = 0\n"
                                    "\n"
                                    "    var body: some View {\n"
                                    "        VStack(spacing: 16) {\n";
constexpr std::string_view footer = "        }\n"
                                    "        .padding()\n"
                                    "    }\n"
                                    "}\n";
constexpr std::string_view item = "            ";
// Four spaces deeper than `item`, for the title's modifiers and a button's action and label. The
// depth keeps read() from taking a button's label for one of the values.
constexpr std::string_view modifier = "                ";

// What the app shows and offers for the kinds of app the script knows, by a word of the request.
struct AppKind {
    // Lower case and whole words, as fromRequest() compares them: "tasks" needs its own entry
    // beside "task".
    std::vector<std::string_view> words;
    std::vector<std::string> values;
    std::vector<AppSketch::Button> buttons;
};

// The order of the rows matters, since fromRequest() takes the first that fits: "a counter for
// tasks" becomes a counter, not a list.
const std::vector<AppKind>& appKinds()
{
    static const std::vector<AppKind> known {
        { { "tip", "tips", "bill" }, { "Bill: $42.00", "Tip (15%): $6.30", "Total: $48.30" }, { { "Round up", "taps += 1" } } },
        { { "counter", "count", "tally" }, { "Count: 0" }, { { "Add one", "taps += 1" } } },
        { { "todo", "todos", "task", "tasks", "list", "checklist", "shopping" }, { "Buy milk", "Water the plants", "Call Sam" },
            { { "Add item", "taps += 1" } } },
        { { "timer", "stopwatch", "clock" }, { "00:00.0", "Laps: 0" }, { { "Start", "taps += 1" }, { "Lap", "taps += 1" } } },
        { { "weather", "forecast" }, { "Lisbon", "21°C, sunny", "Wind: 12 km/h" }, { { "Refresh", "taps += 1" } } },
    };
    return known;
}

// Works byte by byte and keeps the length, so appName() can use a position found in the lowered
// copy on the original text. The unsigned char parameter matters because tolower() is undefined
// for negative values.
std::string lowerCase(std::string_view text)
{
    std::string low(text);
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return low;
}

// The request's words, split at anything that is not a letter or a digit (bytes of other
// scripts stay inside words).
std::vector<std::string> wordsOf(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80 || c == '\'') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is emptied before the next word
            // starts.
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// "A tip calculator for splitting bills" names "Tip Calculator": the words up to the first
// clause, without the asking around them, at most four, each capitalised.
std::string appName(std::string_view request)
{
    std::string text(request);
    std::string low = lowerCase(text);
    // A mark that is absent gives npos, the largest value, which min() passes over. The spaces
    // around " for " keep it from cutting inside "forecast". "A tip calculator for splitting
    // bills" is cut at 16, leaving "A tip calculator".
    std::size_t cut = text.size();
    for (std::string_view end : { ".", ",", ";", ":", "!", "?", "\n", " that ", " which ", " with ", " for ", " to ", " where ", " and " })
        cut = std::min(cut, low.find(end));
    text.resize(cut);
    static constexpr std::array fillers { "please", "build", "make", "create", "write", "code", "me", "us", "a", "an", "the", "simple",
        "small", "little", "i", "want", "would", "like", "need", "can", "you" };
    std::vector<std::string> words = wordsOf(text);
    // Fillers go from the front only: "guess the number" keeps its "the" and becomes "Guess The
    // Number".
    while (!words.empty() && std::find(fillers.begin(), fillers.end(), lowerCase(words.front())) != fillers.end())
        words.erase(words.begin());
    if (words.size() > 4)
        words.resize(4);
    std::string name;
    for (std::string& word : words) {
        word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
        name += (name.empty() ? "" : " ") + word;
    }
    // "Please, a counter" is cut at the comma and loses its only word as a filler, so it gets this
    // name, though fromRequest() still finds the counter.
    return name.empty() ? "My App" : name;
}

// The text of a Swift literal as swiftLiteral() writes it, from its opening quote to its
// closing one; none when the literal is not that.
std::optional<std::string> literalText(std::string_view literal)
{
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"')
        return std::nullopt;
    std::string text;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        const char c = literal[i];
        if (c == '"')
            return std::nullopt;
        if (c != '\\') {
            text += c;
            continue;
        }
        // Steps onto the escaped character. If that is the last quote, the backslash escapes it
        // and the literal has no end.
        if (++i + 1 >= literal.size())
            return std::nullopt;
        switch (literal[i]) {
        case '\\': text += '\\'; break;
        case '"': text += '"'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'u': {
            const std::size_t close = literal.find('}', i);
            if (literal.substr(i, 2) != "u{" || close == std::string_view::npos || close + 1 >= literal.size())
                return std::nullopt;
            const std::string_view digits = literal.substr(i + 2, close - i - 2);
            if (digits.empty() || digits.size() > 2
                || !std::all_of(digits.begin(), digits.end(), [](unsigned char d) { return std::isxdigit(d); }))
                return std::nullopt;
            text += char(std::stoi(std::string(digits), nullptr, 16));
            // Stops on the brace; the loop's own step moves past it.
            i = close;
            break;
        }
        // Other Swift escapes end here, among them the interpolation `\(taps)`, which has no fixed
        // text to read.
        default: return std::nullopt;
        }
    }
    return text;
}

// The literal of a line `Text("…")` at the given indentation.
std::optional<std::string> textLine(std::string_view line, std::string_view indentation)
{
    if (!line.starts_with(indentation))
        return std::nullopt;
    line.remove_prefix(indentation.size());
    if (!line.starts_with("Text(") || !line.ends_with(")"))
        return std::nullopt;
    // Drops the five characters of `Text(` and the closing parenthesis, six in all. `Text()`
    // leaves an empty string, which literalText() refuses.
    return literalText(line.substr(5, line.size() - 6));
}

} // namespace

// Each escape written here needs its case in literalText(), or the sketch no longer reads back.
// Doubling the backslash also makes a typed `\(taps)` show as text instead of being interpolated.
std::string AppSketch::swiftLiteral(std::string_view text)
{
    std::string literal = "\"";
    for (const char c : text) {
        switch (c) {
        case '\\': literal += "\\\\"; break;
        case '"': literal += "\\\""; break;
        case '\n': literal += "\\n"; break;
        case '\r': literal += "\\r"; break;
        case '\t': literal += "\\t"; break;
        default:
            // Without the cast, a platform with signed char would see the bytes of "°" as negative
            // and escape them one by one as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[12];
                std::snprintf(escaped, sizeof escaped, "\\u{%x}", unsigned(static_cast<unsigned char>(c)));
                literal += escaped;
            } else {
                literal += c;
            }
        }
    }
    return literal + "\"";
}

// The name comes from the first clause, but the kind is looked for in the whole request: "An app
// for my tasks" is named "App" and gets the list's values and button.
AppSketch AppSketch::fromRequest(std::string_view words)
{
    AppSketch sketch;
    sketch.title = appName(words);
    std::vector<std::string> said = wordsOf(lowerCase(words));
    for (const AppKind& kind : appKinds()) {
        const bool fits = std::any_of(said.begin(), said.end(),
            [&](const std::string& word) { return std::find(kind.words.begin(), kind.words.end(), word) != kind.words.end(); });
        if (fits) {
            sketch.values = kind.values;
            sketch.buttons = kind.buttons;
            return sketch;
        }
    }
    sketch.values = { "Welcome to " + sketch.title, "Taps: 0" };
    sketch.buttons = { { "Tap me", "taps += 1" } };
    return sketch;
}

// The title has to be the first `Text`, since read() tells it from the values by position alone.
// The colour and the button actions go in as code, without escaping.
std::string AppSketch::source() const
{
    std::string text(header);
    text.append(item) += "Text(" + swiftLiteral(title) + ")\n";
    text.append(modifier) += ".font(.largeTitle)\n";
    if (titleColor)
        text.append(modifier) += ".foregroundStyle(." + *titleColor + ")\n";
    for (const std::string& value : values)
        text.append(item) += "Text(" + swiftLiteral(value) + ")\n";
    for (const Button& button : buttons) {
        // A button takes exactly five lines, with its action on the second and its label on the
        // fourth; read() counts on these places.
        text.append(item) += "Button {\n";
        text.append(modifier) += button.action + "\n";
        text.append(item) += "} label: {\n";
        text.append(modifier) += "Text(" + swiftLiteral(button.label) + ")\n";
        text.append(item) += "}\n";
    }
    return text + std::string(footer);
}

std::string AppSketch::brokenSource() const
{
    std::string text = source();
    const std::string titleLine = std::string(item) + "Text(" + swiftLiteral(title) + ")\n";
    // A stray closing parenthesis after the title's text.
    const auto at = text.find(titleLine);
    // The position is just before the line break, so the title's line ends in `"))`. read() gives
    // none for the result.
    if (at != std::string::npos)
        text.insert(at + titleLine.size() - 1, 1, ')');
    return text;
}

std::optional<AppSketch> AppSketch::read(std::string_view source)
{
    // An editor that trims the text (the in-app agent's code) keeps no final line break.
    if (!source.empty() && !source.ends_with('\n'))
        return read(std::string(source) + "\n");
    // The header ends with an opening brace's line and the footer starts with a closing one, so
    // they cannot overlap in a text that has both, and the length below cannot wrap around.
    if (!source.starts_with(header) || !source.ends_with(footer))
        return std::nullopt;
    std::string_view body = source.substr(header.size(), source.size() - header.size() - footer.size());
    std::vector<std::string_view> lines;
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        lines.push_back(body.substr(0, end));
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    }
    AppSketch sketch;
    // Turns true at the first `Text` at item depth, which is the title; later ones are values.
    // Lines that fit no branch, such as the title's font, are passed over here and checked by the
    // comparison at the end.
    bool named = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (auto text = textLine(line, item)) {
            (named ? sketch.values.emplace_back() : sketch.title) = std::move(*text);
            named = true;
        } else if (named && line.starts_with(std::string(modifier) + ".foregroundStyle(.") && line.ends_with(")")) {
            const std::size_t start = modifier.size() + std::string_view(".foregroundStyle(.").size();
            sketch.titleColor = std::string(line.substr(start, line.size() - start - 1));
        } else if (line == std::string(item) + "Button {" && i + 4 < lines.size()) {
            // Only the action and the label are picked out; the button's other lines are left to
            // the final comparison.
            auto label = textLine(lines[i + 3], modifier);
            if (!label)
                return std::nullopt;
            sketch.buttons.push_back({ std::move(*label), trimmed(lines[i + 1]) });
            // Skips the rest of the button's five lines together with the loop's own step.
            i += 4;
        }
    }
    // Whatever the lines held beyond what a sketch writes, it is not this script's app.
    if (!named || sketch.source() != source)
        return std::nullopt;
    return sketch;
}

} // namespace vorlix
