// The composer over the real send pipeline: a controller over a fake project-server client that
// records the requests, the project's own send state, and real key events.
#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/InputField.h"
#include "UIShared/Controls/ContextInfoControl.h"
#include "App/Kit/BusyIndicator.h"
#include "App/SendRig.h"
#include "App/State/AppStateManager.h"
#include "AI/Model/DefaultAgentModelPreference.h"
#include "Base/Settings/UserDefaults.h"
#include "Support/Widgets/GoldenImages.h"
#include "Transcript/Cells/ImageAttachmentShelf.h"
#include "Transcript/Cells/TranscriptCell.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Logging/Console.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "Support/TemporaryHome.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QFileDialog>
#include <QImageReader>
#include <QToolButton>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPaintEvent>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

namespace vorlix {
namespace {

using test::attachment;
using test::awaitTask;
using test::SendRig;
using test::settle;
using test::spinUntil;

// Composer observes and looks up "p1" by literal, so this identifier and those must change
// together.
const OpenProject fieldProject = OpenProject::existing(ProjectReference(AgentProjectID("p1")));

// A composer in a window of its own, over the rig, for an observed agent project.
struct Composer {
    // Declared first and so destroyed last: the field, the window, the project value and the app
    // state all go before the controller and session they may refer to.
    SendRig rig;
    AppStateManager app { UserDefaults::makeInMemory() };
    Observable<OpenProject> project { fieldProject };
    QWidget window;
    // A child of the window held by value. Being declared after the window it is destroyed first
    // and leaves the window's list of children, so the window does not try to delete a member.
    QPushButton after { QStringLiteral("After"), &window };
    std::unique_ptr<InputField> field;
    int sentCalls = 0;

    explicit Composer(InputField::Style style = InputField::Style::standard, InputField::Size size = InputField::Size::regular)
    {
        // Observation has to begin before anything else: agentState() and setAgentSendState()
        // dereference the project's state and its content subscription, and the subscription may
        // appear only some turns of the event loop later.
        awaitTask(rig.controller->beginEditorObservation(AgentProjectID("p1")));
        // The server has no project folder to describe: the content's first state is set here.
        EXPECT_TRUE(spinUntil([&] { return agentState().projectContentSubscription.value() != nullptr; }));
        settle();
        setAgentSendState(AppServerSendState::idle);
        // The field is built once the project is idle with a received snapshot, so each test
        // starts from a composer that can send.
        field = std::make_unique<InputField>(Binding<OpenProject>::of(project), InputField::Services { rig.manager, &app, rig.session.get() }, style, size, &window);
        field->setOnMessageSent([this] { ++sentCalls; });
        field->setGeometry(0, 0, 420, 200);
        after.setGeometry(0, 210, 80, 30);
        window.resize(420, 260);
        window.show();
        window.activateWindow();
        // Focus and the key events of the tests depend on an active window, and isVisible() is
        // true only for children of a shown one.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    }
    ~Composer()
    {
        // The field goes while the project is still observed, and before the window that is its
        // parent. A test may have reset it already, in which case this does nothing.
        field.reset();
        awaitTask(rig.controller->releaseEditorObservation(AgentProjectID("p1")));
    }

    AgentProjectState& agentState() { return *rig.controller->projectList().state(AgentProjectID("p1")); }
    // Follows the current value of project: after a test sets another project, the same call gives
    // that project's draft, so the order of project.set and draft() matters.
    ProjectState& draft() { return *rig.manager->state(project.value()); }
    // Writes the subscription's state directly, as if a snapshot with this send state had come in,
    // then lets the field catch up. No turn has to run on a server for the composer to show Stop.
    void setAgentSendState(AppServerSendState sendState)
    {
        agentState().projectContentSubscription.value()->updateState([&](ProjectContentSubscription::State& s) {
            s.hasReceivedSnapshot = true;
            s.sendState = sendState;
        });
        settle();
    }
    // Counts all messages since the rig was made, so a test that sends more than once compares
    // with a count taken before.
    std::size_t sends() const { return rig.sent<AppServerClientMessage::SendMessage>().size(); }
    QString buttonName() const { return field->sendButton()->accessibleName(); }
};

TEST(InputField, TheDraftAndTheSendStateDecideTheButtonReturnAndTheHoverText)
{
    // One row holds the four inputs and the outcome expected from them: the button's name and
    // enabled state, whether Return sends, and the hover text.
    struct Case {
        const char* name;
        std::string draft;
        bool withAttachment;
        bool widgets;
        AppServerSendState sendState;
        QString button;
        bool enabled;
        bool returnSends;
        QString hover;
    };
    const QString slashText = QStringLiteral("Slash commands are not supported.");
    const std::vector<Case> cases {
        { "spaces and line breaks only", " \n  \n", false, false, AppServerSendState::idle, "Send", false, false, "" },
        { "the same with one attachment", " \n  \n", true, false, AppServerSendState::idle, "Send", true, true, "" },
        { "an addition alone", "", false, true, AppServerSendState::idle, "Send", true, true, "" },
        { "a slash command", "  /word", false, false, AppServerSendState::idle, "Send", false, false, slashText },
        { "a slash later on", "make a/b", false, false, AppServerSendState::idle, "Send", true, true, "" },
        { "a running turn", "more", false, false, AppServerSendState::sending, "Stop", true, false, "" },
        { "a slash command during a turn", "/x", false, false, AppServerSendState::sending, "Stop", true, false, "" },
        { "a stopping turn", "more", false, false, AppServerSendState::stopping, "Stop", false, false, "" },
    };
    // One composer serves all rows, so every row writes all four inputs; a value left from the row
    // before would otherwise decide the result.
    Composer c;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        c.setAgentSendState(row.sendState);
        c.draft().message.set(row.draft);
        c.draft().attachments.set(row.withAttachment ? std::vector<PhotoAttachment> { attachment("PNG", "image/png") } : std::vector<PhotoAttachment> {});
        // Only the first addition is switched on; that alone makes an empty draft sendable.
        c.draft().newProjectSystemAdditions.set(SystemAdditions { row.widgets, false, false, false });
        settle();
        EXPECT_EQ(c.buttonName(), row.button);
        EXPECT_EQ(c.field->sendButton()->isEnabled(), row.enabled);
        EXPECT_EQ(c.field->sendButton()->toolTip(), row.hover);
        EXPECT_FALSE(c.field->busyIndicator()->isVisible());
        const auto before = c.sends();
        const auto editorText = c.field->editor()->toPlainText();
        QTest::keyClick(c.field->editor(), Qt::Key_Return);
        // Line breaks are counted rather than texts compared, because a row that sends may already
        // have emptied the editor.
        EXPECT_EQ(c.field->editor()->toPlainText().count('\n'), editorText.count('\n')) << "Return never breaks the line";
        if (row.returnSends) {
            EXPECT_TRUE(spinUntil([&] { return c.sends() == before + 1; }));
            // The draft is cleared after the request is recorded, so the loop waits for both;
            // otherwise the late clearing could wipe the next row's draft.
            EXPECT_TRUE(spinUntil([&] { return c.draft().message.value().empty(); })) << "the send consumes the draft";
        } else {
            settle();
            EXPECT_EQ(c.sends(), before);
        }
        // Additions are put back at the end as well, so the clicks after the loop start without
        // any.
        c.draft().newProjectSystemAdditions.set(SystemAdditions {});
    }
    // Three rows send: the lone attachment, the lone addition and the slash in mid-text. The
    // Return presses in the other five must not reach the callback.
    EXPECT_EQ(c.sentCalls, 3);

