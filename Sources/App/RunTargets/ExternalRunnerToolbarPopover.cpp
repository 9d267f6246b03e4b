/*
 * Lays out a scrolling list of places to run the app, built from one set of inputs. The
 * constructor and setInputs both end in rebuild, which drops the old widgets and adds the rows
 * again in a fixed order. A row takes its box from addBox, then gets an icon and a text column;
 * the simulator, Mac and device rows finish with addRunButton. A press calls a function taken from
 * the inputs and does not redraw the row: the new look comes with the next setInputs. m_pressed
 * outlives a rebuild, so a repeated Run press stays blocked on the replacement button too.
 */
#include "App/RunTargets/ExternalRunnerToolbarPopover.h"

#include "App/RunTargets/ExternalRunTargetSelection.h"
#include "App/RunTargets/XcodeSimulatorDevicePicker.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStackedLayout>
#include <QSysInfo>
#include <QToolButton>

namespace vorlix {

namespace {

constexpr int iconSize = 22;
constexpr int actionIconSize = 28;
// Used twice in menuButton, as a negative contents margin and as a negative style sheet margin;
// both have to move together.
constexpr int leadingPull = 3;

// A one-line text cut at its tail to the width it is given.
class TailElidedLabel : public QLabel {
public:
    TailElidedLabel(QString text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        setAccessibleName(m_full);
        setToolTip(QString());
        setMinimumWidth(0);
        // Ignored makes a layout disregard the wanted width, so a long device or project name is
        // cut instead of widening the list past its viewport, where no horizontal scroll bar would
        // reach it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QLabel::setText(m_full);
    }
    // Measured on the full text, not on the shortened one the label currently holds, so the wanted
    // width does not shrink after a cut.
    QSize sizeHint() const override { return { fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height() }; }
    QSize minimumSizeHint() const override { return { 0, QLabel::sizeHint().height() }; }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Cuts from m_full each time, so a label that was narrowed gets its lost characters back
        // when it widens. The same rule means text set from outside through QLabel::setText would
        // be overwritten at the next resize.
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString m_full;
};

QFont captionFont()
{
    return Theme::current().font(Theme::TypeSize::Footnote);
}

// Labels draw with WindowText and tool buttons with ButtonText, so setting the roles together lets
// one helper serve both kinds of widget.
void makeSecondary(QWidget* widget, QFont font)
{
    widget->setFont(font);
    QPalette palette = widget->palette();
    const QColor secondary = Theme::current().color(Theme::Role::SecondaryText);
    palette.setColor(QPalette::WindowText, secondary);
    palette.setColor(QPalette::ButtonText, secondary);
    palette.setColor(QPalette::Text, secondary);
    widget->setPalette(palette);
}

QLabel* secondaryLine(const QString& text, QWidget* parent)
{
    auto* line = new TailElidedLabel(text, parent);
    makeSecondary(line, captionFont());
    return line;
}

// The row's icon: the symbol centred in the room the "macbook" symbol takes, so every row's
// text starts at the same place.
QLabel* rowIcon(const std::string& symbol, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setAccessibleName(QString::fromStdString(symbol));
    icon->setFixedSize(iconSize, iconSize);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbolPixmap(
        QString::fromStdString(symbol), iconSize, Theme::current().color(Theme::Role::SecondaryText), icon->devicePixelRatioF()));
    return icon;
}

QProgressBar* smallSpinner(QWidget* parent, const QString& name)
{
    auto* spinner = new QProgressBar(parent);
    spinner->setObjectName(QStringLiteral("spinner"));
    spinner->setAccessibleName(name);
    // An equal minimum and maximum puts QProgressBar in its busy state, which shows activity
    // without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    return spinner;
}

// A caption-sized pop-up menu without chrome, pulled left so its text lines up with the title.
QToolButton* menuButton(const QString& title, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(name);
    button->setText(title);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // The menu opens on the press itself; the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setContentsMargins(-leadingPull, 0, 0, 0);
    // With leadingPull at 3 the rule reads "margin-left: -3px". Hiding the menu indicator leaves
    // just the title text.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0px; margin-left: -%1px; } QToolButton::menu-indicator { image: none; }")
            .arg(leadingPull));
    makeSecondary(button, captionFont());
    // QToolButton::setMenu does not take ownership, so the button is made the menu's parent to
    // have it freed with the row. The menu is returned empty for the caller to fill.
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    return button;
}

