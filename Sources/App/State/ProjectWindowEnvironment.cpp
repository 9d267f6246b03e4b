/*
 * Derives what the console shows of a project window from the window's preview controllers and
 * agent project state. values() takes a snapshot, listConsoleSources() turns it into an ordered
 * list, and the other static functions pick the selected source, the status source or the unread
 * flag from that list. The static functions work on their arguments alone, so one list can answer
 * several questions consistently.
 */
#include "App/State/ProjectWindowEnvironment.h"

#include "ProjectClient/Controller/AgentProjectState.h"

#include <algorithm>

namespace vorlix {

namespace {

// A preview that has stopped stays listed for as long as it still has output to read.
template<class Controller>
bool worthListing(const Controller& controller)
{
    return ConsoleSource::isActive(controller.status().value()) || controller.hasConsoleContent();
}

bool isExternal(const ConsoleSource& source)
{
    return source.id() != ConsoleSource::ID::embedded;
}

} // namespace

ProjectWindowEnvironment::ProjectWindowEnvironment()
    : m_selectedSourceID([] { return ConsoleSource::ID::embedded; }, [](ConsoleSource::ID) {})
{ }

void ProjectWindowEnvironment::setSelectedSourceID(Binding<ConsoleSource::ID> binding)
{
    // Stored before the counter goes up, so an observer told of the change already reads the new
    // binding.
    m_selectedSourceID = std::move(binding);
    m_selectedSourceIDBindings.set(m_selectedSourceIDBindings.value() + 1);
}

ProjectWindowEnvironment::Values ProjectWindowEnvironment::values() const
{
    return Values { embeddedPreviewController.value(), selectedEmbeddedPreviewTab.value(), xcodeSimPreviewController.value(),
        devicePreviewController.value(), macPreviewController.value(), agentProjectState.value() };
}

std::function<void()> ProjectWindowEnvironment::markConsoleContentRead() const
{
    // The snapshot's shared pointers keep these controllers alive for as long as the function is
    // held. The list itself is built when the function runs, so a controller of the snapshot that
    // has become active by then is included.
    return [captured = values()] {
        for (const auto& source : listConsoleSources(captured))
            source.markConsoleContentRead();
    };
}

std::vector<ConsoleSource> ProjectWindowEnvironment::listConsoleSources(const Values& values)
{
    std::vector<ConsoleSource> sources;
    const std::vector<PreviewSlotID> slotFilter
        = values.selectedEmbeddedPreviewTab ? values.selectedEmbeddedPreviewTab->slotIDs() : std::vector<PreviewSlotID> {};
    if (values.embeddedPreviewController && worthListing(*values.embeddedPreviewController))
        sources.emplace_back(ConsoleSource::EmbeddedLegacy { values.embeddedPreviewController, slotFilter });
    // An empty list here means the window's own embedded preview was not listed. The test holds
    // only while no other kind of source has been added above it.
    if (sources.empty() && values.agentProjectState) {
        ConsoleSource embedded(ConsoleSource::Embedded { values.agentProjectState, slotFilter });
        // Any slot's activity counts here, whichever tab is selected.
        const auto group = values.agentProjectState->readyPreviewGroup();
        const bool anySlotActive = group && std::ranges::any_of(group->previewSlots, [](const PreviewSlotSnapshot& slot) {
            return ConsoleSource::isActive(slot.status);
        });
        if (anySlotActive || embedded.hasConsoleContent())
            sources.push_back(std::move(embedded));
    }
    if (values.xcodeSimPreviewController && worthListing(*values.xcodeSimPreviewController))
        sources.emplace_back(ConsoleSource::XcodeSim { values.xcodeSimPreviewController });
    if (values.devicePreviewController && worthListing(*values.devicePreviewController))
        sources.emplace_back(ConsoleSource::Device { values.devicePreviewController });
    if (values.macPreviewController && worthListing(*values.macPreviewController))
        sources.emplace_back(ConsoleSource::Mac { values.macPreviewController });
    return sources;
}

std::optional<ConsoleSource> ProjectWindowEnvironment::resolveSelectedSource(
    const std::vector<ConsoleSource>& sources, ConsoleSource::ID selected)
{
    // With the embedded preview and the Mac listed and the device selected, nothing matches and
    // the embedded one is returned.
    const auto found = std::ranges::find_if(sources, [&](const ConsoleSource& source) { return source.id() == selected; });
    if (found != sources.end())
        return *found;
    if (sources.empty())
        return std::nullopt;
    return sources.front();
}

std::optional<ConsoleSource> ProjectWindowEnvironment::statusSource(const std::vector<ConsoleSource>& sources)
{
    // With an active embedded preview and an active Mac the answer is the Mac. If the Mac is idle
    // and listed only for its output, the answer is the embedded one, first in the list.
    const auto active = std::ranges::find_if(
        sources, [](const ConsoleSource& source) { return isExternal(source) && ConsoleSource::isActive(source.status()); });
    if (active != sources.end())
        return *active;
    if (sources.empty())
        return std::nullopt;
    return sources.front();
}

bool ProjectWindowEnvironment::anyUnread(const std::vector<ConsoleSource>& sources)
{
    return std::ranges::any_of(sources, [](const ConsoleSource& source) { return source.hasUnreadConsoleContent(); });
}

} // namespace vorlix
