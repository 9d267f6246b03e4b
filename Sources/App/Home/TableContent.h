#pragma once

#include "App/Home/ConfirmationDialogs.h"
#include "App/Home/GridContent.h"
#include "App/Home/ProjectIconRequests.h"
#include "App/Home/ProjectItemsModel.h"
#include "App/Home/ProjectSharePicker.h"
#include "App/Home/ProjectSortComparator.h"
#include "App/Home/ProjectTableNameCell.h"
#include "App/Home/SelectionTracker.h"
#include "App/Kit/OpenProjectWindowAction.h"
#include "App/Kit/ProjectListItem.h"
#include "Service/Session/ObservedField.h"

#include <QTableView>

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vorlix {

class AgentProjectController;

// The project browser as a table: one row per entry in the list's order, with the columns
// "Project", "Platforms" and "Updated". The list's selection tracker decides what is selected;
// the view's own selection only mirrors it and hands every change the user makes back to it.
// A header click writes that column's comparator into the list's sort order; Return opens the
// primary entry, a double click one entry. Main thread only.
class TableContent : public QTableView {
public:
    enum Column { projectColumn, platformsColumn, updatedColumn, columnCount };
    using MenuEntry = GridContent::MenuEntry;

    // The column's comparator as its header first sorts by it, without a controller.
    static ProjectSortComparator columnComparator(Column column);
    // The platforms a row shows: the controller's for an agent entry when it knows them, else
    // iPhone alone.
    static SupportedPlatforms shownPlatforms(const ProjectListItem& item, const AgentProjectController* controller);

    // The sort order is the list's: the table writes it on a header click and shows its first
    // comparator's column and direction.
    TableContent(SelectionTracker& selectionTracker, ObservedField<std::vector<ProjectSortComparator>>& sortOrder,
        std::shared_ptr<AgentProjectController> controller, OpenProjectWindowAction openProjectWindow, VorlixClient::Session* session = nullptr,
        QWidget* parent = nullptr);
    ~TableContent() override;

    void setProjects(std::vector<ProjectListItem> projects);
    const std::vector<ProjectListItem>& projects() const { return m_model.projects(); }
    ProjectItemsModel& itemsModel() { return m_model; }

    // Raise the confirmations; cleared by them.
    ObservedField<std::optional<ClassicProject>> pendingDuplicateProject;
    ObservedField<std::unordered_set<ProjectReference>> pendingDeleteProjects;
    ConfirmationDialogs& dialogs() { return *m_dialogs; }
    // The project whose share menu is open, at its name cell; cleared when the menu closes.
    ObservedField<std::optional<ProjectReference>> pendingShareRef;
    // The project whose upgrade or Xcode export the menu asked for; the list takes it from here.
    ObservedField<std::optional<ClassicProject>> pendingUpgradeProject;
    ObservedField<std::optional<ProjectReference>> pendingExportProject;
    SharingServicePicker& sharePicker() { return *m_sharePicker; }

    // What a right click on the row offers (none: empty space): for the rows the menu is for,
    // the clicked one or the whole selection when that holds it. An entry without a title is a
    // divider.
    std::vector<MenuEntry> menuEntries(std::optional<int> row);
    // As a header click on the column does.
    void clickHeader(Column column);
    // Centred, as the list puts its primary entry when the table appears.
    void scrollToCentre(const ProjectListEntryID& id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class CellDelegate;

    void mirrorSelection();
    void takeSelection();
    void showSortIndicator();
    void fitNarrowColumns();
    SelectionTracker::Selection menuTargets(int row) const;

    SelectionTracker& m_selectionTracker;
    ObservedField<std::vector<ProjectSortComparator>>& m_sortOrder;
    std::shared_ptr<AgentProjectController> m_controller;
    OpenProjectWindowAction m_openProjectWindow;
    ProjectItemsModel m_model;
    ProjectTableNameCell* m_nameCell;
    CellDelegate* m_cells;
    ConfirmationDialogs* m_dialogs;
    SharingServicePicker* m_sharePicker = nullptr;
    ProjectIconRequests* m_icons;
    bool m_mirroring = false;
    std::vector<ObservableSubscription> m_watches;
};

} // namespace vorlix
