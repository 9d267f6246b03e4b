#pragma once

// The whole application signed in against the test's own service, its windows on a desktop
// with a window manager, and input that the X server makes.
#include "App/Desktop/DesktopInput.h"
#include "App/NewProject/NewProjectView.h"
#include "App/ProjectWindowFixture.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <string>

namespace vorlix::test {

// The first widget of that class under `root`, shown or not; the views are no Qt meta-objects,
// so they are told apart by their C++ type.
template<class View>
View* findView(const QWidget& root)
{
    for (QWidget* widget : root.findChildren<QWidget*>())
        if (auto* view = dynamic_cast<View*>(widget))
            return view;
    return nullptr;
}

class DesktopIntegration : public ProjectWindowIntegration {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopInput::hasWindowManager()) << "run under Tests/Support/run-under-xvfb-with-window-manager";
        ASSERT_TRUE(input.isReady()) << "the X server takes no made-up input";
        ProjectWindowIntegration::SetUp();
    }

    // A user who still has a classic project: the Agent button of the new-project screen, and
    // Home's "Projects" section of two tabs with the agent tab's "More Info".
    void answerWithAClassicProject()
    {
        m_answer = [](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path == "/projects" && request.method == "GET")
                return HttpResponse::json(200, JSON({ { "projects", JSON::array({ projectJSON("c1", "Weather") }) } }).dump());
            return std::nullopt;
        };
    }

    // Signed in as a user who still has a classic project, a new project's window showing its
    // screen; none when it does not show.
    NewProjectView* openTheNewProjectScreen()
    {
        answerWithAClassicProject();
        signInAndLoad();
        if (!spinUntil([&] { return app->client().session() && app->client().session()->hasNonLearnProject(); }))
            return nullptr;
        auto* window = open(OpenProject::makeNew(ProjectSource::agent));
        NewProjectView* screen = nullptr;
        if (!window || !spinUntil([&] { return (screen = findView<NewProjectView>(*window)) && screen->isVisible(); }))
            return nullptr;
        return QTest::qWaitForWindowExposed(window) ? screen : nullptr;
    }

    // Puts the window in front as a person does: it asks, and when the window manager keeps
    // another in front, a click on the window's title bar.
    bool bringToFront(QWidget* window)
    {
        window->show();
        window->raise();
        window->activateWindow();
        if (!spinUntil([&] { return isActive(window); }, std::chrono::seconds(2))) {
            const QRect frame = window->frameGeometry();
            const int titleBar = window->geometry().top() - frame.top();
            if (titleBar > 4)
                input.click(QPoint(frame.center().x(), frame.top() + titleBar / 2));
        }
        return isInFront(window);
    }

    // Whether the window manager has put the window in front.
    static bool isInFront(QWidget* window)
    {
        if (spinUntil([&] { return isActive(window); }))
            return true;
        QWidget* active = QApplication::activeWindow();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(QStringLiteral(VORLIX_SCREENSHOT_DIR "/not-in-front.png"));
        ADD_FAILURE() << window->windowTitle().toStdString() << (window->isVisible() ? " shows" : " is hidden") << "; in front: "
                      << (active ? active->windowTitle().toStdString() : "nothing") << "; focus window: "
                      << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString() + " " + QGuiApplication::focusWindow()->metaObject()->className() : "none")
                      << "; popup: " << (QApplication::activePopupWidget() ? QApplication::activePopupWidget()->metaObject()->className() : "none")
                      << "; modal: " << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "none");
        return false;
    }
    // What the keys reach, for a message.
    static std::string focusName()
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return "nothing";
        return std::string(focus->metaObject()->className()) + " \"" + focus->objectName().toStdString() + "\" \""
            + focus->accessibleName().toStdString() + "\" in " + focus->window()->windowTitle().toStdString();
    }
    // The window system's focus is the truth: it is where the keys go.
    static bool isActive(QWidget* window)
    {
        return window->isVisible() && window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle();
    }

    DesktopInput input;
};

} // namespace vorlix::test
