/*
 * Types into real editor widgets and checks the text, the binding, the colours and the repainting
 * that follow. Most tests bind an editor to an observable string, so a key press travels from the
 * view through the binding to the string, while text set from outside travels back to the view.
 * Counters for binding writes, parses, queried blocks and font changes show that work is not
 * repeated. Short texts are coloured as each key is handled, but long ones are parsed on a worker,
 * so tests with long texts wait for the parse before they read colours.
 */
#include "SourceEditor/Editor/SourceDocumentLayout.h"
#include "SourceEditor/Editor/SourceTextView.h"
#include "SourceEditor/Highlighting/SourceEditorTheme.h"
#include "SourceEditor/Highlighting/TreeSitterGrammar.h"
#include "SourceEditor/Highlighting/TreeSitterHighlighter.h"
#include "SourceEditor/VorlixSourceEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QLineEdit>
#include <QTextBlock>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace vorlix {
namespace {

using Colour = SourceEditorTheme::Colour;
using Language = VorlixSourceEditor::Language;

// The text of a binding kept here, with every write counted.
struct BoundText {
    // Value and counter are shared pointers because the binding's closures hold copies of them,
    // which keeps both alive however long an editor keeps the binding.
    std::shared_ptr<Observable<std::string>> value = std::make_shared<Observable<std::string>>();
    std::shared_ptr<int> writes = std::make_shared<int>(0);