// The target menu: nothing with fewer than two targets.
void addTargetMenu(QVBoxLayout* column, QWidget* parent, const std::vector<RunTargetOption>& targets,
    const std::optional<RunTargetOption>& selectedTarget, std::function<void(const RunTargetOption&)> selectTarget)
{
    if (targets.size() < 2)
        return;
    // The title comes from the selection, not from the list. A selected target that is absent from
    // the list is still named here, while no item gets the checkmark.
    auto* button = menuButton(selectedTarget ? QString::fromStdString(selectedTarget->name) : QStringLiteral("Select a target…"),
        QStringLiteral("Target"), parent);
    const QColor text = Theme::current().color(Theme::Role::Text);
    for (const RunTargetOption& target : targets) {
        QAction* item = button->menu()->addAction(QString::fromStdString(target.name));
        item->setData(QString::fromStdString(target.id));
        // Compared by id, so two targets that share a name cannot both be marked.
        if (selectedTarget && selectedTarget->id == target.id)
            item->setIcon(symbolIcon(QStringLiteral("checkmark"), text));
        // Copies are captured because the callers pass a temporary list that is gone before the
        // user opens the menu. The item is also the connection's context, so the connection ends
        // with it.
        QObject::connect(item, &QAction::triggered, item, [selectTarget, target] { selectTarget(target); });
    }
    column->addWidget(button, 0, Qt::AlignLeft);
}

QVBoxLayout* textColumn(QHBoxLayout* row, QWidget* box, const QString& title)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new TailElidedLabel(title, box);
    titleLabel->setObjectName(QStringLiteral("title"));
    column->addWidget(titleLabel);
    // The stretch of 1 gives the column the spare width, which pushes a spinner or button added
    // later to the right edge.
    row->addLayout(column, 1);
    return column;
}

QHBoxLayout* rowLayout(QWidget* box)
{
    // Valid only for a box made by addBox, which installs a QHBoxLayout; the cast is unchecked, so
    // a box with another layout would be undefined behaviour.
    return static_cast<QHBoxLayout*>(box->layout());
}

bool isActive(const RunStatus& status)
{
    // A build counts as active, so the row already offers Stop before the app itself is running.
    return status.isRunning() || status.isBuilding();
}

} // namespace

ExternalRunnerToolbarPopover::ExternalRunnerToolbarPopover(Inputs inputs, QWidget* parent)
    : QScrollArea(parent)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("Run targets"));
    setAccessibleName(QStringLiteral("Run targets"));
    // The content follows the viewport's width, which lets the eliding labels and the wrapping
    // hint adapt instead of being clipped.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMinimumWidth(minimumWidth);
    setMaximumHeight(maximumHeight);
    setFocusPolicy(Qt::NoFocus);
    rebuild();
}

void ExternalRunnerToolbarPopover::setInputs(Inputs inputs)
{
    // The rows read m_inputs while they are built, so the new values must be in place before
    // rebuild.
    m_inputs = std::move(inputs);
    rebuild();
}

QString ExternalRunnerToolbarPopover::computerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

void ExternalRunnerToolbarPopover::rebuild()
{
    // The old rows may be the sender of the press that brought the new values: they go once
    // the event loop is back.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    // The row methods add to m_content and m_stack, so both are replaced before the first of them
    // runs. The old widget has been taken out beforehand because setWidget deletes a widget it
    // still holds at once. Until setWidget below, the new content has no parent.
    m_content = new QWidget;
    m_stack = new QVBoxLayout(m_content);
    m_stack->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);
    m_stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const SupportedPlatforms& platforms = m_inputs.supportedPlatforms;
    // A project for macOS alone gets the header and the Mac row. One for iPhone and macOS gets the
    // preview, the header, the simulator, the Mac and then the devices.
    const bool mobile = platforms.iPhone || platforms.iPad || platforms.watchOS;
    if (mobile)
        addBuiltInPreviewRow();
    auto* header = new QLabel(QStringLiteral("Launch app on…"), m_content);
    header->setObjectName(QStringLiteral("header"));
    header->setContentsMargins(12, Theme::tight, 12, Theme::tight);
    makeSecondary(header, captionFont());
    m_stack->addWidget(header);
    if (mobile)
        addSimulatorAppRow();
    if (platforms.macOS)
        addMacRow();
    if (mobile)
        addDeviceRows();
    // Takes the leftover height, so a short list stays packed at the top.
    m_stack->addStretch(1);
    // Called after the rows are in, since QScrollArea expects the content's layout to exist by
    // then; it also takes ownership of the content.
    setWidget(m_content);
    // The list asks for its content's height up to the cap: content 180 high gives a minimum of
    // 180, while content 450 high gives 300 and the rest is scrolled.
    const int wanted = m_content->sizeHint().height();
    setMinimumHeight(std::min(wanted, maximumHeight));
}

