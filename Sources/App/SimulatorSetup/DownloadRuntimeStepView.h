#pragma once

#include "App/SimulatorSetup/SimulatorSetupCard.h"
#include "App/SimulatorSetup/SimulatorSetupEnvironment.h"
#include "Base/Observation/Observable.h"
#include "Simulator/Runtimes/RuntimeRecords.h"
#include "Simulator/Runtimes/SimulatorRuntimeTypes.h"

#include <QPointer>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace vorlix {

class CancelableProgressView;
class DownloadRuntimeRetryView;
class SimulatorRuntimes;

// The runtime steps, done in place: the runtime the simulator runtimes chose for the platform,
// its download with live progress and cancel, the choice to delete its previous versions on the
// way, and "Try Again" when there is nothing to offer. All the work is the runtimes'; this step
// shows their state and forwards the clicks.
class DownloadRuntimeStepView : public SimulatorSetupCard {
public:
    DownloadRuntimeStepView(RequiredRuntimePlatform platform, SimulatorSetupEnvironment environment, QWidget* parent = nullptr);
    ~DownloadRuntimeStepView() override;

    RequiredRuntimePlatform platform() const { return m_platform; }
    bool shouldDeleteOldRuntimes() const { return m_shouldDeleteOldRuntimes; }
    // The installed versions a download with the box checked deletes: deletable, of this
    // platform, of another build than the chosen runtime's.
    std::vector<InstalledRuntime> previousRuntimes() const;
    JSON analyticsProperties() const;
    // "Delete previous versions", with their total size in brackets when it is at least a byte.
    static QString deletePreviousVersionsLabel(const std::vector<InstalledRuntime>& previous);

    QPushButton* downloadButton() const { return m_download; }
    CancelableProgressView* progressView() const { return m_progress; }
    QCheckBox* deleteCheckbox() const { return m_deleteCheckbox; }
    DownloadRuntimeRetryView* retryView() const { return m_retry; }
    QLabel* footerMessage() const { return m_footerMessage; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString platformName() const;
    void render();
    void renderFooter(const DownloadStatus& status);
    void download();
    void cancel();
    void retry();

    RequiredRuntimePlatform m_platform;
    SimulatorSetupEnvironment m_environment;
    QPointer<SimulatorRuntimes> m_runtimes;
    bool m_shouldDeleteOldRuntimes = true;
    QStackedWidget* m_pages;
    QWidget* m_loadingRow;
    QWidget* m_runtimeRow;
    QWidget* m_progressRow;
    QLabel* m_runtimeName;
    QLabel* m_runtimeSize;
    QPushButton* m_download;
    QLabel* m_stageMessage;
    CancelableProgressView* m_progress;
    DownloadRuntimeRetryView* m_retry = nullptr;
    QWidget* m_footerBox;
    QCheckBox* m_deleteCheckbox;
    QLabel* m_hint;
    QLabel* m_footerMessage;
    ObservableSubscription m_watch;
};

} // namespace vorlix
