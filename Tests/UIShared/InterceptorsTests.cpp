// The paste and drop interceptors over real widgets, with real key and drag events and the
// application's own clipboard.
#include "UIShared/Input/FileDropInterceptor.h"
#include "UIShared/Input/PasteboardInterceptor.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// The list holds text/uri-list, which is how copied files appear on the clipboard, but no plain
// text, so an ordinary text copy is left to the editor.
const QStringList pasteTypes { "image/tiff", "text/uri-list", "image/jpeg", "image/png", "image/gif", "image/webp" };

// An editor in a window of its own, under an interceptor that counts what it was offered.
struct PasteWindow {
    // Declared before the interceptor that points to it, so it is destroyed after it. The editor
    // is its child and goes with it.
    QWidget window;
    QPlainTextEdit* editor = new QPlainTextEdit(&window);
    PasteboardInterceptor interceptor { &window };
    int calls = 0;
    // What the action returns: true means the paste was handled and the editor must not see the
    // key, false lets the editor paste as usual.
    bool answer = true;

    PasteWindow()
    {
        (new QVBoxLayout(&window))->addWidget(editor);
        interceptor.setActive(true);
        interceptor.setContentTypes(pasteTypes);
        interceptor.setAction([this](const QMimeData&) {
            ++calls;
            return answer;
        });
        window.show();
        window.activateWindow();
        // The interceptor acts only in the active window, and activation arrives from the window
        // system some time after the request, hence the wait. This is an EXPECT because ASSERT
        // returns from the function, which googletest does not support in constructors.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
        editor->setFocus();
    }
    // Sends only a key press, directly to the editor, so it arrives even when another window is
    // active.
    void press(Qt::KeyboardModifiers modifiers, const QString& text = QStringLiteral("v"))
    {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_V, modifiers, text);
        QApplication::sendEvent(editor, &event);
    }
};

// The clipboard takes ownership of the data, so it is allocated here and not deleted. Whatever an
// earlier step put there is replaced.
void setClipboard(std::function<void(QMimeData&)> fill)
{
    auto* data = new QMimeData;
    fill(*data);
    QGuiApplication::clipboard()->setMimeData(data);
}

TEST(PasteboardInterceptor, TakesOnlyControlVWithAnOfferedTypeInTheActiveWindow)
{
    PasteWindow w;
    setClipboard([](QMimeData& d) { d.setData("image/png", "png bytes"); });
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool taken;
    };
    // Apart from the keypad flag, the modifiers must be Control and nothing else. The text sent
    // with the key differs with Caps Lock and does not matter.
    const Case cases[] = {
        { "Control-V", Qt::ControlModifier, "v", true },
        // Caps Lock is no modifier and the key is the same one.
        { "Control-V with Caps Lock", Qt::ControlModifier, "V", true },
        { "the keypad flag is not looked at", Qt::ControlModifier | Qt::KeypadModifier, "v", true },
        { "Control-Shift-V", Qt::ControlModifier | Qt::ShiftModifier, "V", false },
        { "Control-Alt-V", Qt::ControlModifier | Qt::AltModifier, "v", false },
        { "Control-Meta-V", Qt::ControlModifier | Qt::MetaModifier, "v", false },
        { "V alone", Qt::NoModifier, "v", false },
    };
    for (const Case& c : cases) {
        // Starts each case from zero, so a wrong case cannot upset the ones after it.
        w.calls = 0;
        QKeyEvent event(QEvent::KeyPress, Qt::Key_V, c.modifiers, c.text);
        QApplication::sendEvent(w.editor, &event);
        EXPECT_EQ(w.calls, c.taken ? 1 : 0) << c.name;
    }

    // An inactive interceptor, and a clipboard with none of the types, pass the key on.
    w.calls = 0;
    // The image is still on the clipboard, so only the inactive state can hold this press back.
    w.interceptor.setActive(false);
    w.press(Qt::ControlModifier);
    // Switched on again, so that the next two presses depend on the clipboard's content alone.
    w.interceptor.setActive(true);
    setClipboard([](QMimeData& d) { d.setText("plain"); });
    w.press(Qt::ControlModifier);
    QGuiApplication::clipboard()->clear();
    w.press(Qt::ControlModifier);
    // One check covers all three presses, since the counter was not reset between them.
    EXPECT_EQ(w.calls, 0);

    // File URLs count as an offered type.
    setClipboard([](QMimeData& d) { d.setUrls({ QUrl::fromLocalFile("/tmp/a.png") }); });
    w.press(Qt::ControlModifier);
    // The file need not exist: its URL alone gives the offered type.
    EXPECT_EQ(w.calls, 1);
}

