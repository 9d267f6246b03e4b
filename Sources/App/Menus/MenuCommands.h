#pragma once

#include "App/Menus/VorlixCommands.h"
#include "Base/Observation/Observable.h"

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QMenuBar;

namespace vorlix {

// The menu bar of every application window. Linux has no menu bar shared by the windows, so
// each window shows the same menus in a bar of its own; they are built for the window in front
// and rebuilt whenever it changes or what it offers does. Choosing an item acts on the window
// in front at that moment, as the menus offer it then. Main thread.
class MenuCommands : public QObject {
public:
    // A window that sets this property to true shows no menu bar while it holds.
    static constexpr const char* withoutMenuBarProperty = "vorlixWithoutMenuBar";

    explicit MenuCommands(VorlixCommands::Environment environment, QObject* parent = nullptr);
    ~MenuCommands() override;

    // Puts the menu bar above the window's content.
    void install(QWidget& window);
    static QMenuBar* menuBar(const QWidget& window);

    // The commands as the window in front offers them now.
    VorlixCommands commands() const;
    // The menus as the bars draw them: the commands', with the Edit menu's text-editing group,
    // File ▸ Close and the Window menu that the desktop does not give.
    std::vector<Menu> menus() const;
    QWidget* windowInFront() const;
    // Chooses the item as the window in front offers it now: nothing when it is absent or
    // disabled there.
    void perform(std::string_view id);
    // Brings every installed bar up to date now rather than at the next turn of the loop.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bar;
    void scheduleRefresh();
    void populate(QMenu& menu, const std::vector<MenuItem>& items);
    void update(QMenu& menu, const std::vector<MenuItem>& items);

    std::shared_ptr<const VorlixCommands::Environment> m_environment;
    std::vector<QPointer<QMenuBar>> m_bars;
    // Each window's place in the Window menu's list.
    unsigned long long m_windowsMade = 0;
    // What the bars show now, as a digest: a build that would show the same touches no menu.
    std::optional<std::size_t> m_shownDigest;
    bool m_hasStaleMenu = false;
    bool m_refreshQueued = false;
    std::vector<ObservableSubscription> m_watches;
};

} // namespace vorlix
