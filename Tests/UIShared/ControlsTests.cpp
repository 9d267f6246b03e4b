/*
 * Clicks and types in the small shared controls, then reads back what they show and what reaches
 * their bindings. Controls that wait are given a ManualClock, so their time passes only when a
 * test advances it, and test::drainEvents then lets the work that fell due run before the result
 * is read. Cases about layout, focus and popups need windows that are really shown, and some wait
 * until one is active or exposed. Many widgets are found by accessible name, so changing such a
 * name breaks the lookup as well.
 */
#include "Base/Async/Clock.h"
#include "Support/AwaitTask.h"
#include "UIShared/Controls/CopyButton.h"
#include "UIShared/Controls/FilterField.h"
#include "UIShared/Controls/Popover.h"
#include "UIShared/Controls/SettingsButtonBar.h"
#include "UIShared/Controls/SettingsHelpButton.h"
#include "UIShared/Controls/StandardButtons.h"
#include "UIShared/Controls/TextEditorField.h"
#include "UIShared/Views/DelayedErrorDisplay.h"
#include "UIShared/Views/PlatformBadge.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace std::chrono_literals;

// Returns the first descendant of type W with this accessible name, or nullptr. The root itself is
// not looked at.
template<class W>
W* named(QWidget& root, const QString& name)
{
    for (auto* w : root.findChildren<W*>()) {
        if (w->accessibleName() == name)
            return w;
    }
    return nullptr;
}

TEST(FilterField, ShowsClearOnlyWithTextAndClearsInOneWrite)
{
    Observable<std::string> text;
    std::vector<std::string> writes;
    // A binding that logs each write on its way to text. The value is copied into the log before
    // it is moved on; the other way round the log would receive a moved-from string. The third
    // function adapts an observer without arguments to one that is handed the new value.
    auto recorded = Binding<std::string>([&] { return text.value(); }, [&](std::string v) { writes.push_back(v); text.set(std::move(v)); },
        [&](std::function<void()> f) { return text.observe([f](const std::string&) { f(); }); });
    FilterField field(recorded);
    field.show();
    auto* clear = named<QToolButton>(field, "Clear");
    auto* edit = named<QLineEdit>(field, "Filter text");
    ASSERT_TRUE(clear && edit);
    EXPECT_EQ(edit->placeholderText(), "Filter");
    EXPECT_FALSE(clear->isVisible());
    QTest::keyClicks(edit, "ab");
    EXPECT_EQ(text.value(), "ab");
    EXPECT_TRUE(clear->isVisible());
    text.set(" ");
    EXPECT_TRUE(clear->isVisible()) << "one space is text";
    // Forgets the writes made by typing, so the comparison below sees the click alone: exactly one
    // write, of the empty string.
    writes.clear();
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(writes, std::vector<std::string> { "" });
    EXPECT_FALSE(clear->isVisible());
}

TEST(StandardButtons, CarryTheirLabelsAndRoles)
{
    struct Case {
        StandardButton* button;
        QString label;
        ButtonRole role;
    };
    // Without a title a ConfirmButton reads "Done", just as CloseButton does. Of the five buttons
    // compared here only cancel carries a role. The empty callbacks never run, since none of the
    // five is clicked.
    ConfirmButton untitled(std::nullopt, {});
    ConfirmButton submit(QString("Submit"), {});
    CloseButton close({});
    CancelButton cancel({});
    ShareButton share("Share…", {});
    for (const auto& c : { Case { &untitled, "Done", ButtonRole::None }, Case { &submit, "Submit", ButtonRole::None }, Case { &close, "Done", ButtonRole::None },
             Case { &cancel, "Cancel", ButtonRole::Cancel }, Case { &share, "Share…", ButtonRole::None } }) {
        EXPECT_EQ(c.button->text(), c.label);
        EXPECT_EQ(c.button->accessibleName(), c.label);
        EXPECT_EQ(c.button->role(), c.role);
    }
    EXPECT_FALSE(share.icon().isNull());
    int pressed = 0;
    ConfirmButton counted(std::nullopt, [&] { ++pressed; });
    counted.click();
    EXPECT_EQ(pressed, 1);
}

