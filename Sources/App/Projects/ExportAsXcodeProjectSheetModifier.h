#pragma once

#include "Base/Async/TaskHandle.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace vorlix {

class EditorSocketConnection;
class XcodeProjectFileDocument;

// The Xcode export as the home window and the project window offer it: setting a project
// loads its document, then the save panel asks for the new folder's name and place, and the
// project is written there. A failure ends in the "Failed to Export Project" alert, a written
// folder in a note that says where it is; a cancelled panel ends quietly. Main thread; the
// writing itself runs on a worker, after the panel has closed.
class ExportAsXcodeProjectSheetModifier final : public QObject {
public:
    static constexpr const char* failureTitle = "Failed to Export Project";

    // Asks where to put the folder, offering `defaultName`, and answers the chosen path, or
    // none when the user cancels. The standard one is the desktop's save panel.
    using ChooseDestination = std::function<void(
        QWidget* host, const std::string& defaultName, std::function<void(std::optional<std::filesystem::path>)> chosen)>;
    static ChooseDestination savePanel();

    struct Services {
        // The signed-in session of the moment; none while signed out.
        std::function<VorlixClient::Session*()> session;
        // The edit stream the surrounding window holds, if any.
        std::function<std::shared_ptr<EditorSocketConnection>()> socketConnection;
        ChooseDestination chooseDestination;
    };

    ExportAsXcodeProjectSheetModifier(Services services, QWidget* host);
    ~ExportAsXcodeProjectSheetModifier() override;

    const std::optional<ProjectReference>& projectReference() const { return m_projectReference; }
    // A project starts its export; a later one replaces an export still loading.
    void setProjectReference(std::optional<ProjectReference> reference);
    const std::shared_ptr<XcodeProjectFileDocument>& document() const { return m_document; }
    const std::optional<std::string>& exportError() const { return m_exportError; }
    QMessageBox* failureAlert() const { return m_alert; }
    QMessageBox* doneNote() const { return m_doneNote; }
    // Told when an export has ended, either way.
    std::function<void()> onFinished;

private:
    static Task<> loadDocument(QPointer<ExportAsXcodeProjectSheetModifier> self, ProjectReference reference, std::stop_token stop);
    static Task<> write(QPointer<ExportAsXcodeProjectSheetModifier> self, std::shared_ptr<XcodeProjectFileDocument> document,
        std::filesystem::path target, std::stop_token stop);
    void present();
    void panelClosed(std::optional<std::string> failure);
    void showFailure();
    void showDone(const std::filesystem::path& written);

    Services m_services;
    QPointer<QWidget> m_host;
    std::optional<ProjectReference> m_projectReference;
    std::shared_ptr<XcodeProjectFileDocument> m_document;
    std::optional<std::string> m_exportError;
    std::unique_ptr<TaskHandle> m_task;
    std::unique_ptr<TaskHandle> m_writeTask;
    QPointer<QMessageBox> m_alert;
    QPointer<QMessageBox> m_doneNote;
};

} // namespace vorlix
