#pragma once

#include "App/Settings/Extensions/BrowseRegistrySheet.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/UUID.h"
#include "Service/Endpoints/MCPServerEndpoints.h"
#include "Service/Session/VorlixClient.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <list>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vorlix {

class MCPIconView;

// An error the pane's alert shows; each one is new, even with a repeated text.
struct PresentedError {
    UUID id;
    std::string message;
};

// One installed server: icon, name, whether it is signed in, and a menu to sign in again
// (OAuth servers only) or remove it.
class InstalledExtensionRow : public QWidget {
public:
    InstalledExtensionRow(MCPServer server, bool canReauthenticate, std::function<void()> onReauthenticate, std::function<void()> onRemove,
        MCPIconLoader& icons, QWidget* parent = nullptr);

    const MCPServer& server() const { return m_server; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* statusLabel() const { return m_status; }
    QToolButton* menuButton() const { return m_menuButton; }
    // In menu order.
    QList<QAction*> menuActions() const;
    MCPIconView* icon() const { return m_icon; }

private:
    MCPServer m_server;
    MCPIconView* m_icon;
    QLabel* m_name;
    QLabel* m_status;
    QToolButton* m_menuButton;
};

// The "Extensions" pane: the MCP servers the service keeps installed for the account, signing
// in to one again, removing one, and the registry browser to install more. The list is never
// changed here: every change is followed by a reload from the service. Signed out, it loads
// nothing and its row actions do nothing. Main thread.
class ExtensionsSettingsView : public QWidget {
public:
    using Environment = BrowseRegistrySheet::Environment;

    ExtensionsSettingsView(Environment environment, QWidget* parent = nullptr);
    ~ExtensionsSettingsView() override;

    bool isLoading() const { return m_isLoading; }
    const std::vector<MCPServer>& servers() const { return m_servers; }
    const std::vector<InstalledExtensionRow*>& rows() const { return m_rows; }
    QWidget* loadingRow() const { return m_loadingRow; }
    QLabel* emptyLabel() const { return m_emptyLabel; }
    QPushButton* addButton() const { return m_addButton; }
    BrowseRegistrySheet* browser() const { return m_browser; }
    QMessageBox* errorAlert() const { return m_alert; }
    const std::optional<PresentedError>& pendingError() const { return m_pendingError; }

    void loadServers();
    void reauthenticate(const MCPServer& server);
    void remove(const MCPServer& server);
    void showBrowser();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void present(std::string message);
    void pruneLoads();
    VorlixClient::Session* session() const;
    void startRowOperation(Task<> operation);
    static Task<> finishRowOperation(QPointer<ExtensionsSettingsView> self, Task<> operation);
    static Task<> signInAgain(VorlixClient::Session* session, std::string id);
    InstalledExtensionRow* makeRow(const MCPServer& server);
    static Task<> runLoad(QPointer<ExtensionsSettingsView> self, VorlixClient::Session* session, std::stop_token stop = {});

    Environment m_environment;
    std::vector<MCPServer> m_servers;
    bool m_isLoading = true;
    bool m_didAppear = false;
    std::optional<PresentedError> m_pendingError;
    std::list<TaskHandle> m_loads;
    QGroupBox* m_installed;
    QVBoxLayout* m_rowsLayout;
    QWidget* m_loadingRow;
    QLabel* m_emptyLabel;
    QPushButton* m_addButton;
    std::vector<InstalledExtensionRow*> m_rows;
    QPointer<BrowseRegistrySheet> m_browser;
    QPointer<QMessageBox> m_alert;
};

} // namespace vorlix
