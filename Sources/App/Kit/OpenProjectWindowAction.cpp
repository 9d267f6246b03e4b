/*
 * Opens the project's window before dismissing the home window, skipping whichever callback is
 * empty.
 */
#include "App/Kit/OpenProjectWindowAction.h"

namespace vorlix {

void OpenProjectWindowAction::operator()(const OpenProject& project) const
{
    if (openWindow)
        openWindow(project);
    if (dismissWindow)
        dismissWindow("home-window");
}

} // namespace vorlix
