#pragma once

#include "App/Kit/ProjectMenuActions.h"

#include <QToolButton>

class QMenu;

namespace vorlix {

// The choice between the preview tabs: running tabs first, then a "Paused" section, each in
// tab order. Disabled while the window offers no way to choose. Main thread.
class EmbeddedPreviewTabPicker final : public QToolButton {
public:
    explicit EmbeddedPreviewTabPicker(EmbeddedPreviewMenuActions actions, QWidget* parent = nullptr);

    void setActions(EmbeddedPreviewMenuActions actions);
    // Chooses the entry of that identity: the first tab of it, none when no tab has it.
    void choose(const std::optional<PreviewSlotID>& id);
    QMenu* entries() const { return m_menu; }

private:
    void rebuild();

    EmbeddedPreviewMenuActions m_actions;
    QMenu* m_menu;
};

} // namespace vorlix
