/*
 * Looks up a menu entry by id with a depth-first walk, menu by menu, so the first match in drawn
 * order wins; the returned pointer points into the caller's vectors.
 */
#include "App/Kit/MenuItem.h"

namespace vorlix {

const MenuItem* findMenuItem(const std::vector<Menu>& menus, std::string_view id)
{
    // Held in a std::function because a lambda declared with auto could not call itself.
    const std::function<const MenuItem*(const std::vector<MenuItem>&)> search = [&](const std::vector<MenuItem>& items) -> const MenuItem* {
        for (const auto& entry : items) {
            if (entry.id == id)
                return &entry;
            if (const auto* found = search(entry.items))
                return found;
        }
        return nullptr;
    };
    for (const auto& menu : menus) {
        if (const auto* found = search(menu.items))
            return found;
    }
    return nullptr;
}

} // namespace vorlix
