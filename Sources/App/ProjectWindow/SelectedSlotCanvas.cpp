/*
 * Shows the device of the selected embedded preview tab in one simulator view that lives as long
 * as the canvas. Each change the preview controllers report makes refresh() build a whole new
 * configuration from the selected slot, and the view's host events travel back to that slot's
 * group.
 */
#include "App/ProjectWindow/SelectedSlotCanvas.h"

#include "App/ProjectWindow/PreviewControllers.h"
#include "Simulator/EmbeddedView/SimulatorView.h"

#include <QVBoxLayout>

namespace vorlix {

SelectedSlotCanvas::SelectedSlotCanvas(PreviewControllers* previews, QWidget* parent) : QWidget(parent), m_previews(previews)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SimulatorView({}, this);
    m_view->setAccessibleName(QStringLiteral("Simulator"));
    layout->addWidget(m_view);
    if (m_previews)
        m_watch = m_previews->changes().observe([this](std::uint64_t) { refresh(); });
    refresh();
}

SelectedSlotCanvas::~SelectedSlotCanvas()
{
    // Ends the watch while the widget is still whole, so no change reaches refresh() during
    // destruction.
    m_watch = {};
}

void SelectedSlotCanvas::refresh()
{
    const auto group = m_previews ? m_previews->embeddedPreviewController() : nullptr;
    const auto& tab = m_previews ? m_previews->selectedEmbeddedPreviewTab() : std::nullopt;
    // Starts from a default configuration, so when the group or the tab is missing nothing of the
    // previously shown slot remains.
    SimulatorView::Configuration configuration;
    if (group && tab) {
        const PreviewSlotID slotID = tab->id();
        configuration.hostedDevice = group->device(slotID);
        configuration.bezelImage = group->bezelImage(slotID);
        configuration.bezelPath = group->bezelPath(slotID);
        configuration.loadingInfo = group->loadingInfo(slotID);
        // A slot absent from the group's state leaves the default orientation.
        if (const auto slot = group->state().slot(slotID))
            configuration.orientation = slot->deviceOrientation;
        // The display's reports go to the slot, as long as the group that shows it lasts.
        std::weak_ptr<PreviewControllers::EmbeddedController> weak = group;
        configuration.onHostEvent = [weak, slotID](const SimulatorHostEvent& event) {
            if (const auto shown = weak.lock())
                shown->handle(event, slotID);
        };
    }
    m_view->setConfiguration(std::move(configuration));
}

} // namespace vorlix
