/*
 * Fetches a release feed, picks its highest version and reports it when it is above the running
 * one. Checks asked for by the user and quiet ones from an hourly timer both go through start(),
 * which lets one run at a time by keeping the can-check flag false during the request. A failure
 * caught in check() becomes an outcome of its own, which a quiet check drops. Without an allowed
 * feed address and a known current version no request is made.
 */
#include "App/Menus/UpdateChecker.h"

#include "Foundation/Platforms/BundleInfo.h"
#include "Net/HTTP/HTTPClient.h"
#include "Net/HTTP/LoopbackHost.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "UIShared/Views/Alert.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

// The release feed is a setting of a deployment; a build without one offers no check.
#ifndef VORLIX_UPDATE_FEED_URL
#define VORLIX_UPDATE_FEED_URL ""
#endif

namespace vorlix {

namespace {

constexpr int maximumVersionLength = 32;

// Digits and dots only: no signs, blanks, suffixes or empty components.
std::optional<SemanticVersion> strictVersion(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]+(\\.[0-9]+){0,2}$"));
    if (text.size() > maximumVersionLength || !form.match(text).hasMatch())
        return std::nullopt;
    return SemanticVersion::parse(text.toStdString());
}

std::shared_ptr<HTTPClient> feedClient()
{
    URLSessionHTTPClient::Limits limits;
    limits.transferTimeout = std::chrono::seconds(30);
    limits.requestDeadline = std::chrono::minutes(1);
    // This is the same bound that parseFeed() tests for itself, which also covers a client given
    // through the options.
    limits.maximumBodySize = UpdateChecker::maximumFeedSize;
    return std::make_shared<URLSessionHTTPClient>(limits);
}

} // namespace

QUrl UpdateChecker::configuredFeedURL()
{
    // Strict mode makes a malformed address invalid instead of repairing it, and
    // isAllowedAddress() then refuses it.
    return QUrl(QStringLiteral(VORLIX_UPDATE_FEED_URL), QUrl::StrictMode);
}

bool UpdateChecker::isAllowedAddress(const QUrl& url)
{
    // An address that carries a user name or password is refused whatever its scheme.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http is accepted only for a loopback host, where the traffic does not leave this
    // machine.
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

std::vector<UpdateChecker::Release> UpdateChecker::parseFeed(std::string_view xml)
{
    if (xml.size() > maximumFeedSize)
        throw FeedError("The update feed is too large.");
    QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
    std::vector<Release> releases;
    bool sawRoot = false;
    std::optional<QString> version;
    std::optional<QString> link;
    // Zero means outside any item, otherwise it is the depth of the open one. In a feed of rss,
    // channel, item and version these sit at depths 1 to 4, so itemDepth is 3 while the version is
    // read.
    int itemDepth = 0;
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            throw FeedError("The update feed is not a release feed.");
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto name = reader.name();
            if (depth == 1) {
                if (name != QLatin1String("rss"))
                    throw FeedError("The update feed is not a release feed.");
                sawRoot = true;
            } else if (name == QLatin1String("item") && itemDepth == 0) {
                // Both values are cleared for each item, or one without a version would inherit
                // that of the item before it.
                itemDepth = depth;
                version.reset();
                // Only direct children of the item count, so a link nested deeper is passed over.
                // If a tag is repeated, the last one wins.
                link.reset();
            } else if (itemDepth && depth == itemDepth + 1 && (name == QLatin1String("version") || name == QLatin1String("link"))) {
                const bool isVersion = name == QLatin1String("version");
                const QString text = reader.readElementText().trimmed();
                // readElementText() also consumes the closing tag, so the loop never sees that end
                // and the depth is lowered here. Left at 4, it would not match the item's own end
                // at 3 and the release would be lost.
                --depth;
                if (reader.hasError())
                    break;
                (isVersion ? version : link) = text;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // The depth still includes the element being closed, which is why it is compared
            // before it is lowered.
            if (itemDepth && depth == itemDepth) {
                itemDepth = 0;
                const auto parsed = version ? strictVersion(*version) : std::nullopt;
                const QUrl page(link.value_or(QString()), QUrl::StrictMode);
                // One bad release spoils the feed: it is not the feed this build reads.
                if (!parsed)
                    throw FeedError("The update feed lists a release without a valid version.");
                if (!link || !isAllowedAddress(page))
                    throw FeedError("The update feed lists a release without a secure download page.");
                releases.push_back({ *parsed, page });
            }
            --depth;
        }
    }
    // Releases gathered before a syntax error are discarded with the rest, so a feed cut off
    // halfway is not used in part.
    if (reader.hasError() || !sawRoot)
        throw FeedError("The update feed could not be read.");
    if (releases.empty())
        throw FeedError("The update feed lists no release.");
    return releases;
}