TEST(CopyButton, CopiesOnlyTheTextAndConfirmsForTwoSecondsFromTheFirstPress)
{
    ManualClock clock;
    CopyButton bare("abc", std::nullopt, Qt::AlignCenter, nullptr, clock);
    EXPECT_EQ(bare.copyTitle(), "Copy");
    EXPECT_EQ(bare.copiedTitle(), "Copied");
    CopyButton button("secret-id", QString("Bundle ID"), Qt::AlignLeading, nullptr, clock);
    EXPECT_EQ(button.text(), "Copy Bundle ID");
    EXPECT_EQ(button.copiedTitle(), "Copied Bundle ID");

    // Fills the clipboard with two other formats, so that anything the copy left behind would
    // show. The clipboard takes ownership of the object, hence no delete.
    auto* before = new QMimeData;
    before->setHtml("<b>old</b>");
    before->setData("application/x-other", "x");
    QGuiApplication::clipboard()->setMimeData(before);
    // Measured before the click. The hint must stay the same although "Copied Bundle ID" is longer
    // than "Copy Bundle ID", so that the button does not push its neighbours about.
    const QSize size = button.sizeHint();
    button.click();
    const auto* held = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(held->text(), "secret-id");
    EXPECT_FALSE(held->hasHtml());
    EXPECT_FALSE(held->hasFormat("application/x-other"));
    EXPECT_EQ(button.text(), "Copied Bundle ID");
    EXPECT_EQ(button.sizeHint(), size);

    // The first press was at 0 s and this second one is at 1 s. The title goes back at 2 s; had
    // the second press started the wait again, it would hold until 3 s.
    clock.advance(1s);
    button.click();
    test::drainEvents();
    EXPECT_TRUE(button.isCopied());
    clock.advance(1s);
    test::drainEvents();
    EXPECT_FALSE(button.isCopied()) << "two seconds after the first press";
    EXPECT_EQ(button.text(), "Copy Bundle ID");
    // Now at 3 s, when a wait begun by the second press would end: nothing more happens.
    clock.advance(1s);
    test::drainEvents();
    EXPECT_FALSE(button.isCopied());
}

TEST(DelayedErrorDisplay, ShowsANewErrorOnlyAfterTheInputRests)
{
    ManualClock clock;
    DelayedErrorDisplay display(nullptr, clock);
    // The clock moves first and the events run second, because only the advance makes a waiting
    // show due. Draining first would leave it undone when the expectations are checked.
    auto step = [&](std::chrono::milliseconds by) {
        clock.advance(by);
        test::drainEvents();
    };
    using Shown = std::optional<std::string>;

    // No error while none is displayed starts no wait.
    display.update(std::nullopt);
    EXPECT_FALSE(display.hasPendingShow());

    // Corrected within half a second: never shown.
    display.update("Too short");
    step(400ms);
    display.update(std::nullopt);
    // Goes well past the 500 ms at which the first error was due, so a show that had not been
    // cancelled would turn up here.
    step(1s);
    EXPECT_EQ(display.displayedError().value(), Shown());

    // Changing every 0.3 s: nothing until it rests, then the last one.
    for (auto error : { "a", "b", "c" }) {
        // Each update starts the wait afresh. 300 ms is short of 500 ms, so neither "a" nor "b"
        // ever gets its turn.
        display.update(error);
        step(300ms);
        EXPECT_EQ(display.displayedError().value(), Shown());
    }
    // "c" has already rested for 300 ms. With 199 ms more it stands at 499 and is still held back;
    // the last millisecond reaches 500 and shows it.
    step(199ms);
    EXPECT_EQ(display.displayedError().value(), Shown());
    step(1ms);
    EXPECT_EQ(display.displayedError().value(), Shown("c"));

    // Once shown, a replacement and a correction show at once.
    display.update("d");
    EXPECT_EQ(display.displayedError().value(), Shown("d"));
    display.update(std::nullopt);
    EXPECT_EQ(display.displayedError().value(), Shown());
}

TEST(PlatformBadge, ShowsOneSymbolPerPlatformAndANameOnlyForOne)
{
    struct Case {
        SupportedPlatforms platforms;
        QStringList parts;
    };
    // One platform gives its symbol and then its name, two give symbols only, and none gives an
    // empty badge.
    for (const auto& c : {
             Case { SupportedPlatforms(false, false, true, false), { "macbook", "text:Mac" } },
             Case { SupportedPlatforms(true, false, false, true), { "iphone", "applewatch" } },
             Case { SupportedPlatforms(), {} },
         }) {
        PlatformBadge badge(c.platforms);
        EXPECT_EQ(badge.shownParts(), c.parts);
    }
    PlatformBadge watch(SupportedPlatforms(false, false, false, true));
    EXPECT_TRUE(named<QLabel>(watch, "Apple Watch")) << "the symbol carries the name";
    int tellings = 0;
    // Each comparison adds 1 when a part gives the full name, as accessible name or as label text.
    // The || keeps a part that has both from counting twice.
    for (auto* part : watch.findChildren<QWidget*>())
        tellings += part->accessibleName() == "Apple Watch" || (qobject_cast<QLabel*>(part) && qobject_cast<QLabel*>(part)->text() == "Apple Watch");
    EXPECT_EQ(tellings, 1) << "the name beside it is not told twice";
}

