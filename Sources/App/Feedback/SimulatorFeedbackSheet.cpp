/*
 * Keeps at most one feedback form in step with an optional pending report held in a binding. A
 * change to the binding runs reconcile, which closes the form of a report that is gone or replaced
 * and opens one for a new report. The form's finished signal goes the other way and clears the
 * binding. The identifier of the presented report links both directions, so the end of one form
 * leaves a newer report alone. What a form starts with is worked out from the project and the
 * report as it opens.
 */
#include "App/Feedback/SimulatorFeedbackSheet.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "Service/Session/Session.h"
#include "Graphics/Images/ImageData.h"

#include <QMimeDatabase>
#include <QWidget>

namespace vorlix {

const std::string SimulatorFeedbackSheet::titleOverride = "App Preview Failure";
const std::string SimulatorFeedbackSheet::descriptionPrompt
    = "Something went wrong with App Preview. Please include relevant details to help us troubleshoot this issue.";

SimulatorFeedbackSheet::SimulatorFeedbackSheet(
    QWidget* content, Binding<OpenProject> project, Binding<std::optional<SimulatorFeedbackItem>> feedbackItem, Services services)
    : QObject(content)
    , m_content(content)
    , m_project(std::move(project))
    , m_feedbackItem(std::move(feedbackItem))
    , m_services(std::move(services))
{
    m_watch = m_feedbackItem.observe([this] { reconcile(); });
    reconcile();
}

SimulatorFeedbackSheet::~SimulatorFeedbackSheet()
{
    // The observation ends first, so that no change can call reconcile while the members go away.
    m_watch = {};
    if (m_form) {
        // The form would otherwise clear a report that belongs to whoever outlives this.
        m_form->disconnect(this);
        // The form's parent is the window, not this object, so it would stay up if it weren't
        // deleted here.
        delete m_form.data();
    }
}

std::optional<std::string> SimulatorFeedbackSheet::projectName() const
{
    const OpenProject project = m_project.get();
    const ProjectReference* reference = project.reference();
    if (!reference)
        return std::nullopt;
    if (const auto classicID = reference->classicProjectID()) {
        if (!m_services.session)
            return std::nullopt;
        const auto projects = m_services.session->projects();
        const auto found = projects.find(*classicID);
        return found != projects.end() ? std::optional(found->second.name) : std::nullopt;
    }
    const auto agentID = reference->agentProjectID();
    const auto controller = AgentProjectController::resolve(*reference, m_services.agentProjectController);
    return controller && agentID ? controller->projectList().projectName(*agentID) : std::string("Project");
}

std::vector<PhotoAttachment> SimulatorFeedbackSheet::photoAttachments(const std::vector<FeedbackImage>& images)
{
    std::vector<PhotoAttachment> attachments;
    const QMimeDatabase types;
    // The index counts skipped images too: when the second of three doesn't decode, the
    // identifiers are feedback-image-0 and feedback-image-2.
    for (std::size_t i = 0; i < images.size(); ++i) {
        const FeedbackImage& image = images[i];
        auto decoded = imageFromData(image.data);
        if (!decoded)
            continue;
        const QMimeType type = types.mimeTypeForName(QString::fromUtf8(rawValue(image.mediaType)));
        if (!type.isValid())
            continue;
        attachments.push_back(PhotoAttachment { imageIDPrefix + std::to_string(i), std::move(*decoded), image.data, type });
    }
    return attachments;
}

FeedbackForm::Options SimulatorFeedbackSheet::feedbackFormOptions(const SimulatorFeedbackItem& item) const
{
    FeedbackForm::Options options;
    options.projectName = projectName();
    const OpenProject project = m_project.get();
    if (const ProjectReference* reference = project.reference())
        options.projectReference = *reference;
    options.appendedDescription = item.appendedDescription;
    options.titleOverride = titleOverride;
    options.descriptionPrompt = descriptionPrompt;
    options.imageAttachments = photoAttachments(item.images);
    return options;
}

void SimulatorFeedbackSheet::reconcile()
{
    const auto item = m_feedbackItem.get();
    // A change that keeps the report's identifier leaves the form and what the user has typed in
    // it alone.
    if (item && m_form && m_presentedID == item->id)
        return;
    dismissForm();
    if (!item || !m_content)
        return;
    auto* form = new FeedbackForm(
        feedbackFormOptions(*item), { m_services.session, m_services.stateManager, m_services.defaults }, m_content->window());
    form->setAttribute(Qt::WA_DeleteOnClose);
    m_form = form;
    m_presentedID = item->id;
    const UUID id = item->id;
    connect(form, &QDialog::finished, this, [this, id] {
        // Only the report this form was for: a newer one has a form of its own.
        const auto current = m_feedbackItem.get();
        if (m_presentedID == id)
            m_presentedID.reset();
        // Clearing the binding notifies the observer, so reconcile can run inside this handler; it
        // finds no report then and opens nothing.
        if (current && current->id == id)
            m_feedbackItem.set(std::nullopt);
    });
    form->open();
}

void SimulatorFeedbackSheet::dismissForm()
{
    m_presentedID.reset();
    if (!m_form)
        return;
    FeedbackForm* form = m_form;
    m_form = nullptr;
    // Closing a dialog emits finished. The connection is cut first, so that a close from here
    // doesn't run the handler above and write to the binding in the middle of reconcile.
    form->disconnect(this);
    form->close();
}

} // namespace vorlix