// Writes into the current m_content and m_stack, so it belongs inside rebuild. The horizontal
// layout installed here is what rowLayout relies on.
QWidget* ExternalRunnerToolbarPopover::addBox(const QString& name)
{
    auto* box = new QFrame(m_content);
    box->setObjectName(name);
    box->setAccessibleName(name);
    box->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(Theme::tight, Theme::tight, Theme::tight, Theme::tight);
    row->setSpacing(8);
    m_stack->addWidget(box);
    return box;
}

// The key identifies the destination across rebuilds, when the button itself is a new object.
// `shown` is the state this row displays, and `action` is already the one that fits `active`,
// either stop or run.
void ExternalRunnerToolbarPopover::addRunButton(
    QWidget* box, const std::string& key, Pressed shown, bool active, const QString& help, MenuAction action)
{
    auto* button = new QToolButton(box);
    button->setObjectName(QStringLiteral("Run"));
    button->setAccessibleName(QStringLiteral("Run"));
    button->setText(QStringLiteral("Run"));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    const QString symbol = active ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle.fill");
    // Keeps the symbol's name readable on the button, since the icon does not give it back.
    button->setProperty("symbol", symbol);
    button->setIcon(symbolIcon(symbol, Theme::current().color(Theme::Role::Accent)));
    button->setIconSize(QSize(actionIconSize, actionIconSize));
    button->setToolTip(help);
    // An empty action disables the button, so the click handler below never calls an empty
    // function. canRun applies to the Stop form as well as to Run.
    button->setEnabled(m_inputs.canRun && static_cast<bool>(action));
    // A press that has not shown yet is not repeated; once the row shows anything new, the
    // latch is gone.
    const auto latched = m_pressed.find(key);
    if (latched != m_pressed.end() && latched->second != shown)
        m_pressed.erase(latched);
    // Stop is not latched. For Run, the latch is set before the action, because the action may
    // bring new inputs and a rebuild before it returns, and that rebuild must find the latch to
    // compare it. Example: a first press on an idle row stores the idle state and runs; a second
    // press finds the key and returns; a rebuild that still shows idle keeps the latch, and one
    // that shows building erases it. The action is a captured copy, so replacing m_inputs
    // meanwhile does not destroy it.
    QObject::connect(button, &QToolButton::clicked, this, [this, key, shown, active, action] {
        if (!active) {
            if (m_pressed.contains(key))
                return;
            m_pressed.insert_or_assign(key, shown);
        }
        action();
    });
    rowLayout(box)->addWidget(button, 0, Qt::AlignVCenter);
}

