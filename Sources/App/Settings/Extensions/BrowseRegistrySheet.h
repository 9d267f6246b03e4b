#pragma once

#include "App/Settings/Extensions/APIKeySheet.h"
#include "App/Settings/Extensions/AddCustomServerSheet.h"
#include "App/Settings/Extensions/RegistryEntrySearch.h"
#include "Base/Async/TaskHandle.h"
#include "Service/MCP/MCPRegistryEntry.h"
#include "Service/Session/VorlixClient.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vorlix {

class MCPIconLoader;
class MCPIconView;
class MCPRegistryClient;

// One installable server in the registry browser: icon, name (a star for a featured one),
// description, a link to more about it and its Install button.
class BrowseEntryRow : public QWidget {
public:
    BrowseEntryRow(MCPRegistryEntry entry, MCPIconLoader& icons, std::function<void()> onInstall,
        std::function<void(const QUrl&)> onMoreInformation, QWidget* parent = nullptr);

    const MCPRegistryEntry& entry() const { return m_entry; }
    void setState(bool isInstalled, bool isPending, bool isInstallDisabled);

    MCPIconView* icon() const { return m_icon; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* star() const { return m_star; }
    QLabel* descriptionLabel() const { return m_description; }
    QToolButton* moreInformationButton() const { return m_info; }
    QPushButton* installButton() const { return m_install; }
    QProgressBar* progress() const { return m_progress; }

private:
    MCPRegistryEntry m_entry;
    MCPIconView* m_icon;
    QLabel* m_name;
    QLabel* m_star = nullptr;
    QLabel* m_description = nullptr;
    QToolButton* m_info;
    QPushButton* m_install;
    QProgressBar* m_progress;
};

// The sheet that installs MCP servers: the featured ones, any of the public registry once a
// search has three characters, with header values through the API-key sheet, or a custom server.
// Every install goes through the signed-in session and is told back through the two callbacks;
// an install outlives the sheet. One install runs at a time. Main thread.
class BrowseRegistrySheet : public QDialog {
public:
    struct Environment {
        VorlixClient* client = nullptr;
        MCPRegistryClient* registry = nullptr;
        MCPIconLoader* icons = nullptr;
        // Opens an http(s) address in the user's browser.
        std::function<void(const QUrl&)> openURL {};
    };

    static constexpr std::string_view staticAuthRequiredMessage
        = "This server requires API-key authentication. Add it from its registry entry.";

    BrowseRegistrySheet(std::set<std::string> installedSlugs, std::function<void()> onInstalled, std::function<void(std::string)> onError,
        Environment environment, QWidget* parent = nullptr);
    ~BrowseRegistrySheet() override;

    QLineEdit* searchField() const { return m_search; }
    QPushButton* addCustomServerButton() const { return m_addCustom; }
    QPushButton* doneButton() const { return m_done; }
    // Rows are made rowBatchSize at a time; scrolling near the end makes the next ones.
    static constexpr std::size_t rowBatchSize = 40;
    // The rows made so far, in the order of filteredEntries().
    const std::vector<BrowseEntryRow*>& rows() const { return m_rows; }
    const std::vector<MCPRegistryEntry>& filteredEntries() const { return m_filtered; }
    void showMoreRows();
    BrowseEntryRow* row(const std::string& registryName) const;
    const std::optional<std::string>& pendingInstallSlug() const { return m_pendingInstallSlug; }
    APIKeySheet* apiKeySheet() const { return m_apiKeySheet; }
    AddCustomServerSheet* customServerSheet() const { return m_customSheet; }
    const RegistryEntrySearch& search() const { return m_entries; }

    void requestInstall(const MCPRegistryEntry& entry);
    void install(UserMCPServer server);
    void installWithHeaders(APIKeyRequest request, APIKeySheet::Values values);
    void showCustomServerSheet();

    // The record an entry installs as.
    static UserMCPServer server(const MCPRegistryEntry& entry);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Callbacks;
    void subscribe();
    void setRegistryEntries(const std::vector<MCPRegistryEntry>& entries);
    void rebuildRows();
    void addRows();
    void refreshStates();
    VorlixClient::Session* session() const;
    void startInstall(std::string slug, Task<> install);
    static Task<> beginInstall(VorlixClient::Session* session, UserMCPServer server);
    static Task<> installWithValues(VorlixClient::Session* session, UserMCPServer server, APIKeySheet::Values values);
    static Task<> finishInstall(QPointer<BrowseRegistrySheet> self, Task<> install, std::shared_ptr<Callbacks> callbacks);

    std::set<std::string> m_installedSlugs;
    std::shared_ptr<Callbacks> m_callbacks;
    Environment m_environment;
    RegistryEntrySearch m_entries;
    std::optional<std::string> m_pendingInstallSlug;
    TaskHandle m_subscription;
    bool m_subscribed = false;
    QLineEdit* m_search;
    QPushButton* m_addCustom;
    QPushButton* m_done;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    std::vector<MCPRegistryEntry> m_filtered;
    std::vector<BrowseEntryRow*> m_rows;
    QPointer<APIKeySheet> m_apiKeySheet;
    QPointer<AddCustomServerSheet> m_customSheet;
};

} // namespace vorlix
