/*
 * Lays out, paints and steers a scrolling grid of project tiles whose positions are computed from
 * row numbers, with no widget per tile. The width gives the columns, the columns and tile height
 * give the tile rectangles, and painting, hit testing and scrolling work from those rectangles.
 * Mouse and keyboard input changes the shared selection tracker and the observable focus value;
 * observers set up in the constructor turn those changes into repaints, scrolling and
 * accessibility notices. Menu choices for deleting, sharing, exporting, upgrading and duplicating
 * are published in the pending fields and not carried out here. After the model or the size
 * changes, the layout must be recomputed before tile rectangles are used.
 */
#include "App/Home/GridContent.h"

#include "App/Home/GridContentAccessible.h"
#include "App/Home/ProjectGridOption.h"
#include "App/Home/ProjectSharePicker.h"
#include "App/Icons/IconComposerRenderer.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <cmath>

namespace vorlix {

namespace {

constexpr int scrollAnimationMilliseconds = 250;

} // namespace

// A row of n tiles needs n widths and n - 1 gaps, so adding one gap to both sides of the division
// gives the largest n that fits. With tiles 200 wide, say, a width of 1000 leaves 920, and 968 /
// 248 rounds down to 3 columns; the remaining 320 is shared by two gaps of 160.
GridContent::Columns GridContent::columns(double width)
{
    const double available = width - 2 * contentPadding;
    const int count = static_cast<int>(std::floor((available + minimumGap) / (ProjectGridOption::tileWidth + minimumGap)));
    // Also takes the zero or negative counts of a very narrow grid, so callers can divide by the
    // count and the gap formula below never divides by zero.
    if (count < 2)
        return { 1, 0 };
    const double gap = (available - ProjectGridOption::tileWidth * count) / (count - 1);
    return { count, std::max(0.0, gap) };
}

GridContent::GridContent(SelectionTracker& selectionTracker, std::shared_ptr<AgentProjectController> controller,
    OpenProjectWindowAction openProjectWindow, std::shared_ptr<ProjectStateManager> projectStateManager, VorlixClient::Session* session,
    QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_selectionTracker(selectionTracker)
    , m_controller(std::move(controller))
    , m_projectStateManager(std::move(projectStateManager))
    , m_openProjectWindow(std::move(openProjectWindow))
    , m_delegate(new ProjectGridOption(this))
    , m_icons(new ProjectIconRequests(
          m_controller,
          [this](const ProjectListEntryID& id) {
              m_delegate->forgetIcon(id);
              viewport()->update();
          },
          this))
{
    m_delegate->setController(m_controller);
    m_delegate->setProjectStateManager(m_projectStateManager);
    // The picker shares pendingShareRef with the menu: setting the field names the project, and
    // the anchor function below reads the same field to find its tile.
    m_sharePicker = ProjectSharePicker::make(this, pendingShareRef, SharingServicePicker::Edge::leading, m_model, session, m_controller);
    // At the tile's icon, where it is on screen now.
    m_sharePicker->setAnchorRect([this]() -> std::optional<QRect> {
        const auto& reference = pendingShareRef.value();
        const auto row = reference ? m_model.row({ *reference }) : std::nullopt;
        if (!row)
            return std::nullopt;
        // The tile rectangle is in content coordinates. Subtracting the scroll value gives
        // viewport coordinates, and adding the viewport's position further down gives those of the
        // grid widget.
        const QRectF tile = tileRect(*row).translated(0, -verticalScrollBar()->value());
        const QRectF icon(tile.topLeft(), QSizeF(ProjectGridOption::iconSide, ProjectGridOption::iconSide));
        return icon.toAlignedRect().translated(viewport()->pos());
    });
    // Must be known before the relayout at the end of the constructor, which derives the scroll
    // range and the single step from it.
    m_tileHeight = m_delegate->tileHeight();
    GridContentAccessible::install();
    setAccessibleName("Projects");
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    m_watches.push_back(m_selectionTracker.selectedProjectsChanges().observe([this](auto) {
        viewport()->update();
        GridContentAccessible::selectionChanged(this);
    }));
    // Selection changes made by arrow keys or clicks, or elsewhere through the tracker, are
    // scrolled into view here, so those handlers need no scroll call of their own.
    m_watches.push_back(m_selectionTracker.primarySelectionChanges().observe([this](auto) {
        if (const auto& primary = m_selectionTracker.primarySelection())
            scrollIntoView(*primary);
    }));
    if (m_controller) {
        // Names, dates and platforms come from the project states: any change may show.
        m_watches.push_back(m_controller->statesByID.changes().observe([this](auto) {
            // The set of state objects may have changed, so what the delegate remembers is dropped
            // and the per-state observers are built again for the current states.
            m_delegate->forgetAll();
            watchStates();
            viewport()->update();
        }));
    }
    // Setting the focus value from outside also brings the real keyboard focus here. The neutral
    // focus reason keeps focusInEvent from treating it as a Tab entry and choosing another tile.
    m_watches.push_back(focusValue.changes().observe([this](auto) {
        if (focusValue.value() && !hasFocus())
            setFocus(Qt::OtherFocusReason);
        viewport()->update();
        GridContentAccessible::focusChanged(this);
    }));
    connect(&IconComposerRenderer::shared(), &IconComposerRenderer::rendered, this, [this](const QString& key) {
        m_delegate->forgetRenderedIcon(key.toStdString());
        viewport()->update();
    });
    relayout();
}

GridContent::~GridContent()
{
    // The pointer is null once a finished animation has deleted itself, so only an animation that
    // still exists is stopped.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
}

// The order matters: the watches and the scroll range are derived from the new model, and
// assistive technology is told last, when the tile rectangles already match the new projects.
void GridContent::setProjects(std::vector<ProjectListItem> projects)
{
    m_model.setProjects(std::move(projects));
    m_delegate->forgetAll();
    watchStates();
    relayout();
    viewport()->update();
    GridContentAccessible::projectsChanged(this);
}

void GridContent::relayout()
{
    // The whole width, as if the scroll bar floated over the content: the bar showing or not
    // must not change the columns (it fits in the padding).
    m_columns = columns(width());
    const double visible = viewport()->height();
    // Rounded up so that the last fraction of a pixel can still be reached; zero when the content
    // fits, which leaves nothing to scroll.
    const int range = static_cast<int>(std::ceil(std::max(0.0, contentHeight() - visible)));
    verticalScrollBar()->setRange(0, range);
    verticalScrollBar()->setPageStep(static_cast<int>(visible));
    verticalScrollBar()->setSingleStep(static_cast<int>(m_tileHeight / 4));
}

double GridContent::contentHeight() const
{
    const int count = m_model.rowCount();
    if (count == 0)
        return 2 * contentPadding;
    // Integer division rounded up: 7 projects in 3 columns give (7 + 2) / 3 = 3 rows, hence three
    // tile heights with two spacings between them.
    const int rows = (count + m_columns.count - 1) / m_columns.count;
    return 2 * contentPadding + rows * m_tileHeight + (rows - 1) * rowSpacing;
}

QRectF GridContent::tileRect(int row) const
{
    const int r = row / m_columns.count;
    const int c = row % m_columns.count;
    const double available = width() - 2 * contentPadding;
    // With two or more columns the gaps take up the spare width and the group fills the space, so
    // centring shows with a single column. The clamp keeps a tile wider than the space at the left
    // padding.
    const double used = m_columns.count * ProjectGridOption::tileWidth + (m_columns.count - 1) * m_columns.gap;
    // The columns are centred as a group.
    const double left = contentPadding + std::max(0.0, (available - used) / 2);
    return QRectF(left + c * (ProjectGridOption::tileWidth + m_columns.gap), contentPadding + r * (m_tileHeight + rowSpacing),
        ProjectGridOption::tileWidth, m_tileHeight);
}

std::optional<std::pair<int, int>> GridContent::visibleRows() const
{
    const int count = m_model.rowCount();
    if (count == 0)
        return std::nullopt;
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    const double stride = m_tileHeight + rowSpacing;
    // Row r spans contentPadding + r × stride and the tile height below it: it shows when it
    // ends below the top and starts above the bottom.
    const int firstRow = std::max(0, static_cast<int>(std::floor((top - contentPadding - m_tileHeight) / stride)) + 1);
    const int lastRow = static_cast<int>(std::ceil((bottom - contentPadding) / stride)) - 1;
    const int first = firstRow * m_columns.count;
    const int last = std::min(count - 1, (lastRow + 1) * m_columns.count - 1);
    if (first > last)
        return std::nullopt;
    return std::pair { first, last };
}

// The vertical position picks one line, and then its tiles are tested. A point in the padding,
// between columns or in the spacing below a line matches no rectangle and counts as background.
std::optional<int> GridContent::tileAt(QPoint viewportPoint) const
{
    const QPointF content(viewportPoint.x(), viewportPoint.y() + verticalScrollBar()->value());
    const double stride = m_tileHeight + rowSpacing;
    const int r = static_cast<int>(std::floor((content.y() - contentPadding) / stride));
    if (r < 0)
        return std::nullopt;
    for (int c = 0; c < m_columns.count; ++c) {
        const int row = r * m_columns.count + c;
        if (row >= m_model.rowCount())
            break;
        if (tileRect(row).contains(content))
            return row;
    }
    return std::nullopt;
}

void GridContent::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Theme(palette()).color(Theme::Role::Background));
    const auto rows = visibleRows();
    if (!rows)
        return;
    const double offset = verticalScrollBar()->value();
    for (int row = rows->first; row <= rows->second; ++row) {
        const auto& item = m_model.item(row);
        // Icons are requested as tiles come to be painted, so projects that were never scrolled to
        // cost no request. The callback given in the constructor forgets the remembered icon and
        // repaints.
        m_icons->ensureIcon(item);
        watchRecovery(item);
        const QRectF rect = tileRect(row).translated(0, -offset);
        m_delegate->paintTile(painter, rect.topLeft(), item, m_selectionTracker.isSelected(item.id()), palette());
    }
    // The keyboard's place: a ring around the focused tile's icon.
    const auto& focus = focusValue.value();
    const ProjectListEntryID* focused = focus ? focus->projectID() : nullptr;
    const auto focusedRow = focused && m_showsFocusRing && hasFocus() ? m_model.row(*focused) : std::nullopt;
    // A focused tile outside the painted range gets no ring; focus alone does not force a tile to
    // be drawn.
    if (focusedRow && *focusedRow >= rows->first && *focusedRow <= rows->second) {
        const QPointF origin = tileRect(*focusedRow).translated(0, -offset).topLeft();
        const QRectF icon(origin, QSizeF(ProjectGridOption::iconSide, ProjectGridOption::iconSide));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme(palette()).color(Theme::Role::Accent), 2 * Theme::hairline));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(icon.adjusted(-Theme::tight, -Theme::tight, Theme::tight, Theme::tight), Theme::cornerRadius * 2, Theme::cornerRadius * 2);
    }
}

