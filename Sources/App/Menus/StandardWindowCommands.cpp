/*
 * Adds to menus that are already built the entries that act on the windows themselves: Close in
 * the File menu, and a Window menu with Minimize and the visible windows. The actions hold guarded
 * pointers and test them when chosen, so an entry whose window has been destroyed does nothing.
 * The number in a window's list-order property both sorts the list and forms the entry's id, and a
 * window without it counts as 0.
 */
#include "App/Menus/StandardWindowCommands.h"

#include <algorithm>
#include <string>

namespace vorlix {

namespace {

// A window that asks the window manager for its own set of buttons has only the ones it names.
bool offers(const QWidget& window, Qt::WindowType button)
{
    const Qt::WindowFlags flags = window.windowFlags();
    return !flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(button);
}

std::string listedTitle(const QWidget& window)
{
    QString title = window.windowTitle();
    // Qt keeps its placeholder for the modified mark in the title as set, so "Draft[*]" is listed
    // as "Draft".
    title.remove(QStringLiteral("[*]"));
    return title.trimmed().toStdString();
}

} // namespace

void StandardWindowCommands::addTo(std::vector<Menu>& menus, const std::vector<QPointer<QWidget>>& windows, QWidget* front)
{
    const QPointer<QWidget> inFront(front);
    const auto file = std::find_if(menus.begin(), menus.end(), [](const Menu& menu) { return menu.id == "file"; });
    if (file != menus.end()) {
        file->items.push_back(MenuItem::separator("file.closeSeparator"));
        file->items.push_back(MenuItem::command("file.close", "Close", "", QKeyCombination(Qt::ControlModifier, Qt::Key_W),
            front && offers(*front, Qt::WindowCloseButtonHint), [inFront] {
                if (inFront)
                    inFront->close();
            }));
    }

    Menu window { "window", "Window", {} };
    window.items.push_back(MenuItem::command("window.minimize", "Minimize", "", QKeyCombination(Qt::ControlModifier, Qt::Key_M),
        front && !front->isMinimized() && offers(*front, Qt::WindowMinimizeButtonHint), [inFront] {
            if (inFront)
                inFront->showMinimized();
        }));
    std::vector<QWidget*> shown;
    for (const auto& candidate : windows) {
        if (candidate && candidate->isVisible())
            shown.push_back(candidate.data());
    }
    // The stable sort leaves windows with equal numbers in the order they were passed.
    std::stable_sort(shown.begin(), shown.end(), [](const QWidget* a, const QWidget* b) {
        return a->property(listOrderProperty).toULongLong() < b->property(listOrderProperty).toULongLong();
    });
    if (!shown.empty())
        window.items.push_back(MenuItem::separator("window.listSeparator"));
    for (QWidget* listed : shown) {
        MenuItem item = MenuItem::command("window.open." + std::to_string(listed->property(listOrderProperty).toULongLong()), listedTitle(*listed), "", {},
            true, [target = QPointer<QWidget>(listed)] {
                if (target)
                    bringToFront(*target);
            });
        item.kind = MenuItem::Kind::choice;
        // Without a window in front this is false for each entry, and none is checked.
        item.isChecked = listed == front;
        // A minimised window is marked, as other desktops' Window menus mark it: a diamond.
        if (listed->isMinimized()) {
            item.symbol = "diamond.fill";
            item.symbolStyle = MenuItem::SymbolStyle::shown;
        }
        window.items.push_back(std::move(item));
    }
    // With no Help menu the search gives the end, and the Window menu becomes the last one.
    const auto help = std::find_if(menus.begin(), menus.end(), [](const Menu& menu) { return menu.id == "help"; });
    menus.insert(help, std::move(window));
}

void StandardWindowCommands::bringToFront(QWidget& window)
{
    // show() by itself would leave a minimised window minimised, so its state is reset first.
    if (window.isMinimized())
        window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace vorlix
