/*
 * Shows the page that connects a project to an App Store Connect app and publishes it to
 * TestFlight, through the local build manager or the service session. refreshBody() fetches the
 * deploy app and service builds into the page's fields, while the deploy state and the build
 * manager announce changes of their own. Both paths lead to rebuild(), which replaces the content
 * widget only when shownKey() gives a new key. The coroutines test a QPointer to the page after a
 * request, because the page can go while they wait. A poll repeats the fetch while a service build
 * is pending.
 */
#include "App/ProjectSettings/DistributeProjectSettingsView.h"

#include "App/Deploy/AboutDistributingView.h"
#include "App/Deploy/AppStoreAccountView.h"
#include "App/Deploy/DeployState.h"
#include "App/Deploy/DeployViewParts.h"
#include "App/Distribution/ConnectExistingAppView.h"
#include "App/Distribution/ConnectNewAppView.h"
#include "App/Distribution/DeployAppDetailView.h"
#include "App/Distribution/DeployBuildRow.h"
#include "App/ProjectSettings/DistributionBuildRows.h"
#include "App/ProjectSettings/ProjectSettingsTab.h"
#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Console.h"
#include "Service/Analytics/Analytics.h"
#include "Service/Environment/AppInfo.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/BundleIDGenerator.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "UIShared/Controls/SettingsButtonBar.h"
#include "UIShared/Controls/SettingsHelpButton.h"
#include "UIShared/Controls/StandardButtons.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// A maximumWidth of 0 sets no limit, so the bar fills its layout as in the loading section; the
// publish bar passes 48 to keep it short beside the button.
QProgressBar* progressIndicator(QWidget* parent, int maximumWidth = 0)
{
    auto* bar = new QProgressBar(parent);
    // With minimum and maximum both 0, QProgressBar shows a moving busy indicator instead of a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setAccessibleName(QStringLiteral("Loading"));
    if (maximumWidth > 0)
        bar->setMaximumWidth(maximumWidth);
    return bar;
}

// The title may be empty, which gives a box without a heading; sectionTitles() then lists it as
// "(untitled)". buildsSection() finds its box by this title, so the text "Builds" has to match
// there.
QGroupBox* section(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QStringLiteral("distribute-section"));
    box->setAccessibleName(title);
    return box;
}

QPushButton* tintedButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    // The palette is copied, changed in one role and set again, so the button keeps its other
    // colours. The accent is read once, when the button is made.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Theme::current().color(Theme::Role::Accent));
    button->setPalette(palette);
    return button;
}

// Joins the parts of the app that decide what the sections show. An app with id "a1", bundle ID
// "com.x.app" and no ascID gives "a1|com.x.app|-", and no app at all gives "none". When the ascID
// arrives, the last part changes and the page is built again.
std::string deployAppKey(const std::optional<DeployApp>& app)
{
    return app ? app->id.string + "|" + app->bundleID + "|" + app->ascID.value_or("-") : "none";
}

// Covers the values that can change in a build's row. A field left out of this key would not cause
// a redraw when it changes, so a newly shown value must be added here too.
std::string buildKey(const DeployBuild& build)
{
    std::string key = build.id.string + "|" + build.version + "|" + std::to_string(build.buildNumber) + "|"
        + std::to_string(int(build.status)) + "|" + std::to_string(build.createdAt.secondsSinceReferenceDate) + "|"
        + build.errorDescription.value_or("-") + "|" + build.fixitPrompt.value_or("-");
    // The tags "url:" and "prompt:" keep the two kinds of action apart even when their texts are
    // equal.
    if (build.fixAction) {
        if (const auto* link = std::get_if<DeployBuild::FixAction::URL>(&build.fixAction->storage))
            key += "|url:" + link->title + ":" + link->url;
        else if (const auto* prompt = std::get_if<DeployBuild::FixAction::Prompt>(&build.fixAction->storage))
            key += "|prompt:" + prompt->message;
    }
    return key;
}

} // namespace

