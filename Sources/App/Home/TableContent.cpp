/*
 * Shows the project list as a table and keeps its highlight and sort arrow in step with the
 * selection tracker and sort order it shares with the list. A user's pick or header click is
 * written to that shared state, whose observers then redraw the highlight or the arrow;
 * m_mirroring stops a mirrored selection from being written back. Rows stand in the order
 * setProjects received them, and nothing here reorders them. Menu picks open no dialog themselves:
 * they set pending fields for other objects to act on. Icons are asked for while painting, and
 * their arrival asks for another repaint.
 */
#include "App/Home/TableContent.h"

#include "App/Icons/IconComposerRenderer.h"
#include "App/Kit/RelativeUpdateText.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/PlatformBadge.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {

// The narrow columns' widths: least, first and most.
constexpr int platformsMinimumWidth = 50;
constexpr int platformsIdealWidth = 60;
constexpr int platformsMaximumWidth = 220;
constexpr int updatedMinimumWidth = 80;
constexpr int updatedIdealWidth = 100;
constexpr int updatedMaximumWidth = 220;

Date currentDate()
{
    // Unix time counts in seconds here, and dividing as a double keeps the fraction: 1500 ms
    // becomes 1.5.
    return Date::fromUnix(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

// Reduces entry ids to the projects they name. The result is a set, so two entries of the same
// project give one reference.
std::unordered_set<ProjectReference> references(const SelectionTracker::Selection& selection)
{
    std::unordered_set<ProjectReference> refs;
    for (const auto& id : selection)
        refs.insert(id.project);
    return refs;
}

} // namespace

// The platforms and updated columns: a badge drawn into the cell, and the relative date in the
// secondary text colour, both leading-aligned across the cell.
class TableContent::CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(const AgentProjectController* controller, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_controller(controller)
    { }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The index must come straight from a ProjectItemsModel. With a proxy model in between,
        // the cast gives null and the cell stays blank.
        const auto* model = dynamic_cast<const ProjectItemsModel*>(index.model());
        if (!model)
            return;
        const ProjectListItem& item = model->item(index.row());
        const Theme theme(option.palette);
        // The same inset is added back in fitNarrowColumns as twice Theme::tight, so the two must
        // change together or fitted text gets cut.
        const QRect cell = option.rect.adjusted(Theme::tight, 0, -Theme::tight, 0);
        if (index.column() == platformsColumn) {
            PlatformBadge::paint(*painter, cell, shownPlatforms(item, m_controller), option.palette);
            return;
        }
        // An entry without a date leaves its cell empty, and fitNarrowColumns skips it as well.
        const auto date = item.updatedAt(m_controller);
        if (!date)
            return;
        // The view paints its other cells with this same painter, so the pen must be put back
        // afterwards.
        painter->save();
        painter->setPen(theme.color(Theme::Role::SecondaryText));
        // Cut with an ellipsis where the column is too narrow, never through a letter.
        const QString text = QFontMetrics(painter->font()).elidedText(relativeUpdateText(*date, currentDate()), Qt::ElideRight, cell.width());
        painter->drawText(cell, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }

private:
    // Not owned: the table's shared pointer keeps the controller alive while cells are painted.
    const AgentProjectController* m_controller;
};

ProjectSortComparator TableContent::columnComparator(Column column)
{
    switch (column) {
    case platformsColumn:
        return { ProjectListSortProperty::platforms, SortOrder::forward, nullptr };
    case updatedColumn:
        // Dates start with the newest on top, while the other columns start in forward order.
        return { ProjectListSortProperty::updatedAt, SortOrder::reverse, nullptr };
    default:
        return { ProjectListSortProperty::name, SortOrder::forward, nullptr };
    }
}

SupportedPlatforms TableContent::shownPlatforms(const ProjectListItem& item, const AgentProjectController* controller)
{
    if (auto platforms = item.supportedPlatforms(controller))
        return *platforms;
    return SupportedPlatforms(true, false, false, false);
}

// The controller parameter is moved into m_controller first, so the later initialisers must read
// the member. That works because the member is declared ahead of the objects built from it; keep
// that order in the class.
TableContent::TableContent(SelectionTracker& selectionTracker, ObservedField<std::vector<ProjectSortComparator>>& sortOrder,
    std::shared_ptr<AgentProjectController> controller, OpenProjectWindowAction openProjectWindow, VorlixClient::Session* session,
    QWidget* parent)
    : QTableView(parent)
    , m_selectionTracker(selectionTracker)
    , m_sortOrder(sortOrder)
    , m_controller(std::move(controller))
    , m_openProjectWindow(std::move(openProjectWindow))
    , m_nameCell(new ProjectTableNameCell(m_controller, ProjectTableNameCell::ImageScale::small, this))
    , m_cells(new CellDelegate(m_controller.get(), this))
    , m_dialogs(new ConfirmationDialogs(this, m_selectionTracker, pendingDuplicateProject, pendingDeleteProjects, session, m_controller))
    , m_icons(new ProjectIconRequests(
          m_controller,
          [this](const ProjectListEntryID& id) {
              // The name cell has to drop its stored icon before the repaint, or the old picture
              // would be drawn again.
              m_nameCell->forgetIcon(id);
              viewport()->update();
          },
          this))
{
    m_sharePicker = ProjectSharePicker::make(this, pendingShareRef, SharingServicePicker::Edge::bottom, m_model, session, m_controller);
    // Worked out when asked rather than stored, since rows move and scroll. There is no rectangle
    // while no share is pending or when the project has no row. visualRect counts from the
    // viewport, so the viewport's own position is added: with the viewport 24 pixels down, a row
    // at 56 lies at 80 in the table.
    m_sharePicker->setAnchorRect([this]() -> std::optional<QRect> {
        const auto& reference = pendingShareRef.value();
        const auto row = reference ? m_model.row({ *reference }) : std::nullopt;
        if (!row)
            return std::nullopt;
        return visualRect(m_model.index(*row, projectColumn)).translated(viewport()->pos());
    });
    m_model.setColumnHeaders({ QStringLiteral("Project"), QStringLiteral("Platforms"), QStringLiteral("Updated") });
    setModel(&m_model);
    setItemDelegateForColumn(projectColumn, m_nameCell);
    setItemDelegateForColumn(platformsColumn, m_cells);
    setItemDelegateForColumn(updatedColumn, m_cells);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(28);

    auto* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    // The name column takes whatever width the other two leave. Sections exist only once the model
    // and its columns are set, so the per-column settings must follow setModel.
    header->setSectionResizeMode(projectColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(50);
    header->resizeSection(platformsColumn, platformsIdealWidth);
    header->resizeSection(updatedColumn, updatedIdealWidth);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) { clickHeader(static_cast<Column>(section)); });

    // setModel gives the view a fresh selection model, so this connection has to be made after it.
    // Calling setModel again would need a new connection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { takeSelection(); });
    m_watches.push_back(m_selectionTracker.selectedProjectsChanges().observe([this](std::uint64_t) { mirrorSelection(); }));
    m_watches.push_back(m_sortOrder.changes().observe([this](std::uint64_t) { showSortIndicator(); }));
    // The list may already have a sort order when the table is made, so the arrow is drawn once
    // here without waiting for a change.
    showSortIndicator();

    // The renderer is shared by the whole process, so the table is passed as context and the
    // connection ends with it.
    connect(&IconComposerRenderer::shared(), &IconComposerRenderer::rendered, this, [this](const QString& key) {
        m_nameCell->forgetRenderedIcon(key.toStdString());
        viewport()->update();
    });

    // The relative dates move on by themselves.
    auto* tick = new QTimer(this);
    tick->setInterval(60 * 1000);
    // A date's text can grow longer as it ages, so the columns are fitted before the repaint.
    connect(tick, &QTimer::timeout, this, [this] {
        fitNarrowColumns();
        viewport()->update();
    });
    tick->start();
}