// Replaces the whole set of subscriptions, so calling it again does not add duplicates. Entries
// without an agent project ID or without a loaded state are skipped; the observer of statesByID
// calls this again when the states change.
void GridContent::watchStates()
{
    m_stateWatches.clear();
    if (!m_controller)
        return;
    const auto repaint = [this](auto) { viewport()->update(); };
    for (const auto& item : m_model.projects()) {
        const auto projectID = item.agentProjectID();
        const auto state = projectID ? m_controller->projectList().state(*projectID) : nullptr;
        if (!state)
            continue;
        m_stateWatches.push_back(state->projectName.changes().observe(repaint));
        m_stateWatches.push_back(state->githubImportID.changes().observe(repaint));
        m_stateWatches.push_back(state->listSupportedPlatforms.changes().observe(repaint));
        m_stateWatches.push_back(state->projectContentSubscription.changes().observe(repaint));
    }
}

void GridContent::watchRecovery(const ProjectListItem& item)
{
    if (!m_projectStateManager)
        return;
    const auto id = item.id();
    // Painting calls this for each visible tile on every repaint, so the check keeps it to one
    // subscription per entry.
    if (m_recoveryWatches.contains(id))
        return;
    const auto state = m_projectStateManager->state(OpenProject::existing(id.project));
    m_recoveryWatches.emplace(id, state->isRecoveryModeEnabled.changes().observe([this](auto) { viewport()->update(); }));
}