void ExternalRunnerToolbarPopover::addBuiltInPreviewRow()
{
    const EmbeddedPreviewMenuActions& embedded = m_inputs.embeddedPreviewMenuActions;
    // The selected preview tab decides the symbol; without one it falls back to the project's
    // platforms.
    const std::string symbol
        = embedded.selectedTab ? embedded.selectedTab->systemImage() : std::string(m_inputs.supportedPlatforms.systemImageName());
    QWidget* box = addBox(QStringLiteral("App Preview"));
    QHBoxLayout* row = rowLayout(box);
    row->addWidget(rowIcon(symbol, box), 0, Qt::AlignVCenter);
    QVBoxLayout* column = textColumn(row, box, QStringLiteral("App Preview"));
    column->addWidget(secondaryLine(QStringLiteral("Updates automatically"), box));
    // Without a refresh function the row is just icon and text.
    if (!embedded.refresh)
        return;
    auto* area = new QWidget(box);
    auto* layers = new QStackedLayout(area);
    // StackAll keeps both layers visible in the same area, sized for the larger one. That is why
    // the button has to be hidden explicitly during a build.
    layers->setStackingMode(QStackedLayout::StackAll);
    auto* refresh = new QToolButton(area);
    refresh->setObjectName(QStringLiteral("Refresh"));
    refresh->setAccessibleName(QStringLiteral("Refresh"));
    refresh->setText(QStringLiteral("Refresh"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setToolButtonStyle(Qt::ToolButtonIconOnly);
    refresh->setAutoRaise(true);
    refresh->setFocusPolicy(Qt::NoFocus);
    refresh->setIcon(symbolIcon(QStringLiteral("arrow.clockwise.circle.fill"), Theme::current().color(Theme::Role::Accent)));
    refresh->setIconSize(QSize(actionIconSize, actionIconSize));
    // `embedded` refers into m_inputs, which the next setInputs replaces, so the function is
    // copied into the handler.
    QObject::connect(refresh, &QToolButton::clicked, refresh, [action = embedded.refresh] { action(); });
    layers->addWidget(refresh);
    if (embedded.isBuilding) {
        // The button keeps its room but can neither be seen nor pressed.
        refresh->setEnabled(false);
        // A hidden widget normally gives up its space in a layout; the retain flag prevents that,
        // and has to be written back because sizePolicy returns a copy.
        QSizePolicy keep = refresh->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        refresh->setSizePolicy(keep);
        refresh->hide();
        auto* building = new QWidget(area);
        building->setObjectName(QStringLiteral("Building"));
        auto* line = new QHBoxLayout(building);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(Theme::tight);
        auto* text = new QLabel(QStringLiteral("Building"), building);
        makeSecondary(text, captionFont());
        line->addWidget(text);
        line->addWidget(smallSpinner(building, QStringLiteral("Building")));
        layers->addWidget(building);
        layers->setCurrentWidget(building);
    }
    row->addWidget(area, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void ExternalRunnerToolbarPopover::addSimulatorAppRow()
{
    const XcodeSimulatorPreviewMenuActions& simulator = m_inputs.xcodeSimulatorPreviewMenuActions;
    const std::string symbol = simulator.selectedModel ? std::string(symbolName(simulator.selectedModel->family))
                                                       : std::string(simulator.supportedPlatforms.systemImageName());
    QWidget* box = addBox(QStringLiteral("Xcode Simulator"));
    QHBoxLayout* row = rowLayout(box);
    row->addWidget(rowIcon(symbol, box), 0, Qt::AlignVCenter);
    QVBoxLayout* column = textColumn(row, box, QStringLiteral("Xcode Simulator"));
    auto* devices
        = menuButton(simulator.selectedModel ? QString::fromStdString(simulator.selectedModel->name) : QStringLiteral("Select a device…"),
            QStringLiteral("Device"), box);
    // The picker can be a temporary: the items it adds belong to the menu and carry their own
    // copies of what they call.
    XcodeSimulatorDevicePicker(simulator).addTo(*devices->menu());
    column->addWidget(devices, 0, Qt::AlignLeft);
    // The target menu appears only when the selection can be changed. Its options are built for
    // one device family, worked out from the selected model and the platforms.
    if (simulator.selectTarget) {
        const Device::Family family = ExternalRunTargetSelection::simulatorFamily(simulator.selectedModel, simulator.supportedPlatforms);
        addTargetMenu(column, box, run_targets::options(simulator.targets, family), simulator.selectedTarget,
            [select = simulator.selectTarget](const RunTargetOption& target) { select(target.id); });
    }
    const bool active = isActive(simulator.status);
    if (simulator.status.isBuilding())
        row->addWidget(smallSpinner(box, QStringLiteral("Building")), 0, Qt::AlignVCenter);
    // Symbol, tooltip and action all follow the same `active` value, so a button that shows Stop
    // also stops. The two empty fields mean that a change of status alone releases this row's
    // latch.
    addRunButton(box, "xcodeSimulator", Pressed { simulator.status, std::nullopt, std::nullopt }, active,
        active ? QStringLiteral("Stop Running") : QStringLiteral("Run on Xcode Simulator"), active ? simulator.stop : simulator.run);
}

void ExternalRunnerToolbarPopover::addMacRow()
{
    const MacPreviewMenuActions& mac = m_inputs.macPreviewMenuActions;
    QWidget* box = addBox(QStringLiteral("My Mac"));
    QHBoxLayout* row = rowLayout(box);
    row->addWidget(rowIcon("macbook", box), 0, Qt::AlignVCenter);
    QVBoxLayout* column = textColumn(row, box, QStringLiteral("My Mac"));
    column->addWidget(secondaryLine(computerName(), box));
    // Same scheme as the simulator row, but the options come from macOptions, with no device
    // family involved.
    if (mac.selectTarget)
        addTargetMenu(column, box, run_targets::macOptions(mac.targets), mac.selectedTarget,
            [select = mac.selectTarget](const RunTargetOption& target) { select(target.id); });
    const bool active = isActive(mac.status);
    if (mac.status.isBuilding())
        row->addWidget(smallSpinner(box, QStringLiteral("Building")), 0, Qt::AlignVCenter);
    // During a build the row shows both the spinner and Stop, since isActive covers building.
    addRunButton(box, "mac", Pressed { mac.status, std::nullopt, std::nullopt }, active,
        active ? QStringLiteral("Stop Running") : QStringLiteral("Run on My Mac"), active ? mac.stop : mac.run);
}

void ExternalRunnerToolbarPopover::addDeviceRows()
{
    const PhysicalPreviewMenuActions& physical = m_inputs.physicalPreviewMenuActions;
    // The outer loop is over families, so rows are grouped by family whatever order the devices
    // arrive in: devices iPad A, iPhone B with families iPhone, iPad give B, then A. A device
    // whose family is not in the list gets no row.
    for (const Device::Family family : previewDeviceFamilies(m_inputs.supportedPlatforms)) {
        const QString familyName = QString::fromUtf8(displayName(family));
        bool any = false;
        for (const ConnectedDevice& device : physical.devices) {
            if (device.family != family)
                continue;
            any = true;
            QWidget* box = addBox(QString::fromStdString(device.name));
            QHBoxLayout* row = rowLayout(box);
            row->addWidget(rowIcon(std::string(symbolName(family)), box), 0, Qt::AlignVCenter);
            QVBoxLayout* column = textColumn(row, box, QString::fromStdString(device.name));
            column->addWidget(secondaryLine(QString::fromStdString(device.modelName), box));
            if (physical.selectTarget) {
                // The choice is stored per family, so devices of one family show the same target.
                // A family without an entry passes no selection, and the menu is titled "Select a
                // target…".
                const auto selected = physical.selectedTargetByFamily.find(family);
                addTargetMenu(column, box, run_targets::options(physical.targets, family),
                    selected == physical.selectedTargetByFamily.end() ? std::nullopt : std::optional(selected->second),
                    [select = physical.selectTarget, family](const RunTargetOption& target) { select(family, target.id); });
            }
            const bool waiting = m_inputs.waitingForPairingDeviceID == device.id;
            // physical.status describes the active device, so it counts only on that device's row;
            // other rows keep offering Run. A device waiting to be paired shows Stop and a spinner
            // even while that status is idle.
            const bool current = physical.activeDevice && physical.activeDevice->id == device.id;
            const bool active = waiting || (current && isActive(physical.status));
            if (waiting || (current && physical.status.isBuilding()))
                row->addWidget(smallSpinner(box, QStringLiteral("Building")), 0, Qt::AlignVCenter);
            // Stays empty when the inputs offer no run function, which leaves the button disabled.
            // Otherwise it holds its own copy of the device, as the row outlives the loop step.
            MenuAction run;
            if (physical.run)
                run = [run = physical.run, device] { run(device); };
            // The prefix keeps a device id from colliding with the "mac" and "xcodeSimulator"
            // keys. The device rows share one status, so the latch also records the active and the
            // waiting device: if the status stays running while the active device goes from A to
            // B, the latch on B is still released.
            addRunButton(box, "device:" + device.id,
                Pressed { physical.status, physical.activeDevice ? std::optional(physical.activeDevice->id) : std::nullopt,
                    m_inputs.waitingForPairingDeviceID },
                active, active ? QStringLiteral("Stop Running") : QStringLiteral("Run on ") + QString::fromStdString(device.name),
                active ? physical.stop : run);
        }
        // The placeholder below is for a family that had no matching device.
        if (any)
            continue;
        QWidget* box = addBox(QStringLiteral("No ") + familyName + QStringLiteral(" Connected"));
        QHBoxLayout* row = rowLayout(box);
        row->setAlignment(Qt::AlignTop);
        row->addWidget(rowIcon(std::string(slashedSymbolName(family)), box), 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* title = new TailElidedLabel(QStringLiteral("No ") + familyName + QStringLiteral(" Connected"), box);
        title->setObjectName(QStringLiteral("title"));
        // Uses the list's own font, so the title keeps its normal size and only its colour is
        // toned down.
        makeSecondary(title, font());
        column->addWidget(title);
        auto* hint = new QLabel(QStringLiteral("Connect your ") + familyName + QStringLiteral(" to launch your app on it"), box);
        hint->setObjectName(QStringLiteral("hint"));
        // The hint is a plain QLabel because it should wrap, where TailElidedLabel would cut it.
        // Its least width is the text's width plus 1, capped at hintOneLineWidth: text 250 wide
        // gives 251 and stays on one line, text 400 wide gives 320 and wraps.
        hint->setWordWrap(true);
        makeSecondary(hint, captionFont());
        // On one line where that keeps the list narrow: wrapped at the list's least width it
        // leaves its last word alone on the line below.
        hint->setMinimumWidth(std::min(hint->fontMetrics().horizontalAdvance(hint->text()) + 1, hintOneLineWidth));
        column->addWidget(hint);
        row->addLayout(column, 1);
    }
}

} // namespace vorlix