    // Clicking Stop stops the turn, unconditionally.
    c.setAgentSendState(AppServerSendState::sending);
    // The draft still holds "more" from the last row, so this also shows that during a turn the
    // button stops and does not send.
    c.field->sendButton()->click();
    EXPECT_TRUE(spinUntil([&] { return !c.rig.sent<AppServerClientMessage::StopAgent>().empty(); }));
}

TEST(InputField, ANewProjectBeingCreatedShowsOnlyTheSpinner)
{
    Composer c;
    // The project is switched first, so that the draft() calls below write the new project's draft
    // and not that of "p1".
    c.project.set(OpenProject::makeNew(ProjectSource::agent));
    c.draft().message.set("An app");
    c.draft().messageSendState.set(MessageSendState::creatingProject);
    settle();
    EXPECT_TRUE(c.field->busyIndicator()->isVisible());
    EXPECT_FALSE(c.field->sendButton()->isVisible());
    EXPECT_EQ(c.field->busyIndicator()->width(), 12) << "mini beside the regular field";
    // The draft has text and would be sendable when idle; the creating state alone holds Return
    // back.
    QTest::keyClick(c.field->editor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(c.sentCalls, 0);
    c.draft().messageSendState.set(MessageSendState::idle);
    settle();
    EXPECT_FALSE(c.field->busyIndicator()->isVisible());
    EXPECT_TRUE(c.field->sendButton()->isVisible());
    EXPECT_EQ(c.field->editor()->toPlainText(), QString("An app")) << "the new window's draft is the shared one's";
}

// The paints of most of a widget it gets from the moment it is watched (not a text cursor's).
struct PaintCount : QObject {
    // The filter only watches. Install it after the widget has settled, or the first paints are
    // counted too.
    explicit PaintCount(QWidget* widget) : widget(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A blinking text cursor repaints a strip a few pixels wide; the rule that a paint must
        // cover more than half the width keeps those out of the count.
        if (event->type() == QEvent::Paint && static_cast<QPaintEvent*>(event)->rect().width() > widget->width() / 2)
            ++count;
        // Returning false passes the event on, so the widget still paints as usual.
        return false;
    }
    QWidget* widget;
    int count = 0;
};

TEST(InputField, ModifiedReturnBreaksTheLineTabLeavesAndThePlaceholderFollowsTheDraft)
{
    Composer c;
    QPlainTextEdit* editor = c.field->editor();
    editor->setFocus();
    EXPECT_EQ(editor->placeholderText(), QString("Ask Vorlix to build\u2026"));
    // A conversation that arrives once the empty field shows: its new words are painted.
    settle();
    PaintCount painted(editor->viewport());
    // Only the flag changes here, not the document, so nothing but the placeholder itself can ask
    // for the repaint awaited below.
    c.field->setHistoryIsEmpty(false);
    EXPECT_EQ(editor->placeholderText(), QString("Ask a follow-up\u2026"));
    EXPECT_TRUE(spinUntil([&] { return painted.count > 0; })) << "the shown placeholder kept its old words";
    // The placeholder is painted while the document is empty: it is never the draft's text.
    EXPECT_TRUE(editor->document()->isEmpty());
    // A single space is text to the editor, so the placeholder goes and the draft holds the space,
    // although a draft of blanks alone cannot be sent.
    QTest::keyClicks(editor, " ");
    EXPECT_FALSE(editor->document()->isEmpty());
    EXPECT_EQ(c.draft().message.value(), " ");
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_TRUE(editor->document()->isEmpty());
    EXPECT_EQ(c.draft().message.value(), "");

    QTest::keyClicks(editor, "one");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    // QTextDocument::toPlainText turns a no-break space into an ordinary one, so a draft taken
    // straight from it would fail the comparison below.
    QTest::keyClicks(editor, "two\u00a0three");
    QTest::keyClick(editor, Qt::Key_Return, Qt::AltModifier);
    // Shift-Return gives the first line break and Alt-Return the second, which is why the draft
    // ends in an empty line.
    EXPECT_EQ(c.draft().message.value(), "one\ntwo\u00a0three\n") << "kept as typed, no-break space and all";
    EXPECT_EQ(c.sends(), 0u);

    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(c.draft().message.value(), "one\ntwo\u00a0three\n") << "no tab goes in";
    EXPECT_FALSE(editor->hasFocus());
}

TEST(InputField, PastedTextComesInPlainAndTheDraftIsWrittenThroughFromOutside)
{
    Composer c;
    // The clipboard takes ownership of the object in setMimeData, so it is allocated here and
    // never deleted.
    auto* mime = new QMimeData();
    // Both forms are offered, with the style only in the HTML. A paste that preferred HTML would
    // give the same words but fail the format checks.
    mime->setHtml(QStringLiteral("<b style=\"color:red\">bold</b> words"));
    mime->setText(QStringLiteral("bold words"));
    QGuiApplication::clipboard()->setMimeData(mime);
    c.field->editor()->paste();
    EXPECT_EQ(c.draft().message.value(), "bold words");
    QTextCursor cursor(c.field->editor()->document());
    // charFormat() describes the character before the cursor, so the cursor has to step past the
    // first letter to read that letter's format.
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(cursor.charFormat().foreground().color() == QColor(Qt::red));
    // The clipboard is shared by the whole process; emptying it keeps this content out of later
    // tests.
    QGuiApplication::clipboard()->clear();

    // The session picker's git actions write the draft: the editor shows it.
    c.draft().message.set("Open a pull request");
    settle();
    EXPECT_EQ(c.field->editor()->toPlainText(), QString("Open a pull request"));
}

TEST(InputField, TheEditorGrowsToTheClipHeightWhereTheClipLineShows)
{
    // The bound is inclusive for the regular size: 319 shows no line and 320 does. The large size
    // shows none even at 400.
    EXPECT_FALSE(InputField::showsClipLine(319, InputField::Size::regular));
    EXPECT_TRUE(InputField::showsClipLine(320, InputField::Size::regular));
    EXPECT_FALSE(InputField::showsClipLine(400, InputField::Size::large));

    Composer c;
    const int oneLine = c.field->editor()->height();
    c.draft().message.set("one\ntwo\nthree");
    settle();
    EXPECT_GT(c.field->editor()->height(), oneLine);
    EXPECT_FALSE(c.field->showClipLines());
    EXPECT_TRUE(c.field->clipLine()->isHidden());
    std::string tall;
    // Forty lines are far more than the clip height holds, so the exact font metrics do not
    // matter.
    for (int i = 0; i < 40; ++i)
        tall += "line\n";
    c.draft().message.set(tall);
    settle();
    EXPECT_EQ(c.field->editor()->height() + 2 * 8, InputField::clipHeight) << "the text area, padding included, stops at the clip height";
    EXPECT_TRUE(c.field->showClipLines());
    EXPECT_FALSE(c.field->clipLine()->isHidden());
}

TEST(InputField, TheAppWideRequestsAreActedOnAndAlwaysReset)
{
    Composer c;
    c.draft().message.set("Make it blue");
    c.setAgentSendState(AppServerSendState::sending);
    c.app.shouldSendMessage.set(true);
    // Read with no settle() in between: the request is acted on and reset inside set() itself. It
    // is reset even when the turn under way keeps the message from going.
    EXPECT_FALSE(c.app.shouldSendMessage.value());
    settle();
    EXPECT_EQ(c.sends(), 0u) << "nothing goes during a turn";
    EXPECT_EQ(c.draft().message.value(), "Make it blue");

    c.setAgentSendState(AppServerSendState::idle);
    c.app.shouldSendMessage.set(true);
    EXPECT_FALSE(c.app.shouldSendMessage.value());
    EXPECT_TRUE(spinUntil([&] { return c.sends() == 1; }));

    // Focus is moved to the other button first, so the check below can pass only if the request
    // brought it back.
    c.after.setFocus();
    c.app.shouldFocusPrompt.set(true);
    EXPECT_FALSE(c.app.shouldFocusPrompt.value());
    EXPECT_TRUE(c.field->editor()->hasFocus());
}

TEST(InputField, AModelOfTheOtherProviderAsksFirstWhileTheWindowShowsAConversation)
{
    Composer c;
    // The model choice lives in the process-wide defaults, not in the composer's in-memory ones,
    // so the test removes the key at the end to leave later tests the default model.
    auto& defaults = *UserDefaults::standard();
    // No conversation shown: applied at once, across providers too.
    c.field->requestModelFamily(AIModel::Family::gpt5_5);
    EXPECT_FALSE(c.field->modelSwitchAlert());
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(defaults), AIModel::Family::gpt5_5);
    // Back to sonnet, so that the following step to opus stays within one provider and needs no
    // question.
    c.field->requestModelFamily(AIModel::Family::sonnet);

    // The shown conversation is not listed, so it counts as sonnet.
    c.field->setLocalConversationID(Conversation::ID("shown"));
    c.field->requestModelFamily(AIModel::Family::opus);
    EXPECT_FALSE(c.field->modelSwitchAlert());
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(defaults), AIModel::Family::opus);