void TableContent::paintEvent(QPaintEvent* event)
{
    // The rows on show ask for their agent projects' icons, as the grid's tiles do.
    const int rows = m_model.rowCount();
    if (rows > 0) {
        int first = rowAt(0);
        int last = rowAt(viewport()->height() - 1);
        // rowAt gives -1 where no row lies. At 28 pixels a row, a viewport 280 high ends on row 9
        // when unscrolled; with only four rows its bottom edge hits nothing, and the last row, 3,
        // is taken instead.
        first = first < 0 ? 0 : first;
        last = last < 0 ? rows - 1 : last;
        // This runs on every repaint, including those an arriving icon causes, so ensureIcon meets
        // the same rows again and again.
        for (int row = first; row <= last; ++row)
            m_icons->ensureIcon(m_model.item(row));
    }
    QTableView::paintEvent(event);
}

// Members are destroyed before the base class, so the view is detached from m_model while both are
// still whole.
TableContent::~TableContent()
{
    // The model goes before the view's selection model stops listening.
    setModel(nullptr);
}

void TableContent::setProjects(std::vector<ProjectListItem> projects)
{
    // Changing the rows can alter the view's own selection. Without the flag, takeSelection would
    // pass that on to the tracker as if the user had done it. The tracker's selection is laid over
    // the new rows afterwards.
    m_mirroring = true;
    m_model.setProjects(std::move(projects));
    m_mirroring = false;
    mirrorSelection();
    fitNarrowColumns();
}

