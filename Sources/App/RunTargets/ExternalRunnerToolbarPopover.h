#pragma once

#include "App/Kit/ProjectMenuActions.h"

#include <QPointer>
#include <QScrollArea>

#include <map>
#include <optional>
#include <string>

class QVBoxLayout;

namespace vorlix {

// Every place the user's app can run outside the window's own preview, each with its Run and
// Stop button, the Simulator app's device model and each destination's target. It shows what
// the window's bundles say and acts only through their actions; pressing a control leaves it
// open. Main thread.
class ExternalRunnerToolbarPopover : public QScrollArea {
public:
    struct Inputs {
        SupportedPlatforms supportedPlatforms;
        XcodeSimulatorPreviewMenuActions xcodeSimulatorPreviewMenuActions;
        PhysicalPreviewMenuActions physicalPreviewMenuActions;
        MacPreviewMenuActions macPreviewMenuActions;
        EmbeddedPreviewMenuActions embeddedPreviewMenuActions;
        bool canRun = false;
        // The device the window waits to pair before it runs there.
        std::optional<std::string> waitingForPairingDeviceID;
    };

    static constexpr int minimumWidth = 280;
    static constexpr int maximumHeight = 300;
    // The widest a device placeholder's hint is kept on one line.
    static constexpr int hintOneLineWidth = 320;

    explicit ExternalRunnerToolbarPopover(Inputs inputs, QWidget* parent = nullptr);

    // Shows the window's newer values in place.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    // This machine's name as the system gives it, else "Mac".
    static QString computerName();

private:
    // What a destination's row showed when its Run was pressed.
    struct Pressed {
        RunStatus status;
        std::optional<std::string> activeDeviceID;
        std::optional<std::string> waitingForPairingDeviceID;
        bool operator==(const Pressed&) const = default;
    };

    void rebuild();
    void addBuiltInPreviewRow();
    void addSimulatorAppRow();
    void addMacRow();
    void addDeviceRows();
    QWidget* addBox(const QString& name);
    void addRunButton(QWidget* box, const std::string& key, Pressed shown, bool active, const QString& help, MenuAction action);

    Inputs m_inputs;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_stack = nullptr;
    // A run starts once however quickly Run is pressed: until its row shows a new state, a
    // destination whose Run was pressed takes no second press.
    std::map<std::string, Pressed> m_pressed;
};

} // namespace vorlix
