/*
 * Keeps two tree views in step with two sets of paths owned elsewhere: the selected rows and the
 * open folders. Binding observers run applySelection() and applyExpansion() to push the sets into
 * the views, and view signals run outlineSelectionChanged() and outlineExpansionChanged() to write
 * user changes back. m_isApplying marks a push, so that it is not taken for a user change. Query
 * edits reach queryChanged(), which rebuilds the filtered tree from the stored root nodes. Drags
 * come in through view hooks, become targets in the coordinator, and return as row highlights at
 * paint time.
 */
#pragma once

#include "UIShared/Bindings/Binding.h"
#include "UIShared/Bindings/DerivedBindings.h"
#include "UIShared/Controls/FilterField.h"
#include "UIShared/Files/FileDropCoordinator.h"
#include "UIShared/Files/FileOutlineRowContext.h"
#include "UIShared/Files/FileOutlineView.h"
#include "UIShared/Files/FileTreeModel.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/ContentUnavailableView.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vorlix {

// A filterable file-tree browser: a header with a filter field and the owner's accessory, and
// an outline whose folders open and close. While the query is not empty a second, filtered
// outline stands over the full one, which keeps its state hidden; choosing rows there selects
// them in the full outline with their folders open. Selection and expansion are the owner's
// bindings; with a drop coordinator, drags onto folders and onto the list itself are handed to
// it. Main thread.
template<FileTreeNode Node, class Payload>
class FileList final : public QWidget {
public:
    using Path = typename Node::Path;
    using Coordinator = FileDropCoordinator<Path, Payload>;
    using RowContext = FileOutlineRowContext<Node>;
    using RowLabel = std::function<FileRowLabel(const Node&, const std::string& filterQuery)>;
    using Filter = std::function<std::vector<Node>(const std::vector<Node>&, const std::string& query)>;
    // The items a drag carries; none when it carries nothing the list takes.
    using PayloadReader = std::function<std::vector<Payload>(const QMimeData&)>;

    // What the filtered outline shows, kept apart from the owner's bindings. Clearing the query
    // leaves the two sets as they are; the next query that is not empty replaces expandedPaths and
    // empties selection.
    struct FilterState {
        std::string query;
        std::set<Path> expandedPaths;
        std::set<Path> selection;
    };

    FileList(Binding<std::set<Path>> selectedPaths, Binding<std::set<Path>> expandedPaths, Filter filter, RowLabel rowLabel,
        QWidget* headerAccessory = nullptr, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_selectedPaths(std::move(selectedPaths))
        , m_expandedPaths(std::move(expandedPaths))
        , m_filter(std::move(filter))
        , m_rowLabel(std::move(rowLabel))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setContentsMargins(8, 8, 8, 4);
        header->setSpacing(Theme::compact);
        // The field edits m_query and setQuery() sets it too, so typed and programmatic queries
        // reach queryChanged() through the same observer.
        m_filterField = new FilterField(Binding<std::string>::of(m_query), this);
        m_queryWatch = m_query.observe([this](const std::string& query) { queryChanged(query); });
        header->addWidget(m_filterField, 1);
        if (headerAccessory) {
            headerAccessory->setParent(this);
            header->addWidget(headerAccessory);
        }
        column->addLayout(header);

        m_pages = new QStackedWidget(this);
        auto placeholder = contentUnavailableView(QStringLiteral("No Files"), QStringLiteral("doc"));
        // The smart pointer gives up the placeholder here because addWidget() makes it a child of
        // the stack, which deletes it from then on.
        m_noFiles = placeholder.release();
        m_noFiles->setAccessibleName(QStringLiteral("No Files"));
        m_pages->addWidget(m_noFiles);
        m_fullOutline = makeOutline(m_fullModel, QStringLiteral("Files"), false);
        m_filteredOutline = makeOutline(m_filteredModel, QStringLiteral("Filtered Files"), true);
        m_pages->addWidget(m_fullOutline);
        m_pages->addWidget(m_filteredOutline);
        column->addWidget(m_pages, 1);

        // The bindings are watched after both outlines exist, since applySelection() and
        // applyExpansion() use both of them.
        m_selectedWatch = m_selectedPaths.observe([this] { applySelection(); });
        m_expandedWatch = m_expandedPaths.observe([this] { applyExpansion(); });
        showPage();
    }