    explicit BoundText(std::string text = {}) { value->set(std::move(text)); }
    // Only writes made through the binding raise the counter. A test that sets the value directly
    // plays the part of an outside change, so any rise in the count after that comes from the
    // editor.
    Binding<std::string> binding() const
    {
        auto stored = value;
        auto count = writes;
        return Binding<std::string>([stored] { return stored->value(); },
            [stored, count](std::string text) {
                ++*count;
                stored->set(std::move(text));
            },
            [stored](std::function<void()> onChange) { return stored->observe([onChange](const std::string&) { onChange(); }); });
    }
};

// Looks up the colour at the first occurrence of the needle, moved on by the offset. The position
// is in UTF-16 units, as the document counts them. No colour means that the highlighter leaves
// that character in the plain text colour.
std::optional<Colour> colourOf(const VorlixSourceEditor& editor, const std::string& needle, int offset = 0)
{
    const int at = editor.textView()->toPlainText().indexOf(QString::fromStdString(needle));
    EXPECT_GE(at, 0) << needle;
    return editor.highlighter()->colourAt(at + offset);
}

TEST(SourceEditorHighlighting, EveryGrammarLoadsWithItsQueryAndColoursItsKeyTokens)
{
    struct Case {
        Language language;
        std::string text;
        std::string token;
        std::optional<Colour> colour;
    };
    // Each row gives a language, a text, a token and the colour expected at the token's first
    // character. The token is searched from the start of the text, so its first occurrence has to
    // be the one meant.
    const std::vector<Case> cases {
        { Language::swift, "import SwiftUI\nlet count = 42 // total\n", "let", Colour::keyword },
        { Language::swift, "import SwiftUI\nlet count = 42 // total\n", "42", Colour::number },
        { Language::swift, "import SwiftUI\nlet count = 42 // total\n", "// total", Colour::comment },
        { Language::swift, "let name = \"Ada\"\n", "\"Ada\"", Colour::string },
        { Language::swift, "struct Row {}\n", "struct", Colour::keyword },
        { Language::c, "#include <stdio.h>\nint main(void) { return 0; }\n", "return", Colour::keyword },
        { Language::c, "/* note */ int x = 7;\n", "/* note */", Colour::comment },
        { Language::bash, "# greet\necho \"hi\"\n", "# greet", Colour::comment },
        { Language::json, "{\"a\": 12, \"b\": true}\n", "12", Colour::number },
        // The grammar captures literals as constant.builtin, which the table does not colour.
        { Language::json, "{\"a\": 12, \"b\": true}\n", "true", std::nullopt },
        { Language::json, "{\"a\": 12, \"b\": true}\n", "\"b\"", Colour::string },
        { Language::markdown, "# Title\n\nSome text\n", "Title", Colour::string },
        { Language::markdown, "# Title\n\nSome text\n", "Some", std::nullopt },
    };
    for (const auto& c : cases) {
        BoundText text(c.text);
        VorlixSourceEditor editor(text.binding(), c.language, true, true);
        const auto abi = editor.highlighter()->grammar().abiVersion();
        EXPECT_TRUE(abi == 13 || abi == 14) << abi;
        EXPECT_TRUE(editor.highlighter()->hasQuery()) << c.text;
        EXPECT_EQ(colourOf(editor, c.token), c.colour) << c.text << " at " << c.token;
    }
}

// Two lookups are compared: one needs the exact capture name, the other drops trailing parts until
// a name is found. So keyword.operator has no colour of its own in the exact lookup, while
// keyword.type is drawn as keyword.
TEST(SourceEditorHighlighting, ThemeTableLooksUpWholeCaptureNames)
{
    ASSERT_TRUE(SourceEditorTheme::shared().isLoaded());
    EXPECT_EQ(SourceEditorTheme::colour("keyword.return"), Colour::keyword);
    EXPECT_EQ(SourceEditorTheme::colour("text.title"), Colour::string);
    EXPECT_EQ(SourceEditorTheme::colour("variable.builtin"), Colour::name);
    EXPECT_EQ(SourceEditorTheme::colour("keyword.operator"), std::nullopt);
    EXPECT_EQ(SourceEditorTheme::colour("function"), std::nullopt);
    // Finer names are drawn in the colour of the nearest name the table has.
    EXPECT_EQ(SourceEditorTheme::drawnColour("keyword.type"), Colour::keyword);
    EXPECT_EQ(SourceEditorTheme::drawnColour("keyword.function"), Colour::keyword);
    EXPECT_EQ(SourceEditorTheme::drawnColour("comment.documentation"), Colour::comment);
    // Dropping parts does not help here: neither function.method nor function has an entry, so the
    // text stays uncoloured.
    EXPECT_EQ(SourceEditorTheme::drawnColour("function.method.call"), std::nullopt);
    EXPECT_EQ(SourceEditorTheme::drawnColour("constant.builtin"), std::nullopt);
    EXPECT_NE(SourceEditorTheme::shared().color(Colour::keyword, false), SourceEditorTheme::shared().color(Colour::keyword, true));
}

TEST(SourceEditorHighlighting, TypingReparsesIncrementallyAndRecoloursOnlyWhatChanged)
{
    std::string source;
    for (int i = 0; i < 2000; ++i)
        source += "let value" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    BoundText text(source);
    VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
    auto* highlighter = editor.highlighter();
    // The parse made on construction is already counted, so later checks compare with this
    // baseline to show that typing caused no further full parse.
    const int fullParses = highlighter->fullParseCount();

    // Turn the name on line 1000 into a keyword position: "let value999" -> "let var value999".
    QTextCursor cursor(editor.textView()->document()->findBlockByNumber(999));
    // Block numbers start at 0, so block 999 reads "let value999 = 999". The keys below go to its
    // end.
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor.textView()->setTextCursor(cursor);
    QTest::keyClicks(editor.textView(), " // done");
    EXPECT_EQ(highlighter->fullParseCount(), fullParses);
    // One reparse for each key: a space, two slashes, another space and the four letters of "done"
    // make 8.
    EXPECT_EQ(highlighter->incrementalParseCount(), 8);
    // Out of some two thousand blocks, at most three may be queried again after the last key.
    EXPECT_LE(highlighter->lastQueriedBlockCount(), 3);
    EXPECT_EQ(colourOf(editor, "// done"), Colour::comment);

    // Closing a block comment opened lines earlier changes the syntax of every line between.
    cursor = QTextCursor(editor.textView()->document()->findBlockByNumber(1990));
    editor.textView()->setTextCursor(cursor);
    QTest::keyClicks(editor.textView(), "/*");
    cursor = QTextCursor(editor.textView()->document()->findBlockByNumber(1998));
    editor.textView()->setTextCursor(cursor);
    QTest::keyClicks(editor.textView(), "*/");
    EXPECT_EQ(colourOf(editor, "let value1995"), Colour::comment);
    EXPECT_EQ(colourOf(editor, "let value1985"), Colour::keyword);
    EXPECT_EQ(colourOf(editor, "let value1999"), Colour::keyword);
    EXPECT_EQ(highlighter->fullParseCount(), fullParses);
    // The tree stays in step with the text through every edit.
    EXPECT_EQ(editor.textView()->toPlainText().toStdString(), text.value->value());
}

TEST(SourceEditorHighlighting, ChangingTheLanguageKeepsTheTextAndHighlightsAnew)
{
    BoundText text("# Title\n");
    VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
    editor.setLanguage(Language::markdown);
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("# Title\n"));
    EXPECT_EQ(colourOf(editor, "Title"), Colour::string);
    // Changing the language is no edit, so nothing may be written to the binding.
    EXPECT_EQ(*text.writes, 0);
}

TEST(VorlixSourceEditor, TypingWritesTheWholeTextOnceAndNeverReplacesTheDocument)
{
    BoundText text("let a = 1\n");
    VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
    auto* view = editor.textView();
    // Kept to compare addresses later: a replaced document would lose the cursor and the undo
    // history.
    QTextDocument* document = view->document();
    view->moveCursor(QTextCursor::End);
    QTest::keyClick(view, Qt::Key_X);
    EXPECT_EQ(*text.writes, 1);
    EXPECT_EQ(text.value->value(), "let a = 1\nx");
    // The same text coming back through the binding leaves the document, its cursor and its
    // undo history as they are.
    EXPECT_EQ(view->document(), document);
    // The text "let a = 1" and its line break take 10 positions, so the cursor stands at 11 after
    // the x.
    EXPECT_EQ(view->textCursor().position(), 11);
    EXPECT_TRUE(document->isUndoAvailable());

    // Text from outside (another file opened) is shown and not written back.
    text.value->set("struct B {}\n");
    EXPECT_EQ(view->toPlainText(), QStringLiteral("struct B {}\n"));
    // The outside text was set on the value directly, so the count stays at 1 unless the editor
    // echoes it back.
    EXPECT_EQ(*text.writes, 1);
}

