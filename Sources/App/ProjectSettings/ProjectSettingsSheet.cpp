/*
 * Opens and closes a window-modal dialog in step with an observable flag. When the flag turns
 * true, present asks for fresh inputs, content picks one of three kinds from them, and the dialog
 * is built around that choice; when it turns false, dismiss closes it. A close that starts in the
 * dialog ends in the same finished handler, which clears the tracked pointers and writes false
 * back to the flag. Those pointers stop the round trip from looping: present returns while a
 * dialog is tracked, and dismiss has nothing to do once it is cleared.
 */
#include "App/ProjectSettings/ProjectSettingsSheet.h"

#include "App/ProjectSettings/DistributeProjectSettingsView.h"
#include "App/ProjectSettings/MacProjectSettingsView.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Controller/AgentProjectState.h"
#include "Service/Session/Session.h"
#include "UIShared/Controls/StandardButtons.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// Empty when the project has no classic ID, there is no session, or the session does not list the
// ID. The result is a copy, so it outlives the list it was found in.
std::optional<ClassicProject> sessionProject(const ProjectSettingsSheet::Inputs& inputs)
{
    const auto id = inputs.project.classicProjectID();
    if (!id || !inputs.session)
        return std::nullopt;
    // The session's list already holds the changes not yet confirmed.
    const auto projects = inputs.session->projects();
    const auto found = projects.find(*id);
    if (found == projects.end())
        return std::nullopt;
    return found->second;
}

DistributeProjectSettingsView::Environment distributionEnvironment(const ProjectSettingsSheet::Inputs& inputs, Clock& clock)
{
    return { inputs.client, inputs.session, inputs.deployState, inputs.openWindow, inputs.openURL, &clock };
}

// The agent project's distribution page: its name and platforms from the controller that
// serves it, its build manager from the window's own controller.
DistributeProjectSettingsView* makeAgentDistributePage(const ProjectSettingsSheet::Inputs& inputs, Clock& clock)
{
    const auto* reference = inputs.project.reference();
    const auto agentID = reference ? reference->agentProjectID() : std::nullopt;
    // A null result is an expected outcome: present then shows a page with the heading alone.
    if (!agentID || !inputs.deployState || !inputs.session)
        return nullptr;
    const auto resolved = AgentProjectController::resolve(*reference, inputs.controller);
    std::string name = resolved ? resolved->projectList().projectName(*agentID) : std::string("Project");
    // These platforms and the name "Project" are the fallbacks when no controller resolves. The
    // platforms also stay when the project list declares none.
    SupportedPlatforms platforms { true, false, false, false };
    if (resolved) {
        if (auto declared = resolved->projectList().supportedPlatforms(*agentID))
            platforms = *declared;
    }
    DistributionBuildManager* manager = nullptr;
    if (inputs.controller) {
        if (const auto state = inputs.controller->projectList().state(*agentID))
            manager = state->distributionBuildManager.get();
    }
    return new DistributeProjectSettingsView(
        distributionEnvironment(inputs, clock), std::move(name), *reference, platforms, manager, inputs.onFixit);
}

} // namespace

ProjectSettingsSheet::ProjectSettingsSheet(QWidget* window, Observable<bool>& isPresented, InputsProvider inputs, Clock& clock)
    : QObject(window)
    , m_window(window)
    , m_isPresented(isPresented)
    , m_inputs(std::move(inputs))
    , m_clock(&clock)
{
    m_watch = m_isPresented.observe([this](bool presented) {
        if (presented)
            present();
        else
            dismiss();
    });
    // Covers a flag that was already true before the subscription. A second call does no harm,
    // because present returns while a dialog is tracked.
    if (m_isPresented.value())
        present();
}

ProjectSettingsSheet::~ProjectSettingsSheet()
{
    // The subscription ends first, so a flag change cannot call present or dismiss while the sheet
    // is being taken apart.
    m_watch.reset();
    if (m_dialog)
        delete m_dialog.data();
}

MacProjectSettingsView* ProjectSettingsSheet::classicWindow() const
{
    // The cast holds because present stores nothing but a MacProjectSettingsView in this pointer;
    // it gives null while another content is shown.
    return static_cast<MacProjectSettingsView*>(m_classic.data());
}

DistributeProjectSettingsView* ProjectSettingsSheet::agentDistributePage() const
{
    return static_cast<DistributeProjectSettingsView*>(m_agentPage.data());
}

ProjectSettingsSheet::Content ProjectSettingsSheet::content(const Inputs& inputs)
{
    const auto* reference = inputs.project.reference();
    if (!reference)
        return Content::none;
    // present relies on this check: for classic content it dereferences both the session and the
    // looked-up project without testing them again.
    if (std::holds_alternative<ClassicProjectID>(reference->value))
        return inputs.socketConnection && sessionProject(inputs) ? Content::classic : Content::none;
    return Content::agent;
}

void ProjectSettingsSheet::present()
{
    // The tracked window becomes null when the window is destroyed, and there is then nothing to
    // attach a dialog to.
    if (m_dialog || !m_window)
        return;
    const auto inputs = m_inputs();
    auto* dialog = new QDialog(m_window);
    // Qt deletes the dialog after it closes, which is why the sheet tracks it and its pages
    // through QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Settings"));
    dialog->setAccessibleName(QStringLiteral("Project Settings"));
    dialog->setFixedSize(MacProjectSettingsView::windowSize);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The button may outlast a close request, so the callback holds the dialog weakly and does
    // nothing once it is gone.
    const auto close = [dialog = QPointer(dialog)] {
        if (dialog)
            dialog->close();
    };
    switch (content(inputs)) {
    case Content::none: break;
    case Content::classic:
        m_classic = new MacProjectSettingsView(
            *sessionProject(inputs), inputs.socketConnection, *inputs.session, inputs.navigationState, close, *m_clock, dialog);
        if (inputs.deployState)
            classicWindow()->setDistribution({ distributionEnvironment(inputs, *m_clock), inputs.onFixit });
        layout->addWidget(m_classic);
        break;
    case Content::agent: {
        // The distribution page alone.
        auto* toolbar = new QHBoxLayout;
        toolbar->addStretch();
        toolbar->addWidget(new CloseButton(close, dialog));
        layout->addLayout(toolbar);
        QWidget* page = makeAgentDistributePage(inputs, *m_clock);
        // Stored before the fallback page replaces a null one, so agentDistributePage stays null
        // when just the heading is shown.
        m_agentPage = page;
        if (!page)
            page = headerOnlyPage(ProjectSettingsTab::distribute, nullptr);
        auto* scroll = new QScrollArea(dialog);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area takes ownership of the page, which was created without a parent.
        scroll->setWidget(page);
        layout->addWidget(scroll, 1);
        break;
    }
    }
    m_dialog = dialog;
    // The pointers are cleared before the flag is written, because writing false runs the
    // observer, which calls dismiss. With m_dialog already null, that call does not close the
    // dialog a second time.
    connect(dialog, &QDialog::finished, this, [this] {
        m_dialog = nullptr;
        m_classic = nullptr;
        m_agentPage = nullptr;
        m_isPresented.set(false);
    });
    dialog->open();
}

void ProjectSettingsSheet::dismiss()
{
    if (m_dialog)
        m_dialog->close();
}

} // namespace vorlix
