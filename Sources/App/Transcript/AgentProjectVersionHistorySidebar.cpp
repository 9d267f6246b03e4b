/*
 * Lists the versions of an agent project and lets the user preview one and restore it. The
 * controller's version history holds the state: refresh() reads it after each reported change and
 * sets the page, rows, selection and buttons, while a row picked by the user goes back through
 * selectVersion(). restore() marks the window as applying, starts the apply task and then tells
 * the window. Since the selection travels both ways, a flag separates the sidebar's own selection
 * changes from the user's.
 */
#include "App/Transcript/AgentProjectVersionHistorySidebar.h"

#include "App/Kit/BusyIndicator.h"
#include "App/SignIn/SessionPlaceholders.h"
#include "App/State/ProjectChangeWatch.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/SessionRelativeDateStyle.h"
#include "Base/Async/Detach.h"
#include "UIShared/Adaptive/AdaptiveModifiers.h"
#include "UIShared/Controls/StandardButtons.h"
#include "UIShared/Theme/Theme.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace vorlix {

namespace {

constexpr int messageLineLimit = 2;
constexpr int rowVerticalPadding = 4;
constexpr int rowLineSpacing = 2;
// Roles of the model's own start at Qt::UserRole, clear of Qt's. These two must differ from each
// other and from opacityRole, as data() handles all three in one switch.
constexpr int commitIDRole = Qt::UserRole + 2;
constexpr int relativeDateRole = Qt::UserRole + 3;

QFont headlineFont(const QFont& base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

// A commit's date and time as its row's tooltip gives them: the month's short name with the day
// and year, then the time to the second without its zone ("Mar 4, 2025, 3:07:09 PM").
QString commitDateText(const QDateTime& when, const QLocale& locale)
{
    // The locale's long time with its zone taken out, quoted text left as it is.
    const QString longTime = locale.timeFormat(QLocale::LongFormat);
    QString timeFormat;
    bool quoted = false;
    // A format of "h:mm:ss AP t" becomes "h:mm:ss AP " here and loses its last space to trimmed()
    // below. The quote marks themselves are kept, since the locale still needs them to read the
    // quoted text as literal.
    for (const QChar c : longTime) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            timeFormat += c;
    }
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") + locale.toString(local.time(), timeFormat.trimmed());
}

// The first entry at or before the version the project shows now.
const AppServerRestoreTimelineContent::Entry* currentEntry(const AppServerRestoreTimelineContent& timeline)
{
    // With the newest first, later versions lead the list: for C (future), B, A the result is B.
    // It is null when the list is empty or holds future entries only. The pointer leads into the
    // caller's timeline, which must outlive it.
    const auto found = std::find_if(timeline.entries.begin(), timeline.entries.end(), [](const auto& entry) { return !entry.isFuture; });
    return found == timeline.entries.end() ? nullptr : &*found;
}

// The message in at most two lines of the width, the second elided when more would follow.
QStringList wrappedMessage(const QString& message, const QFont& font, int width)
{
    QTextLayout layout(message, font);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A row narrower than its padding gives a width of zero or less, so the layout gets at
        // least 1.
        line.setLineWidth(std::max(width, 1));
        // True once one line is stored. The second line takes all the text left, not just what the
        // layout put on it, with line breaks turned into spaces. The ellipsis appears only if that
        // text does not fit.
        if (lines.size() == messageLineLimit - 1) {
            lines.push_back(QFontMetrics(font).elidedText(message.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.push_back(message.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The parameters are taken by value so that they live in the coroutine while it is suspended. The
// shared pointer keeps the controller alive until the apply is done, and the QPointer turns null
// if the sidebar is destroyed meanwhile.
Task<> applyThenClear(std::shared_ptr<AgentProjectController> controller, AgentProject::ID projectID, QPointer<QWidget> sidebar, Binding<bool> isApplying)
{
    co_await controller->versionHistory().applyRestore(std::move(projectID));
    // The binding is the window's state: gone with the window the sidebar belongs to.
    if (sidebar)
        isApplying.set(false);
}

} // namespace

// One row per timeline entry, newest first as the server lists them.
class AgentProjectVersionHistorySidebar::CommitListModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setEntries(std::vector<AppServerRestoreTimelineContent::Entry> entries)
    {
        // refresh() passes the entries on every change it hears of. A model reset makes the view
        // drop its selection and lay out again, so an equal list is left alone.
        if (entries == m_entries)
            return;
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }
    const std::vector<AppServerRestoreTimelineContent::Entry>& entries() const { return m_entries; }
    std::optional<int> row(const GitCommit::ID& commitID) const
    {
        // None when the commit is not in the timeline, in which case refresh() clears the
        // selection.
        const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) { return entry.commitID == commitID; });
        return found == m_entries.end() ? std::nullopt : std::optional(int(found - m_entries.begin()));
    }

    // A flat list: only the invisible root has rows.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_entries.size()))
            return {};
        const auto& entry = m_entries[std::size_t(index.row())];
        // The entry's time is in seconds and Qt wants milliseconds, so 1.5 becomes 1500.
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(entry.date.unixTime() * 1000.0));
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString::fromStdString(entry.message);
        case Qt::ToolTipRole:
            return commitDateText(date, QLocale());
        case opacityRole:
            return entry.isFuture ? futureOpacity : 1.0;
        case commitIDRole:
            return QString::fromStdString(entry.commitID.stringValue());
        case relativeDateRole:
            // Worked out at each read against the current time, so a repaint brings the text up to
            // date without any change to the model.
            return QString::fromStdString(SessionRelativeDateStyle::sessionRelativeNoSeconds(Date::fromUnix(QDateTime::currentSecsSinceEpoch())).format(entry.date));
        default:
            return {};
        }
    }