void GridContent::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Tiles are placed from the scroll bar's value at paint time, so a scroll needs a repaint and no
// moving of child widgets. The steps of the scroll animation also arrive here through the scroll
// bar.
void GridContent::scrollContentsBy(int, int)
{
    viewport()->update();
}

SelectionTracker::Selection GridContent::selectionRange(const ProjectListEntryID& anchor, const ProjectListEntryID& target) const
{
    const auto from = m_model.row(anchor);
    const auto to = m_model.row(target);
    if (!from || !to)
        return { target };
    SelectionTracker::Selection range;
    // Taking the smaller and larger row makes the direction irrelevant: anchor 5 with target 2
    // selects rows 2 to 5, just as the reverse does.
    for (int row = std::min(*from, *to); row <= std::max(*from, *to); ++row)
        range.insert(m_model.item(row).id());
    return range;
}

// Movement starts from the primary selection, not from the focused tile, and n must be the current
// column count, at least 1. A false return leaves selection and focus untouched.
bool GridContent::handleKeyPress(int key, Qt::KeyboardModifiers modifiers, int n)
{
    const auto& primary = m_selectionTracker.primarySelection();
    if (!primary || m_model.rowCount() == 0)
        return false;
    const auto position = m_model.row(*primary);
    if (!position)
        return false;
    int r = *position / n;
    int c = *position % n;
    switch (key) {
    case Qt::Key_Left:
        --c;
        break;
    case Qt::Key_Right:
        ++c;
        break;
    case Qt::Key_Up:
        --r;
        break;
    case Qt::Key_Down:
        ++r;
        break;
    default:
        return false;
    }
    if (c < 0 || c >= n || r < 0 || r * n + c >= m_model.rowCount())
        return false;
    const ProjectListEntryID target = m_model.item(r * n + c).id();
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Command is the platform's control modifier here.
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    if (!shift) {
        m_selectionTracker.setSelection({ target }, target, target);
    } else {
        // Without a stored anchor the primary entry serves as one, so the first Shift and arrow
        // press extends from where the user is.
        const auto anchor = m_selectionTracker.anchorSelection().value_or(m_selectionTracker.primarySelection().value_or(target));
        auto selection = selectionRange(anchor, target);
        if (command)
            selection.insert(m_selectionTracker.selectedProjects().begin(), m_selectionTracker.selectedProjects().end());
        // The anchor stays put while the primary entry moves to the target, so further Shift
        // presses grow or shrink the run around the same end. From anchor 2, going to 4 and back
        // to 3 leaves rows 2 and 3.
        m_selectionTracker.setSelection(std::move(selection), target, m_selectionTracker.anchorSelection().value_or(anchor));
    }
    focusValue.set(FocusValue::project(target));
    return true;
}