// The platforms and the dates grow to their widest cell within their bounds, so that a date
// such as "2 hours, 5 minutes ago" reads whole where the window has room; the name column
// takes what is left. A column the user made wider stays so.
void TableContent::fitNarrowColumns()
{
    const Date now = currentDate();
    const QFontMetrics metrics(font());
    int dates = 0;
    int badges = 0;
    // All entries are measured, not just the rows on show, so scrolling does not change the
    // widths.
    for (const auto& item : m_model.projects()) {
        if (const auto date = item.updatedAt(m_controller.get()))
            dates = std::max(dates, metrics.horizontalAdvance(relativeUpdateText(*date, now)));
        badges = std::max(badges, PlatformBadge::paintedSize(shownPlatforms(item, m_controller.get())).width());
    }
    // The cells' own inset on both sides, and a pixel for the text's last edge.
    const int inset = 2 * Theme::tight + 1;
    auto* header = horizontalHeader();
    const auto fit = [&](Column column, int wanted, int lowest, int highest) {
        // The present width counts too, so a shorter text does not narrow the column. For the
        // updated column, a need of 157 widens 100 to 157, a later need of 90 leaves it at 157,
        // and a need of 300 stops at 220. One dragged down to 60 comes back to at least 80.
        const int width = std::clamp(std::max(header->sectionSize(column), wanted + inset), lowest, highest);
        if (width != header->sectionSize(column))
            header->resizeSection(column, width);
    };
    fit(platformsColumn, badges, platformsMinimumWidth, platformsMaximumWidth);
    fit(updatedColumn, dates, updatedMinimumWidth, updatedMaximumWidth);
}

// Lays the tracker's selection over the rows. Selected entries that have no row here are passed
// over and stay selected in the tracker.
void TableContent::mirrorSelection()
{
    QItemSelection rows;
    const auto& selected = m_selectionTracker.selectedProjects();
    const auto& items = m_model.projects();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (selected.contains(items[i].id())) {
            const int row = static_cast<int>(i);
            // The row is selected across all its columns because takeSelection reads selectedRows,
            // which leaves out partly selected rows.
            rows.select(m_model.index(row, 0), m_model.index(row, columnCount - 1));
        }
    // Qt reports the change during the select call itself. Without the flag, takeSelection would
    // answer by writing only the visible rows to the tracker, dropping the selected entries that
    // have no row.
    m_mirroring = true;
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    // The current index is where keyboard movement starts. NoUpdate moves it without touching the
    // selection just made; when the primary entry has no row, it stays where Qt left it.
    if (const auto& primary = m_selectionTracker.primarySelection())
        if (const auto row = m_model.row(*primary))
            selectionModel()->setCurrentIndex(m_model.index(*row, 0), QItemSelectionModel::NoUpdate);
    m_mirroring = false;
}

void TableContent::takeSelection()
{
    if (m_mirroring)
        return;
    // The tracker's selection is replaced as a whole by the rows selected here, not added to.
    SelectionTracker::Selection selection;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        selection.insert(m_model.item(index.row()).id());
    // Entries the search hides stay out of what the user picked here.
    m_selectionTracker.setSelection(std::move(selection));
}

void TableContent::clickHeader(Column column)
{
    // Updated, for example, goes to reverse on the first click, forward on the second and reverse
    // again on the third. A click on Platforms then starts that column afresh at forward.
    auto comparator = columnComparator(column);
    const auto& current = m_sortOrder.value();
    // A second click on the sorted column turns its direction.
    if (!current.empty() && current.front().property == comparator.property)
        comparator.order = current.front().order == SortOrder::forward ? SortOrder::reverse : SortOrder::forward;
    // One comparator replaces the whole order, so the column sorted before does not stay on as a
    // tie-breaker. The observer of the order then redraws the arrow.
    m_sortOrder.set({ comparator });
}

