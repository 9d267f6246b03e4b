/*
 * Turns a simulator bundle into menu entries. content picks one of three states from the device
 * list and the loading flag, and addTo fills the menu to match. The entries belong to the menu and
 * hold copies of what they call, so the picker may be gone before one is chosen.
 */
#include "App/RunTargets/XcodeSimulatorDevicePicker.h"

#include "UIShared/Theme/Theme.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QWidgetAction>

namespace vorlix {

XcodeSimulatorDevicePicker::XcodeSimulatorDevicePicker(XcodeSimulatorPreviewMenuActions actions) : m_actions(std::move(actions))
{ }

XcodeSimulatorDevicePicker::Content XcodeSimulatorDevicePicker::content() const
{
    // The loading flag matters only while the list is empty: three known models during a reload
    // still give the picker.
    if (m_actions.devices.empty())
        return m_actions.isLoading ? Content::loading : Content::noDevices;
    return Content::picker;
}

std::string XcodeSimulatorDevicePicker::labelSymbol() const
{
    if (m_actions.selectedModel)
        return std::string(symbolName(m_actions.selectedModel->family));
    return std::string(m_actions.supportedPlatforms.systemImageName());
}

namespace {

// A plain menu item cannot hold a progress bar, hence the widget action. It takes ownership of the
// row through setDefaultWidget.
QWidgetAction* loadingRow(QMenu& menu)
{
    auto* row = new QWidget(&menu);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(Theme::standard, Theme::tight, Theme::standard, Theme::tight);
    layout->setSpacing(Theme::compact);
    auto* spinner = new QProgressBar(row);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumSize(16, 16);
    spinner->setAccessibleName(QString::fromUtf8(XcodeSimulatorDevicePicker::loadingText));
    layout->addWidget(spinner, 0, Qt::AlignVCenter);
    layout->addWidget(new QLabel(QString::fromUtf8(XcodeSimulatorDevicePicker::loadingText), row), 0, Qt::AlignVCenter);
    auto* action = new QWidgetAction(&menu);
    action->setDefaultWidget(row);
    // The row's wording is also set on the action, for code that reads the action's text rather
    // than its widget.
    action->setText(QString::fromUtf8(XcodeSimulatorDevicePicker::loadingText));
    action->setEnabled(false);
    return action;
}

} // namespace

void XcodeSimulatorDevicePicker::addTo(QMenu& menu) const
{
    switch (content()) {
    case Content::loading: menu.addAction(loadingRow(menu)); return;
    case Content::noDevices: menu.addAction(QString::fromUtf8(noDevicesText))->setEnabled(false); return;
    case Content::picker: break;
    }
    // Parented to the menu, so the group lives as long as the items it keeps mutually exclusive.
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    const bool canSelect = static_cast<bool>(m_actions.selectModel);
    for (const DeviceModel& model : m_actions.devices) {
        QAction* item = menu.addAction(QString::fromStdString(model.name));
        item->setData(QString::fromStdString(model.id.description()));
        item->setCheckable(true);
        // An empty selection equals no model, so nothing is checked then.
        item->setChecked(m_actions.selectedModel == model);
        item->setEnabled(canSelect);
        group->addAction(item);
        // Connected only when there is a function to call; the item keeps its own copies of it and
        // of the model.
        if (canSelect)
            QObject::connect(item, &QAction::triggered, item, [select = m_actions.selectModel, model] { select(model); });
    }
}

} // namespace vorlix
