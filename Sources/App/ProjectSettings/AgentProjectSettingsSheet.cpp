/*
 * Ties a window-modal dialog to a boolean flag in both directions: true opens it, false closes it,
 * and a finished dialog writes false back. The inputs are asked for at each opening, so the sheet
 * is built for the project open at that moment.
 */
#include "App/ProjectSettings/AgentProjectSettingsSheet.h"

#include "App/Icons/AgentProjectSettingsView.h"
#include "ProjectClient/Controller/AgentProjectController.h"

#include <QDialog>
#include <QMetaObject>
#include <QVBoxLayout>

namespace vorlix {

AgentProjectSettingsSheet::AgentProjectSettingsSheet(QWidget* window, Observable<bool>& isPresented, InputsProvider inputs)
    : QObject(window)
    , m_window(window)
    , m_isPresented(isPresented)
    , m_inputs(std::move(inputs))
{
    m_watch = m_isPresented.observe([this](bool presented) {
        if (presented)
            present();
        else
            dismiss();
    });
    // The flag may already be true when this object is created.
    if (m_isPresented.value())
        present();
}

AgentProjectSettingsSheet::~AgentProjectSettingsSheet()
{
    // Ends the watch first, so a flag change during the dialog's destruction cannot reach
    // present() or dismiss().
    m_watch.reset();
    if (m_dialog)
        delete m_dialog.data();
}

void AgentProjectSettingsSheet::present()
{
    if (m_dialog || !m_window)
        return;
    const auto inputs = m_inputs();
    const auto* reference = inputs.project.reference();
    const auto projectID = reference ? reference->agentProjectID() : std::nullopt;
    const auto controller = projectID ? AgentProjectController::resolve(*reference, inputs.controller) : nullptr;
    if (!controller) {
        // A classic or a new project: there is nothing to set here, and an empty sheet would only
        // be in the way. The flag is written back once this change has been told to everyone.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because the call runs later: the flag may have turned false or a
                // dialog may have opened by then.
                if (!m_dialog && m_isPresented.value())
                    m_isPresented.set(false);
            },
            Qt::QueuedConnection);
        return;
    }
    auto* dialog = new QDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Project Settings"));
    dialog->setAccessibleName(QStringLiteral("Project Settings"));
    dialog->setFixedSize(AgentProjectSettingsView::sheetSize);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new AgentProjectSettingsView(
        *projectID, controller,
        [dialog = QPointer(dialog)] {
            if (dialog)
                dialog->close();
        },
        dialog);
    layout->addWidget(m_view);
    m_dialog = dialog;
    connect(dialog, &QDialog::finished, this, [this] {
        // Both pointers are cleared before the flag is written. Setting it to false calls
        // dismiss(), which then finds no dialog and does not close it a second time.
        m_dialog = nullptr;
        m_view = nullptr;
        m_isPresented.set(false);
    });
    dialog->open();
}

void AgentProjectSettingsSheet::dismiss()
{
    if (m_dialog)
        m_dialog->close();
}

} // namespace vorlix