TEST(TextEditorField, ShowsThePromptWhileEmptyAndLetsClicksThrough)
{
    Observable<std::string> text;
    TextEditorField field(Binding<std::string>::of(text), std::nullopt, QString("Describe the problem"));
    // The font is set on the field alone; the prompt and the editor must both take it over, or the
    // prompt would not match the text that replaces it.
    QFont title = field.font();
    title.setPointSize(22);
    field.setFont(title);
    field.resize(300, 200);
    field.show();
    field.activateWindow();
    // A widget has keyboard focus only in an active window, so the hasFocus check below depends on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    auto* prompt = field.promptLabel();
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->font().pointSize(), 22);
    EXPECT_EQ(field.editor()->font().pointSize(), 22);
    EXPECT_TRUE(prompt->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A click on the prompt reaches the editor underneath.
    const QPoint onPrompt = prompt->geometry().center();
    // childAt passes over widgets that are transparent to the mouse, so it names the one a real
    // press would reach. The click below is sent straight to the viewport and could not show this
    // by itself.
    auto* target = field.childAt(onPrompt);
    EXPECT_TRUE(target == field.editor()->viewport()) << (target ? target->metaObject()->className() : "nothing");
    QTest::mouseClick(field.editor()->viewport(), Qt::LeftButton, {}, field.editor()->viewport()->mapFrom(&field, onPrompt));
    EXPECT_TRUE(field.editor()->hasFocus());

    QTest::keyClicks(field.editor(), "x");
    EXPECT_EQ(text.value(), "x");
    EXPECT_FALSE(prompt->isVisible());
    // Emptied from outside and not by a key, so the prompt must follow the binding and not just
    // the typing.
    text.set("");
    EXPECT_TRUE(prompt->isVisible());

    // The text is empty here, so it is the missing prompt that keeps the label hidden. The label
    // object exists all the same.
    TextEditorField bare(Binding<std::string>::of(text), std::nullopt, std::nullopt);
    bare.show();
    EXPECT_FALSE(bare.promptLabel()->isVisible());
}

TEST(TextEditorField, KeepsItsSelectionOrSharesTheCallers)
{
    Observable<std::string> text("hello world");
    Observable<std::optional<TextSelection>> parent;
    TextEditorField owning(Binding<std::string>::of(text), std::nullopt, std::nullopt);
    auto cursor = owning.editor()->textCursor();
    // A plain setPosition moves the anchor along. KeepAnchor then leaves it at 0 while the cursor
    // goes to 5, which selects "hello".
    cursor.setPosition(0);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    owning.editor()->setTextCursor(cursor);
    EXPECT_EQ(owning.selection().value(), (TextSelection { 0, 5 })) << "kept by the field";
    EXPECT_EQ(parent.value(), std::nullopt) << "invisible to the parent";

    TextEditorField sharing(Binding<std::string>::of(text), Binding<std::optional<TextSelection>>::of(parent), std::nullopt);
    auto other = sharing.editor()->textCursor();
    other.setPosition(6);
    other.setPosition(11, QTextCursor::KeepAnchor);
    sharing.editor()->setTextCursor(other);
    EXPECT_EQ(parent.value(), (TextSelection { 6, 11 })) << "edits reach the parent";
    // The end is exclusive: positions 1 and 2 of "hello world" give "el".
    parent.set(TextSelection { 1, 3 });
    EXPECT_EQ(sharing.editor()->textCursor().selectedText(), "el");

    // Switching the owning field to a binding: it follows the parent's selection from then on.
    owning.selection().setProjectedValue(Binding<std::optional<TextSelection>>::of(parent));
    // "hello" was selected in this field until the switch. The parent's selection takes its place
    // at once, without the parent having to change again.
    EXPECT_EQ(owning.editor()->textCursor().selectedText(), "el");
}

TEST(SettingsButtonBar, SpreadsTenPointsPastTheOfferedWidthOnEachSide)
{
    QWidget form;
    form.resize(400, 60);
    // Created without a parent; addLayout below hands it to the outer layout.
    auto* bar = new SettingsButtonBar(Qt::AlignTrailing);
    auto* first = new QPushButton("Reset", &form);
    auto* last = new QPushButton("Manage Capabilities…", &form);
    bar->addButton(first);
    bar->addButton(last);
    auto* outer = new QVBoxLayout(&form);
    outer->setContentsMargins(20, 10, 20, 10);
    outer->addLayout(bar);
    form.show();
    QApplication::processEvents();
    // The margins leave 360 points from x = 20 to 380. The bar reaches 10 past either end, so it
    // starts at 10 and is 380 wide.
    EXPECT_EQ(bar->geometry().left(), 10);
    EXPECT_EQ(bar->geometry().width(), 360 + 20);
    // QRect::right() is the last pixel inside, one less than left plus width. The offered space
    // thus ends at 379, and the button at 389.
    EXPECT_EQ(last->geometry().right(), 380 - 1 + 10) << "the last button ends 10 points beyond the offered space";
    EXPECT_LT(first->geometry().right(), last->geometry().left());

    // No button was added, so there is no row, yet the footer is kept.
    SettingsButtonBarSection section(Qt::AlignLeading, new QLabel("Footer"));
    EXPECT_EQ(section.rowCount(), 0);
    EXPECT_TRUE(section.footer());
}

