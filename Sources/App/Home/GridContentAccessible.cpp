/*
 * Presents the project grid to screen readers as a list with one item per project. A factory
 * registered with Qt builds the list's interface for a grid, and that interface makes tile
 * interfaces on demand, kept in a map by project ID. A tile stores the ID and a guarded grid
 * pointer and looks its row up anew, so reordering needs no update here. Qt's accessibility cache
 * owns the tiles, so a map entry has to go together with its interface. The static change
 * functions read the model, which must be updated before they are called.
 */
#include "App/Home/GridContentAccessible.h"

#include "App/Home/GridContent.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QWindow>

namespace vorlix {

namespace {

QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    // The grid has no meta-object of its own: Qt asks with its base's name. Only an object of
    // that base is looked at any further (Qt asks for its own private objects too).
    if (!object || className != QLatin1String(QAbstractScrollArea::staticMetaObject.className()))
        return nullptr;
    // Other scroll areas can arrive under the same class name; a null result for those lets Qt go
    // on to its other factories.
    auto* grid = dynamic_cast<GridContent*>(object);
    return grid ? new GridContentAccessible(grid) : nullptr;
}

} // namespace

GridTileAccessible::GridTileAccessible(GridContent* grid, ProjectListEntryID id) : m_grid(grid), m_id(std::move(id)) { }

// Empty both when the grid has been destroyed, which nulls the QPointer, and when the project is
// no longer listed. A method that got a row from here may therefore use m_grid without another
// check.
std::optional<int> GridTileAccessible::row() const
{
    return m_grid ? m_grid->model().row(m_id) : std::nullopt;
}

bool GridTileAccessible::isValid() const
{
    return row().has_value();
}

QWindow* GridTileAccessible::window() const
{
    return m_grid && m_grid->window() ? m_grid->window()->windowHandle() : nullptr;
}

QAccessibleInterface* GridTileAccessible::parent() const
{
    return m_grid ? QAccessible::queryAccessibleInterface(m_grid.data()) : nullptr;
}

QString GridTileAccessible::text(QAccessible::Text type) const
{
    const auto at = row();
    if (!at || type != QAccessible::Name)
        return {};
    return QString::fromStdString(m_grid->model().item(*at).name(m_grid->m_controller.get()));
}

QRect GridTileAccessible::rect() const
{
    const auto at = row();
    if (!at)
        return {};
    // tileRect() is in content coordinates, so the scroll offset comes off first: a tile at y 500
    // with the bar at 200 lies at y 300 in the viewport. toAlignedRect() rounds outwards, so
    // fractions do not trim the frame.
    const QRect tile = m_grid->tileRect(*at).translated(0, -m_grid->verticalScrollBar()->value()).toAlignedRect();
    return QRect(m_grid->viewport()->mapToGlobal(tile.topLeft()), tile.size());
}

QAccessible::State GridTileAccessible::state() const
{
    QAccessible::State state;
    const auto at = row();
    if (!at) {
        state.invalid = true;
        return state;
    }
    state.selectable = true;
    state.multiSelectable = true;
    state.extSelectable = true;
    state.focusable = true;
    state.selected = m_grid->m_selectionTracker.isSelected(m_id);
    const auto& focus = m_grid->focusValue.value();
    state.focused = m_grid->hasFocus() && focus && focus->projectID() && *focus->projectID() == m_id;
    if (!m_grid->isVisible()) {
        state.invisible = true;
        return state;
    }
    const auto shown = m_grid->visibleRows();
    // Both ends of the range count as shown: with rows 4 to 11 visible, 3 and 12 are off screen.
    // With no range at all the tile is off screen too.
    state.offscreen = !shown || *at < shown->first || *at > shown->second;
    return state;
}

void* GridTileAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: with two base classes the action interface lies at another address than
    // the object's start, and a void pointer cannot be corrected later.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

const QString& GridTileAccessible::openAction()
{
    static const QString open = QStringLiteral("Open");
    return open;
}

QStringList GridTileAccessible::actionNames() const
{
    return { pressAction(), setFocusAction(), openAction() };
}

QString GridTileAccessible::localizedActionDescription(const QString& name) const
{
    if (name == openAction())
        return QStringLiteral("Opens the project in its window");
    return QAccessibleActionInterface::localizedActionDescription(name);
}

void GridTileAccessible::doAction(const QString& name)
{
    const auto at = row();
    if (!at)
        return;
    if (name == pressAction()) {
        m_grid->setFocus(Qt::OtherFocusReason);
        m_grid->clickTile(*at, Qt::NoModifier);
    } else if (name == setFocusAction()) {
        m_grid->setFocus(Qt::OtherFocusReason);
        m_grid->focusValue.set(FocusValue::project(m_id));
    } else if (name == openAction()) {
        m_grid->activate(m_grid->model().item(*at));
    }
}