DistributeProjectSettingsView::DistributeProjectSettingsView(Environment environment, std::string projectName,
    ProjectReference projectReference, SupportedPlatforms supportedPlatforms, DistributionBuildManager* buildManager, OnFixit onFixit,
    QWidget* parent)
    : SettingsPane(title(ProjectSettingsTab::distribute), QStringLiteral("Publish your app to TestFlight and the App Store."),
        symbolName(ProjectSettingsTab::distribute), SettingsTint::accent(), parent)
    , m_environment(std::move(environment))
    , m_projectName(std::move(projectName))
    , m_projectReference(std::move(projectReference))
    , m_supportedPlatforms(supportedPlatforms)
    , m_buildManager(buildManager)
    , m_onFixit(std::move(onFixit))
{
    setObjectName(QStringLiteral("distribute-page"));
    setAccessibleName(QStringLiteral("Distribute"));
    // A caller may leave the clock out; the poll dereferences it, so it has to be set before any
    // refresh can start one.
    if (!m_environment.clock)
        m_environment.clock = &Clock::current();
    m_account = new AppStoreAccountView(AppStoreAccountView::Environment { m_environment.session, m_environment.deployState,
                                            m_environment.openWindow, m_environment.openURL },
        QStringLiteral("Apple Developer Account"), this);
    paneLayout()->addWidget(m_account);
    m_contentHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(m_contentHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout()->addWidget(m_contentHolder);

    auto* help = new SettingsButtonBarSection(Qt::AlignTrailing, nullptr, this);
    // The help view is made anew by this callback, which hands it the dismiss function it
    // receives.
    help->bar()->addButton(new SettingsHelpButton(
        [this](SettingsHelpButton::Dismiss dismiss) {
            return new AboutDistributingView(
                AboutDistributingView::Environment { m_environment.client, std::move(dismiss), m_environment.openURL });
        },
        help));
    paneLayout()->addWidget(help);
    finish();

    if (m_environment.deployState) {
        // The counter is read before observing starts, so stateChanged() reacts to later bumps and
        // not to the value the page began with.
        m_seenCounter = m_environment.deployState->deployAppChangeCounter();
        m_watches.push_back(m_environment.deployState->changes().observe([this](std::uint64_t) { stateChanged(); }));
    }
    if (m_buildManager) {
        // Both observers may call rebuild() freely: a notification that leaves the key unchanged
        // costs one string comparison.
        const auto redraw = [this](std::uint64_t) { rebuild(); };
        m_watches.push_back(m_buildManager->status().changes().observe(redraw));
        m_watches.push_back(m_buildManager->buildHistory().changes().observe(redraw));
    }
    // m_shownKey is still empty here, so this first call always builds the content.
    rebuild();
}

DistributeProjectSettingsView::~DistributeProjectSettingsView()
{
    // The observers go first, so that no change can call rebuild() while the page is being taken
    // down. The poll follows.
    m_watches.clear();
    m_poll.reset();
    // The sheets are children of the page and would otherwise be deleted by the QWidget base,
    // after this class's members are gone. Each pointer is null when its sheet has already closed,
    // and deleting null does nothing.
    delete m_newAppSheet.data();
    delete m_existingAppSheet.data();
}

// iPhone and iPad share the one name "iOS". A project for iPhone, iPad and Mac gives the list
// "iOS", "Mac", which an English locale joins as "iOS and Mac"; with none of the tested platforms
// the sentence names no platform.
QString DistributeProjectSettingsView::localCaption(const SupportedPlatforms& platforms)
{
    QStringList names;
    if (platforms.iPhone || platforms.iPad)
        names << QStringLiteral("iOS");
    if (platforms.watchOS)
        names << QStringLiteral("Apple Watch");
    if (platforms.macOS)
        names << QStringLiteral("Mac");
    if (names.isEmpty())
        return QStringLiteral("Build and distribute your app to TestFlight from this Mac.");
    return QStringLiteral("Build and distribute %1 builds to TestFlight from this Mac.").arg(QLocale().createSeparatedList(names));
}

// Mac alone gives false and iPhone with iPad gives false, as the rows would then all carry the
// same suffix. Mac with Apple Watch gives true.
bool DistributeProjectSettingsView::showsPlatform(const SupportedPlatforms& platforms)
{
    return platforms.macOS && (platforms.iPhone || platforms.iPad || platforms.watchOS);
}

// False also without a deploy state, so code that has passed this test may dereference both the
// state and its account.
bool DistributeProjectSettingsView::hasAccount() const
{
    return m_environment.deployState && m_environment.deployState->appStoreAccount().has_value();
}

// Used twice: it keeps the poll going, and it disables the publish button of a project built by
// the service.
bool DistributeProjectSettingsView::isPendingServiceBuild() const
{
    return std::any_of(m_builds.begin(), m_builds.end(), [](const DeployBuild& build) {
        return build.status == DeployBuild::Status::processing || build.status == DeployBuild::Status::requested;
    });
}

// Idle, completed and failed states count as not running, so the publish button is enabled again
// after a failure.
bool DistributeProjectSettingsView::isLocalBuildRunning() const
{
    if (!m_buildManager)
        return false;
    using Status = DistributionBuildManager::Status;
    const auto& status = m_buildManager->status().value().value;
    return std::holds_alternative<Status::Preparing>(status) || std::holds_alternative<Status::Archiving>(status)
        || std::holds_alternative<Status::Uploading>(status);
}

// The account is tested first, so signing out hides the sections even though the app and builds
// fetched earlier stay in their fields. Loading lasts until one fetch has succeeded; a failed
// first fetch does not end it.
DistributeProjectSettingsView::Content DistributeProjectSettingsView::content() const
{
    if (!hasAccount())
        return Content::none;
    return m_hasLoadedConnectApp ? Content::distribution : Content::loading;
}

void DistributeProjectSettingsView::track(const std::string& event) const
{
    if (m_environment.session)
        m_environment.session->analytics().track(event, nullptr, AnalyticsFeatures::appStoreDeployment());
}

// The work receives the page as an argument and returns the task of a member function. The
// callers' lambdas are not coroutines and capture nothing, so no coroutine depends on the function
// object after this call returns.
void DistributeProjectSettingsView::run(std::function<Task<>(DistributeProjectSettingsView*)> work)
{
    // Not bound to the page: what a press starts ends even when the page goes.
    detach(work(this), m_logger);
}

void DistributeProjectSettingsView::showEvent(QShowEvent* event)
{
    SettingsPane::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They are neither tracked as a new appearance nor used to load anything.
    if (event->spontaneous())
        return;
    track("Distribute Settings appeared");
    // Only a project with a local agent ID has a history to load from the manager.
    if (m_buildManager) {
        if (const auto agent = m_projectReference.localAgentProjectID())
            m_buildManager->loadHistory(agent->base);
    }
    if (!m_seenAccountOnce) {
        // The account's handler runs once when the page is first shown.
        m_seenAccountOnce = true;
        // The ID is remembered before the refresh starts, so stateChanged() compares against the
        // account this fetch was made for.
        m_seenAccountID = hasAccount() ? std::optional(m_environment.deployState->appStoreAccount()->id) : std::nullopt;
        run([](DistributeProjectSettingsView* page) { return page->refreshDeployApp(); });
    }
}

// Called on each change of the deploy state. It starts a fetch only for a different account or a
// new counter value; other changes just reach rebuild(), which may find nothing to redraw.
void DistributeProjectSettingsView::stateChanged()
{
    const DeployState& state = *m_environment.deployState;
    const std::optional<std::string> accountID = state.appStoreAccount() ? std::optional(state.appStoreAccount()->id) : std::nullopt;
    // Before the first show the account is ignored, because showEvent() does the first fetch
    // itself. Signing out counts as a change too, but refreshBody() then returns at once.
    if (m_seenAccountOnce && accountID != m_seenAccountID) {
        m_seenAccountID = accountID;
        run([](DistributeProjectSettingsView* page) { return page->refreshDeployApp(); });
    }
    if (state.deployAppChangeCounter() != m_seenCounter) {
        m_seenCounter = state.deployAppChangeCounter();
        run([](DistributeProjectSettingsView* page) { return page->refreshDeployApp(); });
    }
    rebuild();
}

// Not a coroutine itself: it reads the members now, while the page exists, and passes them by
// value to the static body. The body therefore never needs a bare page pointer.
Task<> DistributeProjectSettingsView::refreshDeployApp(std::stop_token stop)
{
    return refreshBody(QPointer(this), m_environment.session, m_projectReference, std::move(stop));
}

// Given to the detail view and the new-app sheet as their callback. If the page has gone by the
// time they call it, the task simply ends.
Task<> DistributeProjectSettingsView::refreshPage(QPointer<DistributeProjectSettingsView> self)
{
    if (self)
        co_await self->refreshDeployApp();
}

Task<> DistributeProjectSettingsView::handOverToNewApp(QPointer<DistributeProjectSettingsView> self)
{
    if (!self)
        co_return;
    // The existing-app sheet closes and the new app's set-up takes over.
    self->m_showConnectExistingAppView = false;
    // reject() emits finished, whose handler clears m_existingAppSheet and deletes the sheet
    // later. The delay matters because this call can come from the sheet's own callback.
    if (self->m_existingAppSheet)
        self->m_existingAppSheet->reject();
    co_await self->setUpNewApp();
}

// Without a page, an account or a session nothing is fetched and the fields keep their values. The
// parameters are taken by value because the coroutine frame must own them across the wait.
Task<> DistributeProjectSettingsView::refreshBody(
    QPointer<DistributeProjectSettingsView> self, VorlixClient::Session* session, ProjectReference reference, std::stop_token stop)
{
    if (!self || !self->hasAccount() || !session)
        co_return;
    DeployProject fetched;
    try {
        fetched = co_await session->fetchDeployProject(reference, stop);
    } catch (...) {
        const auto failure = std::current_exception();
        // Cancellation is passed on so that the caller stops as well. Other failures are logged
        // and end the refresh quietly, leaving the earlier app and builds on the page.
        if (isCancellation(failure))
            throw;
        Console::line("Failed to refresh deploy app: " + displayDescription(failure));
        co_return;
    }
    // The page may have been destroyed during the fetch, so the QPointer is tested again before
    // any member is touched.
    if (!self)
        co_return;
    self->m_deployApp = std::move(fetched.deployApp);
    self->m_builds = std::move(fetched.builds);
    self->m_hasLoadedConnectApp = true;
    // The new builds must be stored before this call, since both the list of ids and the poll's
    // first test read m_builds.
    self->restartPollIfBuildsChanged();
    self->rebuild();
}

// Compares the ids in order, not the statuses. When {b1} becomes {b1, b2}, a new poll starts, even
// if the old one had ended because b1 was finished. When b1 only changes its status, the running
// poll sees that itself in m_builds.
void DistributeProjectSettingsView::restartPollIfBuildsChanged()
{
    std::vector<std::string> ids;
    for (const auto& build : m_builds)
        ids.push_back(build.id.string);
    if (ids == m_pollKey && m_poll)
        return;
    m_pollKey = std::move(ids);
    m_poll = std::make_unique<TaskHandle>(this,
        [self = QPointer(this), clock = m_environment.clock](std::stop_token stop) { return pollBody(self, clock, std::move(stop)); });
}

Task<> DistributeProjectSettingsView::pollBody(QPointer<DistributeProjectSettingsView> self, Clock* clock, std::stop_token stop)
{
    while (self && self->isPendingServiceBuild() && !stop.stop_requested()) {
        co_await self->refreshDeployApp(stop);
        // A cancelled sleep is swallowed, and the loop's own test then sees the stop request. A
        // cancelled refresh above is not caught and ends the task by its exception.
        try {
            co_await sleep(pollInterval, stop, *clock);
        } catch (const CancelledError&) { }
    }
}

// Creates the app in the service first and opens the sheet only on success, because
// showNewAppSheet() needs m_deployApp.
Task<> DistributeProjectSettingsView::setUpNewApp(std::stop_token stop)
{
    const QPointer self(this);
    if (!hasAccount() || !m_environment.session)
        co_return;
    // The account and the pointers are copied before the wait, so that nothing is read through the
    // page after it may have gone.
    const AppStoreAccount account = *m_environment.deployState->appStoreAccount();
    const std::string bundleID = BundleIDGenerator::bundleID(account.firstName, account.lastName, m_projectName);
    VorlixClient::Session* session = m_environment.session;
    DeployState* state = m_environment.deployState;
    const ProjectReference reference = m_projectReference;
    try {
        DeployApp created = co_await session->createDeployApp(reference, bundleID, stop);
        if (!self)
            co_return;
        self->m_deployApp = std::move(created);
        self->m_showConnectNewAppView = true;
        // The page is redrawn before the sheet opens, so it already shows the created app behind
        // it.
        self->rebuild();
        self->showNewAppSheet();
    } catch (...) {
        const auto failure = std::current_exception();
        if (isCancellation(failure))
            throw;
        // Reported through the state pointer taken earlier, so the error is recorded even if the
        // page has closed meanwhile.
        state->setAppStoreAccountError(displayDescription(failure));
    }
}

Task<> DistributeProjectSettingsView::requestTestFlight(std::stop_token stop)
{
    const QPointer self(this);
    VorlixClient::Session* session = m_environment.session;
    DeployState* state = m_environment.deployState;
    const ProjectReference reference = m_projectReference;
    if (!session)
        co_return;
    // Set and drawn before the request, which disables the publish button and shows the progress
    // bar while the service answers.
    m_isRequestingTestFlight = true;
    rebuild();
    // C++ forbids co_await inside a catch handler, so the exception is carried out of it and the
    // outcome is handled below, where the refresh can be awaited.
    std::exception_ptr failure;
    try {
        co_await session->requestTestFlight(reference, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isCancellation(failure))
        std::rethrow_exception(failure);
    // The flag stays set during the refresh after a success. The button thus remains disabled
    // until the new build is in m_builds, where its pending status can take over.
    if (failure)
        state->setAppStoreAccountError(displayDescription(failure));
    else if (self)
        co_await self->refreshDeployApp(stop);
    if (!self)
        co_return;
    self->m_isRequestingTestFlight = false;
    self->rebuild();
}

void DistributeProjectSettingsView::startLocalBuild(DistributionBuildManager& buildManager)
{
    // The press is tracked before the session is tested, so it counts even when no build can
    // start.
    track("Tapped Publish to TestFlight");
    if (!m_environment.session)
        return;
    // Fixed values: which of them a run uses is the manager's affair.
    BuildProject project(m_projectReference, m_projectName, "1.0", std::string(defaultVersionString), ProjectCapabilities {}, std::nullopt,
        SymbolAppIconConfiguration { "app", "#007AFF", "#FFFFFF", "#000000" }, m_supportedPlatforms);
    buildManager.startBuild(std::move(project), *m_environment.session);
}

// Starts with the content kind, the app and the request flag: an account with a loaded page, no
// app and no request gives "2/none/-". The builds follow, from the manager or from the service,
// matching the branch buildBuildsSection() takes.
std::string DistributeProjectSettingsView::shownKey() const
{
    std::string key = std::to_string(int(content())) + "/" + deployAppKey(m_deployApp) + "/" + (m_isRequestingTestFlight ? "r" : "-");
    if (m_projectReference.localAgentProjectID() && m_buildManager) {
        // The text is added to the status index because two failures of the same kind differ only
        // in their message. The history's change counter stands for its records, so they need not
        // be joined here. Index 2 without text and counter 3 add "/s2:/h3".
        key += "/s" + std::to_string(m_buildManager->status().value().value.index()) + ":"
            + m_buildManager->status().value().text().value_or("") + "/h"
            + std::to_string(m_buildManager->buildHistory().changes().value());
    } else {
        for (const auto& build : m_builds) {
            // Appended piece by piece: g++ 12 at -O3 sees a false overflow in "/" + a temporary.
            key += '/';
            key += buildKey(build);
        }
    }
    return key;
}

void DistributeProjectSettingsView::rebuild()
{
    const std::string key = shownKey();
    if (m_shownKey == key)
        return;
    m_shownKey = key;
    // Not deleted at once: the click that changed the page may come from a button of it.
    if (m_content) {
        // Hidden at once, since deleteLater() waits for the event loop and the old content would
        // otherwise show together with the new.
        m_content->hide();
        m_content->deleteLater();
    }
    auto* content = new QWidget(m_contentHolder);
    content->setObjectName(QStringLiteral("distribute-content"));
    m_content = content;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::wide);
    m_contentHolder->layout()->addWidget(content);
    // The local variable content hides the method of that name, hence the explicit this.
    switch (this->content()) {
    case Content::none: break;
    case Content::loading: {
        auto* loading = section({}, content);
        auto* loadingLayout = new QVBoxLayout(loading);
        loadingLayout->addWidget(progressIndicator(loading));
        layout->addWidget(loading);
        break;
    }
    case Content::distribution:
        buildAppStoreSection(layout);
        buildPublishSection(layout);
        break;
    }
    // The builds do not wait for a deploy app, but only show with an account.
    if (this->content() == Content::distribution)
        buildBuildsSection(layout);
    content->show();
}

void DistributeProjectSettingsView::buildAppStoreSection(QVBoxLayout* layout)
{
    QWidget* parent = layout->parentWidget();
    if (m_deployApp) {
        layout->addWidget(new DeployAppDetailView(
            DeployAppDetailView::Environment { m_environment.session, m_environment.openURL }, *m_deployApp, m_projectName,
            m_projectReference, [self = QPointer(this)] { return refreshPage(self); }, parent));
        // The app exists in the service but has no ascID yet. The button reopens the sheet for
        // that app and does not go through setUpNewApp(), which would create another one.
        if (!m_deployApp->ascID) {
            auto* finish = section({}, parent);
            auto* finishLayout = new QVBoxLayout(finish);
            auto* button = new QPushButton(QStringLiteral("Finish setting up app"), finish);
            button->setAccessibleName(button->text());
            connect(button, &QPushButton::clicked, this, [this] {
                track("Tapped Set up for TestFlight");
                m_showConnectNewAppView = true;
                showNewAppSheet();
            });
            finishLayout->addWidget(button, 0, Qt::AlignLeading);
            layout->addWidget(finish);
        }
        return;
    }
    auto* box = section(QStringLiteral("App Store Information"), parent);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(DeployViewParts::text(
        QStringLiteral("Connect your project to App Store Connect to distribute your app via TestFlight or the App Store."),
        Theme::Role::Text, box));
    auto* bar = new QHBoxLayout;
    auto* setUp = new QPushButton(QStringLiteral("Set up new app…"), box);
    setUp->setAccessibleName(setUp->text());
    adaptiveProminentButtonStyle(setUp);
    connect(setUp, &QPushButton::clicked, this, [this] {
        track("Tapped Set up for TestFlight");
        run([](DistributeProjectSettingsView* page) { return page->setUpNewApp(); });
    });
    auto* existing = new QPushButton(QStringLiteral("Connect existing app…"), box);
    existing->setAccessibleName(existing->text());
    connect(existing, &QPushButton::clicked, this, [this] {
        track("Tapped Connect existing app");
        m_showConnectExistingAppView = true;
        showExistingAppSheet();
    });
    bar->addWidget(setUp);
    bar->addStretch(1);
    bar->addWidget(existing);
    boxLayout->addLayout(bar);
    layout->addWidget(box);
}

// Shows nothing without a deploy app, or for a local project without a manager. With an app that
// lacks an ascID only the footer appears, since the button needs the ascID.
void DistributeProjectSettingsView::buildPublishSection(QVBoxLayout* layout)
{
    if (!m_deployApp)
        return;
    QWidget* parent = layout->parentWidget();
    const bool local = m_projectReference.localAgentProjectID().has_value();
    if (local && !m_buildManager)
        return;
    auto* footer = DeployViewParts::text(
        local ? localCaption(m_supportedPlatforms) : QStringLiteral("Distribute builds that install directly on iPhone."),
        Theme::Role::SecondaryText, parent);
    footer->setObjectName(QStringLiteral("publish-footer"));
    auto* publish = new SettingsButtonBarSection(Qt::AlignTrailing, footer, parent);
    publish->setObjectName(QStringLiteral("publish-section"));
    if (m_deployApp->ascID) {
        auto* button = tintedButton(QStringLiteral("Publish to TestFlight"), publish);
        // A local project is busy while the manager prepares, archives or uploads. Otherwise a
        // request in flight or a pending service build blocks the button, but the bar below shows
        // only for the request.
        const bool busy = local ? isLocalBuildRunning() : (isPendingServiceBuild() || m_isRequestingTestFlight);
        button->setEnabled(!busy);
        if (local) {
            connect(button, &QPushButton::clicked, this, [this] {
                if (m_buildManager)
                    startLocalBuild(*m_buildManager);
            });
        } else {
            connect(button, &QPushButton::clicked, this, [this] {
                track("Tapped Publish to TestFlight");
                run([](DistributeProjectSettingsView* page) { return page->requestTestFlight(); });
            });
        }
        publish->bar()->addButton(button);
        if (local ? isLocalBuildRunning() : m_isRequestingTestFlight)
            publish->bar()->addButton(progressIndicator(publish, 48));
    }
    layout->addWidget(publish);
}

// Local projects list the manager's records and ignore m_builds; other projects list m_builds. An
// empty list adds no box, so no bare "Builds" heading appears.
void DistributeProjectSettingsView::buildBuildsSection(QVBoxLayout* layout)
{
    QWidget* parent = layout->parentWidget();
    if (m_projectReference.localAgentProjectID()) {
        if (!m_buildManager)
            return;
        const auto& history = m_buildManager->buildHistory().value();
        const bool idle = m_buildManager->status().value().isIdle();
        if (idle && history.empty())
            return;
        auto* box = section(QStringLiteral("Builds"), parent);
        auto* rows = new QVBoxLayout(box);
        const bool platform = showsPlatform(m_supportedPlatforms);
        const std::optional<std::string> bundleID = m_deployApp ? std::optional(m_deployApp->bundleID) : std::nullopt;
        // The live row stands above the history and stays after a run until the status returns to
        // idle, so a completed or failed build can still be read there.
        if (!idle)
            rows->addWidget(new LocalBuildStatusRow(*m_buildManager, platform, bundleID, m_onFixit, box));
        for (const auto& record : history)
            rows->addWidget(new LocalBuildRecordRow(record, platform, bundleID, m_onFixit, box));
        layout->addWidget(box);
        return;
    }
    if (m_builds.empty())
        return;
    auto* box = section(QStringLiteral("Builds"), parent);
    auto* rows = new QVBoxLayout(box);
    for (const auto& build : m_builds)
        rows->addWidget(new DeployBuildRow(build, m_onFixit, m_environment.openURL, box));
    layout->addWidget(box);
}

void DistributeProjectSettingsView::showNewAppSheet()
{
    // A second press while the sheet is open does nothing, which keeps it to one sheet at a time.
    if (m_newAppSheet || !m_deployApp)
        return;
    auto* sheet = new ConnectNewAppView(
        ConnectNewAppView::Environment { m_environment.session, m_environment.openURL }, m_projectReference, m_projectName, *m_deployApp,
        m_supportedPlatforms, [self = QPointer(this)] { return refreshPage(self); }, this);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        m_showConnectNewAppView = false;
        // Cleared before the delayed deletion, so a new sheet can open even while the old one
        // still waits to be deleted.
        m_newAppSheet = nullptr;
        sheet->deleteLater();
    });
    m_newAppSheet = sheet;
    sheet->open();
}

