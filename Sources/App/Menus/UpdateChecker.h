#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Error.h"
#include "Base/Observation/Observable.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Versions/SemanticVersion.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class HTTPClient;

// Tells the user when a newer release exists. It reads the release feed (RSS: each item a
// <version> and the <link> of its download page) and compares the newest release with ours;
// it never downloads or installs anything: the app comes from its own package, which the user
// updates. The feed is untrusted: at most 1 MiB, every version parsed strictly, and only https
// pages offered (http only on this machine). Main thread.
class UpdateChecker : public QObject {
public:
    static constexpr std::size_t maximumFeedSize = std::size_t(1) << 20;
    static constexpr std::string_view lastCheckKey = "app.vorlix.Updates.LastQuietCheck";
    static constexpr Clock::Duration quietCheckInterval = std::chrono::hours(24);

    struct Release {
        SemanticVersion version;
        QUrl page;
        bool operator==(const Release&) const = default;
    };

    struct Outcome {
        enum class Kind { upToDate, updateAvailable, failed };
        Kind kind = Kind::upToDate;
        // The newest release, when one is newer than ours.
        std::optional<Release> release;
        // Why the check failed, as the user reads it.
        std::string errorText;
    };

    class FeedError : public Error {
    public:
        explicit FeedError(std::string text) : m_text(std::move(text)) { }
        std::string description() const override { return m_text; }

    private:
        std::string m_text;
    };

    struct Options {
        // Empty: this build has no feed, and no check can start.
        QUrl feedURL = configuredFeedURL();
        // Ours; from the application's declared version when absent.
        std::optional<SemanticVersion> currentVersion;
        // A client of our own (1 MiB answers, no redirects) when not given.
        std::shared_ptr<HTTPClient> http;
        // Tells the user; a message box when not given. A quiet check only tells of a newer
        // release.
        std::function<void(const Outcome&, bool userInitiated)> present;
        // Opens a release's download page; the desktop's browser when not given.
        std::function<void(const QUrl&)> openPage;
        // Where the time of the last quiet check is kept.
        std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        Clock* clock = nullptr;
    };

    // The feed this build was configured with; empty when none was.
    static QUrl configuredFeedURL();
    // https, or http to this machine only.
    static bool isAllowedAddress(const QUrl& url);
    // The releases of a feed; FeedError for anything that is not a well-formed feed of releases.
    static std::vector<Release> parseFeed(std::string_view xml);
    // The newest release against ours.
    static Outcome compare(const std::vector<Release>& releases, const SemanticVersion& current);

    explicit UpdateChecker(Options options, QObject* parent = nullptr);
    ~UpdateChecker() override;

    // False while a check runs, and always in a build without a usable feed.
    const Observable<bool>& canCheckForUpdates() const { return m_canCheck; }
    // The user's check; nothing while one runs.
    void checkForUpdates();
    // Checks without a word unless a newer release exists, when a day has passed since the last
    // quiet check; and again each day while the app runs.
    void startQuietChecks();
    // Fetches and judges the feed; never throws but for a stop.
    Task<Outcome> check(std::stop_token stop = {});
    // The default answer to the user: a message box, "Download" opening the page.
    void presentOutcome(const Outcome& outcome, bool userInitiated);

private:
    void start(bool userInitiated);
    void checkQuietlyIfDue();
    Clock& clock() const;

    Options m_options;
    bool m_hasFeed = false;
    Observable<bool> m_canCheck { false };
    std::unique_ptr<TaskHandle> m_running;
    QTimer m_quietTimer;
};

} // namespace vorlix
