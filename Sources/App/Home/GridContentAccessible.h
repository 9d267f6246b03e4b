#pragma once

#include "App/Kit/ProjectListItem.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <unordered_map>

namespace vorlix {

class GridContent;

// One tile of the project grid to a screen reader: a list item named after its project, with
// the tile's frame on screen, selected and focused as the grid shows it, and the grid's own
// actions (a press is a click; "Open" opens the project).
class GridTileAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    GridTileAccessible(GridContent* grid, ProjectListEntryID id);

    const ProjectListEntryID& id() const { return m_id; }

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    QString localizedActionDescription(const QString& name) const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

    static const QString& openAction();

private:
    std::optional<int> row() const;

    QPointer<GridContent> m_grid;
    ProjectListEntryID m_id;
};

// The project grid to a screen reader: a list whose children are its tiles, one interface per
// project kept while the grid lists it, so a client's references stay valid across repaints.
// The grid tells it when its projects, its selection or its focused tile change.
class GridContentAccessible final : public QAccessibleWidget {
public:
    explicit GridContentAccessible(GridContent* grid);
    ~GridContentAccessible() override;

    // Makes Qt build this interface for every grid; once per process.
    static void install();
    // What the grid changed, told to a screen reader that is listening; nothing without one.
    static void projectsChanged(GridContent* grid);
    static void selectionChanged(GridContent* grid);
    static void focusChanged(GridContent* grid);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    static GridContentAccessible* of(GridContent* grid);
    GridContent* grid() const;
    GridTileAccessible* tile(const ProjectListEntryID& id) const;
    // Lets go of the tiles of projects the grid no longer lists.
    void prune();

    mutable std::unordered_map<ProjectListEntryID, GridTileAccessible*> m_tiles;
};

} // namespace vorlix