UpdateChecker::Outcome UpdateChecker::compare(const std::vector<Release>& releases, const SemanticVersion& current)
{
    const auto newest = std::max_element(releases.begin(), releases.end(), [](const Release& a, const Release& b) { return a.version < b.version; });
    // The test for the end comes first because an empty list has no newest release to read. With
    // releases 1.2, 2.0 and 1.5, a current 1.5 is offered 2.0, and a current 2.0 is up to date.
    if (newest == releases.end() || newest->version <= current)
        return { Outcome::Kind::upToDate, std::nullopt, {} };
    return { Outcome::Kind::updateAvailable, *newest, {} };
}

UpdateChecker::UpdateChecker(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    // A version given in the options wins over the bundle's. This must be settled before m_hasFeed
    // is worked out below, as that is not computed again here.
    if (!m_options.currentVersion) {
        if (const auto shortVersion = BundleInfo::main().shortVersion)
            m_options.currentVersion = SemanticVersion::parse(*shortVersion);
    }
    if (!m_options.http)
        m_options.http = feedClient();
    m_hasFeed = isAllowedAddress(m_options.feedURL) && m_options.currentVersion.has_value();
    m_canCheck.set(m_hasFeed);
    m_quietTimer.setInterval(std::chrono::hours(1));
    // The hourly tick only asks whether a check is due; the time since the stored last check
    // decides.
    connect(&m_quietTimer, &QTimer::timeout, this, [this] { checkQuietlyIfDue(); });
}

UpdateChecker::~UpdateChecker() = default;

Clock& UpdateChecker::clock() const
{
    return m_options.clock ? *m_options.clock : Clock::current();
}

void UpdateChecker::checkForUpdates()
{
    start(true);
}

void UpdateChecker::startQuietChecks()
{
    if (!m_hasFeed)
        return;
    m_quietTimer.start();
    // The first quiet check is considered at once and not an hour after the start.
    checkQuietlyIfDue();
}

void UpdateChecker::checkQuietlyIfDue()
{
    // Returning before the time is stored means that a tick falling during another check does not
    // use up the interval.
    if (!m_hasFeed || !m_canCheck.value())
        return;
    const double now = clock().wallNow().secondsSinceReferenceDate;
    const auto stored = m_options.defaults ? m_options.defaults->object(lastCheckKey) : std::nullopt;
    // A stored value that is missing or not a number leaves this null, and the check counts as
    // due.
    const double* last = stored ? stored->ifDouble() : nullptr;
    const double interval = std::chrono::duration<double>(quietCheckInterval).count();
    // A clock set back makes the last check look ahead: check again rather than wait for it.
    if (last && now >= *last && now - *last < interval)
        return;
    // The time is stored before the request, so a quiet check that fails also waits out the full
    // interval. A check the user starts does not touch it.
    if (m_options.defaults)
        m_options.defaults->set(lastCheckKey, UserDefaults::Value(now));
    start(false);
}

void UpdateChecker::start(bool userInitiated)
{
    if (!m_hasFeed || !m_canCheck.value())
        return;
    m_canCheck.set(false);
    m_running = std::make_unique<TaskHandle>(this, [this, userInitiated](std::stop_token stop) -> Task<> {
        const Outcome outcome = co_await check(stop);
        // The flag is raised before the outcome is presented, so a new check need not wait for the
        // alert to be closed.
        m_canCheck.set(true);
        if (!userInitiated && outcome.kind != Outcome::Kind::updateAvailable)
            co_return;
        if (m_options.present)
            m_options.present(outcome, userInitiated);
        else
            presentOutcome(outcome, userInitiated);
    });
}

