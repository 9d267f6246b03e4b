#pragma once

#include "AI/Model/AIModel.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Service/Records/ContentBlockParam.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/VorlixClient.h"
#include "Transcript/Model/PhotoAttachment.h"
#include "UIShared/Views/FrameworkCell.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMessageBox;
class QPushButton;

namespace vorlix {

class BusyIndicator;
class FeedbackAttachmentShelf;
class ProjectStateManager;
class TextEditorField;
class UserDefaults;

// The sheet in which the user sends a free-text report with the screenshots that came with it.
// A report about a project carries its identifier and, for an agent project, the model of its
// current conversation; every report carries facts about this machine (the stand-in Xcode's
// version and runtimes, the own-subscription switches; the session adds the application's and
// the system's versions). While open it shows how many lines the project's source has, which
// is not sent. The description and screenshots are the user's own and are never logged.
// Main thread.
class FeedbackForm final : public QDialog {
public:
    static constexpr int formWidth = 480;
    static const QString defaultPrompt;

    // What the opener hands in.
    struct Options {
        std::optional<std::string> projectName;
        std::optional<ProjectReference> projectReference;
        std::vector<FrameworkAbstract> requestedFrameworks;
        std::optional<std::string> appendedDescription;
        std::optional<std::string> titleOverride;
        std::optional<std::string> descriptionPrompt;
        std::vector<PhotoAttachment> imageAttachments;
    };
    struct Services {
        // Must outlive any send the form starts.
        VorlixClient::Session* session = nullptr;
        std::shared_ptr<ProjectStateManager> stateManager;
        // Where the own-subscription switches are read; the standard store when none.
        std::shared_ptr<UserDefaults> defaults;
    };

    FeedbackForm(Options options, Services services, QWidget* parent = nullptr);
    ~FeedbackForm() override;

    std::string feedbackTitle() const;
    bool canSubmit() const;
    std::optional<AIModel::Family> currentModelFamily() const;
    // The user's description, then a blank line and the appended text when there is one.
    std::string composedDescription() const;
    // A screenshot as the service takes it: fitted to its bounds, as PNG when its type is none
    // of the four; none when it cannot be converted.
    static std::optional<FeedbackImage> feedbackImage(const PhotoAttachment& attachment);
    // The runtime as a report names it: "iOS 18.2 (22C150)".
    static std::string runtimeText(const struct InstalledRuntime& runtime);
    // The number of line feeds in the project's source: the classic project's live code, or
    // every visible ".swift" file of the agent project's folder.
    void countLinesOfCode();
    void submit();
    void removeAttachment(const std::string& id);

    bool isSubmitting() const { return m_isSubmitting; }
    std::optional<std::int64_t> linesOfCode() const { return m_linesOfCode; }
    const std::vector<PhotoAttachment>& imageAttachments() const { return m_imageAttachments; }
    TextEditorField* editor() const { return m_editor; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* cancelButton() const { return m_cancel; }
    // None without a project.
    QLabel* linesLabel() const { return m_lines; }
    // None without screenshots.
    FeedbackAttachmentShelf* shelf() const { return m_shelf; }
    std::vector<FrameworkCell*> frameworkCells() const { return m_frameworkCells; }
    // The failure alert while it is up.
    QMessageBox* alert() const { return m_alert; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Report;
    static Task<> send(QPointer<FeedbackForm> form, VorlixClient::Session* session, Report report);
    static Task<> countAgentLines(FeedbackForm* form, AgentProjectID projectID, std::stop_token stop);
    Report report() const;
    void refresh();
    void sendEnded(bool succeeded);
    void showFailure();

    Options m_options;
    Services m_services;
    std::shared_ptr<Observable<std::string>> m_description = std::make_shared<Observable<std::string>>();
    ObservableSubscription m_descriptionWatch;
    std::vector<PhotoAttachment> m_imageAttachments;
    std::optional<std::int64_t> m_linesOfCode;
    bool m_isSubmitting = false;
    TextEditorField* m_editor;
    QPushButton* m_submit;
    QPushButton* m_cancel;
    QLabel* m_lines = nullptr;
    BusyIndicator* m_counting = nullptr;
    FeedbackAttachmentShelf* m_shelf = nullptr;
    std::vector<FrameworkCell*> m_frameworkCells;
    QMessageBox* m_alert = nullptr;
    TaskHandle m_counter;
};

} // namespace vorlix
