#pragma once

#include "App/Kit/MenuItem.h"

#include <QWidget>

#include <vector>

namespace vorlix {

// The Edit menu's text-editing group, which other desktops' frameworks give every application
// and Linux leaves to it: Undo, Redo, Cut, Copy, Paste, Delete and Select All. Each acts on the
// text field that has the keyboard focus exactly as its key does there, so a field that does
// more with a key (the composer takes a pasted picture as an attachment) does the same from the
// menu. Without such a field they are disabled, their keys left to the view that has the focus,
// and "Delete" is the commands' own: the view's offer to delete what is selected in it. Main
// thread.
class StandardEditCommands {
public:
    // Puts the group at the head of the Edit menu, taking the commands' "Delete" into it, with
    // a separator before the application's own items. `focus` is the widget that has the
    // keyboard focus in the window in front, or none.
    static void addTo(std::vector<Menu>& menus, QWidget* focus);
};

} // namespace vorlix
