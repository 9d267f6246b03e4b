#include "App/Windows/WindowManager.h"

#include "UIShared/Geometry/WindowPlacement.h"

#include <QApplication>
#include <QLayout>

#include <algorithm>

namespace vorlix {

namespace {

std::unique_ptr<QWidget> emptyWindow()
{
    return std::make_unique<QWidget>();
}

// The size a window not shown yet will show at: what its layout holds it to, or, never sized by
// its maker, the size a first show gives it. Placed by a smaller size, it would pass the screen's
// edge once shown.
void takeShownSize(QWidget& window)
{
    if (QLayout* layout = window.layout())
        layout->activate();
    if (!window.testAttribute(Qt::WA_Resized))
        window.adjustSize();
}

// A single window that opens (the first time or again after it was closed) opens in the middle of
// the screen of the window in front, made smaller where it does not fit, rather than wherever the
// window manager happens to put a window it is told no place for: partly off the screen, too.
void placeInFront(QWidget& window)
{
    takeShownSize(window);
    centreOnScreen(window, QApplication::activeWindow());
}

void bringToFront(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

WindowManager::WindowManager(QObject* parent) : QObject(parent) { }

WindowManager::~WindowManager()
{
    // Taken out first: each window's destruction looks itself up in the map.
    auto windows = std::move(m_projectWindows);
    m_projectWindows.clear();
    for (auto& [project, window] : windows)
        delete window.data();
}

void WindowManager::declareWindow(Window window)
{
    m_declared.push_back(std::move(window));
}

void WindowManager::declareProjectWindows(MakeProjectWindow make)
{
    m_makeProjectWindow = std::move(make);
}

std::vector<std::string> WindowManager::declaredWindows() const
{
    std::vector<std::string> ids;
    for (const auto& window : m_declared)
        ids.push_back(window.id);
    return ids;
}

QWidget* WindowManager::openWindow(std::string_view id)
{
    if (auto found = m_windows.find(id); found != m_windows.end()) {
        if (!found->second->isVisible())
            placeInFront(*found->second);
        bringToFront(*found->second);
        return found->second.get();
    }
    const auto declared = std::find_if(m_declared.begin(), m_declared.end(), [&](const Window& w) { return w.id == id; });
    if (declared == m_declared.end())
        return nullptr;
    auto made = declared->make ? declared->make() : emptyWindow();
    made->setWindowTitle(QString::fromStdString(declared->title));
    made->setObjectName(QString::fromStdString(declared->id));
    made->setAccessibleName(QString::fromStdString(declared->title));
    QWidget* shown = made.get();
    if (m_didMakeWindow)
        m_didMakeWindow(*shown);
    // With what the maker of windows added (the menu bar) taking its room.
    placeInFront(*shown);
    m_windows.emplace(declared->id, std::move(made));
    bringToFront(*shown);
    return shown;
}

QWidget* WindowManager::openProjectWindow(const OpenProject& project)
{
    if (QWidget* open = projectWindow(project)) {
        bringToFront(*open);
        return open;
    }
    auto made = m_makeProjectWindow ? m_makeProjectWindow(project) : emptyWindow();
    if (m_didMakeWindow)
        m_didMakeWindow(*made);
    takeShownSize(*made);
    // A further project window opens below and to the right of the one in front, and starts
    // again at the top of the screen where it would pass the bottom; the first opens in the
    // middle of the screen of the window in front (Home, as a rule), made smaller where it does
    // not fit, rather than where a window manager happens to put a window of its size.
    if (const QWidget* front = frontProjectWindow())
        cascadeAfter(*made, *front);
    else
        centreOnScreen(*made, QApplication::activeWindow());
    made->setObjectName(QString::fromStdString(std::string(projectWindowGroup)));
    // A closed project window goes, and with it its place in the group.
    made->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* shown = made.release();
    m_projectWindows.insert_or_assign(project, QPointer<QWidget>(shown));
    m_lastProjectWindow = shown;
    // Under whatever value the window was filed by then.
    connect(shown, &QObject::destroyed, this, [this] { std::erase_if(m_projectWindows, [](const auto& entry) { return entry.second.isNull(); }); });
    bringToFront(*shown);
    return shown;
}

void WindowManager::dismissWindow(std::string_view id)
{
    if (QWidget* open = window(id))
        open->close();
}

QWidget* WindowManager::window(std::string_view id) const
{
    const auto found = m_windows.find(id);
    return found == m_windows.end() ? nullptr : found->second.get();
}

QWidget* WindowManager::projectWindow(const OpenProject& project) const
{
    const auto found = m_projectWindows.find(project);
    return found == m_projectWindows.end() ? nullptr : found->second.data();
}

void WindowManager::updateProjectWindowValue(QWidget* window, const OpenProject& project)
{
    const auto held = std::find_if(m_projectWindows.begin(), m_projectWindows.end(), [&](const auto& entry) { return entry.second == window; });
    if (!window || held == m_projectWindows.end() || held->first == project)
        return;
    m_projectWindows.erase(held);
    m_projectWindows.insert_or_assign(project, QPointer<QWidget>(window));
}

const QWidget* WindowManager::frontProjectWindow() const
{
    const QWidget* active = QApplication::activeWindow();
    for (const auto& [project, window] : m_projectWindows) {
        if (window && window == active && window->isVisible())
            return window.data();
    }
    if (m_lastProjectWindow && m_lastProjectWindow->isVisible())
        return m_lastProjectWindow.data();
    for (const auto& [project, window] : m_projectWindows) {
        if (window && window->isVisible())
            return window.data();
    }
    return nullptr;
}

std::size_t WindowManager::projectWindowCount() const
{
    return static_cast<std::size_t>(std::count_if(m_projectWindows.begin(), m_projectWindows.end(), [](const auto& entry) { return !entry.second.isNull(); }));
}

OpenProjectWindowAction WindowManager::openProjectWindowAction()
{
    return {
        [this](const OpenProject& project) { openProjectWindow(project); },
        [this](std::string_view id) { dismissWindow(id); },
    };
}

} // namespace vorlix
