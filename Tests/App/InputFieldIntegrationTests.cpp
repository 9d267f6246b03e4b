// The composer over the real send pipeline: a controller of the in-process project server whose
// requests are recorded, the project's own send state, and real key events.
#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/InputField.h"
#include "UIShared/Controls/ContextInfoControl.h"
#include "App/SendRig.h"
#include "App/State/AppStateManager.h"
#include "AI/Model/DefaultAgentModelPreference.h"
#include "Base/Settings/UserDefaults.h"
#include "Support/Widgets/GoldenImages.h"
#include "Transcript/Cells/TranscriptCell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::attachment;
using test::awaitTask;
using test::SendRig;
using test::settle;
using test::spinUntil;

const OpenProject fieldProject = OpenProject::existing(ProjectReference(AgentProjectID("p1")));

// A composer in a window of its own, over the rig, for an observed agent project.
struct Composer {
    SendRig rig;
    AppStateManager app { UserDefaults::makeInMemory() };
    Observable<OpenProject> project { fieldProject };
    QWidget window;
    QPushButton after { QStringLiteral("After"), &window };
    std::unique_ptr<InputField> field;
    int sentCalls = 0;

    explicit Composer(InputField::Style style = InputField::Style::standard, InputField::Size size = InputField::Size::regular)
    {
        awaitTask(rig.controller->beginEditorObservation(AgentProjectID("p1")));
        // The server has no project folder to describe: the content's first state is set here.
        EXPECT_TRUE(spinUntil([&] { return agentState().projectContentSubscription.value() != nullptr; }));
        settle();
        setAgentSendState(AppServerSendState::idle);
        field = std::make_unique<InputField>(Binding<OpenProject>::of(project), InputField::Services { rig.manager, &app, rig.session.get() }, style, size, &window);
        field->setOnMessageSent([this] { ++sentCalls; });
        field->setGeometry(0, 0, 420, 200);
        after.setGeometry(0, 210, 80, 30);
        window.resize(420, 260);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    }
    ~Composer()
    {
        field.reset();
        awaitTask(rig.controller->releaseEditorObservation(AgentProjectID("p1")));
    }

    AgentProjectState& agentState() { return *rig.controller->state(AgentProjectID("p1")); }
    ProjectState& draft() { return *rig.manager->state(project.value()); }
    void setAgentSendState(AppServerSendState sendState)
    {
        agentState().projectContentSubscription.value()->updateState([&](ProjectContentSubscription::State& s) {
            s.hasReceivedSnapshot = true;
            s.sendState = sendState;
        });
        settle();
    }
    std::size_t sends() const { return rig.sent<AppServerClientMessage::SendMessage>().size(); }
    QString buttonName() const { return field->sendButton()->accessibleName(); }
};

TEST(InputField, TheDraftAndTheSendStateDecideTheButtonReturnAndTheHoverText)
{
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
    Composer c;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        c.setAgentSendState(row.sendState);
        c.draft().message.set(row.draft);
        c.draft().attachments.set(row.withAttachment ? std::vector<PhotoAttachment> { attachment("PNG", "image/png") } : std::vector<PhotoAttachment> {});
        c.draft().newProjectSystemAdditions.set(SystemAdditions { row.widgets, false, false, false });
        settle();
        EXPECT_EQ(c.buttonName(), row.button);
        EXPECT_EQ(c.field->sendButton()->isEnabled(), row.enabled);
        EXPECT_EQ(c.field->sendButton()->toolTip(), row.hover);
        EXPECT_FALSE(c.field->busyIndicator()->isVisible());
        const auto before = c.sends();
        const auto editorText = c.field->editor()->toPlainText();
        QTest::keyClick(c.field->editor(), Qt::Key_Return);
        EXPECT_EQ(c.field->editor()->toPlainText().count('\n'), editorText.count('\n')) << "Return never breaks the line";
        if (row.returnSends) {
            EXPECT_TRUE(spinUntil([&] { return c.sends() == before + 1; }));
            EXPECT_TRUE(spinUntil([&] { return c.draft().message.value().empty(); })) << "the send consumes the draft";
        } else {
            settle();
            EXPECT_EQ(c.sends(), before);
        }
        c.draft().newProjectSystemAdditions.set(SystemAdditions {});
    }
    EXPECT_EQ(c.sentCalls, 3);

    // Clicking Stop stops the turn, unconditionally.
    c.setAgentSendState(AppServerSendState::sending);
    c.field->sendButton()->click();
    EXPECT_TRUE(spinUntil([&] { return !c.rig.sent<AppServerClientMessage::StopAgent>().empty(); }));
}

