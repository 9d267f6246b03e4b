/*
 * Parses Swift source with tree-sitter and returns findings, together with the text literals
 * passed to certain calls. The first parse serves to find #warning and #error directives; if there
 * are some, they are blanked out and the source is parsed again. Syntax errors and literals are
 * then read from the last tree, and the findings are sorted and rid of duplicates. Nodes hold byte
 * offsets, so each must be used with the text its tree was parsed from, or one of equal layout,
 * and while that tree is alive.
 */
#include "StandIns/XcodeTools/SwiftSourceCheck.h"

#include <QString>
#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

// The grammar's entry point, a C function that has to be declared by hand with C linkage.
extern "C" const TSLanguage* tree_sitter_swift();

namespace vorlix::standin {

namespace {

using Finding = SwiftSourceCheck::Finding;

// These deleters let unique_ptr own the C library's objects, so they are freed on early returns
// and exceptions too.
struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
struct QueryDeleter {
    void operator()(TSQuery* query) const { ts_query_delete(query); }
};
struct CursorDeleter {
    void operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }
};

// The first argument of every call whose argument is a plain string literal; which calls count
// is decided by their callee's text.
constexpr std::string_view literalCallQuery = R"(
(call_expression
  (simple_identifier) @callee
  (call_suffix (value_arguments . (value_argument value: [(line_string_literal) (multi_line_string_literal)] @literal))))
)";

// Clamps the node's range to the source, so a range that reaches past it is cut: bytes 5 to 12 of
// a 10-byte source give bytes 5 to 9. The result is a view and lasts only as long as the source.
std::string_view textOf(std::string_view source, TSNode node)
{
    const auto start = std::min<std::size_t>(ts_node_start_byte(node), source.size());
    const auto end = std::clamp<std::size_t>(ts_node_end_byte(node), start, source.size());
    return source.substr(start, end - start);
}

// Tree-sitter counts rows and columns from 0, findings from 1. Columns are in bytes, so a two-byte
// character earlier in the line moves the column by two.
Finding findingAt(Finding::Severity severity, TSPoint point, std::string message)
{
    return { severity, static_cast<std::size_t>(point.row) + 1, static_cast<std::size_t>(point.column) + 1, std::move(message) };
}

// Swift's escapes: \0 \\ \t \n \r \" \' and \u{hex}. Anything else stays as written.
std::string unescaped(std::string_view escape)
{
    if (escape.size() < 2 || escape[0] != '\\')
        return std::string(escape);
    switch (escape[1]) {
    case '0': return std::string(1, '\0');
    case '\\': return "\\";
    case 't': return "\t";
    case 'n': return "\n";
    case 'r': return "\r";
    case '"': return "\"";
    case '\'': return "'";
    case 'u': {
        const auto open = escape.find('{');
        const auto close = escape.find('}');
        if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1 || close - open > 9)
            return std::string(escape);
        std::uint32_t scalar = 0;
        for (char digit : escape.substr(open + 1, close - open - 1)) {
            const auto value = digit >= '0' && digit <= '9' ? digit - '0'
                : digit >= 'a' && digit <= 'f'              ? digit - 'a' + 10
                : digit >= 'A' && digit <= 'F'              ? digit - 'A' + 10
                                                            : -1;
            if (value < 0)
                return std::string(escape);
            scalar = scalar * 16 + static_cast<std::uint32_t>(value);
        }
        // Values above 0x10FFFF and the surrogate range are not Unicode scalars, so such an escape
        // stays as written.
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            return std::string(escape);
        const char32_t character = scalar;
        // Goes through QString to get the character as UTF-8, the encoding of the other text.
        return QString::fromUcs4(&character, 1).toStdString();
    }
    default: return std::string(escape);
    }
}

// A multi-line literal leaves out the line breaks after its opening and before its closing
// delimiter, and the closing delimiter's indentation from every line.
std::string multiLineValue(const std::string& text)
{
    std::string_view body = text;
    if (body.starts_with("\r\n"))
        body.remove_prefix(2);
    else if (body.starts_with('\n'))
        body.remove_prefix(1);
    const auto lastBreak = body.rfind('\n');
    // With no line break left, blank text is an empty value and other text is returned as it is.
    if (lastBreak == std::string_view::npos)
        return body.find_first_not_of(" \t") == std::string_view::npos ? std::string() : std::string(body);
    // What follows the last break is taken as the closing delimiter's indentation. With four
    // spaces there, lines indented by four and six spaces come out with none and two.
    const std::string_view indentation = body.substr(lastBreak + 1);
    // Other characters after the last break mean that it is a line of text and not indentation, so
    // nothing is stripped.
    if (indentation.find_first_not_of(" \t") != std::string_view::npos)
        return std::string(body);
    body = body.substr(0, lastBreak);
    if (body.ends_with('\r'))
        body.remove_suffix(1);
    std::string value;
    std::size_t start = 0;
    while (start <= body.size()) {
        const auto end = std::min(body.find('\n', start), body.size());
        std::string_view line = body.substr(start, end - start);
        // A line without the full indentation, such as an empty one, is kept whole.
        if (line.starts_with(indentation))
            line.remove_prefix(indentation.size());
        value += line;
        // Breaks are put back between lines only, so the value does not end in the one before the
        // closing delimiter.
        if (end < body.size())
            value += '\n';
        start = end + 1;
    }
    return value;
}