void GridContent::keyPressEvent(QKeyEvent* event)
{
    const FocusValue* focus = focusValue.value() ? &*focusValue.value() : nullptr;
    const ProjectListEntryID* tile = focus ? focus->projectID() : nullptr;
    // Only a tile handles keys; the background lets them pass.
    if (!tile) {
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused project that is no longer shown cannot be opened from here; the key then falls
        // through to handleKeyPress, which declines Return, and the event is ignored.
        if (const auto row = m_model.row(*tile)) {
            activate(m_model.item(*row));
            event->accept();
            return;
        }
    }
    if (handleKeyPress(event->key(), event->modifiers(), m_columns.count)) {
        m_showsFocusRing = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void GridContent::clickTile(int row, Qt::KeyboardModifiers modifiers)
{
    const ProjectListEntryID id = m_model.item(row).id();
    // The tracker applies the click rules and is handed a function for the range, since the
    // display order is known to the grid's model.
    m_selectionTracker.handleClick(id, modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
        [this](const ProjectListEntryID& anchor, const ProjectListEntryID& target) { return selectionRange(anchor, target); });
    focusValue.set(FocusValue::project(id));
}

void GridContent::mousePressEvent(QMouseEvent* event)
{
    m_showsFocusRing = false;
    // The mouse reason keeps focusInEvent from jumping to a tile as it does for Tab; the focus
    // value is then set below from what was clicked.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    if (const auto row = tileAt(event->position().toPoint())) {
        clickTile(*row, event->modifiers());
    } else {
        m_selectionTracker.setSelection({});
        focusValue.set(FocusValue::grid());
    }
    event->accept();
}

// Qt sends this event in place of the second press, so the first click has already gone through
// mousePressEvent when the project is opened here.
void GridContent::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const auto row = tileAt(event->position().toPoint());
    if (!row)
        return;
    // The second click is a click too.
    clickTile(*row, event->modifiers());
    activate(m_model.item(*row));
    event->accept();
}

void GridContent::activate(const ProjectListItem& item)
{
    m_openProjectWindow(OpenProject::existing(item.id().project));
}

void GridContent::selectTargets(const SelectionTracker::Selection& targets, const ProjectListEntryID& tile)
{
    m_selectionTracker.setSelection(targets, tile);
    focusValue.set(FocusValue::project(tile));
}