    FilterField* filterField() const { return m_filterField; }
    FileOutlineView* fullOutline() const { return m_fullOutline; }
    FileOutlineView* filteredOutline() const { return m_filteredOutline; }
    QWidget* noFilesPlaceholder() const { return m_noFiles; }
    const FileTreeModel<Node>& fullModel() const { return m_fullModel; }
    const FileTreeModel<Node>& filteredModel() const { return m_filteredModel; }
    const FilterState& filterState() const { return m_filterState; }
    const std::vector<Node>& rootFiles() const { return m_rootFiles; }
    // Tests nothing but emptiness, so a query of a single space already counts as filtering.
    bool isFiltering() const { return !m_filterState.query.empty(); }
    // False for one turn of the event loop after the full outline appears with a selection.
    bool isExpansionEnabled() const { return m_isExpansionEnabled || m_selectedPaths.get().empty(); }

    // Called again whenever the owner's files change.
    void setRootFiles(std::vector<Node> rootFiles)
    {
        // The order matters: the models get their nodes first, because expansion and selection are
        // looked up as indexes in them.
        m_rootFiles = std::move(rootFiles);
        m_fullModel.setNodes(m_rootFiles);
        // Without a query the filtered model may keep old rows, which stay hidden until
        // queryChanged() rebuilds them. With one, expandedPaths is left alone, so a folder the
        // user closed under the filter stays closed after the refresh.
        if (isFiltering())
            m_filteredModel.setNodes(m_filter(m_rootFiles, m_filterState.query));
        showPage();
        applyExpansion();
        applyFilteredExpansion();
        applySelection();
    }

    // Shows the owner's selection and open folders again, for bindings that cannot tell of
    // their changes.
    void refreshBindings()
    {
        applyExpansion();
        applySelection();
    }

    // Without a coordinator, or with one whose reader takes nothing, the list takes no drops.
    void setDropCoordinator(Coordinator* coordinator, PayloadReader reader)
    {
        m_targetWatch = {};
        // The list holds a plain pointer and does not delete the coordinator, which must stay
        // alive for as long as it is set here.
        m_coordinator = coordinator;
        m_readPayload = std::move(reader);
        // A remembered folder was reported to the previous coordinator and means nothing to the
        // new one.
        m_dragFolder.reset();
        if (m_coordinator) {
            m_targetWatch = m_coordinator->targetPath().observe([this](const std::optional<Path>&) { repaintOutlines(); });
            m_containerWatch = m_coordinator->isTargetingContainer().observe([this](bool) { repaintOutlines(); });
        }
        repaintOutlines();
    }
    Coordinator* dropCoordinator() const { return m_coordinator; }

    // The owner's context menu at a point, for the rows it was opened on.
    std::function<void(const QPoint& globalPosition, std::set<Path> selection)> contextMenu;
    // The Delete key in either outline.
    std::function<void()> onDelete;
    void setDragData(std::function<QMimeData*(const Node&)> dragData)
    {
        // Copied into the first model and moved into the second, in that order; moving first would
        // leave the other model without a function.
        m_fullModel.dragData = dragData;
        m_filteredModel.dragData = std::move(dragData);
    }

    void setQuery(std::string query) { m_query.set(std::move(query)); }

