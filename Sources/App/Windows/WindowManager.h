#pragma once

#include "App/Kit/OpenProject.h"
#include "App/Kit/OpenProjectWindowAction.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

// The application's windows: single windows known by an identifier ("home-window",
// "settings", "about"), made on first opening and kept when closed, and the project window
// group ("main-window"), with one window per OpenProject value. Opening a window that is
// already open brings it to the front; one that opens is given its place on the screen: a
// single window in the middle of the screen of the window in front, a project window cascaded
// from the one in front. Main thread only.
class WindowManager : public QObject {
public:
    static constexpr std::string_view projectWindowGroup = "main-window";

    using MakeWindow = std::function<std::unique_ptr<QWidget>()>;
    using MakeProjectWindow = std::function<std::unique_ptr<QWidget>(const OpenProject&)>;

    struct Window {
        std::string id;
        std::string title;
        // An empty window with the title when not given.
        MakeWindow make {};
    };

    explicit WindowManager(QObject* parent = nullptr);
    ~WindowManager() override;

    // In the order given: the order of the declarations, as the menu lists them.
    void declareWindow(Window window);
    void declareProjectWindows(MakeProjectWindow make);
    std::vector<std::string> declaredWindows() const;
    // Called with every window the manager makes, before it first shows: what every window
    // gets whatever it holds (the menu bar).
    void setDidMakeWindow(std::function<void(QWidget&)> didMake) { m_didMakeWindow = std::move(didMake); }

    // Shows and raises the window; none for an identifier that was never declared.
    QWidget* openWindow(std::string_view id);
    QWidget* openProjectWindow(const OpenProject& project);
    // Closes a single window when it is open; it is kept, to be opened again.
    void dismissWindow(std::string_view id);
    // The window when it has been made (shown or not).
    QWidget* window(std::string_view id) const;
    QWidget* projectWindow(const OpenProject& project) const;
    // Files an open project window under the value it shows now, as the group does when a
    // window's value changes; nothing for a window the group does not hold.
    void updateProjectWindowValue(QWidget* window, const OpenProject& project);
    std::size_t projectWindowCount() const;
    // Opens a project's window here and closes the home window.
    OpenProjectWindowAction openProjectWindowAction();

private:
    std::vector<Window> m_declared;
    std::map<std::string, std::unique_ptr<QWidget>, std::less<>> m_windows;
    MakeProjectWindow m_makeProjectWindow;
    std::function<void(QWidget&)> m_didMakeWindow;
    // The project window a new one cascades from: the active one, else the one opened last.
    const QWidget* frontProjectWindow() const;

    std::unordered_map<OpenProject, QPointer<QWidget>> m_projectWindows;
    QPointer<QWidget> m_lastProjectWindow;
};

} // namespace vorlix