TEST(VorlixSourceEditor, NoBreakSpacesSurviveTypingAndTheirOwnTextComingBack)
{
    // A no-break space inside a string literal, which the view's own plain text makes a space.
    BoundText text("let s = \"a\u00a0b\"\n");
    VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
    auto* view = editor.textView();
    QTextDocument* document = view->document();
    view->moveCursor(QTextCursor::End);
    QTest::keyClick(view, Qt::Key_X);
    // Had the editor written the view's plain text, the no-break space would have reached the
    // binding as an ordinary space.
    EXPECT_EQ(text.value->value(), "let s = \"a\u00a0b\"\nx");
    EXPECT_EQ(*text.writes, 1);

    // The file's own text arriving again (a refresh) is the text shown: nothing is reloaded.
    text.value->set("let s = \"a\u00a0b\"\nx");
    editor.updateFromBinding();
    EXPECT_EQ(view->document(), document);
    EXPECT_TRUE(document->isUndoAvailable());
    // The character count includes the document's closing paragraph separator, so the last cursor
    // position is one less. The cursor is still at the end, as typing left it.
    EXPECT_EQ(view->textCursor().position(), view->document()->characterCount() - 1);

    // A rejected write (the binding keeps its text) shows the binding's text again.
    BoundText fixed("let a = 1\n");
    const auto binding = fixed.binding();
    // This binding drops every write and is given no way to report changes, so the editor has to
    // be told to look again with updateFromBinding.
    VorlixSourceEditor refusing(Binding<std::string>([binding] { return binding.get(); }, [](std::string) {}), Language::swift, true, true);
    refusing.textView()->moveCursor(QTextCursor::End);
    QTest::keyClick(refusing.textView(), Qt::Key_X);
    refusing.updateFromBinding();
    EXPECT_EQ(refusing.textView()->toPlainText(), QStringLiteral("let a = 1\n"));
}

TEST(VorlixSourceEditor, AnObservablesTextIsFollowedByItsChangesAndRewritesAreShown)
{
    auto text = std::make_shared<Observable<std::string>>("let a = 1\n");
    VorlixSourceEditor editor(Binding<std::string>::of(text), Language::swift, true, true);
    // Another observer, told after the editor, that writes exclamation marks as full stops.
    const auto rewriting = text->observe([&](const std::string& value) {
        // The test for an exclamation mark also ends the recursion: setting the fixed text calls
        // this observer again, and that text no longer contains one.
        if (std::string fixed = value; value.find('!') != std::string::npos) {
            std::replace(fixed.begin(), fixed.end(), '!', '.');
            text->set(std::move(fixed));
        }
    });
    auto* view = editor.textView();
    QTextDocument* document = view->document();
    view->moveCursor(QTextCursor::End);
    QTest::keyClick(view, Qt::Key_X);
    // There was no exclamation mark to rewrite, so the value is just what was typed.
    EXPECT_EQ(text->value(), "let a = 1\nx");
    // Its own text coming back, told or asked for, leaves the document, cursor and undo history.
    editor.updateFromBinding();
    EXPECT_EQ(view->document(), document);
    EXPECT_EQ(view->textCursor().position(), 11);
    EXPECT_TRUE(document->isUndoAvailable());

    // Rewritten while it was being written: the rewrite is shown and typing goes on after it.
    QTest::keyClicks(view, "!");
    // The write of "x!" sets off the rewrite before it has returned, so the editor hears of "x."
    // while still busy with its own write. It must take that as new text and not as an echo.
    EXPECT_EQ(text->value(), "let a = 1\nx.");
    EXPECT_EQ(view->toPlainText(), QStringLiteral("let a = 1\nx."));
    view->moveCursor(QTextCursor::End);
    QTest::keyClick(view, Qt::Key_Y);
    EXPECT_EQ(text->value(), "let a = 1\nx.y");

    // Text from outside is shown, and the same text set again changes nothing.
    text->set("struct B {}\n");
    EXPECT_EQ(view->toPlainText(), QStringLiteral("struct B {}\n"));
    view->moveCursor(QTextCursor::End);
    // Changes nothing in the string. The text "struct B {}" with its line break is 12 characters
    // long, so a cursor still at 12 shows that the view did not reload it.
    text->mutate([](std::string&) {});
    EXPECT_EQ(view->textCursor().position(), 12);
    QTest::keyClick(view, Qt::Key_Z);
    EXPECT_EQ(text->value(), "struct B {}\nz");
}