    // Members are destroyed before the QWidget base deletes its children, so without the explicit
    // delete the views would still point at models that are already gone.
    ~FileList() override
    {
        // The outlines go before the models they show.
        delete m_pages;
    }

private:
    void queryChanged(const std::string& query)
    {
        // The label hook and isFiltering() read this copy, so it is updated before anything else
        // here.
        m_filterState.query = query;
        if (isFiltering()) {
            // Every folder of the filtered tree is open after each keystroke.
            auto visible = m_filter(m_rootFiles, m_filterState.query);
            // Collected before the nodes are moved into the model, after which visible no longer
            // holds them.
            auto expandable = expandableNodeIDs(visible);
            m_filteredModel.setNodes(std::move(visible));
            m_filterState.expandedPaths = std::move(expandable);
            m_filterState.selection.clear();
            applyFilteredExpansion();
        }
        // With an emptied query this is the only other step: the full outline was kept up to date
        // while hidden and simply comes back to the front.
        showPage();
    }

public:
    // A row's place in the full outline.
    RowContext rowContext(const QModelIndex& index) const
    {
        // The index must be a row of the full model, since the entry is used without a check. An
        // index of the filtered model does not belong here.
        const auto* entry = m_fullModel.entry(index);
        RowContext context { entry->node, false, false, false };
        context.isExpanded = entry->node.children() && m_fullOutline->isExpanded(index);
        context.isLastSibling = isLast(entry);
        const auto resetPath = m_coordinator ? m_coordinator->targetPath().value() : std::nullopt;
        // True for the row that closes the highlighted block. With folder A targeted, B the last
        // child of A and c the last child of B, the climb from c passes B and stops at A, so the
        // block ends at c. If B had a sibling after it, c would be an inner row.
        context.isTrailingEdge = context.isLastSibling && isParentTrailingEdge(entry, resetPath);
        return context;
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Folders show closed for one turn when the outline appears with something selected.
        m_isExpansionEnabled = false;
        // With a selection present this closes every folder in the view. m_isApplying is set
        // meanwhile, so the closing is not written into the owner's set of open folders, and the
        // second call below can open them again from it.
        applyExpansion();
        // A zero timer fires once control is back in the event loop. Passing this as its context
        // drops the call if the list is destroyed first.
        QTimer::singleShot(0, this, [this] {
            m_isExpansionEnabled = true;
            applyExpansion();
        });
    }

private:
    using Entry = typename FileTreeModel<Node>::Entry;

    // Rows count from 0, so in a folder of three children the one at row 2 is last, as 2 + 1
    // equals 3. Top-level entries have no parent to count in and all pass as last.
    static bool isLast(const Entry* entry)
    {
        // Compared by identity of the last sibling's path, as the outline's rows are.
        return !entry->parent || entry->row + 1 == static_cast<int>(entry->parent->children.size());
    }
    // Climbs from the entry until it meets the targeted folder or the top level, and fails at the
    // first ancestor on the way that has a sibling after it. The entry's own place among its
    // siblings is not tested; rowContext() does that before calling.
    bool isParentTrailingEdge(const Entry* entry, const std::optional<Path>& resetPath) const
    {
        if (!entry->parent)
            return true;
        if (resetPath && entry->parent->node.path() == *resetPath)
            return true;
        return isLast(entry->parent) && isParentTrailingEdge(entry->parent, resetPath);
    }

