/*
 * Tests the log parser in two ways: hand-written cases with exact expected results, and generated
 * logs whose results are compared with those of the reference parser. The comparison runs on each
 * listed scanning kernel the machine offers and covers separate calls, calls that are given an
 * owner for the log, and the combined read. Small helpers build diagnostics and log texts, and
 * generatedLog draws its lines from a seeded random source. Further tests cover the Diagnostic
 * type itself: its JSON form, its hash, and whether its messages share or copy the log.
 */
#include "Foundation/LogParser/XcodebuildLogParser.h"

#include "XcodebuildLogParserReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace vorlix;
using C = Diagnostic::Classification;

namespace vorlix {
// Readable failures: the diagnostic as its JSON.
void PrintTo(const Diagnostic& diagnostic, std::ostream* os)
{
    *os << JSONEncoder().encode(diagnostic);
}
} // namespace vorlix

namespace vorlix::xcodebuildLogParserTests {

namespace {

Diagnostic located(C classification, std::string file, std::int64_t line, std::string message)
{
    return Diagnostic { classification, std::move(file), line, std::move(message) };
}

Diagnostic plain(C classification, std::string message)
{
    return Diagnostic { classification, std::nullopt, std::nullopt, std::move(message) };
}

std::string lines(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (auto part : parts) {
        text += part;
        text += '\n';
    }
    return text;
}

} // namespace

TEST(XcodebuildLogParser, ShortensAbsolutePathsFollowedByLineAndColumn)
{
    // A slash starts a path at the beginning of the text or after a delimiter, so in
    // "rel/path/y.m" neither slash counts. Once started, a path may hold spaces: "/c/d e/f.m"
    // shrinks to "f.m". The last row has a two-byte no-break space as its delimiter, which a test
    // of single bytes would not recognise.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/Users/a/App/view.c:12:5: error: x", "view.c:12:5: error: x" },
        { "in (/tmp/x/y.m:1:2: here", "in (y.m:1:2: here" },
        { "at /tmp/x/y.m:1: no column", "at /tmp/x/y.m:1: no column" },
        { "rel/path/y.m:1:2: error: z", "rel/path/y.m:1:2: error: z" },
        { "a/b/c.m:1:2:", "a/b/c.m:1:2:" },
        { "x=/a/b.m:1:2: and [/c/d e/f.m:3:4:", "x=b.m:1:2: and [f.m:3:4:" },
        // A path right after a shortened one: its delimiter was part of the first match.
        { "/a/b.m:1:2:/c/d.m:3:4:", "b.m:1:2:/c/d.m:3:4:" },
        // An empty component stops the path; a later start in the same text still matches.
        { "//x /a/b.m:1:2:", "//x b.m:1:2:" },
        { "see /dir/:1:2:", "see /dir/:1:2:" },
        { "\u00a0/wide/space.m:1:2:", "\u00a0space.m:1:2:" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(XcodebuildLogParser::shortenAbsolutePaths(input), expected) << input;
}

TEST(XcodebuildLogParser, ReadsSingleLines)
{
    struct Case {
        std::string line;
        C classification;
        Diagnostic expected;
    };
    // The second member is the class given by the caller, the third what comes out; a severity
    // word after file, line and column overrides it. A prefix is removed at the start alone, so
    // "xcodebuild: error:" stays. The number of twenty digits does not fit std::int64_t, so its
    // row keeps the path and loses the line.
    const std::vector<Case> cases {
        { "ld: symbol(s) not found for architecture arm64", C::stderr, plain(C::stderr, "symbol(s) not found for architecture arm64") },
        { "clang: error: linker command failed", C::stderr, plain(C::stderr, "linker command failed") },
        { "xcodebuild: error: Unable to find a destination", C::error, plain(C::error, "xcodebuild: error: Unable to find a destination") },
        { "FATAL ERROR: out of memory", C::error, plain(C::error, "out of memory") },
        { "/p/App/main.c:3:7: warning: unused variable", C::stderr, located(C::warning, "main.c", 3, "unused variable") },
        { "Sources/App.swift:10:1:error:   missing return", C::stderr, located(C::error, "Sources/App.swift", 10, "missing return") },
        { "/p/a.c:3:7: fatal error: 'x.h' file not found", C::error, plain(C::error, "a.c:3:7: fatal error: 'x.h' file not found") },
        { "/p/a.c:12345678901234567890:7: error: far", C::error, Diagnostic { C::error, "a.c", std::nullopt, "far" } },
        { "a.c:3:7: Error: capitalised severity", C::stderr, plain(C::stderr, "a.c:3:7: Error: capitalised severity") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(XcodebuildLogParser::diagnosticFromLine(c.line, c.classification), c.expected) << c.line;
}

TEST(XcodebuildLogParser, FindsKeywordsWithoutRegardToCase)
{
    using K = XcodebuildLogParser::KeywordKind;
    // In "errors: none" the s parts the word from its colon, so "error:" does not occur. Warning
    // wins where both words are present, whatever their order.
    const std::vector<std::pair<std::string, K>> cases {
        { "a WARNING: b", K::warning },
        { "error: and warning:", K::warning },
        { "Fatal Error in x", K::error },
        { "LD: x", K::error },
        { "clang: y", K::error },
        { "errors: none", K::none },
        { "Build succeeded", K::none },
    };
    for (const auto& [line, kind] : cases)
        EXPECT_EQ(XcodebuildLogParser::keywordKind(line), kind) << line;
}

TEST(XcodebuildLogParser, AttachesExcerptsAndMarkersToLocatedDiagnostics)
{
    const std::string header = "/p/App/main.c:3:7: error: use of undeclared identifier x";
    // Lines are trimmed before they are joined, so the indent of the excerpt and of the caret is
    // gone from the message.
    const Diagnostic withExcerpt = located(C::error, "main.c", 3, "use of undeclared identifier x\ny = x;\n^");
    struct Case {
        const char* name;
        std::optional<std::string> out;
        std::optional<std::string> err;
        std::vector<Diagnostic> expected;
    };
    // The same marker text stands on both streams in one row: with no diagnostic to join, it is
    // dropped from standard output and kept as plain text from standard error. Likewise the
    // failed-commands heading ends standard error, which is why "error: late" yields nothing, but
    // on standard output it is an ordinary line without a keyword.
    const std::vector<Case> cases {
        { "excerpt and caret on stdout", lines({ header, "    y = x;", "    ^" }), std::nullopt, { withExcerpt } },
        { "trailing plain line dropped", lines({ header, "    y = x;", "    ^", "Build failed" }), std::nullopt, { withExcerpt } },
        { "two plain lines on stdout dropped", lines({ header, "first", "second" }), std::nullopt,
            { located(C::error, "main.c", 3, "use of undeclared identifier x") } },
        { "two plain lines on stderr kept", std::nullopt, lines({ header, "first", "second" }),
            { located(C::error, "main.c", 3, "use of undeclared identifier x"), plain(C::stderr, "first"), plain(C::stderr, "second") } },
        { "marker without located diagnostic", lines({ "~~~^~~" }), lines({ "~~~^~~" }), { plain(C::stderr, "~~~^~~") } },
        { "failed-commands header ends stderr", lines({ "The following build commands failed:" }),
            lines({ "oops", "The following build commands failed:", "CompileC x", "error: late" }), { plain(C::stderr, "oops") } },
        { "stdout before stderr", lines({ "warning: first" }), lines({ "second" }),
            { plain(C::warning, "first"), plain(C::stderr, "second") } },
        { "unlocated diagnostic takes no excerpt", lines({ "/p/a.c:99999999999999999999:1: error: far", "x", "^" }), std::nullopt,
            { Diagnostic { C::error, "a.c", std::nullopt, "far" } } },
        { "keyword line after excerpt starts anew", lines({ header, "    y = x;", "    ^", "/q/b.c:1:1: warning: w" }), std::nullopt,
            { withExcerpt, located(C::warning, "b.c", 1, "w") } },
        { "absent texts", std::nullopt, std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XcodebuildLogParser::parseDiagnostics(c.out, c.err), c.expected);
    }
}

TEST(XcodebuildLogParser, SummaryKeepsKeywordLinesOrTheTail)
{
    EXPECT_EQ(XcodebuildLogParser::outputSummary(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(XcodebuildLogParser::outputSummary(std::string(" \n\t "), std::nullopt), std::nullopt);
    // Keyword lines from both streams are kept, while "Compiling" and "Linking" fall away. The
    // summary shortens paths but leaves prefixes, so "ld: warning: dup" stays whole.
    EXPECT_EQ(
        XcodebuildLogParser::outputSummary(lines({ "Compiling", "/x/y/a.c:1:2: error: bad", "Linking" }), lines({ "ld: warning: dup" })),
        "a.c:1:2: error: bad\nld: warning: dup");

    // No line has a keyword, so the tail is used: the last 120 of 300 lines, which start at 300 -
    // 120 + 1 = 181.
    std::string many;
    for (int i = 1; i <= 300; ++i)
        many += "line " + std::to_string(i) + "\n";
    auto tail = XcodebuildLogParser::outputSummary(many, std::nullopt);
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->starts_with("line 181\nline 182\n"));
    EXPECT_TRUE(tail->ends_with("line 300"));
}

TEST(XcodebuildLogParser, SummaryKeepsTheLastCharactersCountedAsUserPerceived)
{
    // Each "e" + combining accent is one character of two code points.
    std::string accented;
    for (int i = 0; i < 30'000; ++i)
        accented += "e\u0301";
    auto summary = XcodebuildLogParser::outputSummary("error: " + accented + "Z", std::nullopt);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->ends_with("e\u0301Z"));
    EXPECT_TRUE(summary->starts_with("e\u0301"));
    // Each accented character is three bytes, one for e and two for U+0301, and the Z at the end
    // is one byte. Counting bytes or code points would give another size, and could leave an
    // accent without its e at the front.
    EXPECT_EQ(summary->size(), (XcodebuildLogParser::summaryCharacterLimit - 1) * 3 + 1);
}

TEST(XcodebuildLogParser, LongLinesAreHandled)
{
    // Many candidate path starts in one long line, none of them followed by line and column.
    std::string line;
    // Each " /a" offers a start after a space, and no colon or line feed divides them, so a scan
    // begun afresh at each start would take time in the square of the length. The loop makes
    // 34,000 * 3 = 102,000 bytes.
    for (int i = 0; i < 34'000; ++i) // over 100 kB
        line += " /a";
    // The x where the column belongs makes the suffix fail, so none of the starts may be
    // shortened.
    line += ":1:x";
    EXPECT_EQ(XcodebuildLogParser::shortenAbsolutePaths(line), line);
    auto diagnostics = XcodebuildLogParser::parseDiagnostics(std::nullopt, line);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].classification, C::stderr);
}

TEST(Diagnostic, CodesAsJSONWithAbsentFieldsLeftOut)
{
    JSONEncoder encoder;
    encoder.outputFormatting = JSONOutputFormatting::sortedKeys;
    EXPECT_EQ(encoder.encode(plain(C::stderr, "boom")), R"({"classification":"stderr","message":"boom"})");
    EXPECT_EQ(encoder.encode(located(C::warning, "a.c", 3, "w")),
        R"({"classification":"warning","filePath":"a.c","lineNumber":3,"message":"w"})");

    JSONDecoder decoder;
    EXPECT_EQ(decoder.decode<Diagnostic>(R"({"classification":"error","message":"m","filePath":null,"extra":1})"), plain(C::error, "m"));
    EXPECT_EQ(decoder.decode<Diagnostic>(R"({"classification":"error","message":"m","filePath":"x.c","lineNumber":7})"),
        located(C::error, "x.c", 7, "m"));
    // The class name must match exactly, case included, and neither class nor message may be
    // absent.
    for (auto bad : { R"({"classification":"Error","message":"m"})", R"({"classification":"note","message":"m"})", R"({"message":"m"})",
             R"({"classification":"error"})" })
        EXPECT_THROW(decoder.decode<Diagnostic>(bad), DecodingError) << bad;
}

// Messages written into a parse's shared blocks code exactly as owned strings do.
TEST(Diagnostic, ParsedDiagnosticsCodeAsTheirOwnedCopies)
{
    // The final marker follows its located line directly, so it joins the message without an
    // excerpt. The same text goes in on both streams, since the line with quotes is dropped from
    // standard output but kept from standard error.
    const std::string log = lines({ "/p/App/main.c:3:7: error: use of undeclared identifier x", "    y = x;", "    ^",
        "ld: symbol(s) not found", "  plain \"quoted\" line  ", "/q/b.c:1:1: warning: w", "~~^~~" });
    const auto parsed = XcodebuildLogParser::parseDiagnostics(log, log);
    const auto owned = reference::XcodebuildLogParserReference::parseDiagnostics(log, log);
    ASSERT_EQ(parsed, owned);
    for (std::size_t i = 0; i < parsed.size(); ++i)
        EXPECT_EQ(std::hash<Diagnostic>()(parsed[i]), std::hash<Diagnostic>()(owned[i])) << i;
    JSONEncoder encoder;
    EXPECT_EQ(encoder.encode(parsed), encoder.encode(owned));
    EXPECT_EQ(encoder.encodeToJSON(parsed), encoder.encodeToJSON(owned));
    EXPECT_EQ(JSONDecoder().decode<std::vector<Diagnostic>>(encoder.encode(parsed)), parsed);
    EXPECT_EQ(encoder.encode(parsed.front()),
        R"({"classification":"error","filePath":"main.c","lineNumber":3,"message":"use of undeclared identifier x\ny = x;\n^"})");
}

// Handed what keeps the log alive, the parser lets a message that stands in the log as it is
// share it; one it rewrote or joined is a copy; and the diagnostics keep the log after its
// owner let go. Without it, no message points into the log.
TEST(Diagnostic, MessagesShareTheLogTheyWereHandedAndKeepItAlive)
{
    auto log = std::make_shared<const std::string>(lines({ "  plain line  ", "/p/App/main.c:3:7: error: undeclared x", "    y = x;",
        "    ^", "/tmp/x/y.m:1:2: linker said no", "ld: warning: dup" }));
    const std::weak_ptr<const std::string> watch = log;
    const char* const begin = log->data();
    const char* const end = begin + log->size();
    auto inLog = [&](const Diagnostic& diagnostic) {
        const char* at = diagnostic.message.data();
        // std::less orders pointers into unrelated memory consistently, which the plain < does not
        // promise. Both ends are tested, so a message counts as shared only when it lies wholly
        // inside the log.
        return !std::less<const char*>()(at, begin) && !std::less<const char*>()(end, at + diagnostic.message.size());
    };

    // No owner is passed here, so the messages have to be copies even though the log happens to
    // outlive them.
    const auto copied = XcodebuildLogParser::parseDiagnostics(*log, *log);
    EXPECT_TRUE(std::none_of(copied.begin(), copied.end(), inLog));

    auto diagnostics = XcodebuildLogParser::parseDiagnostics(std::nullopt, *log, log);
    const std::vector<Diagnostic> expected {
        plain(C::stderr, "plain line"),
        located(C::error, "main.c", 3, "undeclared x\ny = x;\n^"),
        plain(C::stderr, "y.m:1:2: linker said no"),
        plain(C::warning, "warning: dup"),
    };
    ASSERT_EQ(diagnostics, expected);
    // The second message joins three lines and the third had its path shortened, so both are
    // expected as copies. The first is a trimmed line and the fourth the rest of a line after
    // "ld:", and both stand in the log unbroken.
    EXPECT_EQ(std::vector<bool>({ inLog(diagnostics[0]), inLog(diagnostics[1]), inLog(diagnostics[2]), inLog(diagnostics[3]) }),
        std::vector<bool>({ true, false, false, true }));
    // Gives up the test's own reference. The log must live on through the diagnostics and go when
    // they are cleared; a reference kept anywhere else would make the last check fail.
    log.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(diagnostics, expected);
    diagnostics.clear();
    EXPECT_TRUE(watch.expired());
}

TEST(Diagnostic, HashesWhatEqualityCompares)
{
    // Each entry differs from every other in at least one field, and there is a path without a
    // line and a line without a path, so treating any two as equal would make the set smaller.
    const std::vector<Diagnostic> distinct {
        plain(C::error, "m"),
        plain(C::warning, "m"),
        plain(C::error, "n"),
        Diagnostic { C::error, "a.c", std::nullopt, "m" },
        Diagnostic { C::error, std::nullopt, 3, "m" },
        located(C::error, "a.c", 3, "m"),
        located(C::error, "a.c", 4, "m"),
    };
    std::unordered_set<Diagnostic> set(distinct.begin(), distinct.end());
    EXPECT_EQ(set.size(), distinct.size());
    for (const auto& diagnostic : distinct) {
        EXPECT_TRUE(set.contains(Diagnostic(diagnostic)));
        EXPECT_EQ(std::hash<Diagnostic>()(diagnostic), std::hash<Diagnostic>()(Diagnostic(diagnostic)));
    }
}

namespace {

// A build log from fragments chosen to hit every classification and every edge of the line
// reader: paths absolute and relative, line and column or not, each keyword in mixed case and
// near misses, excerpts and markers, Unicode and malformed bytes, lines long enough to cross
// many 64-byte blocks.
std::string generatedLog(std::mt19937& random)
{
    // The first seven entries must stay paths: the branch for well-formed diagnostics picks its
    // file with `% 7`. Elsewhere entries are drawn from the whole list, so broken pieces can also
    // meet and form a character, as "\xC2" followed by "\x80" does.
    static const std::vector<std::string> fragments {
        "/Users/dev/App/Sources/Feature/View.swift",
        "/a/b.m",
        "/p//q/x.c",
        "/dir/",
        "/x y/z.c",
        "Sources/App.swift",
        "a/b/c.m",
        ":12:5:",
        ":1:",
        ":12345678901234567890:7:",
        ":3:x:",
        ":7:9:",
        " warning: ",
        " error: ",
        "error:",
        "warning:",
        " fatal error: ",
        "FATAL ERROR",
        "fatal Error",
        " Error: ",
        "WARNING:",
        "ld: ",
        "LD:",
        "clang: error: ",
        "clang:",
        "Clang: ",
        "errors: ",
        "fatal  error",
        "fatal",
        " error",
        "unused variable",
        "cannot find 'x' in scope",
        "note: Building",
        "(in target 'App')",
        " ",
        "=",
        "(",
        "[",
        "{",
        "<",
        "\t",
        "\u00a0",
        "\u2028",
        "\u3000",
        "\r",
        "\v",
        "\xC2",
        "\xE2\x80",
        "\x80",
        "\xFF",
        "^",
        "~~~^~~",
        "    ^~~~~~~",
        "e\u0301",
    };
    // The empty string is listed three times among ten, so about three draws in ten add nothing.
    static const std::vector<std::string> edges { "", "", "", " ", "    ", "\t", "\u00a0", "\u2028", "\r", "\xC2\x85" };
    std::uniform_int_distribution<std::size_t> fragment(0, fragments.size() - 1);
    std::uniform_int_distribution<std::size_t> edge(0, edges.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> lineCount(0, 60);
    std::uniform_int_distribution<int> partCount(1, 6);
    std::string log;
    for (int lines = lineCount(random), i = 0; i < lines; ++i) {
        // Of 100 values, 8 give a blank line, 6 the failed-commands heading, 8 a marker, 8 a long
        // line and 8 a well-formed diagnostic; the other 62 give a random mix of fragments.
        const int kind = percent(random);
        if (kind < 8) {
            // blank
        } else if (kind < 14) {
            log += "The following build commands failed:";
        } else if (kind < 22) {
            log += std::string(std::size_t(percent(random) % 8), ' ') + (percent(random) % 2 ? "^~~~" : "^");
        } else if (kind < 30) {
            // Up to 99 * 3 = 297 repeats of 15 bytes, so 4,455 bytes at most. The slashes follow
            // letters, so the line is long without offering a path start.
            for (int n = percent(random) * 3; n > 0; --n)
                log += " -I/Users/dev/x";
        } else if (kind < 38) {
            // A well-formed located diagnostic, often with its excerpt and marker after it, so
            // that excerpts attach on both streams.
            log += edges[edge(random)] + fragments[percent(random) % 7] + ":" + std::to_string(percent(random) + 1)
                + ":5:" + (percent(random) % 2 ? " warning: " : "error:") + fragments[fragment(random)] + fragments[fragment(random)];
            // Excerpt and marker are drawn separately, so about half of these have both, and some
            // have an excerpt without a marker or the reverse.
            if (percent(random) < 70)
                log += "\n    " + fragments[fragment(random)] + " = x;" + edges[edge(random)];
            if (percent(random) < 70)
                log += "\n" + std::string(std::size_t(percent(random) % 8), ' ') + (percent(random) % 2 ? "~~^~~" : "^");
        } else {
            log += edges[edge(random)];
            for (int parts = partCount(random), j = 0; j < parts; ++j)
                log += fragments[fragment(random)];
            log += edges[edge(random)];
        }
        // About half of the logs that have lines end without a line feed, so the reader also meets
        // the end of the text inside a line.
        if (i + 1 < lines || percent(random) < 50)
            log += percent(random) < 5 ? "\r\n" : "\n";
    }
    return log;
}

std::vector<LogLineScanner::Kernel> availableKernels()
{
    std::vector<LogLineScanner::Kernel> kernels;
    for (auto kernel : { LogLineScanner::Kernel::portable, LogLineScanner::Kernel::avx2 }) {
        if (LogLineScanner::isAvailable(kernel))
            kernels.push_back(kernel);
    }
    return kernels;
}

} // namespace

TEST(XcodebuildLogParser, ReadsGeneratedLogsAsTheParserItReplaced)
{
    using Reference = reference::XcodebuildLogParserReference;
    // A fixed seed makes a failure repeatable on one build. The standard fixes the output of
    // mt19937 but not how uniform_int_distribution uses it, so another standard library may
    // generate other logs.
    std::mt19937 random(90210);
    const std::vector<std::string> blanks { "", " \n\t", "\u2028\n" };
    // What standard error's diagnostics held over all rounds: every classification, located
    // ones with and without an excerpt, so that each way a message is made was compared.
    std::map<std::string, int> seen;
    for (int round = 0; round < 400; ++round) {
        const std::string first = generatedLog(random);
        // Every seventh round uses a blank second text: rounds 0, 7 and 14 take entries 0, 1 and
        // 2, and so on in turn.
        const std::string second = round % 7 == 0 ? blanks[std::size_t(round) % blanks.size()] : generatedLog(random);
        // The first text is read alone on either stream and then paired in both orders, because
        // the same line can be treated differently on each stream.
        const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> inputs {
            { first, std::nullopt },
            { std::nullopt, first },
            { first, second },
            { second, first },
        };
        for (const auto& [out, err] : inputs) {
            const auto diagnostics = Reference::parseDiagnostics(out, err);
            if (!out) {
                for (const auto& diagnostic : diagnostics) {
                    ++seen[std::string(rawValue(diagnostic.classification))];
                    if (diagnostic.isLocated())
                        ++seen[diagnostic.message.view().find('\n') == std::string_view::npos ? "located" : "located with excerpt"];
                }
            }
            const auto summary = Reference::outputSummary(out, err);
            for (auto kernel : availableKernels()) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", kernel " << int(kernel));
                ASSERT_EQ(XcodebuildLogParser::parseDiagnostics(kernel, out, err), diagnostics)
                    << "out: " << out.value_or("-") << "\nerr: " << err.value_or("-");
                // One allocation owns both texts, and the arguments refer to its members, so the
                // owner given last covers either stream.
                const auto shared = std::make_shared<const std::pair<std::optional<std::string>, std::optional<std::string>>>(out, err);
                ASSERT_EQ(XcodebuildLogParser::parseDiagnostics(kernel, shared->first, shared->second, shared), diagnostics)
                    << "sharing; out: " << out.value_or("-") << "\nerr: " << err.value_or("-");
                ASSERT_EQ(XcodebuildLogParser::outputSummary(kernel, out, err), summary)
                    << "out: " << out.value_or("-") << "\nerr: " << err.value_or("-");
                // One pass must give the same diagnostics and summary as the two separate calls.
                const auto reading = XcodebuildLogParser::read(kernel, shared->first, shared->second, shared);
                ASSERT_EQ(reading.diagnostics, diagnostics) << "in one pass; out: " << out.value_or("-") << "\nerr: " << err.value_or("-");
                ASSERT_EQ(reading.summary, summary) << "in one pass; out: " << out.value_or("-") << "\nerr: " << err.value_or("-");
            }
        }
        std::size_t start = 0;
        // Feeds raw, untrimmed lines to the functions that take one line, so white space at the
        // edges reaches them directly. Text after the last line feed is not compared here.
        for (std::size_t end; (end = first.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string_view line = std::string_view(first).substr(start, end - start);
            ASSERT_EQ(XcodebuildLogParser::keywordKind(line), Reference::keywordKind(line)) << line;
            ASSERT_EQ(XcodebuildLogParser::shortenAbsolutePaths(line), Reference::shortenAbsolutePaths(line)) << line;
            ASSERT_EQ(XcodebuildLogParser::messageWithoutSeverityPrefix(line), Reference::messageWithoutSeverityPrefix(line)) << line;
            for (auto classification : { C::error, C::warning, C::stderr })
                ASSERT_EQ(
                    XcodebuildLogParser::diagnosticFromLine(line, classification), Reference::diagnosticFromLine(line, classification))
                    << line;
        }
    }
    // Guards the comparison itself: if a change to generatedLog stopped producing one of these,
    // the loops above would still pass without having tested it. A name never counted reads as 0
    // from the map.
    for (const auto* what : { "error", "warning", "stderr", "located", "located with excerpt" })
        EXPECT_GT(seen[what], 0) << what;
}

// Summaries past the character limit: ASCII ones are cut without a break iterator, where
// "\r\n" is one character; the cut must fall where the parser it replaced put it.
TEST(XcodebuildLogParser, LongSummariesKeepTheSameTailAsTheParserItReplaced)
{
    using Reference = reference::XcodebuildLogParserReference;
    const std::vector<std::string> lineEnds { "\n", "\r\n", "\r\r\n" };
    // The first two keep the log in ASCII and the last two do not, so both ways of cutting are
    // used. An extra goes on every 97th line, where a "\r" before a plain "\n" merges with it into
    // one character.
    const std::vector<std::string> extras { "", "\r", "\u00e9", "e\u0301" };
    for (std::size_t lineEnd = 0; lineEnd < lineEnds.size(); ++lineEnd) {
        for (std::size_t extra = 0; extra < extras.size(); ++extra) {
            // A line is 15 characters plus its end. With "\n" and no extra, 1,499, 1,500 and 1,501
            // lines, joined and trimmed, come to 23,983, 23,999 and 24,015 characters, so
            // neighbouring sizes are compared as well as distant ones.
            for (const std::size_t lines : { 1400u, 1499u, 1500u, 1501u, 3000u }) {
                std::string log;
                for (std::size_t i = 0; i < lines; ++i)
                    log += "a.c:" + std::to_string(i % 10) + ": error: x" + (i % 97 == 0 ? extras[extra] : "") + lineEnds[lineEnd];
                SCOPED_TRACE(testing::Message() << "line end " << lineEnd << ", extra " << extra << ", lines " << lines);
                for (auto kernel : availableKernels())
                    ASSERT_EQ(XcodebuildLogParser::outputSummary(kernel, log, std::nullopt), Reference::outputSummary(log, std::nullopt));
            }
        }
    }
}

} // namespace vorlix::xcodebuildLogParserTests
