#pragma once

#include "App/Feedback/FeedbackForm.h"
#include "App/Feedback/SimulatorFeedbackItem.h"
#include "App/Kit/OpenProject.h"
#include "UIShared/Bindings/Binding.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace vorlix {

class AgentProjectController;

// Presents the feedback form over a view while a preview-failure report is pending: a new form
// for each report (by its identifier), closed when the report goes; the form closing, sent or
// cancelled, clears the report. The form starts with the report's text appended to the
// description, its snapshot among the screenshots and a title and prompt of its own. Main
// thread.
class SimulatorFeedbackSheet final : public QObject {
public:
    static const std::string titleOverride;
    static const std::string descriptionPrompt;
    static constexpr const char* imageIDPrefix = "feedback-image-";

    struct Services {
        // Must outlive any send a form starts.
        VorlixClient::Session* session = nullptr;
        std::shared_ptr<ProjectStateManager> stateManager;
        std::shared_ptr<UserDefaults> defaults;
        // Serves the window's agent projects; a remote project's host has its own.
        std::shared_ptr<AgentProjectController> agentProjectController;
    };

    // The forms open over `content`'s window.
    SimulatorFeedbackSheet(
        QWidget* content, Binding<OpenProject> project, Binding<std::optional<SimulatorFeedbackItem>> feedbackItem, Services services);
    ~SimulatorFeedbackSheet() override;

    // A classic project's name among the session's projects, an agent project's as its
    // controller tells it ("Project" when it holds none); none for a project not yet created.
    std::optional<std::string> projectName() const;
    // What the form for one report starts with.
    FeedbackForm::Options feedbackFormOptions(const SimulatorFeedbackItem& item) const;
    // The report's images as screenshots, numbered by their place among the images; those
    // that do not decode are left out.
    static std::vector<PhotoAttachment> photoAttachments(const std::vector<FeedbackImage>& images);

    // The form that is up, if any.
    FeedbackForm* presentedForm() const { return m_form; }

private:
    void reconcile();
    void dismissForm();

    QPointer<QWidget> m_content;
    Binding<OpenProject> m_project;
    Binding<std::optional<SimulatorFeedbackItem>> m_feedbackItem;
    Services m_services;
    QPointer<FeedbackForm> m_form;
    std::optional<UUID> m_presentedID;
    ObservableSubscription m_watch;
};

} // namespace vorlix