TEST(SettingsHelpButton, OpensItsSheetAgainAfterItClosed)
{
    QWidget window;
    auto* help = new SettingsHelpButton([](SettingsHelpButton::Dismiss) { return new QLabel("What this setting does"); }, &window);
    window.show();
    EXPECT_EQ(help->size(), QSize(24, 24));
    EXPECT_EQ(help->accessibleName(), "More Information");
    // The second round shows that nothing of the first stays behind. Both the sheet and the flag
    // must be gone straight after reject, with no events run in between.
    for (int round = 0; round < 2; ++round) {
        help->click();
        ASSERT_TRUE(help->sheet()) << round;
        EXPECT_TRUE(help->showHelpContent().value());
        help->sheet()->reject();
        EXPECT_FALSE(help->sheet());
        EXPECT_FALSE(help->showHelpContent().value()) << round;
    }
    // The flag driven from outside opens and closes it too.
    Observable<bool> shown(false);
    // From here the flag is the outside value. Setting it opens the sheet at once, while the
    // closing is checked only after the events have run.
    help->showHelpContent().setProjectedValue(Binding<bool>::of(shown));
    shown.set(true);
    EXPECT_TRUE(help->sheet());
    shown.set(false);
    test::drainEvents();
    EXPECT_FALSE(help->sheet());
}

// A popup holds every press and key of the application while it is open, so a popover must
// close however its content treats presses and keys: a scroll area or a list ignores them, a
// widget of its own may take them all.
TEST(Popover, ClosesOnAPressOutsideAndOnEscapeWhateverItsContentIs)
{
    // Accepting everything without calling the base class takes away QWidget's own closing of
    // popups on Escape and on a press outside, so the popover has to bring about the closing in
    // some other way.
    class Greedy : public QWidget {
    protected:
        void mousePressEvent(QMouseEvent* event) override { event->accept(); }
        void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    };
    // Functions and not widgets, because each kind of content is opened twice, once per way of
    // closing, and needs a new widget each time.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> contents {
        { "a plain widget", [] { return new QWidget; } },
        { "a scroll area", [] {
             auto* area = new QScrollArea;
             area->setWidget(new QLabel(QStringLiteral("Launch app on…")));
             return area;
         } },
        { "a line edit", [] { return new QLineEdit; } },
        { "a widget that takes every press and key", [] { return new Greedy; } },
    };
    QWidget window;
    // Large enough for a press at (300, 280) to miss the popover, which is 120 by 80 and opens
    // under a trigger in the top left corner.
    window.resize(400, 300);
    auto* trigger = new QToolButton(&window);
    trigger->setGeometry(20, 20, 40, 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const auto& [name, make] : contents) {
        for (const bool byEscape : { false, true }) {
            // Closing may destroy the content. The QPointer then turns null instead of dangling,
            // which the checks below rely on.
            QPointer<QWidget> content = make();
            content->resize(120, 80);
            showPopover(content, trigger, PopoverEdge::below);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(content)) << name;
            ASSERT_EQ(QApplication::activePopupWidget(), content.data()) << name;
            // A press inside stays inside.
            QTest::mouseClick(content->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
            EXPECT_TRUE(content && content->isVisible()) << name;
            if (byEscape) {
                // Input goes to the QWindow and not to the widget, so it passes through the
                // application's popup handling. An event sent directly to the widget would bypass
                // that.
                QTest::keyClick(content->windowHandle(), Qt::Key_Escape);
            } else {
                // Outside: on the trigger's window, below the popup.
                QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(300, 280));
            }
            // Closing may take a few turns of the event loop, hence the wait of up to two seconds.
            // Destroyed and hidden both count as closed.
            EXPECT_TRUE(test::spinUntil([&] { return !content || !content->isVisible(); }, std::chrono::seconds(2)))
                << name << (byEscape ? ": Escape" : ": a press outside") << " left it open";
            // The application must have let go of the popup too, or later presses and keys would
            // still be sent to it.
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << name;
            // Covers content that was only hidden; if closing already destroyed it, this deletes a
            // null pointer, which does nothing.
            delete content.data();
        }
    }
}

} // namespace
} // namespace vorlix
