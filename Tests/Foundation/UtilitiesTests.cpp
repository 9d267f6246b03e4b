/*
 * Checks small helpers, mostly by running a table of inputs and comparing each result with an
 * exact value. The groups cover JSON bytes, bundle identifiers, the text shown for errors and
 * whether an error counts as unexpected, the order of optional values, tagged text, and a few
 * name, digit and folder helpers. The tests share no state; the one that touches the disk builds
 * its folder step by step, so its lines depend on their order.
 */
#include "Base/Core/Error.h"
#include "Base/JSON/EncodingError.h"
#include "Foundation/Utilities/BundleIDGenerator.h"
#include "Foundation/Utilities/CompareOptionals.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Foundation/Utilities/TaggedText.h"
#include "Foundation/Utilities/VorlixJSONEncoder.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vorlix {
namespace {

TEST(VorlixJSONEncoder, WritesSortedIndentedBytes)
{
    struct Case {
        JSON value;
        std::string expected;
    };
    // The rows pin exact bytes: keys come out sorted, so "b" inserted before "a" is written after
    // it; an empty object or array stays on one line; a slash is written as \/; and a line feed
    // ends the text, even after {}.
    const Case cases[] = {
        { JSON::object(), "{}\n" },
        { JSON { { "b", JSON::array() }, { "a", { { "x", 1 } } } }, "{\n  \"a\": {\n    \"x\": 1\n  },\n  \"b\": []\n}\n" },
        { JSON { { "text", "a, b: [c] {d} \"e\" \\" }, { "url", "https://x/y" } },
            "{\n  \"text\": \"a, b: [c] {d} \\\"e\\\" \\\\\",\n  \"url\": \"https:\\/\\/x\\/y\"\n}\n" },
        { JSON { { "images", JSON::array({ JSON { { "size", "1024x1024" }, { "idiom", "universal" } }, JSON::object() }) },
              { "info", { { "version", 1 }, { "author", "xcode" } } } },
            "{\n  \"images\": [\n    {\n      \"idiom\": \"universal\",\n      \"size\": \"1024x1024\"\n    },\n    {}\n  ],\n"
            "  \"info\": {\n    \"author\": \"xcode\",\n    \"version\": 1\n  }\n}\n" },
        { JSON { { "n", nullptr }, { "t", true }, { "d", 1.5 } }, "{\n  \"d\": 1.5,\n  \"n\": null,\n  \"t\": true\n}\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VorlixJSONEncoder::encode(c.value), c.expected);
    EXPECT_THROW(VorlixJSONEncoder::encode(JSON { { "x", std::numeric_limits<double>::infinity() } }), EncodingError);
}

TEST(BundleIDGenerator, KeepsLowerCaseASCIILettersAndDigits)
{
    struct Case {
        std::string_view first, last, app, expected;
    };
    // Here "Zoë" gives "zoe", but "Ørsted" gives "rsted", because Ø does not split into a letter
    // and an accent; hence "zoersted". Parts that end up empty keep their dots, as in
    // "app.vorlix..demo".
    const Case cases[] = {
        { "Ünal", "D'Aré", "My App 2", "app.vorlix.unaldare.myapp2" },
        { "", "", "Demo", "app.vorlix..demo" },
        { "Zoë", "Ørsted", "日本", "app.vorlix.zoersted." },
        { "ANNA", "Lee-Smith", "Ça va!", "app.vorlix.annaleesmith.cava" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BundleIDGenerator::bundleID(c.first, c.last, c.app), c.expected) << c.first;
}

class OwnTextError : public Error {
public:
    std::string description() const override { return "developer text"; }
    std::string displayDescription() const override { return "user text"; }
};

// Leaves displayDescription as inherited, so the code passed in is the one thing that varies
// between its uses.
class FakeURLError : public Error, public URLLoadingErrorCode {
public:
    explicit FakeURLError(int code) : m_code(code) { }
    std::string description() const override { return "url"; }
    int urlErrorCode() const override { return m_code; }

private:
    int m_code;
};

TEST(DisplayDescription, PrefersTheErrorsOwnTextThenTheUnderlyingOne)
{
    EXPECT_EQ(displayDescription(OwnTextError()), "user text");
    EXPECT_EQ(displayDescription(std::runtime_error("plain")), "plain");
    // std::throw_with_nested picks up the exception being handled, so it has to run inside the
    // inner catch. The outer catch then holds "wrapper" with OwnTextError nested in it, and the
    // nested error's text is expected to win.
    try {
        try {
            throw OwnTextError();
        } catch (...) {
            std::throw_with_nested(std::runtime_error("wrapper"));
        }
    } catch (...) {
        EXPECT_EQ(displayDescription(std::current_exception()), "user text");
    }
    EXPECT_EQ(displayDescription(std::make_exception_ptr(CancelledError())), "stopped");
}

TEST(DisplayDescription, TellsInterruptionsFromFaults)
{
    EXPECT_FALSE(isUnexpectedError(CancelledError()));
    // Three codes count as interruptions; -1001 below does not, so carrying a URL code is not
    // enough by itself.
    EXPECT_FALSE(isUnexpectedError(FakeURLError(-999)));
    EXPECT_FALSE(isUnexpectedError(FakeURLError(-1005)));
    EXPECT_FALSE(isUnexpectedError(FakeURLError(-1009)));
    EXPECT_TRUE(isUnexpectedError(FakeURLError(-1001)));
    EXPECT_TRUE(isUnexpectedError(GenericError("other")));
    EXPECT_TRUE(isUnexpectedError(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_FALSE(isUnexpectedError(std::make_exception_ptr(CancelledError())));
}

TEST(DisplayDescription, SeesAStopAndAURLCodeThroughWrapping)
{
    class Wrapping : public Error {
    public:
        explicit Wrapping(std::exception_ptr inner) : Error(std::move(inner)) { }
        std::string description() const override { return "request failed"; }
    };
    const auto stop = std::make_exception_ptr(Wrapping(std::make_exception_ptr(CancelledError())));
    EXPECT_EQ(displayDescription(stop), "stopped");
    EXPECT_FALSE(isUnexpectedError(stop));

    const auto offline = std::make_exception_ptr(Wrapping(std::make_exception_ptr(FakeURLError(-1009))));
    // A wrapped stop changes both the text and the verdict, while this wrapped URL code changes
    // the verdict alone: the text stays that of the wrapper.
    EXPECT_EQ(displayDescription(offline), "request failed");
    EXPECT_FALSE(isUnexpectedError(offline));
    EXPECT_TRUE(isUnexpectedError(std::make_exception_ptr(Wrapping(std::make_exception_ptr(GenericError("x"))))));
}

TEST(CompareOptionals, SortsAbsentValuesLastInBothOrders)
{
    using Value = std::optional<int>;
    std::vector<Value> values { 5, std::nullopt, 3 };
    const auto sorted = [&](SortOrder order) {
        auto copy = values;
        std::stable_sort(copy.begin(), copy.end(), [&](const Value& a, const Value& b) {
            return compareOptionals(a, b, order, [](int x, int y) { return std::weak_ordering(x <=> y); }) < 0;
        });
        return copy;
    };
    EXPECT_EQ(sorted(SortOrder::forward), (std::vector<Value> { 3, 5, std::nullopt }));
    // Reversing swaps 5 and 3 but leaves the absent value at the end, so this is not the forward
    // result read backwards.
    EXPECT_EQ(sorted(SortOrder::reverse), (std::vector<Value> { 5, 3, std::nullopt }));
    // The comparator would answer less if its result were used, so equivalent shows that two
    // absent values are settled without it.
    EXPECT_EQ(compareOptionals<int>(std::nullopt, std::nullopt, SortOrder::reverse, [](int, int) { return std::weak_ordering::less; }),
        std::weak_ordering::equivalent);
}

TEST(TaggedText, ExtractsNestedContent)
{
    struct Case {
        std::string_view tag, text;
        std::optional<std::string> expected;
    };
    // Tags are balanced by depth: in the first row the inner </a> closes the inner <a>, and the
    // content runs on to "3". An opening tag that is never closed gives no value, even with a
    // complete pair inside it, whereas <a></a> gives a present but empty string.
    const Case cases[] = {
        { "a", "x<a>1<a>2</a>3</a>y", "1<a>2</a>3" },
        { "a", "<a>1", std::nullopt },
        { "a", "<b>1</b>", std::nullopt },
        { "a", "<a></a>", "" },
        { "a", "<a><a></a>1<a><a></a></a></a>2</a>", "<a></a>1<a><a></a></a>" },
        { "a", "<a><a><a></a>", std::nullopt },
        { "commit_title", "Title: <commit_title>Fix the build</commit_title>", "Fix the build" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractTaggedContent(c.tag, c.text), c.expected) << c.text;
}

TEST(TaggedText, RemovesElementsWithTheLineFeedBeforeThem)
{
    struct Case {
        std::string_view text, expected;
    };
    // A removed element takes the line feed before it along, not the one after. A feed that
    // belongs to "\r\n" stays, and an element without its closing tag is left as text together
    // with its feed.
    const Case cases[] = {
        { "one\n<a>x</a>\ntwo", "one\ntwo" },
        { "one\n<a>x", "one\n<a>x" },
        { "no tags", "no tags" },
        { "<a>1</a>mid<a>2</a>end", "midend" },
        { "<a>1</a>\n<a>2</a>\nend", "\nend" },
        { "a\n<a>1<a>2</a></a>b\n<a>open", "ab\n<a>open" },
        { "one\r\n<a>x</a>two", "one\r\ntwo" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(removeTaggedContent("a", c.text), c.expected) << c.text;
}

TEST(TaggedText, ParsesOnlyAWholeSingleElement)
{
    using Result = std::optional<std::pair<std::string, std::string>>;
    struct Case {
        std::string_view text;
        Result expected;
    };
    // White space around the element is allowed, other text is not. Two siblings are refused
    // although the text starts with <a> and ends with </a>; matching just the ends would return
    // "1</a><a>2" as content.
    const Case cases[] = {
        { "  <note>hi</note>\n", std::pair<std::string, std::string> { "note", "hi" } },
        { "<local-command_1>x</local-command_1>", std::pair<std::string, std::string> { "local-command_1", "x" } },
        { "<note>hi</note>tail", std::nullopt },
        { "<no te>x</no te>", std::nullopt },
        { "<>x</>", std::nullopt },
        { "<a>1</a><a>2</a>", std::nullopt },
        { "<a>", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseTaggedElement(c.text), c.expected) << c.text;
}

TEST(SmallUtilities, PreferredNamesDigitsAndVisibleEntries)
{
    struct Target {
        std::string name;
        bool application;
    };
    const auto name = [](const Target& t) { return t.name; };
    const auto isApp = [](const Target& t) { return t.application; };
    EXPECT_EQ(preferredElementName(std::vector<Target> { { "b", true }, { "a", false } }, name, isApp), "b");
    EXPECT_EQ(preferredElementName(std::vector<Target> { { "b", false }, { "a", false } }, name, isApp), "a");
    // Applications go first and the smallest name among them wins: "c" beats "d", and "B" is
    // passed over although it sorts before both in byte order.
    EXPECT_EQ(preferredElementName(std::vector<Target> { { "d", true }, { "c", true }, { "B", false } }, name, isApp), "c");
    EXPECT_EQ(preferredElementName(std::vector<Target> {}, name, isApp), std::nullopt);

    EXPECT_TRUE(isASCIIDigit(U"7"));
    EXPECT_FALSE(isASCIIDigit(U"\u0667")); // Arabic-Indic seven
    EXPECT_FALSE(isASCIIDigit(U"12"));
    EXPECT_FALSE(isASCIIDigit(U""));

    const auto folder = test::temporaryRoot() / "project";
    std::filesystem::create_directories(folder / ".git");
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the folder is listed. Up to here the folder holds just dot entries, one directory and one
    // file.
    std::ofstream(folder / ".DS_Store") << "x";
    EXPECT_FALSE(directoryHasVisibleEntries(folder));
    std::ofstream(folder / "README.md") << "x";
    EXPECT_TRUE(directoryHasVisibleEntries(folder));
    // A path that cannot be listed throws instead of counting as empty. The second check needs
    // README.md from above as the path of a plain file.
    EXPECT_THROW(directoryHasVisibleEntries(folder / "missing"), std::filesystem::filesystem_error);
    EXPECT_THROW(directoryHasVisibleEntries(folder / "README.md"), std::filesystem::filesystem_error);
}

} // namespace
} // namespace vorlix