// What the view's layout asks to repaint: whole views, and single lines by number.
struct LayoutUpdates {
    int wholeViews = 0;
    std::vector<int> lines;
    QMetaObject::Connection views;
    QMetaObject::Connection blocks;
    // Counts from construction to the end of the enclosing scope, which is why each check below
    // opens a scope of its own.
    explicit LayoutUpdates(QTextDocument* document)
    {
        auto* layout = document->documentLayout();
        views = QObject::connect(layout, &QAbstractTextDocumentLayout::update, layout, [this](const QRectF&) { ++wholeViews; });
        blocks = QObject::connect(layout, &QAbstractTextDocumentLayout::updateBlock, layout,
            [this](const QTextBlock& block) { lines.push_back(block.blockNumber()); });
    }
    // The layout outlives this object, and both connections capture its address. Left connected,
    // the next repaint would write into a destroyed object.
    ~LayoutUpdates()
    {
        QObject::disconnect(views);
        QObject::disconnect(blocks);
    }
};

TEST(SourceTextView, RecolouringLinesRepaintsThoseLinesAloneAndNewLinesTheView)
{
    SourceTextView view;
    view.resize(600, 400);
    view.setPlainText(QStringLiteral("let a = 1\nlet bb = 22\nlet c = 3\nlet d = 4\n"));
    view.show();
    // Lets the first layout and paint finish, so that their updates are not counted below.
    QCoreApplication::processEvents();
    QTextDocument* document = view.document();
    const auto line = [&](int number) { return document->findBlockByNumber(number); };
    {
        // A line's new colours: the document marks the whole line as changed.
        LayoutUpdates updates(document);
        document->markContentsDirty(line(0).position(), line(0).length());
        EXPECT_EQ(updates.wholeViews, 0);
        EXPECT_EQ(updates.lines, std::vector<int> { 0 });
    }
    {
        LayoutUpdates updates(document);
        document->markContentsDirty(line(1).position(), line(1).length() + line(2).length());
        EXPECT_EQ(updates.wholeViews, 0);
        EXPECT_EQ(updates.lines, (std::vector<int> { 1, 2 }));
    }
    {
        // A character typed in a line repaints it; a new line moves every line below.
        LayoutUpdates updates(document);
        QTextCursor cursor(line(3));
        cursor.insertText(QStringLiteral("x"));
        EXPECT_EQ(updates.wholeViews, 0);
        EXPECT_EQ(updates.lines, std::vector<int> { 3 });
        cursor.insertText(QStringLiteral("\n"));
        // A lower bound, because the number of view updates for one new line is not part of the
        // rule.
        EXPECT_GE(updates.wholeViews, 1);
    }
    EXPECT_EQ(view.toPlainText(), QStringLiteral("let a = 1\nlet bb = 22\nlet c = 3\nx\nlet d = 4\n"));
}

TEST(VorlixSourceEditor, ReadOnlyRefusesTyping)
{
    BoundText text("let a = 1");
    VorlixSourceEditor editor(text.binding(), Language::swift, false, true);
    // The cursor can be moved in a read-only view too. It stays at the end, so the z typed after
    // editing is allowed is appended.
    editor.textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.textView(), "zz");
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("let a = 1"));
    EXPECT_EQ(*text.writes, 0);
    editor.setEditable(true);
    QTest::keyClicks(editor.textView(), "z");
    EXPECT_EQ(text.value->value(), "let a = 1z");
}

TEST(VorlixSourceEditor, FontsAreSetOnlyWhenTheSizeChanges)
{
    BoundText text;
    VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
    EXPECT_EQ(editor.lastFontSize(), 12.0);
    EXPECT_EQ(editor.textView()->font().pointSizeF(), 12.0);
    // The size set on construction may already have been counted, so the checks use the
    // difference: 14 and 15 add two, and the repeated 15 adds none.
    const int applied = editor.fontApplyCount();
    editor.setFontSize(14);
    editor.setFontSize(15);
    EXPECT_EQ(editor.fontApplyCount(), applied + 2);
    editor.setFontSize(15);
    EXPECT_EQ(editor.fontApplyCount(), applied + 2);
    EXPECT_EQ(editor.textView()->font().pointSizeF(), 15.0);
}

TEST(VorlixSourceEditor, WrappingOffScrollsSidewaysWithoutReloadingTheText)
{
    // One unbroken run of 400 letters is far wider than the 300 pixel editor. It has to break
    // inside the word when wrapping is on and overflow when it is off.
    BoundText text(std::string(400, 'a') + "\n");
    VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
    editor.resize(300, 200);
    editor.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.textView()->horizontalScrollBar()->maximum(), 0);
    QTextDocument* document = editor.textView()->document();
    editor.setLineWrappingEnabled(false);
    // The scroll bar's range is read after pending events have run, so that a layout put off until
    // then is included.
    QCoreApplication::processEvents();
    EXPECT_GT(editor.textView()->horizontalScrollBar()->maximum(), 0);
    editor.setLineWrappingEnabled(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.textView()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(editor.textView()->document(), document);
    EXPECT_EQ(*text.writes, 0);
}