private:
    std::vector<AppServerRestoreTimelineContent::Entry> m_entries;
};

// The commit title in the headline font over its relative date, faded for later versions.
class AgentProjectVersionHistorySidebar::CommitRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Must measure with the same fonts, text width and spacing that paint() draws with, or rows
    // would be cut off or leave gaps.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFont headline = headlineFont(option.font);
        const int lines = int(wrappedMessage(index.data().toString(), headline, textWidth(option)).size());
        // With line spacings of 16 for the title and 13 for the date, a two-line title gives 4 * 2
        // + 2 * 16 + 2 + 13 = 55. At least one title line is always counted.
        const int height = rowVerticalPadding * 2 + std::max(lines, 1) * QFontMetrics(headline).lineSpacing() + rowLineSpacing
            + QFontMetrics(secondaryFont(option)).lineSpacing();
        return { option.rect.width(), height };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption() has filled in the title as the item's text. Left there, the style
        // would draw it as well, beneath the lines drawn below.
        background.text.clear();
        // The painter is shared by all rows: without the matching restore() the next row would
        // inherit this one's opacity, font and pen.
        painter->save();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        // Set after the background is drawn, so a later version's text fades while its selection
        // highlight keeps full strength.
        painter->setOpacity(index.data(opacityRole).toDouble());
        const Theme theme(option.palette);
        const bool selected = option.state & QStyle::State_Selected;
        const QFont headline = headlineFont(option.font);
        painter->setFont(headline);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : theme.color(Theme::Role::Text));
        int y = option.rect.top() + rowVerticalPadding;
        const int x = option.rect.left() + Theme::compact;
        const QFontMetrics headlineMetrics(headline);
        for (const auto& line : wrappedMessage(index.data().toString(), headline, textWidth(option))) {
            // drawText() takes the baseline, not the top of the line, hence the added ascent.
            painter->drawText(QPoint(x, y + headlineMetrics.ascent()), line);
            y += headlineMetrics.lineSpacing();
        }
        y += rowLineSpacing;
        const QFont secondary = secondaryFont(option);
        painter->setFont(secondary);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : theme.color(Theme::Role::SecondaryText));
        painter->drawText(QPoint(x, y + QFontMetrics(secondary).ascent()), index.data(relativeDateRole).toString());
        painter->restore();
    }

private:
    // The padding counts on both sides. The left half of it is the offset at which paint() starts
    // each line.
    static int textWidth(const QStyleOptionViewItem& option) { return option.rect.width() - 2 * Theme::compact; }
    static QFont secondaryFont(const QStyleOptionViewItem& option) { return Theme(option.palette).font(Theme::TypeSize::Footnote); }
};

