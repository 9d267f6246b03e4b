#pragma once

#include "App/Kit/ProjectMenuActions.h"
#include "Base/Observation/Observable.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Records/ProjectSource.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

class AgentProjectController;

// What the home window offers the menu bar while someone is signed in.
struct HomeMenuActions {
    MenuAction refreshProjects;
};

// Everything the window in front offers the menu bar. Each entry is absent unless a view of
// that window publishes it; an empty action counts as absent.
struct FocusedValues {
    std::optional<ProjectMenuActions> projectMenuActions;
    std::optional<XcodeSimulatorPreviewMenuActions> xcodeSimulatorPreviewMenuActions;
    std::optional<PhysicalPreviewMenuActions> physicalPreviewMenuActions;
    std::optional<MacPreviewMenuActions> macPreviewMenuActions;
    std::optional<EmbeddedPreviewMenuActions> embeddedPreviewMenuActions;
    std::optional<ConsolePanelMenuActions> consolePanelMenuActions;
    std::optional<HomeMenuActions> homeMenuActions;
    MenuAction upgradeToAgentAction;
    MenuAction exportAsXcodeProjectAction;
    std::optional<ProjectReference> shareableProject;
    std::shared_ptr<AgentProjectController> agentProjectController;
    MenuAction shareCurrentProjectAction;
    // The Edit menu's "Delete" (and the Delete key): present while a view offers to delete what
    // is selected in it (Home's list while projects are selected, a project's file tree while it
    // has the keyboard focus).
    MenuAction deleteAction;
    std::optional<ProjectSource> projectSource;
};

// A view's offer to the menu bar. The view fills in its entries each time the menus are built,
// for as long as it lives and is part of the window in front, whichever of the window's views
// holds the keyboard focus. A view tells the menus when what it offers has changed.
class FocusedValuePublisher {
public:
    using Publish = std::function<void(FocusedValues&)>;

    FocusedValuePublisher(QWidget* view, Publish publish);
    ~FocusedValuePublisher();
    FocusedValuePublisher(const FocusedValuePublisher&) = delete;
    FocusedValuePublisher& operator=(const FocusedValuePublisher&) = delete;

    void invalidate();

private:
    friend class FocusedValueRegistry;
    QPointer<QWidget> m_view;
    Publish m_publish;
};

// The publishers of the whole application, and what they offer for one window. Main thread.
class FocusedValueRegistry {
public:
    static FocusedValueRegistry& shared();

    // The entries of the views of `window`, in the order their publishers were made; nothing
    // for no window.
    FocusedValues values(const QWidget* window) const;
    // Counts every change of what any publisher offers, and every publisher coming or going.
    const Observable<std::uint64_t>& changes() const { return m_changes; }
    void invalidate() { m_changes.set(m_changes.value() + 1); }

private:
    friend class FocusedValuePublisher;
    std::vector<FocusedValuePublisher*> m_publishers;
    Observable<std::uint64_t> m_changes { 0 };
};

} // namespace vorlix