    // Wires one outline to its model. The lambdas keep the model by reference, so it has to be one
    // of the list's own members, which outlive the views.
    FileOutlineView* makeOutline(FileTreeModel<Node>& model, const QString& name, bool isFiltered)
    {
        auto* view = new FileOutlineView(this);
        view->setAccessibleName(name);
        view->setModel(&model);
        view->hooks.label = [this, &model, isFiltered](const QModelIndex& index) {
            return m_rowLabel(*model.node(index), isFiltered ? m_filterState.query : std::string());
        };
        if (!isFiltered) {
            view->hooks.highlight = [this](const QModelIndex& index) -> std::optional<FileRowHighlight> {
                // Runs for each row drawn, so it leaves before rowContext() copies a node when no
                // folder is targeted.
                if (!m_coordinator || !m_coordinator->targetPath().value())
                    return std::nullopt;
                const auto context = rowContext(index);
                const auto& target = m_coordinator->targetPath().value();
                const auto status = context.dropStatus(target);
                if (!status)
                    return std::nullopt;
                const auto edges = RowContext::roundedEdges(context.dropHighlightPosition(target));
                return FileRowHighlight { *status == RowContext::DropStatus::target, edges.top, edges.bottom };
            };
        }
        view->hooks.isTargetingRoot = [this] { return m_coordinator && m_coordinator->isTargetingRoot(); };
        // The filtered rows have no destinations of their own: the whole list is the root's.
        view->hooks.dragMoved = [this, &model, isFiltered](const QModelIndex& index, const QMimeData& data) {
            // A null node makes dragMoved() target the list as a whole. That is also the result
            // over blank space, if the model has no node for the invalid index.
            return dragMoved(isFiltered ? nullptr : model.node(index), data);
        };
        view->hooks.dragLeft = [this] { dragLeft(); };
        view->hooks.dropped = [this](const QModelIndex&, const QMimeData& data) { return dropped(data); };
        view->hooks.deletePressed = [this] {
            if (onDelete)
                onDelete();
        };
        // Blank space gives an empty set. With a and b selected, opening the menu on c gives c
        // alone, and opening it on a gives both. The selection itself is not changed.
        view->hooks.contextMenu = [this, view, &model](const QPoint& at, const QModelIndex& index) {
            if (!contextMenu)
                return;
            std::set<Path> paths;
            if (index.isValid()) {
                // A click on a row outside the selection acts on that row alone.
                if (!view->selectionModel()->isSelected(index))
                    paths.insert(model.node(index)->path());
                else
                    for (const QModelIndex& selected : view->selectionModel()->selectedRows())
                        paths.insert(model.node(selected)->path());
            }
            contextMenu(at, std::move(paths));
        };
        // The view also emits these signals when code calls setExpanded(), which is why
        // outlineExpansionChanged() checks m_isApplying first.
        QObject::connect(view, &QTreeView::expanded, this,
            [this, &model, isFiltered](const QModelIndex& index) { outlineExpansionChanged(model.node(index)->path(), true, isFiltered); });
        QObject::connect(view, &QTreeView::collapsed, this, [this, &model, isFiltered](const QModelIndex& index) {
            outlineExpansionChanged(model.node(index)->path(), false, isFiltered);
        });
        // Connected after setModel(), because that call gives the view a new selection model and a
        // connection to an earlier one would hear nothing.
        QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, isFiltered] { outlineSelectionChanged(isFiltered); });
        return view;
    }

    // The placeholder depends on the root files and not on the matches: a query that matches
    // nothing shows an empty filtered outline.
    void showPage()
    {
        if (m_rootFiles.empty())
            m_pages->setCurrentWidget(m_noFiles);
        else
            m_pages->setCurrentWidget(isFiltering() ? m_filteredOutline : m_fullOutline);
    }

    // Drop highlights are worked out while painting from the coordinator's state, which the views
    // do not watch, so they have to be told to paint again.
    void repaintOutlines()
    {
        m_fullOutline->viewport()->update();
        m_filteredOutline->viewport()->update();
    }

    // Makes the full outline match the owner's set. While the expansion gate is shut, every folder
    // counts as closed whatever the set holds.
    void applyExpansion()
    {
        const bool enabled = isExpansionEnabled();
        const auto expanded = m_expandedPaths.get();
        m_isApplying = true;
        for (const auto& [path, entry] : m_fullModel.entries()) {
            if (!entry->node.children())
                continue;
            const QModelIndex index = m_fullModel.indexOf(path);
            const bool open = enabled && expanded.contains(path);
            // Folders already in the right state are skipped, which spares the view needless
            // layout work.
            if (m_fullOutline->isExpanded(index) != open)
                m_fullOutline->setExpanded(index, open);
        }
        m_isApplying = false;
        // A folder's highlight is shaped by whether it is open, so the rows are painted again
        // after a change.
        repaintOutlines();
    }

    void applyFilteredExpansion()
    {
        // Both ways out of this method must clear the flag; left set, it would make the list
        // ignore every later click on a row or folder.
        m_isApplying = true;
        // After a keystroke every folder is open: one pass of the view instead of one per folder.
        if (opensEveryFolder(m_filteredModel, m_filterState.expandedPaths)) {
            m_filteredOutline->expandAll();
            m_isApplying = false;
            return;
        }
        for (const auto& [path, entry] : m_filteredModel.entries()) {
            if (!entry->node.children())
                continue;
            const QModelIndex index = m_filteredModel.indexOf(path);
            const bool open = m_filterState.expandedPaths.contains(path);
            if (m_filteredOutline->isExpanded(index) != open)
                m_filteredOutline->setExpanded(index, open);
        }
        m_isApplying = false;
    }

    // Files do not count, and a model without folders gives true. With folders A and B and only A
    // in the set, the result is false and the folders are set one by one.
    static bool opensEveryFolder(const FileTreeModel<Node>& model, const std::set<Path>& expanded)
    {
        bool every = true;
        model.forEachEntry([&](const Entry& entry) { every = every && (!entry.node.children() || expanded.contains(entry.node.path())); });
        return every;
    }

    // Replaces the view's whole selection, so an empty set clears it. Paths the model does not
    // hold are passed over: for a set of a and b where b has been removed, a alone is selected,
    // and the set itself stays as it was.
    static void select(FileOutlineView* view, const FileTreeModel<Node>& model, const std::set<Path>& paths)
    {
        QItemSelection selection;
        for (const Path& path : paths) {
            const QModelIndex index = model.indexOf(path);
            if (index.isValid())
                selection.select(index, index);
        }
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    void applySelection()
    {
        m_isApplying = true;
        select(m_fullOutline, m_fullModel, m_selectedPaths.get());
        select(m_filteredOutline, m_filteredModel, m_filterState.selection);
        m_isApplying = false;
    }

    void outlineExpansionChanged(const Path& path, bool isOpen, bool isFiltered)
    {
        if (m_isApplying)
            return;
        // Opening and closing under a filter stays in the filter's own state and does not touch
        // the owner's folders.
        if (isFiltered) {
            if (isOpen)
                m_filterState.expandedPaths.insert(path);
            else
                m_filterState.expandedPaths.erase(path);
            return;
        }
        if (!isExpansionEnabled()) {
            // Closed folders cannot be opened until the gate lets expansion through.
            applyExpansion();
            return;
        }
        // The folder's open state is its membership of the caller's set.
        vorlix::contains(m_expandedPaths, path).set(isOpen);
    }

    void outlineSelectionChanged(bool isFiltered)
    {
        if (m_isApplying)
            return;
        FileOutlineView* view = isFiltered ? m_filteredOutline : m_fullOutline;
        const FileTreeModel<Node>& model = isFiltered ? m_filteredModel : m_fullModel;
        std::set<Path> paths;
        // Reads the full selection again instead of the signal's changes, so the set written below
        // is complete.
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            paths.insert(model.node(index)->path());
        if (!isFiltered) {
            m_selectedPaths.set(std::move(paths));
            return;
        }
        // A copy, because paths is still needed for the ancestors and is moved into the owner's
        // binding at the end.
        m_filterState.selection = paths;
        // Emptying the filtered selection leaves the full one as it was.
        if (paths.empty())
            return;
        // Starts from the folders already open, so choosing a filtered row adds open folders and
        // closes none.
        auto expanded = m_expandedPaths.get();
        for (const Path& path : paths) {
            for (const Path& ancestor : ancestorIDs(path))
                expanded.insert(ancestor);
        }
        m_selectedPaths.set(std::move(paths));
        m_expandedPaths.set(std::move(expanded));
    }

    // Tells whether the list would take the drag, and reports a change of target to the
    // coordinator. It runs on each move of the pointer, so an unchanged target returns early
    // without a report.
    bool dragMoved(const Node* node, const QMimeData& data)
    {
        if (!m_coordinator || !m_readPayload || m_readPayload(data).empty())
            return false;
        const std::optional<Path> folder = node ? containingFolderPath(*node) : std::nullopt;
        // Two absent folders are equal even before anything was reported, as on the first move of
        // a drag over blank space. The container check tells that case from a repeat and lets the
        // first report through.
        if (folder == m_dragFolder && (folder || m_coordinator->isTargetingContainer().value()))
            return true;
        // The old folder is released before the new one is reported.
        if (m_dragFolder)
            m_coordinator->rowTargetingChanged(false, *m_dragFolder);
        m_dragFolder = folder;
        if (folder) {
            m_coordinator->rowTargetingChanged(true, *folder);
        } else {
            // A top-level file row has no destination: the drag reaches the list's own.
            m_coordinator->containerTargetingChanged(true);
        }
        return true;
    }

    void dragLeft()
    {
        if (!m_coordinator)
            return;
        // exchange() empties m_dragFolder before the call is made and hands over the old path,
        // which lives until the call returns.
        if (m_dragFolder)
            m_coordinator->rowTargetingChanged(false, *std::exchange(m_dragFolder, std::nullopt));
        m_coordinator->containerTargetingChanged(false);
    }

    // The drop goes to the folder last recorded by dragMoved(), not to the row under the pointer
    // at release. An absent folder stands for the list itself.
    bool dropped(const QMimeData& data)
    {
        if (!m_coordinator || !m_readPayload)
            return false;
        const auto folder = std::exchange(m_dragFolder, std::nullopt);
        const bool taken = m_coordinator->handleDrop(m_readPayload(data), folder);
        if (!taken)
            dragLeft();
        return taken;
    }

    Binding<std::set<Path>> m_selectedPaths;
    Binding<std::set<Path>> m_expandedPaths;
    Filter m_filter;
    RowLabel m_rowLabel;
    // The query as the field edits it; m_filterState.query is the copy taken by queryChanged().
    Observable<std::string> m_query;
    // Kept whole so that each query filters the full tree. Filtering the previous result would
    // lose rows when the query gets shorter.
    std::vector<Node> m_rootFiles;
    FilterState m_filterState;
    // Starts false and is set by the timer in showEvent(); read it through isExpansionEnabled(),
    // which also lets an empty selection pass.
    bool m_isExpansionEnabled = false;
    // Set around every change the list itself makes to a view's expansion or selection. A new
    // method that makes such a change must do the same, or the change is written back as the
    // user's.
    bool m_isApplying = false;
    Coordinator* m_coordinator = nullptr;
    PayloadReader m_readPayload;
    // The folder last reported as targeted by a row. Absent both when no drag is over the list and
    // when the drag targets the list itself.
    std::optional<Path> m_dragFolder;
    FileTreeModel<Node> m_fullModel;
    FileTreeModel<Node> m_filteredModel;
    FilterField* m_filterField;
    QStackedWidget* m_pages;
    QWidget* m_noFiles;
    FileOutlineView* m_fullOutline;
    FileOutlineView* m_filteredOutline;
    // Members are destroyed in reverse order, so the subscriptions, declared last, go before the
    // bindings and the query they watch.
    ObservableSubscription m_queryWatch;
    ObservableSubscription m_selectedWatch;
    ObservableSubscription m_expandedWatch;
    ObservableSubscription m_targetWatch;
    ObservableSubscription m_containerWatch;
};

} // namespace vorlix
