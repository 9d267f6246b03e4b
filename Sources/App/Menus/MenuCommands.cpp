#include "App/Menus/MenuCommands.h"

#include "App/Menus/StandardEditCommands.h"
#include "App/Menus/StandardWindowCommands.h"
#include "App/Menus/UpdateChecker.h"
#include "App/State/AppStateManager.h"
#include "Base/Core/Hashing.h"
#include "Graphics/Symbols/Icons.h"
#include "Service/Session/VorlixClient.h"
#include "UIShared/Theme/Theme.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QVBoxLayout>
#include <QWindow>

namespace vorlix {

namespace {

constexpr const char* barName = "menuBar";
// Set on a menu whose entries changed while it was open: it is rebuilt once it closes.
constexpr const char* staleProperty = "vorlixStaleEntries";
constexpr const char* signatureProperty = "vorlixSignature";
// Set on the menus the bar itself holds, not on their submenus.
constexpr const char* barMenuProperty = "vorlixBarMenu";

// The ids in order, with submenus: two builds with the same signature draw the same entries.
QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString signature(const std::vector<MenuItem>& items)
{
    QString joined;
    for (const auto& item : items) {
        joined += text(item.id) + QLatin1Char(static_cast<char>('0' + static_cast<int>(item.kind)));
        if (!item.items.empty())
            joined += QLatin1Char('[') + signature(item.items) + QLatin1Char(']');
        joined += QLatin1Char(';');
    }
    return joined;
}

QAction* actionNamed(const QWidget& menu, std::string_view id)
{
    const QString name = text(id);
    for (QAction* action : menu.actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

// Everything a drawn entry shows: its place, title, state and shortcut.
void digest(std::size_t& seed, const std::vector<MenuItem>& items)
{
    for (const auto& item : items) {
        seed = hashCombine(seed, std::hash<std::string_view>()(item.id));
        seed = hashCombine(seed, std::hash<std::string_view>()(item.title));
        seed = hashCombine(seed, static_cast<std::size_t>(item.kind) * 4 + (item.isEnabled ? 2 : 0) + (item.isChecked ? 1 : 0));
        seed = hashCombine(seed, static_cast<std::size_t>(item.shortcut ? item.shortcut->toCombined() : 0));
        if (item.symbolStyle != MenuItem::SymbolStyle::hidden)
            seed = hashCombine(hashCombine(seed, std::hash<std::string>()(item.symbol)), static_cast<std::size_t>(item.symbolStyle));
        digest(seed, item.items);
    }
}

void apply(QAction& action, const MenuItem& item, const QPalette& palette)
{
    action.setText(text(item.title));
    if (item.symbolStyle != MenuItem::SymbolStyle::hidden) {
        const QColor colour = item.symbolStyle == MenuItem::SymbolStyle::dimmed ? Theme(palette).color(Theme::Role::SecondaryText)
                                                                                : palette.color(QPalette::WindowText);
        action.setIcon(symbolIcon(text(item.symbol), colour));
    } else if (!action.icon().isNull()) {
        action.setIcon(QIcon());
    }
    action.setEnabled(item.isEnabled);
    action.setCheckable(item.kind == MenuItem::Kind::toggle || item.kind == MenuItem::Kind::choice);
    action.setChecked(item.isChecked);
    const QKeySequence shortcut = item.shortcut ? QKeySequence(*item.shortcut) : QKeySequence();
    if (action.shortcut() != shortcut)
        action.setShortcut(shortcut);
}

} // namespace

MenuCommands::MenuCommands(VorlixCommands::Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::make_shared<const VorlixCommands::Environment>(std::move(environment)))
{
    m_watches.push_back(FocusedValueRegistry::shared().changes().observe([this](std::uint64_t) { scheduleRefresh(); }));
    if (m_environment->client)
        m_watches.push_back(m_environment->client->sessionChanges().observe([this](auto*) { scheduleRefresh(); }));
    if (auto* app = m_environment->appStateManager) {
        m_watches.push_back(app->sourceEditorFontSizeChanges().observe([this](std::uint64_t) { scheduleRefresh(); }));
        m_watches.push_back(app->lineWrappingChanges().observe([this](std::uint64_t) { scheduleRefresh(); }));
    }
    if (auto* updater = m_environment->updater)
        m_watches.push_back(updater->canCheckForUpdates().observe([this](bool) { scheduleRefresh(); }));
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::focusWindowChanged, this, [this] { scheduleRefresh(); });
    // The Edit menu's text items follow the widget that has the keyboard focus.
    if (auto* widgets = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(widgets, &QApplication::focusChanged, this, [this] { scheduleRefresh(); });
}

MenuCommands::~MenuCommands() = default;

QWidget* MenuCommands::windowInFront() const
{
    return QApplication::activeWindow();
}

VorlixCommands MenuCommands::commands() const
{
    return VorlixCommands(m_environment, FocusedValueRegistry::shared().values(windowInFront()));
}

std::vector<Menu> MenuCommands::menus() const
{
    auto menus = commands().menus();
    std::vector<QPointer<QWidget>> windows;
    for (const auto& bar : m_bars) {
        if (bar)
            windows.emplace_back(bar->parentWidget());
    }
    QWidget* front = windowInFront();
    QWidget* focus = QApplication::focusWidget();
    StandardEditCommands::addTo(menus, front && focus && focus->window() == front ? focus : nullptr);
    StandardWindowCommands::addTo(menus, windows, front);
    return menus;
}

bool MenuCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Escape closes a menu of the bar and gives the keys back to the window, as a click away
    // from it does. Left to the menu, it would close into the bar's own keyboard mode: the bar
    // would hold every key, showing nothing of it, and Space or Return would open the menu
    // again and run its first item. A submenu's Escape still goes back to its menu.
    if (event->type() == QEvent::KeyPress && watched->property(barMenuProperty).toBool()
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
        static_cast<QMenu*>(watched)->hide();
        return true;
    }
    // What the Window menu lists: the windows shown, their titles and which is minimised.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowTitleChange:
    case QEvent::WindowStateChange:
        scheduleRefresh();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void MenuCommands::install(QWidget& window)
{
    if (menuBar(window))
        return;
    window.setProperty(StandardWindowCommands::listOrderProperty, ++m_windowsMade);
    window.installEventFilter(this);
    auto* bar = new QMenuBar(&window);
    bar->setObjectName(QLatin1String(barName));
    bar->setAccessibleName(QStringLiteral("Menu Bar"));
    // Drawn in the window, not handed to a desktop menu service that may not exist.
    bar->setNativeMenuBar(false);
    QLayout* layout = window.layout();
    if (!layout) {
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->setMenuBar(bar);
    m_bars.emplace_back(bar);
    for (const auto& menu : menus()) {
        QMenu* drawn = bar->addMenu(QString::fromStdString(menu.title));
        drawn->setObjectName(QString::fromStdString(menu.id));
        drawn->menuAction()->setObjectName(QString::fromStdString(menu.id));
        drawn->setProperty(barMenuProperty, true);
        drawn->installEventFilter(this);
        populate(*drawn, menu.items);
    }
    bar->setVisible(!window.property(withoutMenuBarProperty).toBool());
    m_shownDigest.reset();
}

QMenuBar* MenuCommands::menuBar(const QWidget& window)
{
    return window.findChild<QMenuBar*>(QLatin1String(barName), Qt::FindDirectChildrenOnly);
}

void MenuCommands::populate(QMenu& menu, const std::vector<MenuItem>& items)
{
    for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    menu.clear();
    menu.setProperty(signatureProperty, signature(items));
    menu.setProperty(staleProperty, false);
    QActionGroup* choices = nullptr;
    for (const auto& item : items) {
        if (item.kind == MenuItem::Kind::separator) {
            menu.addSeparator()->setObjectName(text(item.id));
            choices = nullptr;
            continue;
        }
        if (item.kind == MenuItem::Kind::section) {
            // A heading, not a break: a choice goes on across it.
            menu.addSection(text(item.title))->setObjectName(text(item.id));
            continue;
        }
        if (item.kind == MenuItem::Kind::submenu) {
            QMenu* submenu = menu.addMenu(text(item.title));
            submenu->setObjectName(text(item.id));
            submenu->menuAction()->setObjectName(text(item.id));
            submenu->menuAction()->setEnabled(item.isEnabled);
            populate(*submenu, item.items);
            choices = nullptr;
            continue;
        }
        QAction* action = menu.addAction(text(item.title));
        action->setObjectName(text(item.id));
        apply(*action, item, menu.palette());
        if (item.kind == MenuItem::Kind::choice) {
            if (!choices) {
                // Drawn as one choice among several; which is chosen follows the window.
                choices = new QActionGroup(&menu);
                choices->setExclusive(true);
            }
            choices->addAction(action);
        } else {
            choices = nullptr;
        }
        // Acts as the window in front offers the item when it is chosen, not as it was drawn.
        connect(action, &QAction::triggered, this, [this, id = std::string(item.id)] {
            // The entry may have drawn its own check mark: whatever the choice changed, the
            // next build is drawn again.
            m_shownDigest.reset();
            perform(id);
            scheduleRefresh();
        });
    }
    if (!menu.property("vorlixWatchesClose").toBool()) {
        menu.setProperty("vorlixWatchesClose", true);
        connect(&menu, &QMenu::aboutToHide, this, [this, target = QPointer<QMenu>(&menu)] {
            if (target && target->property(staleProperty).toBool())
                QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        connect(&menu, &QMenu::aboutToShow, this, [this] { refresh(); });
    }
}

void MenuCommands::update(QMenu& menu, const std::vector<MenuItem>& items)
{
    if (menu.property(signatureProperty).toString() != signature(items)) {
        // Rebuilding a menu on show would pull its entries from under the pointer.
        if (menu.isVisible()) {
            menu.setProperty(staleProperty, true);
            m_hasStaleMenu = true;
        } else {
            populate(menu, items);
        }
        return;
    }
    for (const auto& item : items) {
        QAction* action = actionNamed(menu, item.id);
        if (!action || item.kind == MenuItem::Kind::separator)
            continue;
        if (item.kind == MenuItem::Kind::section) {
            action->setText(text(item.title));
            continue;
        }
        if (item.kind == MenuItem::Kind::submenu) {
            action->setEnabled(item.isEnabled);
            action->setText(text(item.title));
            if (QMenu* submenu = action->menu())
                update(*submenu, item.items);
            continue;
        }
        apply(*action, item, menu.palette());
    }
}

void MenuCommands::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void MenuCommands::refresh()
{
    m_refreshQueued = false;
    std::erase_if(m_bars, [](const QPointer<QMenuBar>& bar) { return bar.isNull(); });
    if (m_bars.empty())
        return;
    for (const auto& bar : m_bars) {
        if (QWidget* window = bar->parentWidget())
            bar->setVisible(!window->property(withoutMenuBarProperty).toBool());
    }
    const auto menus = this->menus();
    std::size_t seed = 0;
    for (const auto& menu : menus)
        digest(seed, menu.items);
    // A menu left stale while it was open is brought up to date whatever the digest says.
    if (m_shownDigest == seed && !m_hasStaleMenu)
        return;
    m_shownDigest = seed;
    m_hasStaleMenu = false;
    for (const auto& bar : m_bars) {
        for (const auto& menu : menus) {
            if (QAction* action = actionNamed(*bar, menu.id); action && action->menu())
                update(*action->menu(), menu.items);
        }
    }
}

void MenuCommands::perform(std::string_view id)
{
    const auto menus = this->menus();
    const MenuItem* item = findMenuItem(menus, id);
    if (item && item->isEnabled && item->action)
        item->action();
}

} // namespace vorlix
