#pragma once

#include "AI/Model/AIModel.h"
#include "Base/Settings/UserDefaults.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace vorlix {

class ControlBarHoverButton;
class PopoverPickerRowButton;

// The control bar's model button: it shows the model the next message will use and opens a
// popover of the two agents' models; choosing a row of another family hands it to `onApply`.
// The current family is the continued conversation's, else the stored default. Main thread.
class AgentModelPickerControl final : public QWidget {
public:
    struct Section {
        std::string title;
        std::vector<AIModel::Family> families;
    };
    // Haiku is not offered.
    static const std::vector<Section> sections;

    AgentModelPickerControl(int triggerSize, int triggerCornerRadius, std::shared_ptr<UserDefaults> defaults,
        std::function<void(AIModel::Family)> onApply, QWidget* parent = nullptr);
    ~AgentModelPickerControl() override;

    void setLockedFamily(std::optional<AIModel::Family> family);
    AIModel::Family storedFamily() const;
    AIModel::Family currentFamily() const { return currentFamily(m_lockedFamily, storedFamily()); }
    static AIModel::Family currentFamily(std::optional<AIModel::Family> locked, AIModel::Family stored) { return locked.value_or(stored); }
    // "$" for the cheaper families, "$$" for the others.
    static std::string costMark(AIModel::Family family);
    static std::string shortName(AIModel::Family family);

    ControlBarHoverButton* trigger() const { return m_trigger; }
    QString triggerText() const;
    bool isShowingPicker() const { return m_popover != nullptr; }
    void togglePicker();
    // The open popover's rows, in order; empty while it is closed.
    std::vector<PopoverPickerRowButton*> rows() const;
    // Whether the open popover's row of `family` carries the check mark.
    bool rowIsChecked(AIModel::Family family) const;
    // What pressing a row does: closes the popover, then applies another family.
    void choose(AIModel::Family family);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshIcon();
    QWidget* makePopover();

    std::optional<AIModel::Family> m_lockedFamily;
    std::shared_ptr<UserDefaults> m_defaults;
    std::function<void(AIModel::Family)> m_onApply;
    int m_triggerCornerRadius;
    ControlBarHoverButton* m_trigger;
    QLabel* m_icon;
    QLabel* m_name;
    QPointer<QWidget> m_popover;
    UserDefaults::Observation m_storedWatch;
};

} // namespace vorlix