std::vector<GridContent::MenuEntry> GridContent::menuEntries(QPoint viewportPoint)
{
    std::vector<MenuEntry> entries;
    const auto deleteEntry = [](std::function<void()> action) { return MenuEntry { "Delete", "trash", true, std::move(action) }; };
    const auto references = [](const SelectionTracker::Selection& selection) {
        // Selected entries are list entries, and several can refer to the same project; the set
        // names such a project once.
        std::unordered_set<ProjectReference> refs;
        for (const auto& id : selection)
            refs.insert(id.project);
        return refs;
    };
    if (const auto row = tileAt(viewportPoint)) {
        const ProjectListItem& item = m_model.item(*row);
        const ProjectListEntryID tile = item.id();
        // The whole selection when the tile is part of it, else the tile alone.
        const SelectionTracker::Selection targets = m_selectionTracker.isSelected(tile) ? m_selectionTracker.selectedProjects() : SelectionTracker::Selection { tile };
        // The actions run later, when the user chooses, so they hold copies of the targets and the
        // tile, and a guarded pointer that turns them into no-ops once the grid is gone.
        QPointer<GridContent> self(this);
        auto deleteTargets = deleteEntry([self, targets, tile, references] {
            if (!self)
                return;
            self->pendingDeleteProjects.set(references(targets));
            self->selectTargets(targets, tile);
        });
        // A menu for several projects offers deletion alone, as the other entries act on one
        // project.
        if (targets.size() >= 2) {
            entries.push_back(std::move(deleteTargets));
            return entries;
        }
        // Every entry but sharing makes the tile the selection, as choosing it acts on it alone.
        return projectMenuEntries(item,
            { [self, reference = tile.project] {
                 if (self)
                     self->pendingShareRef.set(reference);
             },
                [self, targets, tile] {
                    if (!self)
                        return;
                    self->selectTargets(targets, tile);
                    self->pendingExportProject.set(tile.project);
                },
                [self, targets, tile](const ClassicProject& project) {
                    if (!self)
                        return;
                    self->selectTargets(targets, tile);
                    self->pendingUpgradeProject.set(project);
                },
                [self, targets, tile](const ClassicProject& project) {
                    if (!self)
                        return;
                    self->pendingDuplicateProject.set(project);
                    self->selectTargets(targets, tile);
                },
                deleteTargets.action });
    }
    // On the background the menu appears for a selection of two or more. Unlike the tile's menu,
    // its action reads the selection when it is chosen, not when the menu opened.
    if (m_selectionTracker.selectedProjects().size() >= 2) {
        QPointer<GridContent> self(this);
        entries.push_back(deleteEntry([self, references] {
            if (self)
                self->pendingDeleteProjects.set(references(self->m_selectionTracker.selectedProjects()));
        }));
    }
    return entries;
}

void GridContent::contextMenuEvent(QContextMenuEvent* event)
{
    popUpMenu(this, menuEntries(event->pos()), event->globalPos());
}

// Shared by views that supply their own actions, so it touches no grid state. The actions are
// taken by value and moved into the entries.
std::vector<GridContent::MenuEntry> GridContent::projectMenuEntries(const ProjectListItem& item, ProjectMenuActions actions)
{
    std::vector<MenuEntry> entries;
    const ClassicProject* classic = item.classicProject();
    entries.push_back(ProjectSharePicker::menuEntry(item, std::move(actions.share)));
    entries.push_back({ QStringLiteral("Export as Xcode Project…"), QStringLiteral("square.and.arrow.up.on.square"), false, std::move(actions.exportProject) });
    if (classic)
        entries.push_back({ QStringLiteral("Upgrade to Vorlix Agent…"), QStringLiteral("bolt.fill"), false,
            [upgrade = std::move(actions.upgrade), project = *classic] { upgrade(project); } });
    entries.push_back({});
    if (classic)
        entries.push_back({ QStringLiteral("Duplicate"), QStringLiteral("plus.square.on.square"), false,
            [duplicate = std::move(actions.duplicate), project = *classic] { duplicate(project); } });
    entries.push_back({ QStringLiteral("Delete"), QStringLiteral("trash"), true, std::move(actions.deleteProjects) });
    return entries;
}