    c.field->requestModelFamily(AIModel::Family::gpt5_4);
    ASSERT_TRUE(c.field->modelSwitchAlert());
    // The pointer is kept for both questions: the test relies on the second request showing this
    // same box again and not a new one.
    QMessageBox* alert = c.field->modelSwitchAlert();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QString("Start a new conversation?"));
    EXPECT_TRUE(alert->informativeText().endsWith(" uses a different provider than the current conversation. Switching to it requires starting a new conversation."));
    EXPECT_EQ(c.field->crossProviderModelSwitch(), AIModel::Family::gpt5_4);
    // Finds a button by its exact title and gives null when there is none, so a changed title
    // shows up as a crash at the click.
    const auto button = [&](const char* title) {
        for (auto* b : alert->buttons())
            if (b->text() == QString(title))
                return b;
        return static_cast<QAbstractButton*>(nullptr);
    };
    // Cancel drops the pending choice and leaves the stored model at opus, the last one applied.
    button("Cancel")->click();
    EXPECT_FALSE(c.field->crossProviderModelSwitch());
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(defaults), AIModel::Family::opus);

    c.field->requestModelFamily(AIModel::Family::gpt5_5);
    ASSERT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->defaultButton(), button("New Conversation"));
    // Confirming applies the pending model, so the preference moves from opus to gpt5_5 only at
    // this click.
    button("New Conversation")->click();
    EXPECT_FALSE(c.field->crossProviderModelSwitch());
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(defaults), AIModel::Family::gpt5_5);
    defaults.remove(DefaultAgentModelPreference::key);
}

