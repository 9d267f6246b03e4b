#pragma once

#include "UIShared/Bindings/Binding.h"

#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;
class QPushButton;

namespace vorlix {

class FilterField;
class ProjectWindowEnvironment;

// The menu that chooses the console's source, titled "Console Source": one row per listed
// source, its closed label the selected source's name and symbol. Main thread.
class ConsoleSourcePicker final : public QToolButton {
public:
    explicit ConsoleSourcePicker(std::shared_ptr<ProjectWindowEnvironment> environment, QWidget* parent = nullptr);

    void refresh();
    QMenu* sourceMenu() const { return m_menu; }

private:
    std::shared_ptr<ProjectWindowEnvironment> m_environment;
    QMenu* m_menu;
};

// Clears the selected source's console; does nothing without one. Main thread.
class ClearConsolePanelButton final : public QToolButton {
public:
    ClearConsolePanelButton(QString title, std::shared_ptr<ProjectWindowEnvironment> environment, QWidget* parent = nullptr);
};

// The row under the console's log: the source picker (with two sources or more), "Add to Chat"
// (while the selected source's build failed), the filter field and "Clear Console". Main thread.
class ConsolePanelBottomBar final : public QWidget {
public:
    ConsolePanelBottomBar(Binding<std::string> filter, std::function<void(const std::string&)> onAddToChat,
        std::shared_ptr<ProjectWindowEnvironment> environment, QWidget* parent = nullptr);

    // Takes the environment's current sources.
    void refresh();

    ConsoleSourcePicker* sourcePicker() const { return m_picker; }
    QPushButton* addToChatButton() const { return m_addToChat; }
    FilterField* filterField() const { return m_filter; }
    ClearConsolePanelButton* clearButton() const { return m_clear; }
    // The request "Add to Chat" hands on, as derived at the last refresh.
    const std::optional<std::string>& prompt() const { return m_prompt; }

private:
    std::shared_ptr<ProjectWindowEnvironment> m_environment;
    std::function<void(const std::string&)> m_onAddToChat;
    ConsoleSourcePicker* m_picker;
    QPushButton* m_addToChat;
    FilterField* m_filter;
    ClearConsolePanelButton* m_clear;
    std::optional<std::string> m_prompt;
};

} // namespace vorlix