// The stack, the list and the buttons start without a parent. The stack takes over its pages and
// the bar's layout its buttons as they are added below.
AgentProjectVersionHistorySidebar::AgentProjectVersionHistorySidebar(AgentProject::ID projectID, Binding<bool> isApplying,
    std::function<void(std::optional<std::string>)> onRestoreApplied, std::function<void()> onCancel,
    std::shared_ptr<ProjectStateManager> stateManager, QWidget* parent)
    : QWidget(parent)
    , m_projectID(std::move(projectID))
    , m_isApplying(std::move(isApplying))
    , m_onRestoreApplied(std::move(onRestoreApplied))
    , m_onCancel(std::move(onCancel))
    , m_stateManager(std::move(stateManager))
    , m_stack(new QStackedWidget)
    , m_list(new QListView)
    , m_model(new CommitListModel(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
    , m_restore(new QPushButton(QStringLiteral("Restore")))
    , m_watch(new ProjectChangeWatch(m_stateManager, ProjectChangeWatch::Draft::ignored, [this] { refresh(); }, this))
{
    const Theme theme(palette());
    auto* title = new QLabel(QStringLiteral("Version History"));
    title->setAccessibleName(title->text());
    QPalette secondary = title->palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    title->setPalette(secondary);
    title->setContentsMargins(12, 8, 12, 8);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);

    auto turnInProgress = SessionPlaceholders::contentUnavailable(QStringLiteral("Turn in Progress"), QStringLiteral("hourglass"),
        QStringLiteral("Wait for the current turn to finish before previewing or applying history."));
    auto* spinner = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinner);
    auto* indicator = new BusyIndicator(32, spinner);
    indicator->setAccessibleName(QStringLiteral("Loading"));
    spinnerLayout->addWidget(indicator, 0, Qt::AlignCenter);
    auto noCommits = SessionPlaceholders::contentUnavailable(QStringLiteral("No Commits Yet"), QStringLiteral("clock.arrow.trianglehead.counterclockwise.rotate.90"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CommitRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // Titles take one or two lines, so rows differ in height. With uniform sizes the view would
    // measure one row and use its height for the rest.
    m_list->setUniformItemSizes(false);
    m_list->setAccessibleName(QStringLiteral("Versions"));
    // refresh() uses the value of Content as the page index, so the pages must be added in the
    // order of that enum's values. release() passes the placeholder to the stack, which then owns
    // it.
    m_stack->addWidget(turnInProgress.release());
    m_stack->addWidget(spinner);
    m_stack->addWidget(noCommits.release());
    m_stack->addWidget(m_list);

    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addWidget(m_restore);
    for (QPushButton* button : { m_cancel, m_restore }) {
        button->setAccessibleName(button->text());
        button->setContentsMargins(6, 4, 6, 4);
    }
    // Command-Escape on the Mac; the button's shortcut answers while the sidebar shows.
    m_cancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape));
    adaptiveProminentButtonStyle(m_restore);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_restore, &QPushButton::clicked, this, [this] { restore(); });
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { listSelectionChanged(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(title);
    column->addWidget(divider);
    column->addSpacing(8);
    column->addWidget(safeAreaBarOrInset(m_stack, Qt::BottomEdge, std::nullopt, bar), 1);

    // Watching starts once the widgets exist, because refresh() uses the stack, the list and the
    // buttons. The direct call at the end fills the sidebar without waiting for a first change.
    m_applyingWatch = m_isApplying.observe([this] { refresh(); });
    m_watch->watch(OpenProject::existing(ProjectReference(m_projectID)));
    refresh();
}

AgentProjectVersionHistorySidebar::~AgentProjectVersionHistorySidebar() = default;

// Null without a state manager, so each caller tests the result before using it.
std::shared_ptr<AgentProjectController> AgentProjectVersionHistorySidebar::controller() const
{
    return m_stateManager ? m_stateManager->agentProjectController() : nullptr;
}

// Decides both whether the button is enabled and whether restore() goes ahead. It refuses while an
// apply is under way, while the agent is busy, and until a commit is previewed and the timeline is
// known.
bool AgentProjectVersionHistorySidebar::canRestore() const
{
    const auto controller = this->controller();
    if (!controller || m_isApplying.get() || controller->conversation().isAgentBusy(m_projectID))
        return false;
    const auto restore = controller->versionHistory().restoreState(m_projectID);
    const auto* previewed = restore.previewedCommit();
    const auto timeline = controller->versionHistory().restoreTimeline(m_projectID);
    if (!previewed || !timeline)
        return false;
    const auto* current = currentEntry(*timeline);
    // Restoring the version already shown would change nothing. With C (future), B, A the current
    // one is B, so a preview of A or C can be restored and one of B cannot. If no entry is
    // current, any previewed commit will do.
    return !current || current->commitID != *previewed;
}

// Names the version for the window's callback, from the best source at hand: the selected entry's
// message, then the previewed commit's ID, then a fixed phrase. No value at all means the newest
// version was selected.
std::optional<std::string> AgentProjectVersionHistorySidebar::restoreTitle() const
{
    const auto controller = this->controller();
    if (!controller)
        return "selected commit";
    const auto timeline = controller->versionHistory().restoreTimeline(m_projectID);
    const auto selected = controller->versionHistory().selectedVersionCommitID(m_projectID);
    if (timeline && selected) {
        const auto& entries = timeline->entries;
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.commitID == *selected; });
        // In an empty list begin() equals end(), so the second test keeps "not found" from passing
        // for the newest entry.
        if (found == entries.begin() && found != entries.end())
            return std::nullopt;
        if (found != entries.end())
            return found->message;
    }
    // Reached when there is no timeline, nothing is selected, or the selected commit is not among
    // the entries.
    const auto restore = controller->versionHistory().restoreState(m_projectID);
    if (const auto* previewed = restore.previewedCommit())
        return "commit " + previewed->stringValue();
    return "selected commit";
}

