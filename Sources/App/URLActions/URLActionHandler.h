#pragma once

#include "App/Kit/OpenProject.h"
#include "App/Kit/OpenProjectWindowAction.h"
#include "App/URLActions/URLAction.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Service/Records/AgentProject.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/VorlixClient.h"

#include <QImage>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vorlix {

class ProjectStateManager;

// Where the shared-project flow stands: one link at a time, and its last failure.
struct ShareLinkState {
    ObservedField<bool> isLoading { false };
    ObservedField<bool> isErrorPresented { false };
    std::exception_ptr error;
};

// Carries out the URLs handed to the application (see URLAction): a shared project opens, a
// Swift file becomes a new classic project, anything else is reported on standard output. The
// signed-in project list makes one; URLs opened while none lives wait for the next (a few at
// most). It owns the "Failed to open shared project" alert and the share confirmations, shown
// as sheets on the active window or, without one, application-modal. Main thread only.
class URLActionHandler : public QObject {
public:
    enum class ModifiedShareLinkAction { openExisting, addNewCopy, cancel };

    struct Environment {
        // The signed-in session of the moment, or none.
        std::function<VorlixClient::Session*()> session;
        std::shared_ptr<ProjectStateManager> stateManager;
        OpenProjectWindowAction openProjectWindow;
    };

    // URLs that arrive with no handler to take them; older ones give way.
    static constexpr std::size_t maximumWaitingURLs = 8;
    // A Swift file larger than this is not imported.
    static constexpr std::uintmax_t maximumSwiftFileSize = 10 * 1024 * 1024;

    explicit URLActionHandler(Environment environment, QObject* parent = nullptr);
    ~URLActionHandler() override;

    // Hands the URL to the newest handler, or keeps it for the next one made.
    static void deliver(const QUrl& url);
    static URLActionHandler* active();

    // One URL, at once; the share link and the file import go on in tasks of their own.
    void handle(const QUrl& url);
    // A continued web link: nothing without its page address.
    void handleActivity(const std::optional<QUrl>& webpageURL);

    ShareLinkState& shareLinkState() { return m_shareLinkState; }
    // The failure alert or a confirmation, while one is on show.
    QMessageBox* failureAlert() const { return m_failureAlert; }
    QMessageBox* confirmation() const { return m_confirmation; }

    // The parts of the shared-project flow.
    Task<> openShareLink(std::string id, std::stop_token stop = {});
    Task<std::optional<ProjectReference>> openSharedProject(std::string id, std::stop_token stop = {});
    Task<bool> presentShareConfirmation(SharedProjectPreview preview, std::stop_token stop = {});
    Task<ModifiedShareLinkAction> presentExistingShareConfirmation(
        SharedProjectPreview preview, AgentProject existing, bool kind, std::stop_token stop = {});
    // The icon both confirmations show, 64 points square at the screen's scale; the placeholder
    // for an Icon Composer icon that cannot be rendered.
    static Task<QImage> shareIcon(SharedProjectPreview preview, std::stop_token stop = {});
    // "Open “name”?"
    static QString shareMessage(const SharedProjectPreview& preview);
    static QString existingShareInformation(const std::string& existingName, bool kind);

    // Starts the import of a file whose extension is exactly "swift"; ignores any other.
    void importSwiftFile(const QUrl& url);
    // The whole file as UTF-8 text; fails for a file that is not regular, too large or not UTF-8.
    static std::string readSwiftFile(const std::filesystem::path& path);

private:
    static Task<> runImport(QPointer<URLActionHandler> self, QUrl url, std::stop_token stop);
    // Shows the box and yields the index of the button chosen, or -1.
    Task<int> runConfirmation(QMessageBox* box, std::vector<QAbstractButton*> buttons, std::stop_token stop);
    void presentFailureAlert();
    void startTask(std::function<Task<>(std::stop_token)> work);
    VorlixClient::Session* session() const;

    Environment m_environment;
    ShareLinkState m_shareLinkState;
    QPointer<QMessageBox> m_failureAlert;
    QPointer<QMessageBox> m_confirmation;
    // The share link and the imports, each ended when this handler goes.
    std::list<TaskHandle> m_tasks;
    Logger m_logger;
};

} // namespace vorlix