TEST(InputField, TheGlassPlaceholderCyclesThroughItsExamplesAndWraps)
{
    Composer c(InputField::Style::liquidGlass, InputField::Size::large);
    ASSERT_EQ(InputField::cyclingPlaceholderExamples.size(), 50u);
    EXPECT_EQ(c.field->editor()->placeholderText(), QString("A tip calculator"));
    c.field->cyclePlaceholder();
    EXPECT_EQ(c.field->editor()->placeholderText(), QString("A stock chart"));
    // One step has been taken, so 48 more reach index 49, the last of the 50 examples. The step
    // after the loop wraps to index 0.
    for (int i = 1; i < 49; ++i)
        c.field->cyclePlaceholder();
    EXPECT_EQ(c.field->editor()->placeholderText(), QString("A ringtone maker"));
    c.field->cyclePlaceholder();
    EXPECT_EQ(c.field->editor()->placeholderText(), QString("A tip calculator"));
    EXPECT_TRUE(c.field->clipLine()->isHidden());
}

TEST(InputField, TheBarShowsTheModelPickerAndTheContextControlAsTheProjectAllows)
{
    Composer c;
    auto& defaults = *UserDefaults::standard();
    ASSERT_TRUE(c.field->modelPicker());
    EXPECT_TRUE(c.field->modelPicker()->isVisible()) << "an agent project with its content";
    // This is the name shown with no preference stored, so it holds only if earlier tests removed
    // the key they wrote.
    EXPECT_EQ(c.field->modelPicker()->triggerText(), QStringLiteral("Sonnet 4.6"));
    // No conversation yet: the next message starts one, and the ring stays away.
    EXPECT_TRUE(c.field->nextMessageStartsNewConversation());
    EXPECT_FALSE(c.field->contextControl()->isVisible());

    // The picker's choice is the composer's request: with no conversation it applies at once.
    c.field->modelPicker()->togglePicker();
    c.field->modelPicker()->choose(AIModel::Family::gpt5_4);
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(defaults), AIModel::Family::gpt5_4);
    EXPECT_EQ(c.field->modelPicker()->triggerText(), QStringLiteral("GPT 5.4"));
    defaults.remove(DefaultAgentModelPreference::key);

    // A classic project always has the control: the ring of the session's fill for it once an
    // exchange used some context, the pill while the next message starts afresh.
    c.project.set(OpenProject::existing(ProjectReference(ClassicProjectID("c1"))));
    settle();
    EXPECT_FALSE(c.field->modelPicker()->isVisible());
    EXPECT_FALSE(c.field->contextControl()->isVisible()) << "no usage known and no clear asked for";
    // The three records refer to each other by identifier: the project names k1 as its current
    // commit, k1 names message m1, and m1 carries the usage. Breaking one of these links would
    // leave nothing to tie the usage to the project.
    ClassicProject classic;
    classic.id = ClassicProjectID("c1");
    classic.currentCommitID = Commit::ID("k1");
    Message answer;
    answer.id = MessageID::verbatim("m1");
    answer.projectID = ProjectReference(ClassicProjectID("c1"));
    answer.role = Message::Role::assistant;
    answer.usage = AIUsage { 20000, 900, 0, 25000, std::nullopt };
    Commit commit;
    commit.id = Commit::ID("k1");
    commit.projectID = ClassicProjectID("c1");
    commit.messageID = answer.id;
    commit.startsNewConversation = true;
    c.rig.session->store({ answer }, { commit }, { classic });
    settle();
    ASSERT_TRUE(c.field->contextControl()->isVisible());
    EXPECT_EQ(c.field->lastMessageContextUsage(), 0.45);
    EXPECT_TRUE(c.field->contextControl()->ringButton()->isVisible());
    EXPECT_DOUBLE_EQ(c.field->contextControl()->ring()->progress(), 0.45);
    // The project is now the classic one, so this is its draft. The usage is still known, which
    // makes the pill and the ring compete.
    c.draft().startNewConversation.set(true);
    settle();
    ASSERT_TRUE(c.field->contextControl()->isVisible());
    EXPECT_FALSE(c.field->contextControl()->ringButton()->isVisible()) << "the pill wins";
    // Clicking the pill withdraws the request for a new conversation.
    QTest::mouseClick(c.field->contextControl()->clearPill(), Qt::LeftButton);
    EXPECT_FALSE(c.draft().startNewConversation.value());
}

