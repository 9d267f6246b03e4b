#pragma once

#include "App/Kit/OpenProject.h"
#include "Base/Observation/Observable.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

class AgentProjectController;
class AgentProjectState;
class ProjectStateManager;

// Tells a view once after anything it shows of one project changed: the send state and what a
// classic send reports (its progress line, the frameworks it added, the question whether to
// overwrite history), the draft when asked for, whether a classic project's stream has its first
// content, and for an agent project what its controller knows of it (the project's state, its
// content, transcript and restore-timeline subscriptions, the pending message and the version
// picked in its history). Changes that arrive together are told once, from the event loop.
// Main thread.
class ProjectChangeWatch final : public QObject {
public:
    enum class Draft { watched, ignored };

    ProjectChangeWatch(std::shared_ptr<ProjectStateManager> stateManager, Draft draft, std::function<void()> onChange, QObject* parent = nullptr);
    ~ProjectChangeWatch() override;

    void watch(const OpenProject& project);
    // Also the project's open file (which file, its text as received and as edited) and its
    // file list's selection and open folders.
    void setWatchesFiles(bool watchesFiles);

private:
    void rewatch();
    void changed();

    std::shared_ptr<ProjectStateManager> m_stateManager;
    Draft m_draft;
    std::function<void()> m_onChange;
    std::optional<OpenProject> m_project;
    std::vector<ObservableSubscription> m_watches;
    bool m_watchesFiles = false;
    bool m_isPending = false;
    bool m_needsRewatch = false;
};

} // namespace vorlix
