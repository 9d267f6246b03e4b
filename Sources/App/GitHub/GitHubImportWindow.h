#pragma once

#include "App/GitHub/GitHubImportView.h"
#include "Base/Observation/Observable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorlix {

class ProjectStateManager;

// The content of the "Add GitHub Repository" window: the import view while a session and a
// project client controller exist, "Sign In Required" otherwise. It closes the window when
// the user signs out (not when it was opened signed out), and makes its view afresh each time
// the window is shown, so nothing of an earlier visit stays. Main thread.
class GitHubImportWindowContent : public QWidget {
public:
    static constexpr std::string_view windowID = "github-import";
    static constexpr int defaultWidth = 960;
    static constexpr int defaultHeight = 720;

    struct Environment {
        VorlixClient* client = nullptr;
        // The signed-in session's, or none; `servicesChanges` tells when it changes.
        std::function<std::shared_ptr<ProjectStateManager>()> projectStateManager;
        const Observable<std::uint64_t>* servicesChanges = nullptr;
        GitHubAccountStore* gitHubAccountStore = nullptr;
        OpenProjectWindowAction openProjectWindow;
        std::function<void()> dismissWindow;
    };

    explicit GitHubImportWindowContent(Environment environment, QWidget* parent = nullptr);
    ~GitHubImportWindowContent() override;

    // The import view on show, if any.
    GitHubImportView* importView() const { return m_view; }
    bool showsSignInRequired() const { return m_signInRequired != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    Environment m_environment;
    QPointer<QWidget> m_shown;
    QPointer<GitHubImportView> m_view;
    QPointer<QWidget> m_signInRequired;
    bool m_wasSignedIn = false;
    ObservableSubscription m_sessionWatch;
    ObservableSubscription m_servicesWatch;
};

} // namespace vorlix
