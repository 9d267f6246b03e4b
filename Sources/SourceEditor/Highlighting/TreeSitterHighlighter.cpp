/*
 * Colours a document by parsing it with tree-sitter and running the grammar's highlight query over
 * the tree. An edit arrives in contentsChanged, which brings m_text and the tree's offsets into
 * line with it, reparses at once or, for long text, on a worker, and passes the affected range to
 * recolour. collectSpans then stores the coloured stretches with each line, and repaint makes the
 * base class call highlightBlock, which turns them into formats. m_text and m_tree have to follow
 * the document through every edit; when an edit does not fit, reparseAll starts over.
 */
#include "SourceEditor/Highlighting/TreeSitterHighlighter.h"

#include "Base/Async/Background.h"
#include "Base/Logging/Logger.h"
#include "SourceEditor/Highlighting/TreeSitterLibrary.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>

namespace vorlix {

namespace {

const Logger& highlightLogger()
{
    static const Logger logger("VorlixSourceEditor", "Highlighting");
    return logger;
}

// The coloured stretches of one line, in the order they are applied: a later span paints over
// an earlier one, and the query's earlier patterns are meant to win.
struct Span {
    // Counted in UTF-16 units from the start of the line, not of the document, so a span stays
    // right when text above its line changes.
    int start;
    int length;
    SourceEditorTheme::Colour colour;
    std::uint32_t pattern;
    // Compares the pattern too, so a line counts as changed when another pattern matched it, even
    // in the same colour.
    bool operator==(const Span&) const = default;
};

// Hangs on a line of the document, which owns it and deletes it with the line.
class BlockSpans final : public QTextBlockUserData {
public:
    std::vector<Span> spans;
};

// The runtime, for a highlighter that has a parser (which it has only when the library loaded).
const TreeSitterFunctions& ts()
{
    return *loadTreeSitter();
}

// Null for a line that collectSpans has not reached. The cast relies on nothing else setting user
// data on this document's blocks.
BlockSpans* spansOf(const QTextBlock& block)
{
    return static_cast<BlockSpans*>(block.userData());
}

// Gives tree-sitter all the text from the requested byte on, straight from the string's buffer, so
// the string must not change during the parse. Two bytes make one unit: byte 10 is index 5. Zero
// bytes read tells the parser that the text has ended.
const char* readUTF16(void* payload, std::uint32_t byteIndex, TSPoint, std::uint32_t* bytesRead)
{
    const auto* text = static_cast<const QString*>(payload);
    const auto index = static_cast<qsizetype>(byteIndex / 2);
    if (index >= text->size()) {
        *bytesRead = 0;
        return "";
    }
    *bytesRead = static_cast<std::uint32_t>((text->size() - index) * 2);
    return reinterpret_cast<const char*>(text->utf16() + index);
}

// A point of the text in tree-sitter's terms: the row, and the column in bytes of UTF-16.
TSPoint pointAfter(TSPoint start, const QString& text, qsizetype from, qsizetype length)
{
    // For example, from row 3, column 4, the text "ab", a line feed and "c" lead to row 4, column
    // 2: the line feed resets the column and "c" adds two bytes.
    TSPoint point = start;
    for (qsizetype i = from; i < from + length; ++i) {
        if (text[i] == QLatin1Char('\n')) {
            ++point.row;
            point.column = 0;
        } else {
            point.column += 2;
        }
    }
    return point;
}

// Swaps one character for one, so positions in the document remain valid as indexes into the
// result.
QString withLineFeeds(QString text)
{
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace

// The base is built without the document, because its constructor for one would attach at once and
// connect ahead of this class; slots run in the order they were connected.
TreeSitterHighlighter::TreeSitterHighlighter(QTextDocument* document, const TreeSitterGrammar& grammar)
    : QSyntaxHighlighter(static_cast<QObject*>(nullptr))
    , m_grammar(&grammar)
    , m_parser(loadTreeSitter() ? ts().parserNew() : nullptr)
    , m_cursor(loadTreeSitter() ? ts().queryCursorNew() : nullptr)
{
    // Ours runs before the base class's own reaction to the same change, so the lines it
    // repaints already have their new spans.
    connect(document, &QTextDocument::contentsChange, this, &TreeSitterHighlighter::contentsChanged);
    setDocument(document);
    // The base class formats every edited line again at once from the spans it held before
    // the edit, which are the formats the line already has: it would only set them again and
    // have the line laid out twice per keystroke. The lines whose colours really change are
    // recoloured here, from the reparsed tree.
    m_skipsEditedLines = disconnect(document, SIGNAL(contentsChange(int, int, int)), this, SLOT(_q_reformatBlocks(int, int, int)));
    // The formats must be filled before reparseAll paints with them. There is no tree yet, so this
    // call repaints nothing.
    setDark(false);
    loadQuery();
    reparseAll();
}

TreeSitterHighlighter::~TreeSitterHighlighter()
{
    // A job owns its copy of the tree and shares ownership of the worker's parser, so what is
    // deleted below is not what a running parse works on.
    m_parseTask.reset();
    // The base class clears the document's formats as it goes, which the document reports as
    // a change; by then nothing of this class may answer it.
    if (document())
        disconnect(document(), nullptr, this, nullptr);
    if (m_tree)
        ts().treeDelete(m_tree);
    if (m_query)
        ts().queryDelete(m_query);
    if (m_cursor)
        ts().queryCursorDelete(m_cursor);
    if (m_parser)
        ts().parserDelete(m_parser);
}

QString TreeSitterHighlighter::plainText(const QTextDocument& document)
{
    return withLineFeeds(document.toRawText());
}

void TreeSitterHighlighter::setGrammar(const TreeSitterGrammar& grammar)
{
    if (&grammar == m_grammar)
        return;
    // The old tree was made by the old language and cannot be the base of a parse in the new one.
    // loadQuery must run before reparseAll, since it gives the parser its language.
    m_grammar = &grammar;
    if (m_tree)
        ts().treeDelete(m_tree);
    m_tree = nullptr;
    loadQuery();
    reparseAll();
}

void TreeSitterHighlighter::setDark(bool isDark)
{
    m_isDark = isDark;
    const auto& theme = SourceEditorTheme::shared();
    // Spans hold a Colour, not a QColor, so a switch between light and dark needs new formats and
    // a repaint but neither a parse nor a query.
    for (std::size_t i = 0; i < m_formats.size(); ++i)
        m_formats[i].setForeground(theme.color(static_cast<SourceEditorTheme::Colour>(i), isDark));
    if (document() && m_tree)
        rehighlight();
}

// Gives the parser its language, compiles the query and prepares two tables from it: colours by
// capture id and predicates by pattern index. The old query and tables go first, so that an early
// return leaves m_query null, and collectSpans then finds no colours.
void TreeSitterHighlighter::loadQuery()
{
    if (m_query)
        ts().queryDelete(m_query);
    m_query = nullptr;
    m_captureColours.clear();
    m_predicates.clear();
    // Without the library (which its loading logged) the text stays plain.
    if (!m_parser)
        return;
    if (!ts().parserSetLanguage(m_parser, m_grammar->language)) {
        highlightLogger().error("The grammar's language ABI {} cannot be loaded", m_grammar->abiVersion());
        return;
    }
    SourceEditorTheme::loadResources();
    QFile file(m_grammar->highlightQueryResource);
    if (!file.open(QIODevice::ReadOnly)) {
        highlightLogger().error("The highlight query {} is missing", m_grammar->highlightQueryResource.toStdString());
        return;
    }
    const QByteArray source = file.readAll();
    std::uint32_t errorOffset = 0;
    TSQueryError error = TSQueryErrorNone;
    m_query = ts().queryNew(m_grammar->language, source.constData(), static_cast<std::uint32_t>(source.size()), &errorOffset, &error);
    if (!m_query) {
        highlightLogger().error("The highlight query {} fails at offset {} (error {})", m_grammar->highlightQueryResource.toStdString(),
            errorOffset, static_cast<int>(error));
        return;
    }
    const std::uint32_t captureCount = ts().queryCaptureCount(m_query);
    for (std::uint32_t i = 0; i < captureCount; ++i) {
        std::uint32_t length = 0;
        const char* name = ts().queryCaptureNameForId(m_query, i, &length);
        // Ids run from 0 without gaps, so the order of pushing makes the id the index. A capture
        // without a colour still takes its slot, as an empty optional.
        m_captureColours.push_back(SourceEditorTheme::drawnColour(std::string_view(name, length)));
    }
    const std::uint32_t patternCount = ts().queryPatternCount(m_query);
    m_predicates.resize(patternCount);
    for (std::uint32_t pattern = 0; pattern < patternCount; ++pattern) {
        std::uint32_t stepCount = 0;
        const TSQueryPredicateStep* steps = ts().queryPredicatesForPattern(m_query, pattern, &stepCount);
        std::uint32_t begin = 0;
        // The steps of a pattern's predicates come as one flat list, with a Done step closing each
        // predicate. An eq? test of a capture against a literal takes four: the operator, the
        // capture, the literal and Done. At i = 3 the slice is steps 0 to 2, and begin moves on to
        // 4.
        for (std::uint32_t i = 0; i < stepCount; ++i) {
            if (steps[i].type != TSQueryPredicateStepTypeDone)
                continue;
            const TSQueryPredicateStep* step = steps + begin;
            const std::uint32_t count = i - begin;
            // Moved on before the checks below can skip this predicate; otherwise its steps would
            // be taken for the start of the next one.
            begin = i + 1;
            // With a count of 2, step[2] would already be the Done step, so a predicate needs an
            // operator, a capture and at least one argument.
            if (count < 3 || step[0].type != TSQueryPredicateStepTypeString || step[1].type != TSQueryPredicateStepTypeCapture)
                continue;
            std::uint32_t length = 0;
            const char* raw = ts().queryStringValueForId(m_query, step[0].value_id, &length);
            QString op = QString::fromUtf8(raw, length);
            Predicate predicate {};
            predicate.capture = step[1].value_id;
            // "not-eq?" is stored as a negated "eq?", so each test is written once and passes()
            // applies the negation.
            predicate.isNegated = op.startsWith(QLatin1String("not-"));
            if (predicate.isNegated)
                op = op.mid(4);
            const auto stringAt = [&](std::uint32_t at) {
                std::uint32_t size = 0;
                const char* text = ts().queryStringValueForId(m_query, step[at].value_id, &size);
                return QString::fromUtf8(text, size);
            };
            if (op == QLatin1String("eq?")) {
                predicate.kind = Predicate::Kind::eq;
                // The argument is either another capture, whose text is known only at match time,
                // or a fixed string.
                if (step[2].type == TSQueryPredicateStepTypeCapture)
                    predicate.otherCapture = step[2].value_id;
                else
                    predicate.literal = stringAt(2);
            } else if (op == QLatin1String("match?") && step[2].type == TSQueryPredicateStepTypeString) {
                predicate.kind = Predicate::Kind::match;
                predicate.regex = QRegularExpression(stringAt(2));
                // A regular expression Qt cannot compile drops just this predicate; the pattern
                // still colours, without that condition.
                if (!predicate.regex.isValid())
                    continue;
            } else if (op == QLatin1String("any-of?")) {
                predicate.kind = Predicate::Kind::anyOf;
                for (std::uint32_t at = 2; at < count; ++at) {
                    if (step[at].type == TSQueryPredicateStepTypeString)
                        predicate.values.append(stringAt(at));
                }
            } else {
                // Directives and tests of other editors (#set!, #lua-match? and the like)
                // change nothing here.
                continue;
            }
            m_predicates[pattern].push_back(std::move(predicate));
        }
    }
}

// Offsets are bytes of UTF-16: bytes 6 to 14 are the 4 units from index 3. m_text must be the text
// the tree stands for, or the wrong words are cut out.
QString TreeSitterHighlighter::nodeText(std::uint32_t startByte, std::uint32_t endByte) const
{
    return m_text.mid(startByte / 2, (endByte - startByte) / 2);
}

// Tree-sitter reports matches without testing their text predicates, so that is done here. All of
// a pattern's predicates must agree; one whose capture is absent from this match is passed over
// and cannot reject it.
bool TreeSitterHighlighter::passes(const TSQueryMatch& match) const
{
    const auto& predicates = m_predicates[match.pattern_index];
    if (predicates.empty())
        return true;
    const auto textOf = [&](std::uint32_t capture) -> std::optional<QString> {
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            if (match.captures[i].index == capture)
                return nodeText(ts().nodeStartByte(match.captures[i].node), ts().nodeEndByte(match.captures[i].node));
        }
        return std::nullopt;
    };
    for (const auto& predicate : predicates) {
        const auto text = textOf(predicate.capture);
        if (!text)
            continue;
        bool holds = false;
        switch (predicate.kind) {
        case Predicate::Kind::eq:
            // If the other capture is absent, the empty optional differs from the text: "eq?"
            // fails and "not-eq?" holds.
            holds = predicate.otherCapture ? textOf(*predicate.otherCapture) == text : *text == predicate.literal;
            break;
        // Finds the expression anywhere in the text, unless the expression itself is anchored.
        case Predicate::Kind::match: holds = predicate.regex.match(*text).hasMatch(); break;
        case Predicate::Kind::anyOf: holds = predicate.values.contains(*text); break;
        }
        // Equal values mean failure: a plain test that does not hold, or a negated one that does.
        if (holds == predicate.isNegated)
            return false;
    }
    return true;
}

// Starts over from the document's current text: drops the parse state, parses on this thread
// whatever the length, and colours every line. It serves the first parse, a change of grammar, an
// edit that does not fit and a worker's parse that gave no tree.
void TreeSitterHighlighter::reparseAll()
{
    QTextDocument* document = this->document();
    if (!document)
        return;
    // A parse under way stands for text that is no longer there.
    m_parseTask.reset();
    m_isParsing = false;
    m_unparsedEdits.clear();
    m_spareText.reset();
    m_staleLow = m_staleHigh = -1;
    // A job may still hold this parser, and the grammar may have changed; the next background
    // parse makes a new one with the current language.
    m_workerParser.reset();
    m_text = plainText(*document);
    if (m_tree)
        ts().treeDelete(m_tree);
    m_tree = nullptr;
    if (m_parser && ts().parserLanguage(m_parser)) {
        const TSInput input { &m_text, readUTF16, TSInputEncodingUTF16 };
        m_tree = ts().parserParse(m_parser, nullptr, input);
    }
    ++m_fullParseCount;
    // The spans must be in place before rehighlight(), as highlightBlock only reads them.
    collectSpans(0, document->blockCount() - 1);
    m_isRepainting = true;
    rehighlight();
    m_isRepainting = false;
}

void TreeSitterHighlighter::contentsChanged(int position, int removed, int added)
{
    // Setting formats makes the document report changes of its own, which are not edits.
    if (m_isRepainting)
        return;
    QTextDocument* document = this->document();
    // The document counts a closing paragraph separator that m_text does not contain.
    const qsizetype newLength = document->characterCount() - 1;
    QString inserted;
    // A change reported past the end of the text leaves inserted empty; its size then differs from
    // added, and the full parse below takes over.
    if (added > 0 && position + added <= newLength) {
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        inserted = withLineFeeds(cursor.selectedText());
    }
    // The edit must explain the new length: 10 characters with 2 removed and 5 added have to give
    // 13. Otherwise the text held here is not what the edit was made on.
    const bool fits = position >= 0 && removed >= 0 && position + removed <= m_text.size() && inserted.size() == added
        && m_text.size() - removed + added == newLength;
    if (!fits || !m_tree) {
        reparseAll();
        return;
    }
    // Formatting alone is reported as a change of equal lengths; the text is what counts.
    if (removed == added && QStringView(m_text).mid(position, removed) == inserted)
        return;

    // The document already holds the new text, but what precedes the position is unchanged, so the
    // start point is the same before and after the edit.
    const QTextBlock startBlock = document->findBlock(position);
    const TSPoint start { static_cast<std::uint32_t>(startBlock.blockNumber()),
        static_cast<std::uint32_t>((position - startBlock.position()) * 2) };
    TSInputEdit edit {};
    edit.start_byte = static_cast<std::uint32_t>(position * 2);
    edit.old_end_byte = static_cast<std::uint32_t>((position + removed) * 2);
    edit.new_end_byte = static_cast<std::uint32_t>((position + added) * 2);
    edit.start_point = start;
    // Walks through the removed characters, which exist only in m_text by now, so it must come
    // before the replace below.
    edit.old_end_point = pointAfter(start, m_text, position, removed);
    edit.new_end_point = pointAfter(start, inserted, 0, added);
    m_text.replace(position, removed, inserted);
    // Shifts the old tree's offsets to the new text, which the parser needs in order to reuse the
    // parts the edit did not touch.
    ts().treeEdit(m_tree, &edit);

    // While a worker is parsing, even a short text's edits are queued: the worker's tree will
    // replace m_tree and must have them replayed on it.
    if (m_text.size() > backgroundParseLength || m_isParsing) {
        ++m_version;
        m_unparsedEdits.push_back(UnparsedEdit { m_version, edit, position, removed, inserted });
        // What is to be coloured again, in the text as it is now.
        const qsizetype delta = added - removed;
        if (m_staleLow < 0) {
            m_staleLow = position;
            m_staleHigh = position + added;
        } else {
            // The end of an earlier stale range moves with the text: for 10 to 50, an edit at 20
            // that removes 5 and adds 2 gives 47. It is not allowed to fall before the edit.
            if (m_staleHigh > position)
                m_staleHigh = std::max<qsizetype>(position, m_staleHigh + delta);
            m_staleLow = std::min<qsizetype>(m_staleLow, position);
            m_staleHigh = std::max<qsizetype>(m_staleHigh, position + added);
        }
        if (!m_isParsing)
            startBackgroundParse();
        return;
    }

    // The worker's text misses this edit.
    m_spareText.reset();
    const TSInput input { &m_text, readUTF16, TSInputEncodingUTF16 };
    TSTree* tree = ts().parserParse(m_parser, m_tree, input);
    ++m_incrementalParseCount;
    // The edited stretch is included even if the tree's shape stays the same: a letter typed into
    // a word can change what a predicate says about it.
    qsizetype low = position;
    qsizetype high = position + added;
    if (tree) {
        std::uint32_t rangeCount = 0;
        // Compares the edited old tree with the new one, so the old tree is deleted only
        // afterwards. The array belongs to the caller and is released with free().
        TSRange* ranges = ts().treeGetChangedRanges(m_tree, tree, &rangeCount);
        for (std::uint32_t i = 0; i < rangeCount; ++i) {
            low = std::min<qsizetype>(low, ranges[i].start_byte / 2);
            high = std::max<qsizetype>(high, ranges[i].end_byte / 2);
        }
        std::free(ranges);
        ts().treeDelete(m_tree);
        m_tree = tree;
    }
    recolour(low, high);
}

void TreeSitterHighlighter::recolour(qsizetype low, qsizetype high)
{
    QTextDocument* document = this->document();
    const qsizetype length = document->characterCount() - 1;
    low = std::clamp<qsizetype>(low, 0, length);
    high = std::clamp<qsizetype>(high, low, length);
    // Widens the range to whole lines. After a pure deletion low equals high, which still covers
    // the line where the text was removed.
    const int first = document->findBlock(static_cast<int>(low)).blockNumber();
    const int last = std::max(first, document->findBlock(static_cast<int>(high)).blockNumber());
    collectSpans(first, last);
    // Only the lines whose colours changed are formatted and laid out again.
    repaint(m_recolouredBlocks);
}

// What a worker gives back. The tree is null when the parser produced none.
struct TreeSitterHighlighter::Parsed {
    std::shared_ptr<TSTree> tree;
    std::vector<TSRange> changedRanges;
    // The text parsed, handed back for the next parse.
    QString text;
};

// What a worker parses: copies of the tree as edited so far and of the text it now stands for.
struct TreeSitterHighlighter::ParseJob {
    // Shared, so that the parser survives for a running job after the highlighter lets go of it.
    std::shared_ptr<TSParser> parser;
    TSTree* base = nullptr;
    QString text;
    std::uint64_t version = 0;