void AgentProjectVersionHistorySidebar::restore()
{
    const auto controller = this->controller();
    // Asked again here because the state may have moved on since the button was last enabled.
    if (!controller || !canRestore())
        return;
    // Read before the apply starts, as the apply can change the timeline and the selection the
    // title comes from.
    const auto title = restoreTitle();
    // Set before the task starts, so that the task's own set(false) comes last even if it finishes
    // at once. The observer of this binding then runs refresh(), which disables the list and the
    // button during the apply.
    m_isApplying.set(true);
    // The apply goes out before the window hears of it: leaving the history cancels a running
    // preview, and a cancel that reached the server first would leave nothing to apply.
    detach(applyThenClear(controller, m_projectID, QPointer<QWidget>(this), m_isApplying), AgentProjectController::logger());
    if (m_onRestoreApplied)
        m_onRestoreApplied(title);
}

void AgentProjectVersionHistorySidebar::showEvent(QShowEvent* event)
{
    // refresh() gives the list focus only while the sidebar is visible. A list that became the
    // current page while hidden gets it here.
    QWidget::showEvent(event);
    if (m_content == Content::list)
        m_list->setFocus();
}

void AgentProjectVersionHistorySidebar::refresh()
{
    const auto controller = this->controller();
    const auto timeline = controller ? controller->versionHistory().restoreTimeline(m_projectID) : std::nullopt;
    // The order of the tests sets the precedence: a busy agent hides even an empty or missing
    // timeline. Without a controller there is no timeline either, so the spinner shows.
    Content next = Content::list;
    if (controller && controller->conversation().isAgentBusy(m_projectID))
        next = Content::turnInProgress;
    else if (!timeline)
        next = Content::loading;
    else if (timeline->entries.empty())
        next = Content::noCommits;
    // Worked out before m_content is overwritten. Focus moves only when the list replaces another
    // page, so a refresh while the list already shows does not take the focus from another widget.
    const bool becameList = next == Content::list && m_content != Content::list;
    m_content = next;
    m_stack->setCurrentIndex(int(next));

    // Selection changes made below emit selectionChanged at once, inside these calls. The flag
    // makes listSelectionChanged() ignore them; otherwise a selection that came from the
    // controller would be sent back to it as a new pick.
    m_isApplyingSelection = true;
    m_model->setEntries(timeline ? timeline->entries : std::vector<AppServerRestoreTimelineContent::Entry> {});
    const auto selected = controller ? controller->versionHistory().selectedVersionCommitID(m_projectID) : std::nullopt;
    // Looked up after the entries are set, so that the row number belongs to the new list.
    const auto row = selected ? m_model->row(*selected) : std::nullopt;
    if (row)
        m_list->selectionModel()->setCurrentIndex(m_model->index(*row), QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clearSelection();
    m_isApplyingSelection = false;

    m_list->setEnabled(!m_isApplying.get());
    // The observer and the watch both lead here, so the button follows the preview, the agent's
    // turns and a running apply.
    m_restore->setEnabled(canRestore());
    if (becameList && isVisible())
        m_list->setFocus();
}

// Hands the user's pick to the controller and stores nothing here. The next refresh() sets the
// selection to whatever the controller then reports as selected, so the controller has the last
// word.
void AgentProjectVersionHistorySidebar::listSelectionChanged()
{
    if (m_isApplyingSelection)
        return;
    const auto rows = m_list->selectionModel()->selectedRows();
    const auto controller = this->controller();
    // Clearing the selection picks nothing.
    if (rows.isEmpty() || !controller)
        return;
    const auto& entries = m_model->entries();
    const auto row = std::size_t(rows.front().row());
    // Guards the index, since the rows come from the view and the entries from the model.
    if (row < entries.size())
        controller->versionHistory().selectVersion(m_projectID, entries[row].commitID);
}

} // namespace vorlix