TEST(PasteboardInterceptor, TheActionsAnswerDecidesWhetherTheEditorPastes)
{
    PasteWindow w;
    // Both kinds are needed. The image makes the interceptor offer the paste to the action, and
    // the text shows whether the editor's own paste ran afterwards.
    auto* data = new QMimeData;
    data->setText("pasted text");
    data->setData("image/png", "png bytes");
    QGuiApplication::clipboard()->setMimeData(data);

    w.answer = false;
    QTest::keyClick(w.editor, Qt::Key_V, Qt::ControlModifier);
    // keyClick sends a press and a release, and the action is asked once for the pair.
    EXPECT_EQ(w.calls, 1);
    EXPECT_EQ(w.editor->toPlainText(), "pasted text");

    w.answer = true;
    // Emptied first, so that an empty editor at the end proves the key was kept from it.
    w.editor->clear();
    QTest::keyClick(w.editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w.calls, 2);
    EXPECT_EQ(w.editor->toPlainText(), "");
}

TEST(PasteboardInterceptor, AWindowThatIsNotActiveIsPassedOn)
{
    PasteWindow w;
    setClipboard([](QMimeData& d) { d.setData("image/png", "png bytes"); });
    QWidget front;
    front.show();
    front.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&front, 5000));
    // The key still goes to the editor of the window behind and the clipboard holds an offered
    // type, so the window's state is the only reason to pass it on.
    w.press(Qt::ControlModifier);
    EXPECT_EQ(w.calls, 0);
}

// A drop target over a plain widget, recording its targeted flag and its drops.
struct DropTarget {
    QWidget view;
    FileDropInterceptor interceptor { &view };
    std::vector<bool> targeted;
    std::vector<std::vector<QUrl>> drops;

    DropTarget()
    {
        interceptor.setContentTypes({ "image/png" });
        interceptor.setIsTargeted([this](bool t) { targeted.push_back(t); });
        interceptor.setAction([this](const std::vector<QUrl>& files) {
            drops.push_back(files);
            return true;
        });
        view.resize(100, 100);
        view.show();
    }
    // Move is offered along with copy, and the result is true only if copy was chosen: accepting a
    // move could let the source remove the user's files.
    bool enter(QMimeData& data)
    {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    }
    bool drop(QMimeData& data)
    {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }
};

TEST(FileDropInterceptor, APngAndATextFileTogetherAreTargetedAndOnlyThePngDrops)
{
    DropTarget t;
    QMimeData data;
    const QUrl png = QUrl::fromLocalFile("/tmp/shot.png");
    // One acceptable file is enough for the drag to be targeted. The others are filtered out
    // before the action sees the list.
    data.setUrls({ QUrl::fromLocalFile("/tmp/notes.txt"), png });
    EXPECT_TRUE(t.enter(data));
    EXPECT_EQ(t.targeted, std::vector<bool>({ true }));
    QDragLeaveEvent leave;
    QApplication::sendEvent(&t.view, &leave);
    EXPECT_EQ(t.targeted, std::vector<bool>({ true, false }));

    EXPECT_TRUE(t.enter(data));
    EXPECT_TRUE(t.drop(data));
    // A drop ends the targeting just as leaving does, so the flag goes false without a separate
    // leave event.
    EXPECT_EQ(t.targeted, std::vector<bool>({ true, false, true, false }));
    ASSERT_EQ(t.drops.size(), 1u);
    EXPECT_EQ(t.drops[0], std::vector<QUrl>({ png }));
}

TEST(FileDropInterceptor, DragsWithoutAcceptableFilesAreNotTargeted)
{
    DropTarget t;
    QMimeData text;
    text.setText("just words");
    QMimeData wrongFiles;
    // One file has the wrong type. The other has a fitting name but is not a local file, so it
    // does not count either.
    wrongFiles.setUrls({ QUrl::fromLocalFile("/tmp/notes.txt"), QUrl("https://example.com/a.png") });
    for (QMimeData* data : { &text, &wrongFiles }) {
        EXPECT_FALSE(t.enter(*data));
        EXPECT_FALSE(t.drop(*data));
    }
    // Reporting false once or not reporting at all are both accepted, but true must not appear.
    EXPECT_TRUE(t.targeted.empty() || t.targeted == std::vector<bool>({ false }));
    EXPECT_TRUE(t.drops.empty());

    // A drop the action refuses is reported as not taken.
    t.interceptor.setAction([](const std::vector<QUrl>&) { return false; });
    QMimeData png;
    png.setUrls({ QUrl::fromLocalFile("/tmp/a.png") });
    // The action's answer becomes the event's acceptance, which tells the drag's source whether
    // its data was taken. No enter event precedes this drop.
    EXPECT_FALSE(t.drop(png));
}

TEST(FileDropInterceptor, ClicksReachTheViewUnderneath)
{
    QWidget view;
    QPlainTextEdit editor(&view);
    editor.resize(100, 100);
    // A QPlainTextEdit receives its mouse events in its viewport, a child widget, so the viewport
    // is what the interceptor is given and what gets clicked.
    FileDropInterceptor interceptor(&view, { editor.viewport() });
    view.resize(100, 100);
    view.show();
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClicks(&editor, "typed");
    EXPECT_EQ(editor.toPlainText(), "typed");
}

} // namespace
} // namespace vorlix
