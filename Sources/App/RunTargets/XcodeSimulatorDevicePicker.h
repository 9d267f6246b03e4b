#pragma once

#include "App/Kit/ProjectMenuActions.h"

#include <string>

class QMenu;

namespace vorlix {

// The simulator device model that runs in the Simulator app, chosen from the focused window's
// Simulator-app bundle. It keeps nothing of its own: a choice goes back through the bundle's
// selectModel, and its host builds a new picker from every new bundle. Inside a menu each model
// is an item, the selected one checked. Main thread.
class XcodeSimulatorDevicePicker {
public:
    // What the picker shows, decided in this order.
    enum class Content {
        // Still finding models, and none found yet.
        loading,
        // Nothing to choose from.
        noDevices,
        // The models; also while a reload is still running.
        picker
    };

    static constexpr const char* label = "Device";
    static constexpr const char* loadingText = "Loading devices…";
    static constexpr const char* noDevicesText = "No devices available";

    explicit XcodeSimulatorDevicePicker(XcodeSimulatorPreviewMenuActions actions);

    Content content() const;
    // The selected model's family symbol; without one, the project's platforms'.
    std::string labelSymbol() const;
    // Adds the content to `menu` inline: the loading row, the empty text, or one checkable item
    // per model, all disabled when the window cannot change the model.
    void addTo(QMenu& menu) const;

private:
    XcodeSimulatorPreviewMenuActions m_actions;
};

} // namespace vorlix