// A literal's value: its text parts and escapes decoded, interpolations kept as written.
std::string literalValue(std::string_view source, TSNode literal)
{
    std::string value;
    // Only named children are read. Those that are neither text nor an escape are treated as
    // interpolations and wrapped again, so that name comes back as \(name).
    const std::uint32_t count = ts_node_named_child_count(literal);
    for (std::uint32_t index = 0; index < count; ++index) {
        const TSNode part = ts_node_named_child(literal, index);
        const std::string_view type = ts_node_type(part);
        const std::string_view text = textOf(source, part);
        if (type == "str_escaped_char")
            value += unescaped(text);
        else if (type == "line_str_text" || type == "multi_line_str_text")
            value += text;
        else
            value += "\\(" + std::string(text) + ")";
    }
    return std::string_view(ts_node_type(literal)) == "multi_line_string_literal" ? multiLineValue(value) : value;
}

// The string literal argument of `#warning(…)` or `#error(…)`, read from the directive's text,
// which the grammar keeps as one token.
std::optional<std::string> directiveMessage(std::string_view arguments)
{
    // A single position moves through the text, and each step checks the end before it reads. A
    // missing parenthesis or quote gives nothing, which the caller turns into an error finding.
    std::size_t at = 0;
    const auto skipSpaces = [&] {
        while (at < arguments.size() && (arguments[at] == ' ' || arguments[at] == '\t'))
            ++at;
    };
    skipSpaces();
    if (at >= arguments.size() || arguments[at] != '(')
        return std::nullopt;
    ++at;
    skipSpaces();
    if (at >= arguments.size() || arguments[at] != '"')
        return std::nullopt;
    ++at;
    std::string message;
    while (at < arguments.size() && arguments[at] != '"') {
        if (arguments[at] == '\\' && at + 1 < arguments.size()) {
            std::size_t end = at + 2;
            if (arguments[at + 1] == 'u') {
                const auto close = arguments.find('}', at);
                end = close == std::string_view::npos ? end : close + 1;
            }
            message += unescaped(arguments.substr(at, end - at));
            at = end;
        } else {
            message += arguments[at++];
        }
    }
    // The text ran out before a closing quote.
    if (at >= arguments.size())
        return std::nullopt;
    ++at;
    skipSpaces();
    if (at >= arguments.size() || arguments[at] != ')')
        return std::nullopt;
    return message;
}

// True when the node is a #warning or #error directive, whose finding is then added.
bool checkDirective(std::string_view source, TSNode node, std::vector<Finding>& findings)
{
    std::string_view text = textOf(source, node);
    if (!text.starts_with('#'))
        return false;
    text.remove_prefix(1);
    for (const auto& [word, severity] : { std::pair { std::string_view("warning"), Finding::Severity::warning },
             std::pair { std::string_view("error"), Finding::Severity::error } }) {
        if (!text.starts_with(word))
            continue;
        // A directive without a readable message is an error even when it is a #warning. It still
        // counts as a directive, so the caller blanks it like the others.
        if (const auto message = directiveMessage(text.substr(word.size())))
            findings.push_back(findingAt(severity, ts_node_start_point(node), *message));
        else
            findings.push_back(findingAt(Finding::Severity::error, ts_node_start_point(node),
                "expected string literal in #" + std::string(word) + " directive"));
        return true;
    }
    // A node that is neither directive gets no finding here and stays in the text for the syntax
    // check.
    return false;
}

