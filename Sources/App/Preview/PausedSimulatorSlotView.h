#pragma once

#include "App/Kit/AppSettingsTab.h"
#include "BuildPipeline/Preview/PreviewSlotSnapshot.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vorlix {

class BusyIndicator;
class SimulatorCanvas;

// A slot the preview limit holds back: an empty frame shaped like its device, "Paused", a note
// that resuming pauses another preview with a link to the App Preview settings, and Resume.
// Resume works once: it stays pressed until the slot next changes. Main thread.
class PausedSimulatorSlotView final : public QWidget {
public:
    static constexpr int buttonWidth = 112;

    struct Inputs {
        PreviewSlotSnapshot slot;
        std::function<void()> onRun;
        OpenSettingsAction openSettings {};
        // Where any other link of the note goes; none: the desktop's browser, web pages only.
        std::function<void(const QUrl&)> openURL {};
    };

    explicit PausedSimulatorSlotView(Inputs inputs, QWidget* parent = nullptr);

    static const QUrl& settingsURL();
    // The note as Markdown, the settings link inside it.
    static QString noticeMarkdown();

    const PreviewSlotSnapshot& slot() const { return m_inputs.slot; }
    // A different snapshot lets Resume be pressed again; the same one changes nothing.
    void setSlot(PreviewSlotSnapshot slot);
    void setOnRun(std::function<void()> onRun) { m_inputs.onRun = std::move(onRun); }
    bool isResuming() const { return m_isResuming; }
    void resume();
    void openLink(const QUrl& url);

    SimulatorCanvas* canvas() const { return m_canvas; }
    QPushButton* resumeButton() const { return m_resume; }
    QLabel* notice() const { return m_notice; }

private:
    void refresh();

    Inputs m_inputs;
    bool m_isResuming = false;
    SimulatorCanvas* m_canvas = nullptr;
    QPushButton* m_resume = nullptr;
    QLabel* m_notice = nullptr;
    BusyIndicator* m_progress = nullptr;
    QLabel* m_resumeText = nullptr;
};

} // namespace vorlix