// The columns of the gutter's picture that hold ink within one line's rows.
struct Ink {
    // Minus one stands for no ink found yet. Columns are counted in the picture's own pixels, not
    // in widget coordinates.
    int left = -1;
    int right = -1;
    int pixels = 0;
};

// Scans the rows of one line and takes every pixel that is not exactly the base colour as ink, so
// the soft edges of glyphs count too. This needs the gutter to be painted on that same colour.
Ink inkOfLine(const SourceTextView& view, const QImage& picture, int line)
{
    // The gutter's rows are the viewport's.
    const QRect rows = view.cursorRect(QTextCursor(view.document()->findBlockByNumber(line)));
    const QRgb background = view.palette().color(QPalette::Base).rgb();
    Ink ink;
    // A grabbed picture can have more pixels than the widget has units. At a ratio of 2, rows 20
    // to 35 of the view are rows 40 to 70 of the picture.
    const qreal scale = picture.devicePixelRatio();
    for (int y = qRound(rows.top() * scale); y <= qRound(rows.bottom() * scale) && y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) == background)
                continue;
            ++ink.pixels;
            // The first inked pixel replaces the -1; after that the smaller column wins.
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

TEST(SourceTextView, TheGutterNumbersEachLineRightAlignedAndTheCurrentOneInBold)
{
    SourceTextView view;
    view.resize(400, 400);
    view.setPlainText(QString(QStringLiteral("let a = 1\n")).repeated(12));
    view.show();
    // Puts the cursor on the first line, so the first picture has number 1 in bold and number 2 in
    // normal weight.
    view.moveCursor(QTextCursor::Start);
    QCoreApplication::processEvents();
    const QImage before = view.gutter()->grab().toImage();
    std::vector<Ink> lines;
    for (int line = 0; line < 12; ++line)
        lines.push_back(inkOfLine(view, before, line));
    for (int line = 0; line < 12; ++line) {
        SCOPED_TRACE(line);
        ASSERT_GT(lines[line].pixels, 0);
        // Right-aligned: every number ends at the same column, give or take a glyph's bearing.
        EXPECT_NEAR(lines[line].right, lines[0].right, 2);
        EXPECT_LT(lines[line].right, before.width() - 2);
    }
    // "10" reaches further left than "9".
    EXPECT_LT(lines[9].left, lines[8].left - 2);

    // The cursor's line is numbered in bold: the same digit takes more ink there.
    QTextCursor second(view.document()->findBlockByNumber(1));
    view.setTextCursor(second);
    view.gutter()->update();
    QCoreApplication::processEvents();
    const QImage after = view.gutter()->grab().toImage();
    EXPECT_GT(inkOfLine(view, after, 1).pixels, lines[1].pixels);
    EXPECT_LT(inkOfLine(view, after, 0).pixels, lines[0].pixels);
}

TEST(SourceTextView, CompletesPairsAndIndentsAfterAnOpeningBrace)
{
    BoundText text;
    VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
    auto* view = editor.textView();
    QTest::keyClicks(view, "f(");
    EXPECT_EQ(view->toPlainText(), QStringLiteral("f()"));
    // The cursor stands between the two brackets, and Backspace there removes both halves of the
    // empty pair.
    EXPECT_EQ(view->textCursor().position(), 2);
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("f"));

    view->clear();
    // The brace is completed at once. Return then indents the new line by the two spaces already
    // there plus four more, which makes six, and the closing brace moves down behind the cursor.
    QTest::keyClicks(view, "  if x {");
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, "y");
    EXPECT_EQ(view->toPlainText(), QStringLiteral("  if x {\n      y}"));
    // Typing the closing half steps over the one completed.
    QTest::keyClicks(view, "}");
    EXPECT_EQ(view->toPlainText(), QStringLiteral("  if x {\n      y}"));
    // There is no opening brace before the cursor now, so the new line just repeats the six spaces
    // of the one above.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("  if x {\n      y}\n      "));
}

TEST(VorlixSourceEditor, FindBarOpensWithControlFAndFindsAroundTheEnd)
{
    BoundText text("alpha beta\nbeta gamma\n");
    VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
    editor.show();
    editor.textView()->setFocus();
    QTest::keyClick(editor.textView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(editor.isFindBarVisible());
    // The word starts at 6 and again at 11, just after the first line's break at 10. The third
    // search finds nothing further on and goes round to 6.
    editor.findField()->setText(QStringLiteral("beta"));
    EXPECT_TRUE(editor.findNext());
    EXPECT_EQ(editor.textView()->textCursor().selectionStart(), 6);
    EXPECT_TRUE(editor.findNext());
    EXPECT_EQ(editor.textView()->textCursor().selectionStart(), 11);
    EXPECT_TRUE(editor.findNext());
    EXPECT_EQ(editor.textView()->textCursor().selectionStart(), 6);
    editor.findField()->setText(QStringLiteral("delta"));
    EXPECT_FALSE(editor.findNext());
    QTest::keyClick(editor.findField(), Qt::Key_Escape);
    EXPECT_FALSE(editor.isFindBarVisible());
}

} // namespace
} // namespace vorlix