TEST(InputField, ANewProjectBeingCreatedShowsOnlyTheSpinner)
{
    Composer c;
    c.project.set(OpenProject::makeNew(ProjectSource::agent));
    c.draft().message.set("An app");
    c.draft().messageSendState.set(MessageSendState::creatingProject);
    settle();
    EXPECT_TRUE(c.field->busyIndicator()->isVisible());
    EXPECT_FALSE(c.field->sendButton()->isVisible());
    EXPECT_EQ(c.field->busyIndicator()->width(), 12) << "mini beside the regular field";
    QTest::keyClick(c.field->editor(), Qt::Key_Return);
    settle();
    EXPECT_EQ(c.sentCalls, 0);
    c.draft().messageSendState.set(MessageSendState::idle);
    settle();
    EXPECT_FALSE(c.field->busyIndicator()->isVisible());
    EXPECT_TRUE(c.field->sendButton()->isVisible());
    EXPECT_EQ(c.field->editor()->toPlainText(), QString("An app")) << "the new window's draft is the shared one's";
}

TEST(InputField, ModifiedReturnBreaksTheLineTabLeavesAndThePlaceholderFollowsTheDraft)
{
    Composer c;
    QPlainTextEdit* editor = c.field->editor();
    editor->setFocus();
    EXPECT_EQ(editor->placeholderText(), QString("Ask Vorlix to build\u2026"));
    c.field->setHistoryIsEmpty(false);
    EXPECT_EQ(editor->placeholderText(), QString("Ask a follow-up\u2026"));
    // The placeholder is painted while the document is empty: it is never the draft's text.
    EXPECT_TRUE(editor->document()->isEmpty());
    QTest::keyClicks(editor, " ");
    EXPECT_FALSE(editor->document()->isEmpty());
    EXPECT_EQ(c.draft().message.value(), " ");
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_TRUE(editor->document()->isEmpty());
    EXPECT_EQ(c.draft().message.value(), "");

    QTest::keyClicks(editor, "one");
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(editor, "two\u00a0three");
    QTest::keyClick(editor, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(c.draft().message.value(), "one\ntwo\u00a0three\n") << "kept as typed, no-break space and all";
    EXPECT_EQ(c.sends(), 0u);

    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(c.draft().message.value(), "one\ntwo\u00a0three\n") << "no tab goes in";
    EXPECT_FALSE(editor->hasFocus());
}

TEST(InputField, PastedTextComesInPlainAndTheDraftIsWrittenThroughFromOutside)
{
    Composer c;
    auto* mime = new QMimeData();
    mime->setHtml(QStringLiteral("<b style=\"color:red\">bold</b> words"));
    mime->setText(QStringLiteral("bold words"));
    QGuiApplication::clipboard()->setMimeData(mime);
    c.field->editor()->paste();
    EXPECT_EQ(c.draft().message.value(), "bold words");
    QTextCursor cursor(c.field->editor()->document());
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(cursor.charFormat().foreground().color() == QColor(Qt::red));
    QGuiApplication::clipboard()->clear();

    // The session picker's git actions write the draft: the editor shows it.
    c.draft().message.set("Open a pull request");
    settle();
    EXPECT_EQ(c.field->editor()->toPlainText(), QString("Open a pull request"));
}

TEST(InputField, TheEditorGrowsToTheClipHeightWhereTheClipLineShows)
{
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
    EXPECT_FALSE(c.app.shouldSendMessage.value());
    settle();
    EXPECT_EQ(c.sends(), 0u) << "nothing goes during a turn";
    EXPECT_EQ(c.draft().message.value(), "Make it blue");

    c.setAgentSendState(AppServerSendState::idle);
    c.app.shouldSendMessage.set(true);
    EXPECT_FALSE(c.app.shouldSendMessage.value());
    EXPECT_TRUE(spinUntil([&] { return c.sends() == 1; }));

    c.after.setFocus();
    c.app.shouldFocusPrompt.set(true);
    EXPECT_FALSE(c.app.shouldFocusPrompt.value());
    EXPECT_TRUE(c.field->editor()->hasFocus());
}

TEST(InputField, AModelOfTheOtherProviderAsksFirstWhileTheWindowShowsAConversation)
{
    Composer c;
    auto& defaults = *UserDefaults::standard();
    // No conversation shown: applied at once, across providers too.
    c.field->requestModelFamily(AIModel::Family::gpt5_5);
    EXPECT_FALSE(c.field->modelSwitchAlert());
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(defaults), AIModel::Family::gpt5_5);
    c.field->requestModelFamily(AIModel::Family::sonnet);

    // The shown conversation is not listed, so it counts as sonnet.
    c.field->setLocalConversationID(Conversation::ID("shown"));
    c.field->requestModelFamily(AIModel::Family::opus);
    EXPECT_FALSE(c.field->modelSwitchAlert());
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(defaults), AIModel::Family::opus);

    c.field->requestModelFamily(AIModel::Family::gpt5_4);
    ASSERT_TRUE(c.field->modelSwitchAlert());
    QMessageBox* alert = c.field->modelSwitchAlert();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QString("Start a new conversation?"));
    EXPECT_TRUE(alert->informativeText().endsWith(" uses a different provider than the current conversation. Switching to it requires starting a new conversation."));
    EXPECT_EQ(c.field->crossProviderModelSwitch(), AIModel::Family::gpt5_4);
    const auto button = [&](const char* title) {
        for (auto* b : alert->buttons())
            if (b->text() == QString(title))
                return b;
        return static_cast<QAbstractButton*>(nullptr);
    };
    button("Cancel")->click();
    EXPECT_FALSE(c.field->crossProviderModelSwitch());
    EXPECT_EQ(settingValue<DefaultAgentModelPreference>(defaults), AIModel::Family::opus);

    c.field->requestModelFamily(AIModel::Family::gpt5_5);
    ASSERT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->defaultButton(), button("New Conversation"));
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

    // A classic project always has the control: the pill while the next message starts afresh.
    c.project.set(OpenProject::existing(ProjectReference(ClassicProjectID("c1"))));
    settle();
    EXPECT_FALSE(c.field->modelPicker()->isVisible());
    EXPECT_FALSE(c.field->contextControl()->isVisible()) << "no usage known and no clear asked for";
    c.draft().startNewConversation.set(true);
    settle();
    ASSERT_TRUE(c.field->contextControl()->isVisible());
    QTest::mouseClick(c.field->contextControl()->clearPill(), Qt::LeftButton);
    EXPECT_FALSE(c.draft().startNewConversation.value());
}