    ParseJob() = default;
    // The job owns base; a copied job would delete the same tree twice.
    ParseJob(const ParseJob&) = delete;
    ParseJob& operator=(const ParseJob&) = delete;
    ~ParseJob()
    {
        if (base)
            ts().treeDelete(base);
    }
};

// Snapshots the tree, the text and the version on the calling thread, so that edits can go on here
// during the parse. Callers make sure no other parse is under way.
void TreeSitterHighlighter::startBackgroundParse()
{
    // A parser serves one thread at a time, and m_parser may be needed here for a full parse
    // meanwhile.
    if (!m_workerParser) {
        m_workerParser = std::shared_ptr<TSParser>(ts().parserNew(), ts().parserDelete);
        ts().parserSetLanguage(m_workerParser.get(), m_grammar->language);
    }
    m_isParsing = true;
    auto job = std::make_shared<ParseJob>();
    job->parser = m_workerParser;
    job->base = ts().treeCopy(m_tree);
    job->text = textForWorker();
    job->version = m_version;
    QPointer<TreeSitterHighlighter> self(this);
    m_parseTask = std::make_unique<TaskHandle>([self, job](std::stop_token stop) { return parseInBackground(self, job, stop); });
}

// Brings the text returned by the last worker up to date, which saves copying a long text for each
// parse. With a spare of version 7 and edits 8 and 9 waiting, both are replayed in order, since
// each position refers to the text the previous edit left.
QString TreeSitterHighlighter::textForWorker()
{
    if (m_spareText) {
        QString text = std::move(*m_spareText);
        m_spareText.reset();
        for (const UnparsedEdit& pending : m_unparsedEdits) {
            if (pending.version > m_spareVersion)
                text.replace(pending.position, pending.removed, pending.inserted);
        }
        // A different length shows that the replay did not arrive at the current text; m_text is
        // used instead.
        if (text.size() == m_text.size())
            return text;
    }
    // Shared until the next edit here copies it.
    return m_text;
}

Task<> TreeSitterHighlighter::parseInBackground(QPointer<TreeSitterHighlighter> self, std::shared_ptr<ParseJob> job, std::stop_token stop)
{
    // Named, not a temporary inside the co_await: g++ 12 destroys such a temporary's captures twice.
    auto work = [job] {
        auto result = std::make_shared<Parsed>();
        const TSInput input { &job->text, readUTF16, TSInputEncodingUTF16 };
        result->tree = std::shared_ptr<TSTree>(ts().parserParse(job->parser.get(), job->base, input), ts().treeDelete);
        if (result->tree) {
            std::uint32_t count = 0;
            // Must happen while the job still holds base, the edited tree the new one is compared
            // with.
            TSRange* ranges = ts().treeGetChangedRanges(job->base, result->tree.get(), &count);
            result->changedRanges.assign(ranges, ranges + count);
            std::free(ranges);
        }
        result->text = std::move(job->text);
        return result;
    };
    auto parsed = co_await runInBackground(std::move(work), stop);
    // Taken from the event loop, once this task has ended: taking it may start the next one.
    const std::uint64_t version = job->version;
    if (self)
        QMetaObject::invokeMethod(
            self.data(),
            [self, parsed, version] {
                if (self)
                    self->backgroundParseFinished(parsed, version);
            },
            Qt::QueuedConnection);
}

// Puts the worker's tree in place of m_tree, then either starts another parse for edits made
// meanwhile or recolours all that has become stale.
void TreeSitterHighlighter::backgroundParseFinished(std::shared_ptr<Parsed> parsed, std::uint64_t version)
{
    m_isParsing = false;
    if (!parsed->tree) {
        reparseAll();
        return;
    }
    for (const TSRange& range : parsed->changedRanges) {
        const qsizetype start = range.start_byte / 2;
        const qsizetype end = range.end_byte / 2;
        m_staleLow = m_staleLow < 0 ? start : std::min(m_staleLow, start);
        m_staleHigh = std::max(m_staleHigh, end);
    }
    m_spareText = std::move(parsed->text);
    m_spareVersion = version;
    // Edits made while it parsed are applied to the new tree, which is parsed again for them.
    TSTree* tree = ts().treeCopy(parsed->tree.get());
    // The parsed text contained the edits up to its version: after a job of version 7, a queue of
    // 6, 7 and 8 keeps only 8.
    std::erase_if(m_unparsedEdits, [&](const UnparsedEdit& entry) { return entry.version <= version; });
    for (const UnparsedEdit& pending : m_unparsedEdits)
        ts().treeEdit(tree, &pending.edit);
    ts().treeDelete(m_tree);
    m_tree = tree;
    ++m_incrementalParseCount;
    // Nothing is recoloured yet. The stale range is kept and grows until a parse ends with no
    // edits waiting.
    if (!m_unparsedEdits.empty()) {
        startBackgroundParse();
        return;
    }
    const qsizetype low = m_staleLow;
    const qsizetype high = m_staleHigh;
    m_staleLow = m_staleHigh = -1;
    recolour(low, high);
}

// Queries the tree for the lines first to last, both included, replaces their spans and leaves in
// m_recolouredBlocks the numbers of those whose spans differ from before.
void TreeSitterHighlighter::collectSpans(int first, int last)
{
    QTextDocument* document = this->document();
    const QTextBlock firstBlock = document->findBlockByNumber(first);
    const QTextBlock lastBlock = document->findBlockByNumber(last);
    if (!firstBlock.isValid() || !lastBlock.isValid())
        return;
    m_lastQueriedBlockCount = last - first + 1;
    // What the lines held before, to tell which of them the query colours differently now.
    std::vector<std::vector<Span>> before;
    before.reserve(static_cast<std::size_t>(last - first + 1));
    for (QTextBlock block = firstBlock; block.isValid() && block.blockNumber() <= last; block = block.next()) {
        if (auto* spans = spansOf(block)) {
            before.push_back(std::move(spans->spans));
            spans->spans.clear();
        } else {
            before.emplace_back();
            // Every line in the range gets its data here, which is why the code below uses
            // spansOf() without a null check.
            block.setUserData(new BlockSpans);
        }
    }
    m_recolouredBlocks.clear();
    const auto noteChanges = [&] {
        std::size_t at = 0;
        for (QTextBlock block = firstBlock; block.isValid() && block.blockNumber() <= last; block = block.next(), ++at) {
            if (spansOf(block)->spans != before[at])
                m_recolouredBlocks.push_back(block.blockNumber());
        }
    };
    // The spans are already emptied, so lines that had colours are noted as changed and get
    // repainted plain.
    if (!m_tree || !m_query) {
        noteChanges();
        return;
    }
    const int rangeStart = firstBlock.position();
    // A block's length includes its separator, which is left out.
    const int rangeEnd = lastBlock.position() + lastBlock.length() - 1;
    ts().queryCursorSetByteRange(m_cursor, static_cast<std::uint32_t>(rangeStart * 2), static_cast<std::uint32_t>(rangeEnd * 2));
    ts().queryCursorExec(m_cursor, m_query, ts().treeRootNode(m_tree));
    TSQueryMatch match;
    while (ts().queryCursorNextMatch(m_cursor, &match)) {
        if (!passes(match))
            continue;
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            const auto& colour = m_captureColours[match.captures[i].index];
            if (!colour)
                continue;
            // The cursor also returns nodes that merely overlap the range, so each is cut to it;
            // lines outside keep the spans they have.
            const int start = std::max(rangeStart, static_cast<int>(ts().nodeStartByte(match.captures[i].node) / 2));
            const int end = std::min(rangeEnd, static_cast<int>(ts().nodeEndByte(match.captures[i].node) / 2));
            // A node across several lines gives each its own span. With lines at 0 and 10, the
            // first of length 10, a node from 4 to 14 becomes start 4, length 5 and then start 0,
            // length 4, if the second line is long enough.
            for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end && block.blockNumber() <= last;
                 block = block.next()) {
                const int from = std::max(start, block.position()) - block.position();
                const int to = std::min(end, block.position() + block.length() - 1) - block.position();
                if (to > from)
                    spansOf(block)->spans.push_back(Span { from, to - from, *colour, match.pattern_index });
            }
        }
    }
    for (QTextBlock block = firstBlock; block.isValid() && block.blockNumber() <= last; block = block.next()) {
        auto& spans = spansOf(block)->spans;
        // Higher patterns come first, so pattern 2 is painted after pattern 5 and wins. Stable
        // sorting keeps spans of the same pattern in the order they were found.
        std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.pattern > b.pattern; });
    }
    noteChanges();
}

