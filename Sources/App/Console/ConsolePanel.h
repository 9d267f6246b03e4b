#pragma once

#include "App/State/ConsoleSource.h"
#include "UIShared/Bindings/StateOrBinding.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

class ConsolePanelBar;
class ConsolePanelBottomBar;
class ConsolePanelContentView;
class ConsoleWatch;
class FocusedValuePublisher;
class ProjectWindowEnvironment;
class ResizablePanel;

// The console along the bottom of the content it is given: the bar, always shown, and while
// expanded the log of the selected source above its bottom bar, resized and collapsed by
// dragging the bar. It opens itself when the run it follows fails to build (unless the agent
// started that run), switches to a source as it first gets output (unless an automatic run
// gave it), keeps the sources' unread flags (output seen while it is open is read at once),
// and offers its show/hide state and clearing to the menu bar. Its expanded state and height
// are the caller's when bound, else its own. Main thread.
class ConsolePanel final : public QWidget {
public:
    static constexpr double minimumHeight = 100;
    static constexpr double defaultHeight = 240;

    ConsolePanel(QWidget* content, QWidget* appPreviewSlotPicker, std::optional<Binding<bool>> isExpanded,
        std::optional<Binding<double>> height, std::function<void(const std::string&)> onAddToChat,
        std::shared_ptr<ProjectWindowEnvironment> environment, QWidget* parent = nullptr);
    ~ConsolePanel() override;

    const StateOrBinding<bool>& isExpanded() const { return m_isExpanded; }
    const StateOrBinding<double>& height() const { return m_height; }
    Observable<std::string>& filter() { return m_filter; }

    ConsolePanelBar* bar() const { return m_bar; }
    ConsolePanelContentView* contentView() const { return m_content; }
    ConsolePanelBottomBar* bottomBar() const { return m_bottomBar; }
    ResizablePanel* resizablePanel() const { return m_panel; }
    // The menu bar's clear action: clears the selected source, if any.
    void clearConsole() const;

private:
    void refresh();
    void react(const std::vector<ConsoleSource>& sources);

    std::shared_ptr<ProjectWindowEnvironment> m_environment;
    StateOrBinding<bool> m_isExpanded;
    StateOrBinding<double> m_height;
    Observable<std::string> m_filter;
    ConsolePanelBar* m_bar;
    ConsolePanelContentView* m_content;
    ConsolePanelBottomBar* m_bottomBar;
    ResizablePanel* m_panel;
    ConsoleWatch* m_watch;
    std::unique_ptr<FocusedValuePublisher> m_menuPublisher;
    ObservableSubscription m_filterWatch;
    // What the reactions compare with; absent before the first refresh.
    std::optional<std::vector<ConsoleSource::ID>> m_contentIDs;
    std::optional<bool> m_followedBuildFailed;
    bool m_wasExpanded = false;
    bool m_isRefreshing = false;
    bool m_refreshAgain = false;
};

} // namespace vorlix