QStringList GridTileAccessible::keyBindingsForAction(const QString& name) const
{
    if (name == openAction())
        return { QStringLiteral("Return") };
    return {};
}

GridContentAccessible::GridContentAccessible(GridContent* grid) : QAccessibleWidget(grid, QAccessible::List) { }

GridContentAccessible::~GridContentAccessible()
{
    // At the application's end the cache deletes what is left itself.
    if (QCoreApplication::closingDown())
        return;
    // Tiles have no QObject whose destruction would remove them from Qt's cache, so they are
    // deleted here by their unique ID.
    for (const auto& [id, tile] : m_tiles)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(tile));
}

void GridContentAccessible::install()
{
    static const bool installed = (QAccessible::installFactory(makeInterface), true);
    Q_UNUSED(installed);
}

GridContentAccessible* GridContentAccessible::of(GridContent* grid)
{
    // Built only for a screen reader: without one the grid pays nothing.
    if (!QAccessible::isActive())
        return nullptr;
    return dynamic_cast<GridContentAccessible*>(QAccessible::queryAccessibleInterface(grid));
}

GridContent* GridContentAccessible::grid() const
{
    return static_cast<GridContent*>(widget());
}

// Returns the same interface for a project until prune() drops it. Registering hands a new tile to
// Qt's cache and gives it the ID by which it is later deleted. The map is mutable because const
// queries such as child() end up here.
GridTileAccessible* GridContentAccessible::tile(const ProjectListEntryID& id) const
{
    if (const auto it = m_tiles.find(id); it != m_tiles.end())
        return it->second;
    auto* made = new GridTileAccessible(grid(), id);
    QAccessible::registerAccessibleInterface(made);
    m_tiles.emplace(id, made);
    return made;
}

void GridContentAccessible::prune()
{
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (grid()->model().row(it->first)) {
            ++it;
            continue;
        }
        // The event goes out while the interface still exists, since listeners reach it through
        // the event. Deletion follows, and erase() supplies the next valid iterator.
        QAccessibleEvent gone(it->second, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second));
        it = m_tiles.erase(it);
    }
}

void GridContentAccessible::projectsChanged(GridContent* grid)
{
    auto* self = of(grid);
    if (!self)
        return;
    self->prune();
    for (const auto& item : grid->projects()) {
        // tile() adds to the map, so this test has to come before it. A project whose tile a
        // client already obtained through child() is not announced again.
        if (self->m_tiles.contains(item.id()))
            continue;
        QAccessibleEvent made(self->tile(item.id()), QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&made);
    }
}

void GridContentAccessible::selectionChanged(GridContent* grid)
{
    auto* self = of(grid);
    if (!self)
        return;
    // This marks which flag changed, not its new value; a client reads that from state(). Tiles
    // made so far are told whether or not their own selection differs.
    QAccessible::State changed;
    changed.selected = true;
    for (const auto& [id, tile] : self->m_tiles) {
        QAccessibleStateChangeEvent event(tile, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void GridContentAccessible::focusChanged(GridContent* grid)
{
    auto* self = of(grid);
    if (!self || !grid->hasFocus())
        return;
    if (QAccessibleInterface* focused = self->focusChild()) {
        QAccessibleEvent event(focused, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

int GridContentAccessible::childCount() const
{
    return grid()->model().rowCount();
}

QAccessibleInterface* GridContentAccessible::child(int index) const
{
    if (index < 0 || index >= grid()->model().rowCount())
        return nullptr;
    return tile(grid()->model().item(index).id());
}

int GridContentAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* tile = dynamic_cast<const GridTileAccessible*>(child);
    if (!tile)
        return -1;
    return grid()->model().row(tile->id()).value_or(-1);
}

QAccessibleInterface* GridContentAccessible::childAt(int x, int y) const
{
    const auto row = grid()->tileAt(grid()->viewport()->mapFromGlobal(QPoint(x, y)));
    return row ? child(*row) : nullptr;
}

QAccessibleInterface* GridContentAccessible::focusChild() const
{
    const auto& focus = grid()->focusValue.value();
    const ProjectListEntryID* id = focus ? focus->projectID() : nullptr;
    // The focus value may name a project the grid no longer lists; the check keeps tile() from
    // making an interface that prune() would have dropped.
    if (!id || !grid()->model().row(*id))
        return nullptr;
    return tile(*id);
}

} // namespace vorlix