TEST(InputField, ImageFilesDraggedOverTheComposerTintIt)
{
    Composer c;
    // Sends only the drag-enter, with no drop, and reports whether the field accepted it. The mime
    // data lives on the stack, which is enough because sendEvent returns after the event is
    // handled.
    const auto drag = [&](QList<QUrl> urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.field.get(), &enter);
        return enter.isAccepted();
    };
    EXPECT_FALSE(drag({ QUrl::fromLocalFile("/tmp/notes.txt") }));
    EXPECT_FALSE(c.field->isDropping());
    // One image among the files is enough, and the upper-case extension counts. Neither file is
    // created here, so the answer cannot depend on reading them.
    EXPECT_TRUE(drag({ QUrl::fromLocalFile("/tmp/notes.txt"), QUrl::fromLocalFile("/tmp/Shot.PNG") }));
    EXPECT_TRUE(c.field->isDropping());
    QDragLeaveEvent leave;
    QApplication::sendEvent(c.field.get(), &leave);
    EXPECT_FALSE(c.field->isDropping());
    EXPECT_FALSE(drag({ QUrl("https://example.com/a.png") })) << "only files on this machine";
}

// Encodes a plain picture of the given size; the tests use the size to tell pictures apart.
QByteArray encoded(QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt writes TIFF through an image format plugin. Where that is not installed the save fails
    // here, which explains the failures that follow in the calling test.
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

Data dataOf(const QByteArray& bytes)
{
    return Data(bytes.begin(), bytes.end());
}

// Image files in a temporary folder, named as given.
struct Files {
    std::filesystem::path folder = test::temporaryRoot();
    QUrl write(const std::string& name, const QByteArray& bytes)
    {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its URL is handed out.
        std::ofstream(folder / name, std::ios::binary).write(bytes.constData(), bytes.size());
        return QUrl::fromLocalFile(QString::fromStdString((folder / name).string()));
    }
};

// The clipboard owns the data after setMimeData. The fill function runs before this returns, so it
// may capture locals by reference.
void setClipboard(std::function<void(QMimeData&)> fill)
{
    auto* data = new QMimeData;
    fill(*data);
    QGuiApplication::clipboard()->setMimeData(data);
}

std::size_t attachmentCount(Composer& c)
{
    return c.draft().attachments.value().size();
}

TEST(InputField, ControlVTakesClipboardImagesAndImageFilesUpToTheLimit)
{
    Files files;
    const QByteArray png = encoded({ 8, 6 }, "PNG");
    const QUrl a = files.write("a.png", png), b = files.write("b.png", png), d = files.write("d.png", png);
    const QUrl pdf = files.write("doc.pdf", "%PDF-1.4");
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> clipboard;
        Qt::KeyboardModifiers modifiers;
        std::size_t present; // attachments already there
        bool focused;
        std::size_t added;
        QString editorText; // what the editor shows afterwards
    };
    const auto pngData = [&](QMimeData& m) { m.setData("image/png", png); };
    const auto threeFiles = [&](QMimeData& m) { m.setUrls({ a, b, d }); };
    // The limit is five: three present and three offered adds two, and five present adds none.
    // Files at the limit must not fall through to the editor, which would paste their paths, while
    // plain text is pasted whatever the count.
    const Case cases[] = {
        { "PNG data", pngData, Qt::ControlModifier, 0, true, 1, "" },
        { "plain text", [](QMimeData& m) { m.setText("hello"); }, Qt::ControlModifier, 0, true, 0, "hello" },
        { "Control-Shift-V", pngData, Qt::ControlModifier | Qt::ShiftModifier, 0, true, 0, "" },
        // The editor takes Control-Alt as the third-level shift and types the letter.
        { "Control-Alt-V", pngData, Qt::ControlModifier | Qt::AltModifier, 0, true, 0, "v" },
        { "no focus", pngData, Qt::ControlModifier, 0, false, 0, "" },
        { "three files with three present", threeFiles, Qt::ControlModifier, 3, true, 2, "" },
        { "files at the limit are still taken", threeFiles, Qt::ControlModifier, 5, true, 0, "" },
        { "text at the limit is pasted", [](QMimeData& m) { m.setText("words"); }, Qt::ControlModifier, 5, true, 0, "words" },
        { "a PDF's path is not pasted", [&](QMimeData& m) { m.setUrls({ pdf }); }, Qt::ControlModifier, 0, true, 0, "" },
    };
    for (const Case& c : cases) {
        // A new composer for each case, so neither text nor attachments carry over.
        Composer composer;
        std::vector<PhotoAttachment> present;
        for (std::size_t i = 0; i < c.present; ++i)
            present.push_back(attachment("PNG", "image/png"));
        // Written straight to the draft, which is how a case can start at the limit without
        // pasting.
        composer.draft().attachments.set(present);
        setClipboard(c.clipboard);
        if (c.focused)
            composer.field->editor()->setFocus();
        else
            composer.after.setFocus();
        settle();
        // The key goes to the widget that has the focus. In the "no focus" case that is the button
        // outside the composer, and the field must not pick the shortcut up from there.
        QTest::keyClick(c.focused ? static_cast<QWidget*>(composer.field->editor()) : &composer.after, Qt::Key_V, c.modifiers);
        settle();
        EXPECT_EQ(attachmentCount(composer), c.present + c.added) << c.name;
        EXPECT_EQ(composer.field->editor()->toPlainText(), c.editorText) << c.name;
        // Chosen by the case's name, so renaming that row would silently skip these checks of
        // bytes, type and thumbnail.
        if (std::string(c.name) == "PNG data") {
            const auto& taken = composer.draft().attachments.value().at(0);
            EXPECT_EQ(taken.data, dataOf(png));
            EXPECT_EQ(taken.contentType.name(), "image/png");
            EXPECT_EQ(composer.field->attachmentShelf()->strip()->thumbnails().size(), 1u);
        }
    }
}

