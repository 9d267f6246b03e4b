/*
 * Assembles one settings page: the base class receives the title, explanation, symbol and tint,
 * and the section added below edits the capabilities through the binding it is given.
 */
#include "App/ProjectSettings/CapabilitiesProjectSettingsView.h"

#include "UIShared/Views/CapabilitiesSettingsSection.h"

namespace vorlix {

CapabilitiesProjectSettingsView::CapabilitiesProjectSettingsView(
    ClassicProject project, Binding<ProjectCapabilities> editedCapabilities, std::vector<AvailableCapability> catalogue, QWidget* parent)
    : SettingsPane(QStringLiteral("Capabilities"),
        QStringLiteral("Declare the system features that your app requires, so it can prompt users to access them.\n\n"
                       "Capabilities include hardware features like the camera, microphone, and location tracking, as well as "
                       "sensitive personal information like photos, calendars, and health records."),
        QStringLiteral("checklist.checked"), SettingsTint::accent(), parent)
    , m_project(std::move(project))
    , m_section(new CapabilitiesSettingsSection(std::move(editedCapabilities), std::move(catalogue), this))
{
    // The section already has this page as its parent but gets its place only through the layout;
    // finish() follows once the content is in.
    paneLayout()->addWidget(m_section);
    finish();
}

} // namespace vorlix
