#pragma once

#include "App/Kit/MenuItem.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace vorlix {

// What a desktop's own menu bar gives every application on other systems, and Linux leaves to
// the application: File ▸ Close, and the Window menu with Minimize and the list of the open
// windows, the one in front checked. They act on the windows themselves, so they are added to
// the commands' menus where those are drawn. Main thread.
class StandardWindowCommands {
public:
    // The property that orders a window in the list: the order in which the windows were made.
    static constexpr const char* listOrderProperty = "vorlixWindowListOrder";

    // Adds the items to `menus`: Close at the end of File, the Window menu before Help.
    // `windows` are the application's windows in the order they were made; only those shown
    // are listed. `front` is the window in front, or none.
    static void addTo(std::vector<Menu>& menus, const std::vector<QPointer<QWidget>>& windows, QWidget* front);

    // Shows the window, minimised or not, in front of the others.
    static void bringToFront(QWidget& window);
};

} // namespace vorlix