TEST(InputField, TiffOnlyDataIsTakenAsPngAndCapsLockDoesNotMatter)
{
    Composer c;
    setClipboard([](QMimeData& m) { m.setData("image/tiff", encoded({ 5, 5 }, "TIFF")); });
    c.field->editor()->setFocus();
    // Caps Lock is no modifier: the key arrives as Control with a capital letter.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("V"));
    QApplication::sendEvent(c.field->editor(), &press);
    ASSERT_EQ(attachmentCount(c), 1u);
    const auto& taken = c.draft().attachments.value().at(0);
    EXPECT_EQ(taken.contentType.name(), "image/png");
    // The type label alone would not prove a conversion, so the stored bytes are read back: the
    // reader has to recognise PNG in them and find the 5 by 5 size of the TIFF.
    QByteArray raw(reinterpret_cast<const char*>(taken.data.data()), static_cast<qsizetype>(taken.data.size()));
    QBuffer buffer(&raw);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), QSize(5, 5));
}

TEST(InputField, DroppedImageFilesAreAddedWithoutLimitAndOthersAreLeft)
{
    Files files;
    const QByteArray png = encoded({ 6, 6 }, "PNG");
    Composer c;
    // Runs a whole drag, enter and then drop, over the field. True means that it was highlighted
    // in between and that the drop was accepted.
    auto dragAndDrop = [&](QList<QUrl> urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.field.get(), &enter);
        // Taken between the two events, since the drop clears the highlight.
        const bool targeted = c.field->isDropping();
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.field.get(), &drop);
        EXPECT_FALSE(c.field->isDropping());
        return targeted && drop.isAccepted();
    };
    const QUrl shot = files.write("shot.png", png);
    EXPECT_TRUE(dragAndDrop({ shot, files.write("notes.txt", "words") }));
    // The text file dropped along with the picture is left out without spoiling the drop.
    ASSERT_EQ(attachmentCount(c), 1u);
    EXPECT_EQ(c.draft().attachments.value()[0].data, dataOf(png));

    // Seven at once, in their order, past the menu's limit.
    QList<QUrl> seven;
    // The widths run from 6 to 12, so each picture can be recognised by its width and the order
    // checked.
    for (int i = 0; i < 7; ++i)
        seven.push_back(files.write("p" + std::to_string(i) + ".png", encoded({ 6 + i, 6 }, "PNG")));
    EXPECT_TRUE(dragAndDrop(seven));
    ASSERT_EQ(attachmentCount(c), 8u);
    // Slot 0 holds the earlier screenshot file, hence the offset of one: the last picture, i = 6,
    // sits in slot 7 and is 12 wide.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(c.draft().attachments.value()[static_cast<std::size_t>(i) + 1].nsImage.width(), 6 + i);

    // A text drag is not this view's: no highlight, nothing added.
    QMimeData text;
    text.setText("words");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Sent to the editor's viewport, the widget under the pointer when text is dragged over the
    // editor.
    QApplication::sendEvent(c.field->editor()->viewport(), &enter);
    EXPECT_FALSE(c.field->isDropping());
    EXPECT_EQ(attachmentCount(c), 8u);
}

TEST(InputField, TheImporterTakesAnyDecodablePictureUnderItsURL)
{
    Files files;
    Composer c;
    const QByteArray tiff = encoded({ 7, 3 }, "TIFF");
    const QUrl url = files.write("scan.tiff", tiff);
    // An empty selection and a file that does not decode are both ignored, even though the second
    // has a picture's extension.
    c.field->addImportedFile({});
    c.field->addImportedFile({ files.write("broken.png", "not a picture") });
    EXPECT_EQ(attachmentCount(c), 0u);
    c.field->addImportedFile({ url });
    ASSERT_EQ(attachmentCount(c), 1u);
    const auto& taken = c.draft().attachments.value()[0];
    // The URL serves as the identifier, and the bytes stay the file's own TIFF, whereas TIFF data
    // pasted from the clipboard is turned into PNG.
    EXPECT_EQ(taken.id, url.toString().toStdString());
    EXPECT_EQ(taken.data, dataOf(tiff));
    EXPECT_EQ(taken.contentType.name(), "image/tiff");

    // Console lines are collected while this object lives, so it has to exist before the call that
    // logs.
    Console::Capture capture;
    c.field->importFailed("no such folder");
    EXPECT_EQ(capture.lines(), std::vector<std::string>({ "Error selecting file: no such folder" }));

    // "Add Image…" opens the importer.
    c.field->addImageAction()->trigger();
    // The trigger returns with the dialog open; a picker that blocked would hang the test here. It
    // is then closed by rejecting it.
    EXPECT_TRUE(c.field->filePicker());
    c.field->filePicker()->reject();
}