// Where an ERROR node holds an opening bracket whose partner never came, the source ended (or
// the enclosing construct closed) without it: said at the node's end, as a compiler says it.
std::optional<Finding> unclosedBracket(std::string_view source, TSNode error)
{
    // A stack of the brackets still open among this node's direct children. A pair inside a child
    // that parsed properly belongs to that child and is not counted.
    std::vector<std::pair<char, TSPoint>> open;
    const std::uint32_t count = ts_node_child_count(error);
    for (std::uint32_t index = 0; index < count; ++index) {
        const TSNode child = ts_node_child(error, index);
        // Brackets are anonymous tokens in the tree, so named nodes cannot be one.
        if (ts_node_is_named(child))
            continue;
        const std::string_view token = textOf(source, child);
        if (token == "{" || token == "(" || token == "[")
            open.emplace_back(token[0], ts_node_start_point(child));
        else if (!open.empty() && ((token == "}" && open.back().first == '{') || (token == ")" && open.back().first == '(')
                     || (token == "]" && open.back().first == '[')))
            open.pop_back();
    }
    if (open.empty())
        return std::nullopt;
    // The innermost open bracket is reported: after "{" and then "(", both unclosed, the message
    // asks for ")". The finding stands at the node's end, while the message gives the place of the
    // opening bracket, counted from 1.
    const auto [bracket, at] = open.back();
    const char closing = bracket == '{' ? '}' : bracket == '(' ? ')' : ']';
    return findingAt(Finding::Severity::error, ts_node_end_point(error),
        std::string("expected '") + closing + "' to match '" + bracket + "' at line " + std::to_string(at.row + 1) + ", column "
            + std::to_string(at.column + 1));
}

std::string unexpectedCode(std::string_view source, TSNode error)
{
    std::string_view text = textOf(source, error);
    // Quotes the first line only, and at most 40 bytes of it. If the node begins with a line
    // break, nothing is left and the message does without a quotation.
    text = text.substr(0, std::min(text.find('\n'), std::size_t { 40 }));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text.empty() ? "unexpected code" : "unexpected code '" + std::string(text) + "'";
}

// Every node of the tree, parents before children, in source order. Iterative: a deeply
// nested source must not exhaust the stack.
template<typename Visit>
void visitNodes(TSNode root, const Visit& visit)
{
    std::vector<TSNode> pending { root };
    while (!pending.empty()) {
        const TSNode node = pending.back();
        pending.pop_back();
        visit(node);
        // Children are pushed from last to first, so the first is on top and comes next: A, B, C
        // are pushed as C, B, A and visited as A, B, C. Its descendants are visited before its
        // next sibling.
        for (std::uint32_t index = ts_node_child_count(node); index > 0; --index)
            pending.push_back(ts_node_child(node, index - 1));
    }
}

// The directives' findings, and where in the source each directive stands.
std::vector<std::pair<std::uint32_t, std::uint32_t>> collectDirectives(std::string_view source, TSNode root, std::vector<Finding>& findings)
{
    // Half-open byte ranges and not nodes, so they remain usable after the tree they came from is
    // replaced.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    visitNodes(root, [&](TSNode node) {
        if (std::string_view(ts_node_type(node)) == "diagnostic" && checkDirective(source, node, findings))
            ranges.emplace_back(ts_node_start_byte(node), ts_node_end_byte(node));
    });
    return ranges;
}

void collectSyntaxErrors(std::string_view source, TSNode root, std::vector<Finding>& findings)
{
    visitNodes(root, [&](TSNode node) {
        const std::string_view type = ts_node_type(node);
        // A missing node is a token the parser put in to go on, with no text in the source; its
        // type names what was expected.
        if (ts_node_is_missing(node)) {
            findings.push_back(findingAt(Finding::Severity::error, ts_node_start_point(node), "expected '" + std::string(type) + "'"));
        } else if (type == "ERROR") {
            // An unclosed bracket says more than the text of the node, so it is preferred. The
            // walk also goes into ERROR nodes, so an error nested in another gets its own finding.
            if (auto unclosed = unclosedBracket(source, node))
                findings.push_back(std::move(*unclosed));
            else
                findings.push_back(findingAt(Finding::Severity::error, ts_node_start_point(node), unexpectedCode(source, node)));
        }
    });
}

void sortAndMerge(std::vector<Finding>& findings)
{
    // Stable, so findings at one place keep the order they were added in, with the directives'
    // before the syntax errors.
    std::stable_sort(findings.begin(), findings.end(),
        [](const Finding& a, const Finding& b) { return std::tie(a.line, a.column) < std::tie(b.line, b.column); });
    std::set<std::tuple<std::size_t, std::size_t, std::string>> seen;
    // Findings with the same place and message are merged into the first. Severity is not
    // compared, so the first one's severity is what remains.
    std::erase_if(findings, [&](const Finding& finding) { return !seen.emplace(finding.line, finding.column, finding.message).second; });
}

const TSQuery& literalCalls()
{
    // Compiled on the first call and kept for later ones; the language makes this initialization
    // thread-safe. If it throws, the next call tries again.
    static const std::unique_ptr<TSQuery, QueryDeleter> query = [] {
        std::uint32_t errorOffset = 0;
        TSQueryError error = TSQueryErrorNone;
        TSQuery* made = ts_query_new(tree_sitter_swift(), literalCallQuery.data(), static_cast<std::uint32_t>(literalCallQuery.size()),
            &errorOffset, &error);
        // The query is a constant of this program, so a mismatch with the grammar is a programming
        // error and not a fault of the source being checked.
        if (!made)
            throw std::logic_error("the literal call query does not fit the Swift grammar at offset " + std::to_string(errorOffset));
        return std::unique_ptr<TSQuery, QueryDeleter>(made);
    }();
    return *query;
}

