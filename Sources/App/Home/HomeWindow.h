#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vorlix {

class AppStateManager;
class ProjectServerSwitches;
class VorlixClient;
class WindowManager;

// The home window's reactions, which run whether or not the window is on screen: after the
// start or a sign-in it decides whether "Home" or a new agent project's window opens (the
// launch routine), it opens "Home" whenever a sign-in is needed, and it starts and stops this
// machine's relay hosting with the session and the hosting setting. The window itself is
// declared with the window manager; this opens it by its identifier. Main thread.
class HomeWindow : public QObject {
public:
    static constexpr std::string_view windowID = "home-window";

    struct Environment {
        VorlixClient* client = nullptr;
        AppStateManager* appStateManager = nullptr;
        WindowManager* windows = nullptr;
        // The switches of the signed-in session's project server, or none; `servicesChanges`
        // tells when it changes.
        std::function<std::shared_ptr<ProjectServerSwitches>()> serverSwitches;
        const Observable<std::uint64_t>* servicesChanges = nullptr;
        // True once the stored session has been read: nothing is decided before.
        const Observable<bool>* storedSessionRead = nullptr;
        std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        // Runs work once the app's first frame has been painted; none: at once.
        std::function<void(std::function<void()>)> afterFirstFrame;
        // Told each time the start has settled on what it shows: "Home" for a sign-in, or
        // whatever window the launch routine left open. The frame after it is the first that
        // counts for `afterFirstFrame`.
        std::function<void()> startSettled;
    };

    explicit HomeWindow(Environment environment, QObject* parent = nullptr);
    ~HomeWindow() override;

private:
    void needsSignInMayHaveChanged();
    void needsSignInDidChange(bool oldValue, bool newValue);
    void sessionAbsenceDidChange(bool isAbsent);
    void relayHostSettingDidChange(bool isEnabled);
    void startRelayHostAfterFirstFrame();
    void tellStartSettled();
    void servicesDidChange();
    void startLaunchRoutine();
    static Task<> handleLaunch(QPointer<HomeWindow> self, std::stop_token stop);
    std::shared_ptr<ProjectServerSwitches> server() const;

    Environment m_environment;
    std::optional<bool> m_needsSignIn;
    std::optional<bool> m_sessionAbsent;
    // The project server the window last knew: at a sign-out the application has already let
    // go of it, while it still winds down.
    std::shared_ptr<ProjectServerSwitches> m_server;
    std::unique_ptr<TaskHandle> m_launch;
    ObservableSubscription m_readWatch;
    ObservableSubscription m_sessionWatch;
    ObservableSubscription m_persistorWatch;
    ObservableSubscription m_servicesWatch;
    std::optional<UserDefaults::Observation> m_relayHostWatch;
    Logger m_logger;
};

} // namespace vorlix