// popup returns at once, so the menu lives on the heap and deletes itself when it closes. An empty
// list returns early and shows no empty menu.
void GridContent::popUpMenu(QWidget* owner, const std::vector<MenuEntry>& entries, QPoint globalPos)
{
    if (entries.empty())
        return;
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Theme theme(owner->palette());
    for (const auto& entry : entries) {
        if (entry.title.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(symbolIcon(entry.symbol, entry.destructive ? QColor(Qt::red) : theme.color(Theme::Role::Text)), entry.title);
        // With the owner as the context object, Qt drops the connection when the owner is
        // destroyed, and the action cannot run after it.
        QObject::connect(action, &QAction::triggered, owner, entry.action);
    }
    menu->popup(globalPos);
}

void GridContent::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
    const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (tabbed && m_model.rowCount() > 0) {
        // The keyboard lands on a tile, as it does on the tiles themselves: the primary entry,
        // else the first (or, going back, the last).
        const auto& primary = m_selectionTracker.primarySelection();
        const int edge = event->reason() == Qt::TabFocusReason ? 0 : m_model.rowCount() - 1;
        // A primary entry that is selected but not currently shown cannot take the focus, so the
        // edge tile is used. Going backwards that is the last one, so Shift and Tab then walks the
        // tiles in reverse.
        const ProjectListEntryID target = primary && m_model.row(*primary) ? *primary : m_model.item(edge).id();
        m_showsFocusRing = true;
        focusValue.set(FocusValue::project(target));
        scrollIntoView(target);
        return;
    }
    // Focus gained in other ways keeps the focus value that is already set, such as the tile whose
    // change brought the focus here; without one the background takes it.
    if (!focusValue.value())
        focusValue.set(FocusValue::grid());
}

void GridContent::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Qt calls this for Tab and Shift with Tab, and true means the focus stays in this widget. With 4
// tiles, going forward from row 3 gives 4, which is out of range, so the base class moves on to
// the next widget.
bool GridContent::focusNextPrevChild(bool next)
{
    // Tab steps to the next tile; past the last one it leaves the grid.
    const auto& focus = focusValue.value();
    const ProjectListEntryID* tile = hasFocus() && focus ? focus->projectID() : nullptr;
    if (const auto row = tile ? m_model.row(*tile) : std::nullopt) {
        const int target = *row + (next ? 1 : -1);
        if (target >= 0 && target < m_model.rowCount()) {
            const ProjectListEntryID id = m_model.item(target).id();
            m_showsFocusRing = true;
            focusValue.set(FocusValue::project(id));
            // Tab moves the focus without touching the selection, so the observer of the primary
            // entry does not run and the scroll has to be asked for.
            scrollIntoView(id);
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// Scrolls by the least amount that shows the tile. With a viewport 400 high at offset 0, a tile
// spanning 500 to 700 moves the offset to 300, its bottom edge meeting the viewport's; a tile
// above the view is aligned at the top instead.
void GridContent::scrollIntoView(const ProjectListEntryID& id)
{
    const auto row = m_model.row(id);
    if (!row)
        return;
    const QRectF rect = tileRect(*row);
    const double top = verticalScrollBar()->value();
    const double height = viewport()->height();
    double target = top;
    if (rect.top() < top)
        target = rect.top();
    else if (rect.bottom() > top + height)
        target = std::ceil(rect.bottom() - height);
    // Compared as whole pixels, which is what the scroll bar holds, so a tile already in view
    // starts no animation and leaves a running one alone.
    if (std::lround(target) == std::lround(top))
        return;
    // Two animations driving the same scroll bar value would pull against each other. The new one
    // starts from wherever the stopped one left the bar.
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    auto* animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
    animation->setDuration(scrollAnimationMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(verticalScrollBar()->value());
    animation->setEndValue(static_cast<int>(std::lround(target)));
    m_scrollAnimation = animation;
    // The animation deletes itself when it ends or is stopped, which clears the guarded pointer;
    // that is why its users test it first.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool GridContent::isScrollAnimating() const
{
    return m_scrollAnimation && m_scrollAnimation->state() == QAbstractAnimation::Running;
}

void GridContent::scrollToCentre(const ProjectListEntryID& id)
{
    const auto row = m_model.row(id);
    if (!row)
        return;
    const QRectF rect = tileRect(*row);
    // A tile centred at 900 in a viewport 600 high gives 900 - 300 = 600. The scroll bar clamps
    // the value to its range, so tiles near either end sit off centre; the range must therefore be
    // up to date before this is called.
    verticalScrollBar()->setValue(static_cast<int>(std::lround(rect.center().y() - viewport()->height() / 2.0)));
}

} // namespace vorlix
