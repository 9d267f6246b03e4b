#pragma once

#include "App/Kit/OpenProject.h"
#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QWidget>

#include <optional>

class QCheckBox;

namespace vorlix {

// The small popup that explains agent projects. Given a project, its switch turns the window's
// project into a new agent (on) or classic (off) project, whatever it was before. Main thread.
class AgentPopoverContent final : public QWidget {
public:
    static constexpr int popoverWidth = 320;

    explicit AgentPopoverContent(std::optional<Binding<OpenProject>> project, QWidget* parent = nullptr);

    // None without a project.
    QCheckBox* agentSwitch() const { return m_switch; }
    static bool isAgentProject(const OpenProject& project);

private:
    void refresh();

    std::optional<Binding<OpenProject>> m_project;
    QCheckBox* m_switch = nullptr;
    ObservableSubscription m_projectWatch;
};

} // namespace vorlix