TEST(InputField, ImageFilesDraggedOverTheComposerTintIt)
{
    Composer c;
    const auto drag = [&](QList<QUrl> urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.field.get(), &enter);
        return enter.isAccepted();
    };
    EXPECT_FALSE(drag({ QUrl::fromLocalFile("/tmp/notes.txt") }));
    EXPECT_FALSE(c.field->isDropping());
    EXPECT_TRUE(drag({ QUrl::fromLocalFile("/tmp/notes.txt"), QUrl::fromLocalFile("/tmp/Shot.PNG") }));
    EXPECT_TRUE(c.field->isDropping());
    QDragLeaveEvent leave;
    QApplication::sendEvent(c.field.get(), &leave);
    EXPECT_FALSE(c.field->isDropping());
    EXPECT_FALSE(drag({ QUrl("https://example.com/a.png") })) << "only files on this machine";
}

TEST(InputField, PicturesOfTheSendStopAndSpinnerStates)
{
    Composer c;
    c.window.setPalette(test::goldenLightPalette());
    c.field->setPalette(test::goldenLightPalette());
    c.draft().message.set("Make the button blue");
    settle();
    const auto picture = [&] {
        c.field->editor()->clearFocus();
        c.field->busyIndicator()->freeze();
        c.field->resize(420, c.field->sizeHint().height());
        return test::widgetPicture(*c.field);
    };
    test::expectMatchesGolden(picture(), "composer-send");
    c.setAgentSendState(AppServerSendState::sending);
    test::expectMatchesGolden(picture(), "composer-stop");
    c.project.set(OpenProject::makeNew(ProjectSource::agent));
    c.draft().message.set("A tip calculator with a dark theme");
    c.draft().messageSendState.set(MessageSendState::creatingProject);
    settle();
    test::expectMatchesGolden(picture(), "composer-spinner");
}

} // namespace
} // namespace vorlix