StandInAppContent collectContent(std::string_view source, TSNode root)
{
    // Gathered from the syntax alone, without regard to whether a call would ever run: a print in
    // an unused function counts as well.
    StandInAppContent content;
    std::unique_ptr<TSQueryCursor, CursorDeleter> cursor(ts_query_cursor_new());
    ts_query_cursor_exec(cursor.get(), &literalCalls(), root);
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor.get(), &match)) {
        std::optional<std::string_view> callee;
        std::optional<TSNode> literal;
        for (std::uint16_t index = 0; index < match.capture_count; ++index) {
            std::uint32_t length = 0;
            // The library gives the name's length separately, and the comparison goes by it. The
            // query has just two captures, so one that is not the callee is the literal.
            const std::string_view name = ts_query_capture_name_for_id(&literalCalls(), match.captures[index].index, &length);
            if (name.substr(0, length) == "callee")
                callee = textOf(source, match.captures[index].node);
            else
                literal = match.captures[index].node;
        }
        if (!callee || !literal)
            continue;
        // Each print and Text literal is kept, repeats included, but only the first fatalError, as
        // a program stops there. Calls to other names are ignored.
        if (*callee == "print")
            content.consoleLines.push_back(literalValue(source, *literal));
        else if (*callee == "Text")
            content.screenTexts.push_back(literalValue(source, *literal));
        else if (*callee == "fatalError" && !content.fatalError)
            content.fatalError = literalValue(source, *literal);
    }
    return content;
}

} // namespace

// Warnings do not count, so a source whose only findings come from #warning has no errors.
bool SwiftSourceCheck::hasErrors() const
{
    return std::any_of(findings.begin(), findings.end(), [](const Finding& finding) { return finding.severity == Finding::Severity::error; });
}

SwiftSourceCheck SwiftSourceCheck::check(std::string_view source)
{
    std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
    if (!ts_parser_set_language(parser.get(), tree_sitter_swift()))
        throw std::runtime_error("the Swift grammar's language version is not one this tree-sitter loads");
    // The grammar's error recovery can take minutes over a few hundred bytes of garbage: a source
    // it cannot read in the time fails the build at its start, as one the compiler rejects.
    ts_parser_set_timeout_micros(parser.get(), static_cast<std::uint64_t>(std::chrono::microseconds(parseTimeLimit).count()));
    // No earlier tree is passed, so each call reads its text from the start, under the time limit
    // set above. The result is null when the time runs out.
    const auto parse = [&](std::string_view text) {
        return std::unique_ptr<TSTree, TreeDeleter>(
            ts_parser_parse_string(parser.get(), nullptr, text.data(), static_cast<std::uint32_t>(text.size())));
    };
    SwiftSourceCheck result;
    const auto unreadable = [&] {
        result.findings = { findingAt(Finding::Severity::error, TSPoint { 0, 0 }, "the source could not be read as Swift in time") };
        return result;
    };
    auto tree = parse(source);
    if (!tree)
        return unreadable();
    const auto directives = collectDirectives(source, ts_tree_root_node(tree.get()), result.findings);
    // The grammar takes a directive for an expression, so one among a type's members breaks the
    // tree around it, where Swift allows it. The syntax is read again with the directives blanked
    // out (line breaks kept, so every place stays where it was).
    std::string blanked;
    // The view names the text that the current tree was parsed from. It moves to the blanked copy
    // together with the second parse, and that copy is declared outside the block so that it
    // outlives the view.
    std::string_view text = source;
    if (!directives.empty()) {
        blanked.assign(source);
        for (const auto& [start, end] : directives)
            for (std::size_t at = start; at < end && at < blanked.size(); ++at)
                if (blanked[at] != '\n' && blanked[at] != '\r')
                    blanked[at] = ' ';
        text = blanked;
        // Assigning the new tree frees the first one, so its nodes must not be used from here on.
        // The directives are held as offsets for this reason.
        tree = parse(text);
        if (!tree)
            return unreadable();
    }
    const TSNode root = ts_tree_root_node(tree.get());
    // Syntax errors are taken from the final tree only, so the breakage that directives caused in
    // the first one is not reported.
    collectSyntaxErrors(text, root, result.findings);
    sortAndMerge(result.findings);
    // The literals are copied into strings, so the result does not depend on the tree or the text,
    // both of which end with this call.
    result.content = collectContent(text, root);
    return result;
}

} // namespace vorlix::standin
