#include "App/Kit/OpenProjectWindowAction.h"

#include "App/Windows/WindowManager.h"

namespace vorlix {

OpenProjectWindowAction OpenProjectWindowAction::from(WindowManager& windows)
{
    return {
        [&windows](const OpenProject& project) { windows.openProjectWindow(project); },
        [&windows](std::string_view id) { windows.dismissWindow(id); },
    };
}

void OpenProjectWindowAction::operator()(const OpenProject& project) const
{
    if (openWindow)
        openWindow(project);
    if (dismissWindow)
        dismissWindow("home-window");
}

} // namespace vorlix
