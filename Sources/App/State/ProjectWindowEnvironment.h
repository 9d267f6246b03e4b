#pragma once

#include "App/State/ConsoleSource.h"
#include "Base/Observation/Observable.h"
#include "BuildPipeline/Preview/EmbeddedPreviewTab.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "UIShared/Bindings/Binding.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

class AgentProjectState;

// What a project window hands down to every view of its detail: its preview controllers, the
// selected preview tab, its Mac run action, the project's platforms, the open project's state
// and the binding of the console's selected source, each with the value a view outside a
// window sees. The window sets the values; views read them and observe each on its own. On
// top of them it answers the console's derived values, computed on every read. Main thread.
class ProjectWindowEnvironment {
public:
    using MacRunAction = std::shared_ptr<const std::function<void()>>;

    // The inputs of the derived values, as read at one moment.
    struct Values {
        std::shared_ptr<EmbeddedPreviewController> embeddedPreviewController;
        std::optional<EmbeddedPreviewTab> selectedEmbeddedPreviewTab;
        std::shared_ptr<XcodeSimPreviewController> xcodeSimPreviewController;
        std::shared_ptr<DevicePreviewController> devicePreviewController;
        std::shared_ptr<MacPreviewController> macPreviewController;
        std::shared_ptr<AgentProjectState> agentProjectState;
    };

    ProjectWindowEnvironment();
    ProjectWindowEnvironment(const ProjectWindowEnvironment&) = delete;
    ProjectWindowEnvironment& operator=(const ProjectWindowEnvironment&) = delete;

    // Controllers change by identity; the tab by value, both slots included.
    Observable<std::shared_ptr<EmbeddedPreviewController>> embeddedPreviewController;
    Observable<std::optional<EmbeddedPreviewTab>> selectedEmbeddedPreviewTab;
    Observable<std::shared_ptr<XcodeSimPreviewController>> xcodeSimPreviewController;
    Observable<std::shared_ptr<DevicePreviewController>> devicePreviewController;
    Observable<std::shared_ptr<MacPreviewController>> macPreviewController;
    Observable<MacRunAction> macRunAction;
    Observable<SupportedPlatforms> supportedPlatforms { SupportedPlatforms(true, false, false, false) };
    Observable<std::shared_ptr<AgentProjectState>> agentProjectState;

    // A constant `embedded` that drops writes until the window binds its own.
    const Binding<ConsoleSource::ID>& selectedSourceID() const { return m_selectedSourceID; }
    void setSelectedSourceID(Binding<ConsoleSource::ID> binding);
    // Told when the window binds another selected source.
    const Observable<std::uint64_t>& selectedSourceIDBindings() const { return m_selectedSourceIDBindings; }

    Values values() const;
    std::vector<ConsoleSource> consoleSources() const { return listConsoleSources(values()); }
    std::optional<ConsoleSource> selectedSource() const { return resolveSelectedSource(consoleSources(), m_selectedSourceID.get()); }
    std::optional<ConsoleSource> consoleStatus() const { return statusSource(consoleSources()); }
    bool hasUnreadConsoleContent() const { return anyUnread(consoleSources()); }
    // Works later on the values current now.
    std::function<void()> markConsoleContentRead() const;

    // The sources worth showing, in order: at most one embedded (the window's own group while
    // it is active or has output, else the project state's), then the Simulator app, the
    // device and the Mac, each while active or with output.
    static std::vector<ConsoleSource> listConsoleSources(const Values& values);
    // The listed source of the stored ID, else the first listed; the ID is never written.
    static std::optional<ConsoleSource> resolveSelectedSource(const std::vector<ConsoleSource>& sources, ConsoleSource::ID selected);
    // The first active external source, else the first listed.
    static std::optional<ConsoleSource> statusSource(const std::vector<ConsoleSource>& sources);
    static bool anyUnread(const std::vector<ConsoleSource>& sources);

private:
    Binding<ConsoleSource::ID> m_selectedSourceID;
    Observable<std::uint64_t> m_selectedSourceIDBindings { 0 };
};

} // namespace vorlix