void TreeSitterHighlighter::repaint(const std::vector<int>& blockNumbers)
{
    // recolour passes m_recolouredBlocks itself by reference. Without the flag, a change reported
    // during the loop could lead back to collectSpans, which clears that list while it is being
    // walked.
    m_isRepainting = true;
    for (const int number : blockNumbers) {
        if (const QTextBlock block = document()->findBlockByNumber(number); block.isValid())
            rehighlightBlock(block);
    }
    m_isRepainting = false;
}

// Does no parsing: it applies the spans stored with the line, each overwriting the formats of
// earlier ones where they overlap. A line without data stays plain.
void TreeSitterHighlighter::highlightBlock(const QString&)
{
    const auto* spans = static_cast<const BlockSpans*>(currentBlockUserData());
    if (!spans)
        return;
    for (const Span& span : spans->spans)
        setFormat(span.start, span.length, m_formats[static_cast<std::size_t>(span.colour)]);
}

std::optional<SourceEditorTheme::Colour> TreeSitterHighlighter::colourAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const auto* spans = block.isValid() ? spansOf(block) : nullptr;
    if (!spans)
        return std::nullopt;
    const int at = position - block.position();
    std::optional<SourceEditorTheme::Colour> colour;
    // Runs to the end without a break, because the last span covering the position is the one
    // seen. With start 0, length 10 as string and then start 2, length 3 as keyword, offset 3
    // gives keyword.
    for (const Span& span : spans->spans) {
        if (at >= span.start && at < span.start + span.length)
            colour = span.colour;
    }
    return colour;
}

} // namespace vorlix