void TableContent::showSortIndicator()
{
    const auto& current = m_sortOrder.value();
    auto* header = horizontalHeader();
    if (current.empty()) {
        // Section -1 stands for no column, so no arrow is drawn.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    // Only name and platforms are tested, so an order by some other property puts the arrow over
    // the updated column.
    const int column = current.front().property == ProjectListSortProperty::name ? projectColumn
        : current.front().property == ProjectListSortProperty::platforms        ? platformsColumn
                                                                                 : updatedColumn;
    // The arrow points the way desktops draw it: up for a forward order (A to Z, oldest first),
    // down for "Newest" and Z to A. Qt's header draws its ascending order as a downward arrow,
    // so it is told the other order; the table sorts itself, never by the header's.
    header->setSortIndicator(column, current.front().order == SortOrder::forward ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TableContent::scrollToCentre(const ProjectListEntryID& id)
{
    // An entry without a row here leaves the scroll position alone.
    if (const auto row = m_model.row(id))
        scrollTo(m_model.index(*row, 0), QAbstractItemView::PositionAtCenter);
}

void TableContent::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (const auto& primary = m_selectionTracker.primarySelection()) {
            m_openProjectWindow(OpenProject::existing(primary->project));
            event->accept();
        } else {
            // An ignored key event goes on to the parent widget, which may have its own use for
            // Return.
            event->ignore();
        }
        return;
    }
    QTableView::keyPressEvent(event);
}

// The row must exist; callers check that first. With A and B selected, a click on A gives both,
// while a click on C gives C alone and leaves the selection as it is.
SelectionTracker::Selection TableContent::menuTargets(int row) const
{
    const ProjectListEntryID clicked = m_model.item(row).id();
    return m_selectionTracker.isSelected(clicked) ? m_selectionTracker.selectedProjects() : SelectionTracker::Selection { clicked };
}

void TableContent::mousePressEvent(QMouseEvent* event)
{
    // A right click only asks for the menu, which is for the clicked row or, when that row is
    // selected, for the selection: it selects nothing itself.
    if (event->button() == Qt::RightButton) {
        // The base handler is passed over for right clicks, so the focus is taken by hand.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TableContent::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    // One window whatever is selected: the first selected row in the table's order.
    const auto targets = menuTargets(index.row());
    // Walking the rows rather than the targets is what gives the table's order: with rows 2 and 5
    // still selected, a double click on row 5 opens the project of row 2.
    for (const auto& item : m_model.projects())
        if (targets.contains(item.id())) {
            m_openProjectWindow(OpenProject::existing(item.id().project));
            return;
        }
}

std::vector<TableContent::MenuEntry> TableContent::menuEntries(std::optional<int> row)
{
    std::vector<MenuEntry> entries;
    if (!row || *row < 0 || *row >= m_model.rowCount())
        return entries;
    const auto targets = menuTargets(*row);
    // The entries are handed to the caller and may be run after the table is gone. The guarded
    // pointer is then null and the action does nothing.
    QPointer<TableContent> self(this);
    // The references are taken when the menu is built, so a selection that changes while it is
    // open does not change what Delete asks about.
    auto deleteEntry = MenuEntry { QStringLiteral("Delete"), QStringLiteral("trash"), true, [self, refs = references(targets)] {
                                      if (self)
                                          self->pendingDeleteProjects.set(refs);
                                  } };
    // With several targets only Delete is offered, since the other actions each take a single
    // project.
    if (targets.size() >= 2) {
        entries.push_back(std::move(deleteEntry));
        return entries;
    }
    // A single target is the clicked row itself, whether it is selected or not.
    const ProjectListItem& item = m_model.item(*row);
    // The handlers are matched by position: share, export, upgrade, duplicate, delete. The last
    // one reuses the action built above, so one project and many are deleted through the same
    // pending field.
    return GridContent::projectMenuEntries(item,
        { [self, reference = item.id().project] {
             if (self)
                 self->pendingShareRef.set(reference);
         },
            [self, reference = item.id().project] {
                if (self)
                    self->pendingExportProject.set(reference);
            },
            [self](const ClassicProject& project) {
                if (self)
                    self->pendingUpgradeProject.set(project);
            },
            [self](const ClassicProject& project) {
                if (self)
                    self->pendingDuplicateProject.set(project);
            },
            deleteEntry.action });
}

void TableContent::contextMenuEvent(QContextMenuEvent* event)
{
    // Empty space gives an invalid index and so no row, for which menuEntries returns an empty
    // list.
    const QModelIndex index = indexAt(event->pos());
    GridContent::popUpMenu(this, menuEntries(index.isValid() ? std::optional(index.row()) : std::nullopt), event->globalPos());
}

} // namespace vorlix
