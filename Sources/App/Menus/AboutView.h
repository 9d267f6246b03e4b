#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QLabel;
class QPushButton;

namespace vorlix {

// The About window's content: the icon, the name, our version, the version of the Claude Code
// program shipped with us (once it has answered), and the acknowledgements. Main thread.
class AboutView final : public QWidget {
public:
    using AgentVersion = std::function<Task<std::optional<std::string>>(std::stop_token)>;

    static constexpr std::chrono::seconds agentVersionLimit { 5 };
    static constexpr int minimumWidth = 200;

    // The shipped Claude Code's "--version" when no query is given.
    explicit AboutView(AgentVersion agentVersion = {}, QWidget* parent = nullptr);
    ~AboutView() override;

    const std::optional<std::string>& claudeVersion() const { return m_claudeVersion; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* agentLabel() const { return m_agent; }
    QPushButton* acknowledgementsButton() const { return m_acknowledgements; }

    // Opens the acknowledgements shipped with the program; nothing when there are none.
    static void openAcknowledgements();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setClaudeVersion(std::optional<std::string> version);

    AgentVersion m_agentVersion;
    std::optional<std::string> m_claudeVersion;
    QLabel* m_version = nullptr;
    QLabel* m_agent = nullptr;
    QPushButton* m_acknowledgements = nullptr;
    std::unique_ptr<TaskHandle> m_query;
};

// The About window: one of its kind, its size its content's, never minimized.
std::unique_ptr<QWidget> makeAboutWindow();

} // namespace vorlix
