#pragma once

#include "App/Kit/OpenProject.h"

#include <functional>
#include <string_view>

namespace vorlix {

// Opens a project's window and closes the home window, as every place that opens a project
// from the home window does; the window manager makes the one that opens its windows
// (WindowManager::openProjectWindowAction). Nothing is returned and nothing fails.
struct OpenProjectWindowAction {
    std::function<void(const OpenProject&)> openWindow;
    std::function<void(std::string_view id)> dismissWindow;

    void operator()(const OpenProject& project) const;
};

} // namespace vorlix
