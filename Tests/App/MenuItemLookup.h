#pragma once

// The menu-command tests find entries by id: a missing one fails the test that asked for it.
#include "App/Kit/MenuItem.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix::test {

inline const MenuItem& menuItem(const std::vector<Menu>& menus, std::string_view id)
{
    const MenuItem* found = findMenuItem(menus, id);
    if (!found)
        throw std::runtime_error("no item " + std::string(id));
    return *found;
}

} // namespace vorlix::test