// A screenshot source over a captured PNG; its captures wait until released, so several can be
// under way at once.
class HeldScreenshotSource final : public ComposerScreenshotSource {
public:
    bool ready = true;
    DeviceOrientation deviceOrientation = DeviceOrientation::portrait;
    Data png = dataOf(encoded({ 30, 60 }, "PNG"));
    // When set, captures started from then on end by throwing this instead of giving a picture.
    std::optional<RunDestinationError> failure;
    int captures = 0;

    bool isReady() const override { return ready; }
    Task<SimulatorScreenshot> captureScreenshot(std::stop_token stop) override
    {
        // Counted before the first suspension: the tests read the number right after
        // takeScreenshot(), without letting the event loop run.
        ++captures;
        // Each capture waits on a gate of its own.
        auto [gate, opener] = AsyncStream<int>::makeStream();
        m_pending.push_back(std::move(opener));
        // Failure and picture are copied when the capture starts, so changing the fields affects
        // only later captures. Past the wait the coroutine uses its own copies and nothing of this
        // object.
        const auto failed = failure;
        const Data bytes = png;
        auto waiting = std::make_shared<AsyncStream<int>>(std::move(gate));
        co_await waiting->next(stop);
        if (failed)
            throw *failed;
        co_return SimulatorScreenshot { "/tmp/capture.png", bytes };
    }
    DeviceOrientation orientation() const override { return deviceOrientation; }
    // Lets the oldest capture waiting complete.
    void release()
    {
        ASSERT_FALSE(m_pending.empty());
        // The opener is taken out of the queue before it is used, so the queue is already
        // consistent if the wake-up leads to another capture.
        auto opener = std::move(m_pending.front());
        m_pending.pop_front();
        opener.yield(1);
    }

private:
    // One opener for each capture still waiting, the oldest at the front.
    std::deque<AsyncStream<int>::Continuation> m_pending;
};

TEST(InputField, TheAttachmentMenuFollowsTheLimitAndTheScreenshotSources)
{
    Composer c;
    // The two sources give pictures of different sizes, 30 by 60 and 40 by 20, so an attachment
    // shows which one it came from.
    auto simulatorApp = std::make_shared<HeldScreenshotSource>();
    auto embedded = std::make_shared<HeldScreenshotSource>();
    embedded->png = dataOf(encoded({ 40, 20 }, "PNG"));
    EXPECT_EQ(c.field->attachmentMenu()->accessibleName(), "Add Attachment");
    EXPECT_EQ(c.field->addImageAction()->text(), QStringLiteral("Add Image\u2026"));

    // No preview: "Add Screenshot" is off, "Add Image…" is not.
    EXPECT_FALSE(c.field->addScreenshotAction()->isEnabled());
    EXPECT_TRUE(c.field->addImageAction()->isEnabled());
    EXPECT_TRUE(c.field->attachmentMenu()->isEnabled());

    // Four is one below the limit of five, so the menu stays enabled and one more click is
    // allowed.
    std::vector<PhotoAttachment> four;
    for (int i = 0; i < 4; ++i)
        four.push_back(attachment("PNG", "image/png"));
    c.draft().attachments.set(four);
    c.field->setScreenshotSources({ simulatorApp, embedded, nullptr });
    settle();
    EXPECT_TRUE(c.field->attachmentMenu()->isEnabled());
    EXPECT_TRUE(c.field->addScreenshotAction()->isEnabled());

    // Two clicks before the first capture completes both land: 6, with the Simulator app's
    // picture, since its first slot wins over the embedded one.
    c.field->addScreenshotAction()->trigger();
    c.field->takeScreenshot();
    // The limit is checked at the click, not at completion. Both clicks see four attachments, so
    // both captures start.
    EXPECT_EQ(simulatorApp->captures, 2);
    EXPECT_EQ(embedded->captures, 0);
    simulatorApp->release();
    settle();
    EXPECT_EQ(attachmentCount(c), 5u);
    EXPECT_FALSE(c.field->attachmentMenu()->isEnabled());
    // The count is already five and the menu is off, yet the capture under way still lands and
    // makes six.
    simulatorApp->release();
    settle();
    ASSERT_EQ(attachmentCount(c), 6u);
    const auto& shot = c.draft().attachments.value()[4];
    EXPECT_EQ(shot.data, simulatorApp->png);
    EXPECT_EQ(shot.contentType.name(), "image/png");
    // The two pictures have the same bytes, but each needs an identifier of its own because
    // attachments are removed by identifier.
    EXPECT_NE(shot.id, c.draft().attachments.value()[5].id);

    // At the limit a click starts nothing.
    c.field->takeScreenshot();
    EXPECT_EQ(simulatorApp->captures, 2);

    // A Simulator app still loading leaves the embedded preview's tab, turned to its landscape.
    c.draft().attachments.set({});
    // Readiness is asked for at the click, so changing this flag is enough to move the next
    // capture to the embedded source.
    simulatorApp->ready = false;
    embedded->deviceOrientation = DeviceOrientation::landscapeLeft;
    c.field->takeScreenshot();
    embedded->release();
    settle();
    ASSERT_EQ(attachmentCount(c), 1u);
    // The 40 by 20 picture comes out as 20 by 40: the quarter turn for landscape swaps the sides.
    EXPECT_EQ(c.draft().attachments.value()[0].nsImage.size(), QSize(20, 40));

    // A failed capture is one line and no attachment.
    embedded->failure = RunDestinationError::deviceLocked();
    Console::Capture capture;
    c.field->takeScreenshot();
    embedded->release();
    settle();
    EXPECT_EQ(attachmentCount(c), 1u);
    ASSERT_EQ(capture.lines().size(), 1u);
    // rfind with position 0 looks only at the start of the line, so this is a test for the prefix;
    // the error's own text after it is left open.
    EXPECT_EQ(capture.lines()[0].rfind("Failed to capture screenshot: ", 0), 0u) << capture.lines()[0];

    simulatorApp->ready = false;
    embedded->ready = false;
    // The flags are plain fields that notify nobody. Handing over the sources again makes the
    // field look at them and update the action.
    c.field->setScreenshotSources({ simulatorApp, embedded, nullptr });
    EXPECT_FALSE(c.field->addScreenshotAction()->isEnabled());
}