void DistributeProjectSettingsView::showExistingAppSheet()
{
    // Needs no deploy app, unlike the new-app sheet, because this one is offered when the project
    // has none.
    if (m_existingAppSheet)
        return;
    auto* sheet = new ConnectExistingAppView(
        ConnectExistingAppView::Environment { m_environment.session, m_environment.deployState }, m_projectReference,
        [self = QPointer(this)] { return handOverToNewApp(self); }, this);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        m_showConnectExistingAppView = false;
        m_existingAppSheet = nullptr;
        sheet->deleteLater();
    });
    m_existingAppSheet = sheet;
    sheet->open();
}

// Searches all levels of the current content and returns the first exact match, or null. The
// pointer becomes invalid after a rebuild, so it should not be kept.
QPushButton* DistributeProjectSettingsView::button(const QString& text) const
{
    if (!m_content)
        return nullptr;
    for (auto* candidate : m_content->findChildren<QPushButton*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

QStringList DistributeProjectSettingsView::sectionTitles() const
{
    QStringList titles;
    if (!m_content)
        return titles;
    // Only direct children count as sections, so group boxes nested inside a section are not
    // listed. The app section has the same title whether it is the connect box or the detail view.
    for (auto* child : m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* box = qobject_cast<QGroupBox*>(child))
            titles << (box->title().isEmpty() ? QStringLiteral("(untitled)") : box->title());
        else if (dynamic_cast<DeployAppDetailView*>(child))
            titles << QStringLiteral("App Store Information");
        else if (child->objectName() == QLatin1String("publish-section"))
            titles << QStringLiteral("Publish");
    }
    return titles;
}

// Null when no builds are shown, which is also the case without an account or before the first
// fetch.
QWidget* DistributeProjectSettingsView::buildsSection() const
{
    if (!m_content)
        return nullptr;
    for (auto* box : m_content->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (box->title() == QLatin1String("Builds"))
            return box;
    return nullptr;
}

} // namespace vorlix
