#pragma once

#include "AI/InApp/Tools/AvailableCapability.h"
#include "App/Kit/SettingsPane.h"
#include "Service/Classic/ClassicProject.h"
#include "UIShared/Bindings/Binding.h"

#include <vector>

namespace vorlix {

class CapabilitiesSettingsSection;

// The "Capabilities" page: its header over the shared capabilities section, which edits the
// draft's capability set. Main thread.
class CapabilitiesProjectSettingsView : public SettingsPane {
    Q_OBJECT
public:
    CapabilitiesProjectSettingsView(ClassicProject project, Binding<ProjectCapabilities> editedCapabilities,
        std::vector<AvailableCapability> catalogue = AvailableCapability::all(), QWidget* parent = nullptr);

    CapabilitiesSettingsSection* section() const { return m_section; }

private:
    ClassicProject m_project;
    CapabilitiesSettingsSection* m_section;
};

} // namespace vorlix
