#pragma once

#include "AI/InApp/Tools/AvailableCapability.h"
#include "AI/Model/ProjectCapabilities.h"
#include "UIShared/Bindings/Binding.h"

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace vorlix {

// The capabilities part of a project's settings form: a section per enabled capability (in
// catalogue order) with its usage message and a remove button, a line counting keys the
// catalogue does not know, or "No capabilities added"; then "Manage Capabilities…", which
// opens the sheet that switches capabilities on and off. Every edit is written through the
// binding as a whole new set. Main thread.
class CapabilitiesSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit CapabilitiesSettingsSection(Binding<ProjectCapabilities> capabilities,
        std::vector<AvailableCapability> catalogue = AvailableCapability::all(), QWidget* parent = nullptr);
    ~CapabilitiesSettingsSection() override;

    // The catalogue entries the set enables, in catalogue order.
    static std::vector<AvailableCapability> enabledCapabilities(
        const ProjectCapabilities& capabilities, const std::vector<AvailableCapability>& catalogue);
    static std::size_t unknownCapabilityCount(const ProjectCapabilities& capabilities, const std::vector<AvailableCapability>& catalogue);
    // "1 unknown capability", "3 unknown capabilities".
    static QString unknownCapabilitiesText(std::size_t count);

    bool showingAddCapability() const { return m_sheet != nullptr; }
    void showAddCapability();
    QDialog* addCapabilitySheet() const { return m_sheet; }

private:
    void rebuild();

    Binding<ProjectCapabilities> m_capabilities;
    std::vector<AvailableCapability> m_catalogue;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_content = nullptr;
    QDialog* m_sheet = nullptr;
    ObservableSubscription m_watch;
    // The set last shown, so a message typed in the list does not rebuild the row under the caret.
    std::vector<std::string> m_shownKeys;
    std::size_t m_shownUnknown = 0;
    bool m_built = false;
};

// The sheet of every capability of the catalogue as a switch, filtered by name.
class AddCapabilitySheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetHeight = 400;

    AddCapabilitySheet(Binding<ProjectCapabilities> capabilities, std::vector<AvailableCapability> catalogue, QWidget* parent = nullptr);

    // Entries whose name holds the filter, ignoring case; every entry for an empty filter.
    static std::vector<AvailableCapability> filteredCapabilities(const std::vector<AvailableCapability>& catalogue, const QString& filter);
    QLineEdit* searchField() const { return m_search; }

private:
    void rebuild();

    Binding<ProjectCapabilities> m_capabilities;
    std::vector<AvailableCapability> m_catalogue;
    QLineEdit* m_search = nullptr;
    QWidget* m_list = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace vorlix