#include "Support/AwaitTask.h"

namespace vorlix {
namespace {

TEST(SourceEditorHighlighting, LongTextsAreReparsedOnAWorkerAndRecolouredWhenItReturns)
{
    std::string source;
    // Stops once the text is longer than twice the background limit, so the edits below do not
    // bring it back under.
    for (int i = 0; static_cast<qsizetype>(source.size()) <= TreeSitterHighlighter::backgroundParseLength * 2; ++i)
        source += "let value" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    BoundText text(source);
    // Held by pointer so that the test can destroy the editor while a parse is still running.
    auto editor = std::make_unique<VorlixSourceEditor>(text.binding(), Language::swift, true, true);
    auto* highlighter = editor->highlighter();
    const int fullParses = highlighter->fullParseCount();
    QTextCursor cursor(editor->textView()->document()->findBlockByNumber(100));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->textView()->setTextCursor(cursor);
    // Several keys while the first parse is still out: the edits queue for the next one.
    QTest::keyClicks(editor->textView(), " // done");
    // The colours are read only once no parse is out. Before that, the tree may not yet include
    // the last keys.
    ASSERT_TRUE(test::spinUntil([&] { return !highlighter->isParsing(); }));
    EXPECT_EQ(highlighter->fullParseCount(), fullParses);
    EXPECT_EQ(colourOf(*editor, "// done"), Colour::comment);
    EXPECT_LE(highlighter->lastQueriedBlockCount(), 3);

    cursor = QTextCursor(editor->textView()->document()->findBlockByNumber(200));
    editor->textView()->setTextCursor(cursor);
    QTest::keyClicks(editor->textView(), "/*");
    cursor = QTextCursor(editor->textView()->document()->findBlockByNumber(210));
    editor->textView()->setTextCursor(cursor);
    QTest::keyClicks(editor->textView(), "*/");
    ASSERT_TRUE(test::spinUntil([&] { return !highlighter->isParsing(); }));
    EXPECT_EQ(colourOf(*editor, "let value205"), Colour::comment);
    EXPECT_EQ(colourOf(*editor, "let value211"), Colour::keyword);

    // Going away with a parse still out leaves the worker nothing of the editor's.
    QTest::keyClicks(editor->textView(), "x");
    editor.reset();
    // The parse still out ends on the worker pool and then resumes here, letting its task go.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    test::drainEvents();
}

// Where the drawn colours of the line at `number` differ from the colours the highlighter holds
// for it: the first such column, or none when they agree throughout.
std::optional<int> firstMisdrawnColumn(const VorlixSourceEditor& editor, int number)
{
    const QTextBlock block = editor.textView()->document()->findBlockByNumber(number);
    // The theme has a colour for light and one for dark, so the comparison has to pick the one
    // that suits the editor's background.
    const bool isDark = editor.palette().color(QPalette::Base).lightnessF() < 0.5;
    const auto formats = block.layout()->formats();
    // A block's length counts its separator, which has no colour to compare.
    for (int column = 0; column < block.length() - 1; ++column) {
        std::optional<QColor> drawn;
        // Where ranges overlap, the later one replaces the colour found so far.
        for (const auto& range : formats) {
            if (column >= range.start && column < range.start + range.length && range.format.hasProperty(QTextFormat::ForegroundBrush))
                drawn = range.format.foreground().color();
        }
        const auto held = editor.highlighter()->colourAt(block.position() + column);
        const std::optional<QColor> expected = held ? std::optional(SourceEditorTheme::shared().color(*held, isDark)) : std::nullopt;
        if (drawn != expected)
            return column;
    }
    return std::nullopt;
}

TEST(SourceEditorHighlighting, LinesSplitJoinedOrShiftedAreDrawnInTheirNewColours)
{
    // A short text is coloured as each key is handled; a long one once the worker's parse is in.
    for (const int lines : { 20, 8000 }) {
        SCOPED_TRACE(lines);
        std::string source;
        for (int i = 0; i < lines; ++i)
            source += "let value" + std::to_string(i) + " = " + std::to_string(i) + " // note\n";
        BoundText text(source);
        VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
        auto* view = editor.textView();
        const auto settle = [&] { ASSERT_TRUE(test::spinUntil([&] { return !editor.highlighter()->isParsing(); })); };
        // The middle line, 10 or 4000, leaves text above and below the edit.
        const int line = lines / 2;
        const int comment = static_cast<int>(view->document()->findBlockByNumber(line).text().indexOf(QStringLiteral("//")));
        // The steps come in pairs that cancel out: a split and a join, then a space and its
        // removal. Each one starts from the text the step before left, so their order is fixed.
        const struct {
            const char* what;
            int line;
            int column;
            Qt::Key key;
        } steps[] = {
            { "split before the comment", line, comment, Qt::Key_Return },
            { "join the comment back", line + 1, 0, Qt::Key_Backspace },
            { "shift the keyword", line, 0, Qt::Key_Space },
            { "shift it back", line, 1, Qt::Key_Backspace },
        };
        // Edited lines are formatted only when their colours change, never twice per key.
        EXPECT_TRUE(editor.highlighter()->skipsEditedLines());
        const int fullParses = editor.highlighter()->fullParseCount();
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            QTextCursor cursor(view->document()->findBlockByNumber(step.line));
            cursor.setPosition(cursor.position() + step.column);
            view->setTextCursor(cursor);
            QTest::keyClick(view, step.key);
            settle();
            // Both lines are checked after each step, since a split or a join moves text between
            // them.
            for (const int touched : { line, line + 1 })
                EXPECT_EQ(firstMisdrawnColumn(editor, touched), std::nullopt) << "line " << touched;
        }
        EXPECT_EQ(colourOf(editor, "// note"), Colour::comment);
        // All four steps have cancelled out, so the binding must hold the starting text again,
        // byte for byte.
        EXPECT_EQ(text.value->value(), source);
        EXPECT_EQ(editor.highlighter()->fullParseCount(), fullParses);
    }
}

TEST(VorlixSourceEditor, EveryKeystrokeReachesTheBindingsObserversInUTF8)
{
    // The second text has characters of two and four bytes in UTF-8, and the last of them takes
    // two UTF-16 units in the document. Offsets in the view and in the string therefore differ,
    // which a partial update of the string has to allow for.
    const struct {
        const char* what;
        std::string initial;
    } cases[] = {
        { "plain text", "let a = 1\n" },
        { "text beyond ASCII", "let s = \"\u00e9\u00a0\U0001F600\"\n" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        BoundText text(testCase.initial);
        std::vector<std::string> seen;
        auto watch = text.value->observe([&](const std::string& value) { seen.push_back(value); });
        VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
        auto* view = editor.textView();
        view->moveCursor(QTextCursor::End);
        QTest::keyClick(view, Qt::Key_X);
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClick(view, Qt::Key_Backspace);
        // The last byte is the line break, a single byte in UTF-8, so cutting it off does not
        // split a character.
        const std::string shorter = testCase.initial.substr(0, testCase.initial.size() - 1);
        // The second Backspace takes the line break before the cursor. Each key must give exactly
        // one notification carrying the full text.
        EXPECT_EQ(seen, (std::vector<std::string> { testCase.initial + "x", testCase.initial, shorter }));
        EXPECT_EQ(*text.writes, 3);

        // Text from outside, in the other alphabet, is shown; typing after it writes it whole.
        const std::string outside = testCase.initial == cases[0].initial ? std::string("let \u00fc = 2\n") : std::string("let b = 2\n");
        text.value->set(outside);
        EXPECT_EQ(view->toPlainText().toStdString(), outside);
        view->moveCursor(QTextCursor::End);
        QTest::keyClick(view, Qt::Key_Y);
        EXPECT_EQ(seen.back(), outside + "y");
        // Three keys before and one after. The outside text adds nothing to the count.
        EXPECT_EQ(*text.writes, 4);
    }
}

TEST(VorlixSourceEditor, EveryKindOfEditWritesTheTextTheViewShows)
{
    // Each edit on the text as the one before left it; short and long texts are highlighted on
    // different paths.
    const struct {
        const char* what;
        std::function<void(SourceTextView&)> edit;
    } edits[] = {
        { "a character typed", [](SourceTextView& view) { QTest::keyClick(&view, Qt::Key_Z); } },
        { "a character replaced by another",
            [](SourceTextView& view) {
                // Selects the character typed by the edit before, so the next key replaces it in a
                // single change that both removes and inserts.
                view.moveCursor(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
                QTest::keyClick(&view, Qt::Key_Q);
            } },
        { "a line split", [](SourceTextView& view) { QTest::keyClick(&view, Qt::Key_Return); } },
        { "lines pasted", [](SourceTextView& view) { view.insertPlainText(QStringLiteral("let p = 1\nlet q = 2\n")); } },
        { "a pair completed", [](SourceTextView& view) { QTest::keyClicks(&view, "(x"); } },
        { "lines joined",
            [](SourceTextView& view) {
                QTextCursor cursor = view.textCursor();
                cursor.movePosition(QTextCursor::StartOfBlock);
                // Going back three characters from the start of the line takes the line break and
                // the last two characters of the line above. After the paste that turns "let q =
                // 2" into "let q =", with the rest of the current line joined to it.
                cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, 3);
                cursor.removeSelectedText();
            } },
        { "text beyond ASCII typed", [](SourceTextView& view) { view.insertPlainText(QString::fromUtf8("\u00e9")); } },
        { "an edit undone", [](SourceTextView& view) { view.undo(); } },
        { "back to ASCII and typed again",
            [](SourceTextView& view) {
                view.undo();
                QTest::keyClick(&view, Qt::Key_W);
            } },
    };
    // Three lines are parsed as each key is handled, while 8000 go to the worker, so later edits
    // may arrive while a parse is still out.
    for (const int lines : { 3, 8000 }) {
        SCOPED_TRACE(lines);
        std::string source;
        for (int i = 0; i < lines; ++i)
            source += "let value" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        BoundText text(source);
        VorlixSourceEditor editor(text.binding(), Language::swift, true, true);
        auto* view = editor.textView();
        view->setTextCursor(QTextCursor(view->document()->findBlockByNumber(lines / 2)));
        view->moveCursor(QTextCursor::EndOfBlock);
        for (const auto& edit : edits) {
            SCOPED_TRACE(edit.what);
            const int writes = *text.writes;
            edit.edit(*view);
            // Compared after each edit and not just at the end, so that a failure names the edit
            // that first put the two out of step.
            EXPECT_EQ(text.value->value(), view->toPlainText().toStdString());
            // Not an exact count, because some edits press several keys and may write more than
            // once.
            EXPECT_GT(*text.writes, writes);
        }
        // The highlighter's recolouring, once its parse is in, writes nothing.
        const int writes = *text.writes;
        ASSERT_TRUE(test::spinUntil([&] { return !editor.highlighter()->isParsing(); }));
        EXPECT_EQ(*text.writes, writes);
    }
}

TEST(SourceTextView, OnlyTheLinesBeingEditedKeepTheirShapedText)
{
    SourceTextView view;
    view.resize(600, 400);
    view.setPlainText(QString(QStringLiteral("let a = 1\n")).repeated(40));
    view.show();
    QCoreApplication::processEvents();
    // The cast relies on the view having installed its own layout class on the document.
    auto* layout = static_cast<SourceDocumentLayout*>(view.document()->documentLayout());
    // Reads the cache flag on the block's own text layout, which is independent of the count the
    // document layout keeps.
    const auto keeps = [&](int line) { return view.document()->findBlockByNumber(line).layout()->cacheEnabled(); };

    QTextCursor cursor(view.document()->findBlockByNumber(10));
    cursor.insertText(QStringLiteral("x"));
    // The edited line and the two beside it, which its repaint reaches.
    EXPECT_EQ(layout->keptLineCount(), 3);
    EXPECT_TRUE(keeps(9) && keeps(10) && keeps(11));

    // Typing elsewhere lets the first lines go; splitting and joining lines keeps them right.
    cursor = QTextCursor(view.document()->findBlockByNumber(30));
    cursor.insertText(QStringLiteral("y"));
    EXPECT_FALSE(keeps(9) || keeps(10) || keeps(11));
    // Two line breaks are added and one is taken away again, so blocks are created and removed
    // while some are being kept.
    cursor.insertText(QStringLiteral("\n\n"));
    cursor.deletePreviousChar();
    cursor.insertText(QStringLiteral("z"));
    EXPECT_LE(layout->keptLineCount(), 3);
    int kept = 0;
    // Walks the whole document to catch a line whose flag was left on after the layout stopped
    // counting it.
    for (QTextBlock block = view.document()->firstBlock(); block.isValid(); block = block.next())
        kept += block.layout()->cacheEnabled() ? 1 : 0;
    EXPECT_EQ(kept, layout->keptLineCount());
    // Recolouring a line is no edit: what is kept stays.
    view.document()->markContentsDirty(view.document()->findBlockByNumber(5).position(), 4);
    EXPECT_FALSE(keeps(5));
    // Forty line breaks at the start, two added and one deleted make 41.
    EXPECT_EQ(view.toPlainText().count(QLatin1Char('\n')), 41);
}

TEST(SourceEditorHighlighting, AHighlighterMayGoBeforeItsDocument)
{
    QTextDocument document(QStringLiteral("let a = 1\n"));
    auto highlighter = std::make_unique<TreeSitterHighlighter>(&document, TreeSitterGrammar::of(TreeSitterGrammar::Name::swift));
    // Read straight after construction: a text this short is already parsed, with no wait.
    EXPECT_EQ(highlighter->colourAt(0), Colour::keyword);
    highlighter.reset();
    // The edit makes the document announce a change. A connection left behind by the highlighter
    // would now call into a destroyed object.
    QTextCursor(&document).insertText(QStringLiteral("x"));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("xlet a = 1\n"));
}

} // namespace
} // namespace vorlix
