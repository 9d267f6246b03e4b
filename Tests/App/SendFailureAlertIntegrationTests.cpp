// The project window's send-failure alert over a window, for a classic project's failure and for
// an agent project's error held by the project client's controller.
#include "App/ProjectWindow/SendFailureAlert.h"
#include "App/SendRig.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix::sendFailureAlertIntegrationTests {
namespace {

using test::SendRig;
using test::settle;
using test::spinUntil;
using Failure = ProjectState::MessageSendFailureError;

// The ID has no counterpart in SendRig's fake server. It only has to be the same where a failure
// is set and where it is looked up.
const OpenProject classic = OpenProject::existing(ProjectReference(ClassicProjectID("c1")));
// The ID has to be the "p1" that SendRig puts in its fake server's list, since the agent test
// asserts that the controller has state for it.
const OpenProject agent = OpenProject::existing(ProjectReference(AgentProjectID("p1")));

// Puts one alert over a real window and SendRig's manager. The alert follows the project through a
// binding, so a test can switch projects under it, and links it would open are collected in
// `opened`. The callback captures `this`, so a rig has to stay where it was built.
struct AlertRig {
    SendRig rig;
    QWidget window;
    Observable<OpenProject> project;
    std::vector<QUrl> opened;
    std::unique_ptr<SendFailureAlert> alert;

    explicit AlertRig(OpenProject shown, QUrl statusPage = QUrl(QStringLiteral("https://status.example.com/"))) : project(std::move(shown))
    {
        window.resize(500, 400);
        window.show();
        alert = std::make_unique<SendFailureAlert>(rig.manager, Binding<OpenProject>::of(project), &window, std::move(statusPage),
            [this](const QUrl& url) { opened.push_back(url); });
    }
    // The alert is a client of the manager, the binding and the window, so it goes first, while
    // those still exist.
    ~AlertRig() { alert.reset(); }

    // Null both when there is no box and when the box is hidden. Tests wait on this for the alert
    // to appear, but on `alert->alert()` for it to be gone altogether.
    QMessageBox* shown() const { return alert->alert() && alert->alert()->isVisible() ? alert->alert() : nullptr; }
    // The box lays its buttons out by role, as the platform does: which ones it has, by title.
    std::vector<QString> buttons() const
    {
        // Needs an existing box, so call it only after `shown()` has returned one. Sorting makes
        // the result independent of the platform's layout: "OK" comes before "View Status Page".
        std::vector<QString> titles;
        for (auto* button : alert->alert()->buttons())
            titles.push_back(button->text());
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    QAbstractButton* button(const QString& title) const
    {
        for (auto* button : alert->alert()->buttons())
            if (button->text() == title)
                return button;
        return nullptr;
    }
};

// Every text of the box, the message included, is shown as it is, never read as markup.
bool showsPlainTextOnly(const QMessageBox& box)
{
    // Labels start as Qt::AutoText, which guesses at markup and would render "<b>Overloaded</b>"
    // in bold, so the format has to be set explicitly. Empty labels show no text and are skipped.
    for (const auto* label : box.findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText)
            return false;
    return true;
}

TEST(SendFailureAlertWindow, AClassicFailureShowsAsPlainTextAndTheStatusPageOpensOnlyForAnOutage)
{
    struct Case {
        std::string name;
        std::string error;
        QUrl statusPage;
        // Written in the sorted order of `buttons()`. The last one is clicked, so an outage case
        // presses "View Status Page" and the forbidden case presses "OK".
        std::vector<QString> buttons;
        std::vector<QUrl> opened;
    };
    const QUrl status(QStringLiteral("https://status.example.com/"));
    // The second case keeps the button but expects no opened URL: a file URL does not change what
    // the alert offers, only what a click does.
    const std::vector<Case> cases {
        { "overloaded", "[overloaded_error] <b>Overloaded</b>", status, { "OK", "View Status Page" }, { status } },
        { "a status page setting that is no web address", "[overloaded_error] Overloaded", QUrl(QStringLiteral("file:///etc/passwd")),
            { "OK", "View Status Page" }, {} },
        { "forbidden", "Request failed with status code 403", status, { "OK" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so neither opened links nor a failure carry over from the case
        // before.
        AlertRig rig(classic, c.statusPage);
        rig.rig.manager->setMessageSendFailure(Failure::otherError(std::make_exception_ptr(ProjectSendError(c.error))), classic);
        ASSERT_TRUE(spinUntil([&] { return rig.shown() != nullptr; }));
        // Good only until the click below, after which the alert lets go of its box.
        auto* box = rig.shown();
        EXPECT_EQ(box->text(), QStringLiteral("Message failed to send"));
        EXPECT_TRUE(showsPlainTextOnly(*box));
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(rig.buttons(), c.buttons);
        // "OK" only closes: Return and Escape both mean it.
        EXPECT_EQ(box->defaultButton(), rig.button(QStringLiteral("OK")));
        EXPECT_EQ(box->escapeButton(), rig.button(QStringLiteral("OK")));
        EXPECT_EQ(box->buttonRole(rig.button(QStringLiteral("OK"))), QMessageBox::RejectRole);
        // The last button closes the alert and, with it, the failure.
        QTest::mouseClick(rig.button(c.buttons.back()), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !rig.alert->alert(); }));
        EXPECT_EQ(rig.opened, c.opened);
        EXPECT_FALSE(rig.rig.manager->messageSendFailure(classic));
        // Gives a repeated alert the chance to appear, since checking straight after the close
        // could miss it.
        settle();
        EXPECT_FALSE(rig.alert->alert()) << "the same failure does not come back";
    }
}

TEST(SendFailureAlertWindow, ClosingAnAgentProjectsAlertClearsTheControllersError)
{
    AlertRig rig(agent);
    // An agent project's error takes another path than a classic one's: it is set on the
    // controller's state for the project, and the manager is told nothing.
    auto state = rig.rig.controller->projectList().state(AgentProjectID("p1"));
    ASSERT_TRUE(state);
    // Status 529 counts as an outage here, so the status page is offered, unlike for 403 in the
    // test above.
    state->transportError.set(std::string("Request failed with status code 529"));
    ASSERT_TRUE(spinUntil([&] { return rig.shown() != nullptr; }));
    EXPECT_EQ(rig.buttons(), (std::vector<QString> { "OK", "View Status Page" }));
    QTest::mouseClick(rig.button(QStringLiteral("OK")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !rig.alert->alert(); }));
    // Closing the box has to clear the error at its source, otherwise the alert would have reason
    // to show again.
    EXPECT_FALSE(rig.rig.controller->conversation().errorText(AgentProjectID("p1")));
    EXPECT_TRUE(rig.opened.empty());
    settle();
    EXPECT_FALSE(rig.alert->alert()) << "the dismissed error does not come back";

    // An import failure of another window's classic project shows no status page.
    rig.project.set(classic);
    // The binding already points at the classic project, so the same alert object has to pick up a
    // failure kept by the manager after showing one kept by the controller.
    rig.rig.manager->setMessageSendFailure(Failure::importFailed(), classic);
    ASSERT_TRUE(spinUntil([&] { return rig.shown() != nullptr; }));
    EXPECT_EQ(rig.shown()->text(), QStringLiteral("Import failed"));
    EXPECT_EQ(rig.shown()->informativeText(), QStringLiteral("Ensure that you are connected to the internet."));
    EXPECT_EQ(rig.buttons(), std::vector<QString> { "OK" });
}

} // namespace
} // namespace vorlix::sendFailureAlertIntegrationTests
