#pragma once

#include "App/Home/ProjectIconRequests.h"
#include "App/Home/ProjectItemsModel.h"
#include "App/Home/SelectionTracker.h"
#include "App/Kit/OpenProjectWindowAction.h"
#include "App/Kit/ProjectListItem.h"
#include "ProjectProtocol/Subscriptions/ProjectIconSubscription.h"
#include "Base/Observation/Observable.h"
#include "Service/Session/ObservedField.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QPropertyAnimation;

namespace vorlix {

class AgentProjectController;
class ProjectGridOption;
class ProjectStateManager;

// The project browser as a grid: the tiles in as many fixed-width columns as the width allows,
// laid out by arithmetic and painted only where they show. Arrow keys move the selection from
// the primary entry (Shift extends from the anchor, Command with Shift adds), clicks follow the
// selection's click rules, a click on the background clears the selection, Return or a double
// click opens the project. Tab enters the grid on a tile (the primary entry, else the first)
// and steps from tile to tile before it leaves, as the tiles are focusable one by one; a
// screen reader sees each tile (GridContentAccessible). The primary entry is scrolled into view whenever it changes.
// Main thread only.
class GridContent : public QAbstractScrollArea {
public:
    struct Columns {
        int count = 1;
        double gap = 0;
        bool operator==(const Columns&) const = default;
    };
    // A menu entry of a tile or of the background; one without a title is a divider.
    struct MenuEntry {
        QString title;
        QString symbol;
        bool destructive = false;
        std::function<void()> action;
    };
    // The entries as a context menu of the owner at the point; nothing when there are none.
    static void popUpMenu(QWidget* owner, const std::vector<MenuEntry>& entries, QPoint globalPos);
    // What choosing each entry of a single project's menu does.
    struct ProjectMenuActions {
        std::function<void()> share;
        std::function<void()> exportProject;
        std::function<void(const ClassicProject&)> upgrade;
        std::function<void(const ClassicProject&)> duplicate;
        std::function<void()> deleteProjects;
    };
    // The menu of one project, as the grid's tiles and the table's rows both offer it: sharing,
    // the export, the upgrade (classic only), a divider, duplicating (classic only), deleting.
    static std::vector<MenuEntry> projectMenuEntries(const ProjectListItem& item, ProjectMenuActions actions);

    static constexpr double contentPadding = 40;
    static constexpr double minimumGap = 48;
    static constexpr double rowSpacing = 48;
    // The column count and the gap between columns for a grid of that width.
    static Columns columns(double width);

    GridContent(SelectionTracker& selectionTracker, std::shared_ptr<AgentProjectController> controller, OpenProjectWindowAction openProjectWindow,
        std::shared_ptr<ProjectStateManager> projectStateManager = nullptr, VorlixClient::Session* session = nullptr, QWidget* parent = nullptr);
    ~GridContent() override;

    // In display order; keeps the selection (entries no longer shown stay selected).
    void setProjects(std::vector<ProjectListItem> projects);
    const std::vector<ProjectListItem>& projects() const { return m_model.projects(); }
    ProjectItemsModel& model() { return m_model; }
    const ProjectItemsModel& model() const { return m_model; }
    ProjectGridOption& delegate() { return *m_delegate; }

    ObservedField<std::optional<FocusValue>> focusValue;
    ObservedField<std::unordered_set<ProjectReference>> pendingDeleteProjects;
    ObservedField<std::optional<ClassicProject>> pendingDuplicateProject;
    // The project whose share menu is open, at its tile's icon; cleared when the menu closes.
    ObservedField<std::optional<ProjectReference>> pendingShareRef;
    // The project whose upgrade or Xcode export the menu asked for; the list takes it from here.
    ObservedField<std::optional<ClassicProject>> pendingUpgradeProject;
    ObservedField<std::optional<ProjectReference>> pendingExportProject;
    SharingServicePicker& sharePicker() { return *m_sharePicker; }

    Columns currentColumns() const { return m_columns; }
    // In the grid's content (scrolled) coordinates.
    QRectF tileRect(int row) const;
    // The tile under a point of the viewport.
    std::optional<int> tileAt(QPoint viewportPoint) const;
    // The rows whose tiles the viewport shows, first and last included; none when empty.
    std::optional<std::pair<int, int>> visibleRows() const;
    // The inclusive run between the two in display order; the target alone when either is
    // not shown.
    SelectionTracker::Selection selectionRange(const ProjectListEntryID& anchor, const ProjectListEntryID& target) const;
    // The arrow keys of a tile; false leaves the key to other handlers.
    bool handleKeyPress(int key, Qt::KeyboardModifiers modifiers, int columnCount);
    // What a right click at the point offers: the tile's menu, or the background's.
    std::vector<MenuEntry> menuEntries(QPoint viewportPoint);
    // Centred, without animation: where the list puts its primary entry when the grid appears.
    void scrollToCentre(const ProjectListEntryID& id);
    bool isScrollAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class GridTileAccessible;
    friend class GridContentAccessible;

    void relayout();
    double contentHeight() const;
    void clickTile(int row, Qt::KeyboardModifiers modifiers);
    void activate(const ProjectListItem& item);
    void scrollIntoView(const ProjectListEntryID& id);
    void selectTargets(const SelectionTracker::Selection& targets, const ProjectListEntryID& tile);
    // What a tile shows of an agent project lives in its state, changed in place.
    void watchStates();
    // The recovery badge follows the project's session state; watched once a tile was painted.
    void watchRecovery(const ProjectListItem& item);

    SelectionTracker& m_selectionTracker;
    std::shared_ptr<AgentProjectController> m_controller;
    std::shared_ptr<ProjectStateManager> m_projectStateManager;
    OpenProjectWindowAction m_openProjectWindow;
    ProjectItemsModel m_model;
    ProjectGridOption* m_delegate;
    SharingServicePicker* m_sharePicker = nullptr;
    Columns m_columns;
    double m_tileHeight = 0;
    // The focused tile shows its ring once the keyboard moved the focus, until the next click.
    bool m_showsFocusRing = false;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    ProjectIconRequests* m_icons;
    std::vector<ObservableSubscription> m_watches;
    std::vector<ObservableSubscription> m_stateWatches;
    std::unordered_map<ProjectListEntryID, ObservableSubscription> m_recoveryWatches;
};

} // namespace vorlix
