#pragma once

#include "App/Icons/CustomAppIconFile.h"
#include "ProjectProtocol/Records/AgentAppIcon.h"
#include "Service/Records/AgentProject.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Service/Records/AppIcon.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QPushButton;

namespace vorlix {

class AgentProjectController;
class AgentProjectIconView;

// The one setting of an agent project that is changed by hand: its app icon. It is read once,
// when the model is made, and changes only by a save. Main thread.
class AgentProjectSettingsViewModel : public QObject {
    Q_OBJECT
public:
    AgentProjectSettingsViewModel(AgentProject::ID projectID, std::shared_ptr<AgentProjectController> controller, QObject* parent = nullptr);
    ~AgentProjectSettingsViewModel() override;

    Observable<std::optional<AgentAppIcon>> appIcon;
    Observable<bool> isUploadingAppIcon { false };

    // Hands the icon to the project server, which stores it in the project in the background;
    // the icon shown becomes the new one once it can be drawn (an Icon Composer icon after its
    // render). A failure is only printed; the old icon stays.
    void saveAppIcon(const AppIcon& icon);

private:
    AgentProject::ID m_projectID;
    std::shared_ptr<AgentProjectController> m_controller;
    TaskHandle m_render;
};

// The sheet a project window shows for an agent project: the icon, and a button that picks a
// new one (a PNG or JPEG of exactly 1024 × 1024 pixels, or an Icon Composer ".icon" document).
// Everything else about the project is changed by asking the agent.
class AgentProjectSettingsView : public QWidget {
    Q_OBJECT
public:
    using AlertType = CustomAppIconFile::AlertType;
    // Asks the person for one file; none when they cancel.
    using FileChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;

    static constexpr QSize sheetSize { 600, 600 };

    AgentProjectSettingsView(AgentProject::ID projectID, std::shared_ptr<AgentProjectController> controller,
        std::function<void()> dismiss = {}, QWidget* parent = nullptr);
    ~AgentProjectSettingsView() override;

    AgentProjectSettingsViewModel& viewModel() { return *m_viewModel; }
    std::optional<AlertType> alertType() const { return m_alertType; }
    // The alert on screen, while there is one.
    QMessageBox* alert() const { return m_alert; }

    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    void chooseIconFile();
    void handleChosenIconFile(const std::filesystem::path& file);

private:
    void showAlert(AlertType type);
    void refresh();

    std::unique_ptr<AgentProjectSettingsViewModel> m_viewModel;
    std::function<void()> m_dismiss;
    FileChooser m_chooseFile = CustomAppIconFile::openPanel;
    std::optional<AlertType> m_alertType;
    QMessageBox* m_alert = nullptr;
    AgentProjectIconView* m_iconView = nullptr;
    QPushButton* m_chooseButton = nullptr;
    std::vector<ObservableSubscription> m_watches;
};

} // namespace vorlix
