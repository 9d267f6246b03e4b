#pragma once

#include "SourceEditor/Highlighting/SourceEditorTheme.h"
#include "SourceEditor/Highlighting/TreeSitterGrammar.h"

#include <QRegularExpression>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"

#include <QPointer>

#include <tree_sitter/api.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlix {

// Colours a document from its tree-sitter syntax tree. The tree is kept across edits: each
// change of the text edits the tree and reparses incrementally, and only the lines whose
// syntax changed (the edit itself and the ranges tree-sitter reports as changed) are queried
// and repainted again. Main thread.
class TreeSitterHighlighter final : public QSyntaxHighlighter {
public:
    // Longer texts are reparsed on a worker, so a keystroke never waits for the parse; the
    // lines it changed are coloured again when the new tree comes back.
    static constexpr qsizetype backgroundParseLength = 64 * 1024;

    TreeSitterHighlighter(QTextDocument* document, const TreeSitterGrammar& grammar);
    ~TreeSitterHighlighter() override;

    const TreeSitterGrammar& grammar() const { return *m_grammar; }
    // Parses the whole text again with the new grammar.
    void setGrammar(const TreeSitterGrammar& grammar);
    void setDark(bool isDark);
    // False when the grammar's highlight query could not be loaded; the text is then plain.
    bool hasQuery() const { return m_query != nullptr; }

    // The document's plain text as of its last change, kept edit by edit (reading it from the
    // document walks every line).
    const QString& text() const { return m_text; }
    // The document's text with its line breaks as "\n" and every other character as it is
    // (the document's own plain text turns no-break spaces into spaces).
    static QString plainText(const QTextDocument& document);
    // The colour the highlighting gives the character at `position`; none where it is plain.
    std::optional<SourceEditorTheme::Colour> colourAt(int position) const;
    // How much work the last edits took, for the tests and benchmarks.
    int fullParseCount() const { return m_fullParseCount; }
    int incrementalParseCount() const { return m_incrementalParseCount; }
    int lastQueriedBlockCount() const { return m_lastQueriedBlockCount; }
    // Whether a reparse is still under way on a worker.
    bool isParsing() const { return m_isParsing; }
    // Whether an edit leaves the formats of the lines it touched alone until their colours
    // change (rather than having the base class format them again at once).
    bool skipsEditedLines() const { return m_skipsEditedLines; }

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Predicate {
        enum class Kind { eq, match, anyOf };
        Kind kind;
        bool isNegated = false;
        std::uint32_t capture = 0;
        std::optional<std::uint32_t> otherCapture;
        QString literal;
        QRegularExpression regex;
        QStringList values;
    };

    void loadQuery();
    void contentsChanged(int position, int removed, int added);
    void reparseAll();
    // Replaces the spans of the blocks from `first` to `last` (block numbers) by what the
    // query finds there.
    void collectSpans(int first, int last);
    bool passes(const TSQueryMatch& match) const;
    QString nodeText(std::uint32_t startByte, std::uint32_t endByte) const;
    void repaint(const std::vector<int>& blockNumbers);
    void recolour(qsizetype low, qsizetype high);
    struct Parsed;
    struct ParseJob;
    void startBackgroundParse();
    QString textForWorker();
    void backgroundParseFinished(std::shared_ptr<Parsed> parsed, std::uint64_t version);
    static Task<> parseInBackground(QPointer<TreeSitterHighlighter> self, std::shared_ptr<ParseJob> job, std::stop_token stop);

    const TreeSitterGrammar* m_grammar;
    TSParser* m_parser = nullptr;
    TSTree* m_tree = nullptr;
    TSQuery* m_query = nullptr;
    TSQueryCursor* m_cursor = nullptr;
    std::vector<std::optional<SourceEditorTheme::Colour>> m_captureColours;
    std::vector<std::vector<Predicate>> m_predicates;
    // The text the tree was parsed from, which tree-sitter reads in place as UTF-16.
    QString m_text;
    std::array<QTextCharFormat, SourceEditorTheme::colourCount> m_formats;
    bool m_isDark = false;
    bool m_isRepainting = false;
    bool m_skipsEditedLines = false;
    // The worker's own parser (a parser serves one thread at a time) and what is waiting for it.
    std::shared_ptr<TSParser> m_workerParser;
    std::unique_ptr<TaskHandle> m_parseTask;
    bool m_isParsing = false;
    std::uint64_t m_version = 0;
    // An edit made since the tree was last parsed, with what it did to the text.
    struct UnparsedEdit {
        std::uint64_t version;
        TSInputEdit edit;
        qsizetype position;
        qsizetype removed;
        QString inserted;
    };
    std::vector<UnparsedEdit> m_unparsedEdits;
    // The text the worker parsed last, as of that parse's version: the next parse gets it with
    // the edits since applied, rather than a copy of the whole text (which the next keystroke
    // would have to copy again, the worker still reading it).
    std::optional<QString> m_spareText;
    std::uint64_t m_spareVersion = 0;
    qsizetype m_staleLow = -1;
    qsizetype m_staleHigh = -1;
    int m_fullParseCount = 0;
    int m_incrementalParseCount = 0;
    int m_lastQueriedBlockCount = 0;
    // The lines the last collection of spans coloured differently, by block number.
    std::vector<int> m_recolouredBlocks;
};

} // namespace vorlix