Task<UpdateChecker::Outcome> UpdateChecker::check(std::stop_token stop)
{
    // Copied before the first suspension: the checker may go while the request runs.
    const auto http = m_options.http;
    const QUrl feed = m_options.feedURL;
    const auto current = m_options.currentVersion;
    // The version is dereferenced after the request, so its presence is settled before anything is
    // sent.
    if (!isAllowedAddress(feed) || !current)
        co_return Outcome { Outcome::Kind::failed, std::nullopt, "This build has no update feed." };
    HTTPRequest request;
    request.method = "GET";
    request.url = feed;
    try {
        const HTTPResponse response = co_await http->send(std::move(request), stop);
        // The status is tested before the body is looked at, so an error page is not parsed as a
        // feed.
        if (response.statusCode != 200)
            co_return Outcome { Outcome::Kind::failed, std::nullopt, "The update feed answered with status " + std::to_string(response.statusCode) + "." };
        const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
        co_return compare(parseFeed(body), *current);
    } catch (const std::exception& error) {
        // A cancelled check is passed on as cancelled and not turned into a failure the user would
        // be told about.
        if (isCancellation(error))
            throw;
        const auto* ours = dynamic_cast<const Error*>(&error);
        co_return Outcome { Outcome::Kind::failed, std::nullopt, ours ? ours->displayDescription() : std::string(error.what()) };
    }
}

void UpdateChecker::presentOutcome(const Outcome& outcome, bool userInitiated)
{
    AlertContent content { .windowTitle = QStringLiteral("Software Update"), .lifetime = AlertContent::Lifetime::deletedOnClose };
    switch (outcome.kind) {
    case Outcome::Kind::upToDate:
        if (!userInitiated)
            return;
        content.icon = QMessageBox::Information;
        content.text = QStringLiteral("Vorlix is up to date.");
        content.buttons = { QMessageBox::Ok };
        break;
    case Outcome::Kind::failed:
        if (!userInitiated)
            return;
        content.icon = QMessageBox::Warning;
        content.text = QStringLiteral("Vorlix could not check for updates.");
        content.informativeText = QString::fromStdString(outcome.errorText);
        content.buttons = { QMessageBox::Ok };
        break;
    case Outcome::Kind::updateAvailable:
        content.icon = QMessageBox::Information;
        // The release is dereferenced on the strength of the kind: compare() fills it in whenever
        // it reports an available update.
        content.text = QStringLiteral("Vorlix %1 is available.").arg(QString::fromStdString(outcome.release->version.description()));
        content.informativeText = QStringLiteral("You have version %1. Install the new version from its package.")
                                      .arg(QString::fromStdString(m_options.currentVersion ? m_options.currentVersion->description() : ""));
        // The order matters: the click handler below is attached to the first button, which must
        // stay "Download".
        content.buttons = { { QStringLiteral("Download"), QMessageBox::AcceptRole }, { QStringLiteral("Not Now"), QMessageBox::RejectRole } };
        break;
    }
    const auto alert = makeAlert(nullptr, content);
    if (outcome.kind == Outcome::Kind::updateAvailable) {
        // The page and the opener are copied into the handler so that it does not use the checker,
        // which may be gone when the button is clicked.
        const QUrl page = outcome.release->page;
        const auto open = m_options.openPage;
        connect(alert.buttons[0], &QPushButton::clicked, alert.box, [page, open] {
            // Checked again here: the page is the feed's, and only a secure one is opened.
            if (!isAllowedAddress(page))
                return;
            if (open)
                open(page);
            else
                QDesktopServices::openUrl(page);
        });
    }
    // open() returns at once and leaves the alert on screen.
    alert.box->open();
}

} // namespace vorlix