TEST(InputField, AScreenshotCompletingAfterTheComposerWentIsStillAdded)
{
    Composer c;
    auto source = std::make_shared<HeldScreenshotSource>();
    c.field->setScreenshotSources({ nullptr, source, nullptr });
    c.field->takeScreenshot();
    // The field is destroyed with the capture still waiting. The draft belongs to the rig and
    // outlives it, so the completion must work on the draft and not reach back into the field.
    c.field.reset();
    source->release();
    settle();
    EXPECT_EQ(attachmentCount(c), 1u);
}

TEST(InputField, TheShelfRemovesExactlyTheNamedAttachment)
{
    Composer c;
    auto first = attachment("PNG", "image/png"), second = attachment("PNG", "image/png"), third = attachment("PNG", "image/png");
    // The second attachment is in the list twice under one identifier, at positions 1 and 3.
    c.draft().attachments.set({ first, second, third, second });
    settle();
    auto* shelf = c.field->attachmentShelf();
    ASSERT_EQ(shelf->strip()->thumbnails().size(), 4u);
    EXPECT_EQ(shelf->height(), 96);
    QTest::mouseClick(shelf->strip()->removeButton(1), Qt::LeftButton);
    settle();
    const auto& left = c.draft().attachments.value();
    // Removal goes by identifier, not by position: one click on the button at 1 takes both copies,
    // and four become two.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, first.id);
    EXPECT_EQ(left[1].id, third.id);
    const auto changes = c.draft().attachments.changes().value();
    c.field->removeAttachment("none such");
    EXPECT_EQ(c.draft().attachments.value().size(), 2u);
    // An unknown identifier removes nothing, yet the list is still written once, so observers see
    // a change without a difference.
    EXPECT_EQ(c.draft().attachments.changes().value(), changes + 1);
    c.draft().attachments.set({});
    settle();
    // The shelf takes no room when it is empty, against 96 with thumbnails.
    EXPECT_EQ(shelf->height(), 0);
}

TEST(InputField, APastedImageGoesWithTheNextMessage)
{
    Composer c;
    const QByteArray png = encoded({ 9, 9 }, "PNG");
    setClipboard([&](QMimeData& m) { m.setData("image/png", png); });
    c.field->editor()->setFocus();
    // The shortcut with image data adds no text, so the words typed next are the whole message.
    QTest::keyClick(c.field->editor(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(c.field->editor(), "Like this");
    QTest::keyClick(c.field->editor(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return c.sends() == 1; }));
    const auto sent = c.rig.sent<AppServerClientMessage::SendMessage>()[0];
    // The picture and the text travel as two parts of one message, with the picture first.
    ASSERT_EQ(sent.parts.size(), 2u);
    const auto* image = std::get_if<ContentPart::Image>(&sent.parts[0].value);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->mediaType, ContentPart::MediaType::png);
    // The send takes the attachments out of the draft as well, so they do not go again with the
    // next message.
    EXPECT_EQ(attachmentCount(c), 0u);
}

TEST(InputField, PicturesOfTheSendStopAndSpinnerStates)
{
    Composer c;
    // A fixed palette keeps the desktop's theme out of the pictures.
    c.window.setPalette(test::goldenLightPalette());
    c.field->setPalette(test::goldenLightPalette());
    c.draft().message.set("Make the button blue");
    settle();
    // Removes what would vary between runs before drawing: the blinking cursor goes with the
    // focus, the spinner is frozen, and the field gets a fixed width with the height it asks for.
    const auto picture = [&] {
        c.field->editor()->clearFocus();
        c.field->busyIndicator()->freeze();
        c.field->resize(420, c.field->sizeHint().height());
        return test::widgetPicture(*c.field);
    };
    test::expectMatchesGolden(picture(), "composer-send");
    c.setAgentSendState(AppServerSendState::sending);
    test::expectMatchesGolden(picture(), "composer-stop");
    // The project is switched before the draft is filled, because draft() then means the new
    // project's; its creating state brings up the spinner in place of the button.
    c.project.set(OpenProject::makeNew(ProjectSource::agent));
    c.draft().message.set("A tip calculator with a dark theme");
    c.draft().messageSendState.set(MessageSendState::creatingProject);
    settle();
    test::expectMatchesGolden(picture(), "composer-spinner");
}

} // namespace
} // namespace vorlix
