#pragma once

#include <QKeyCombination>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// One entry of the menu bar as the commands describe it, before any menu is drawn: what it
// reads, whether it can be chosen now, and what choosing it does.
struct MenuItem {
    enum class Kind {
        action,
        separator,
        submenu,
        // Shows a check mark while on; choosing it flips it.
        toggle,
        // One entry of an inline choice: the chosen one carries the check mark.
        choice,
        // A heading over the entries that follow it, up to the next separator or heading.
        section,
    };
    // Whether the drawn entry shows its symbol beside its title, and in which colour.
    enum class SymbolStyle {
        hidden,
        shown,
        // In the secondary text colour: an entry that stands for something held back.
        dimmed,
    };

    // The menus are built whenever what they show may have changed, so an entry is cheap to
    // make: its shortcut is a plain key. Its id, title and symbol are its own, as entries made
    // from a window's state (a preview tab's name and device) are built along with the rest.
    // Stable across rebuilds (a title may change): what the drawn menus and tests find it by.
    std::string id;
    Kind kind = Kind::action;
    std::string title;
    // The name of the symbol beside the title. The drawn menus show titles only, except where
    // the symbol tells entries apart (a preview tab's device, struck through while paused).
    std::string symbol;
    SymbolStyle symbolStyle = SymbolStyle::hidden;
    std::optional<QKeyCombination> shortcut;
    bool isEnabled = true;
    bool isChecked = false;
    std::function<void()> action;
    std::vector<MenuItem> items;

    static MenuItem separator(std::string_view id)
    {
        MenuItem made;
        made.id = id;
        made.kind = Kind::separator;
        return made;
    }
    static MenuItem section(std::string_view id, std::string_view title)
    {
        MenuItem made;
        made.id = id;
        made.kind = Kind::section;
        made.title = title;
        return made;
    }
    static MenuItem submenu(std::string_view id, std::string_view title, std::string_view symbol)
    {
        MenuItem made;
        made.id = id;
        made.kind = Kind::submenu;
        made.title = title;
        made.symbol = symbol;
        return made;
    }
    static MenuItem command(std::string_view id, std::string_view title, std::string_view symbol, std::optional<QKeyCombination> shortcut,
        bool enabled, std::function<void()> action)
    {
        MenuItem made;
        made.id = id;
        made.title = title;
        made.symbol = symbol;
        made.shortcut = shortcut;
        made.isEnabled = enabled;
        made.action = std::move(action);
        return made;
    }
};

struct Menu {
    std::string id;
    std::string title;
    std::vector<MenuItem> items;
};

// The item with this id in the menus or any of their submenus; none when there is no such item.
const MenuItem* findMenuItem(const std::vector<Menu>& menus, std::string_view id);

} // namespace vorlix
