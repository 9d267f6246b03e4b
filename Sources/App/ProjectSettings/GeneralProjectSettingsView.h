#pragma once

#include "App/Icons/CustomAppIconFile.h"
#include "App/Kit/SettingsPane.h"
#include "Base/Observation/Observable.h"
#include "Foundation/Settings/ProjectColor.h"
#include "Service/Records/AppIcon.h"
#include "UIShared/Bindings/Binding.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QMessageBox;
class QPushButton;
class QWidget;

namespace vorlix {

class AppIconView;
class ProjectColorPicker;

// The "Your App" page: the app's name and accent colour, its icon drawn from a symbol on two
// colours, and a custom icon file that replaces the drawn one. It only writes its bindings;
// the settings model saves them. Main thread.
class GeneralProjectSettingsView : public SettingsPane {
    Q_OBJECT
public:
    using AlertType = CustomAppIconFile::AlertType;
    using FileChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;

    struct Bindings {
        Binding<std::optional<AppIcon>> appIcon;
        Binding<std::string> name;
        Binding<ProjectColor> accent;
        Binding<std::string> iconSymbol;
        Binding<ProjectColor> foreground;
        Binding<ProjectColor> background;
    };

    GeneralProjectSettingsView(Bindings bindings, bool isUploadingAppIcon, QWidget* parent = nullptr);
    ~GeneralProjectSettingsView() override;

    void setUploadingAppIcon(bool uploading);
    std::optional<AlertType> alertType() const { return m_alertType; }
    QMessageBox* alert() const { return m_alert; }
    AppIconView* preview() const { return m_preview; }
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* removeButton() const { return m_remove; }

    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    void chooseIconFile();
    void handleChosenIconFile(const std::filesystem::path& file);

private:
    void refresh();
    void showAlert(AlertType type);

    Bindings m_bindings;
    bool m_isUploadingAppIcon;
    FileChooser m_chooseFile = CustomAppIconFile::openPanel;
    std::optional<AlertType> m_alertType;
    QMessageBox* m_alert = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_symbol = nullptr;
    AppIconView* m_preview = nullptr;
    std::vector<QWidget*> m_symbolRows;
    QPushButton* m_choose = nullptr;
    QPushButton* m_remove = nullptr;
    std::vector<ObservableSubscription> m_watches;
};

// The "Personalization" page: the project's instructions for the agent.
class PersonalizationProjectSettingsView : public SettingsPane {
    Q_OBJECT
public:
    explicit PersonalizationProjectSettingsView(Binding<std::string> instructions, QWidget* parent = nullptr);
};

} // namespace vorlix
