/*
 * Takes the URLs the application is asked to open from arrival to answer. A registry shared by the
 * handlers sends a URL to the newest living one, or holds it until the next is constructed. The
 * handler sorts each URL by kind, and a share link runs as a task that this object owns and ends.
 * The two share confirmations run alike: they render the icon, build the box and suspend in
 * runConfirmation until it closes, then turn the index of the pressed button into their answer.
 */
#include "App/URLActions/URLActionHandler.h"

#include "App/Icons/ProjectIconViews.h"
#include "App/Kit/Icon.h"
#include "Base/Async/Event.h"
#include "Base/Logging/Console.h"
#include "Service/Session/Session.h"
#include "UIShared/Views/Alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <deque>

namespace vorlix {

namespace {

// The handlers alive, newest last, and the URLs that came while there was none.
struct Registry {
    // Plain pointers, owned elsewhere: the constructor adds one and the destructor takes it out,
    // so an entry never outlives its handler.
    std::vector<URLActionHandler*> handlers;
    // In order of arrival, at most maximumWaitingURLs of them.
    std::deque<QUrl> waiting;
};

Registry& registry()
{
    // Built at first use, so a URL may be delivered before any handler exists. Nothing here locks,
    // hence the main thread only.
    static Registry shared;
    return shared;
}

// In points, not pixels: the placeholder below multiplies it by the screen's scale.
constexpr double shareIconSide = 64;

} // namespace

URLActionHandler::URLActionHandler(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_logger("app.vorlix.vorlix", "URLActionHandler")
{
    registry().handlers.push_back(this);
    // The URLs are taken out inside the queued call and not here. If this handler is destroyed
    // before the event loop gets to it, Qt drops the call and they stay in the registry for the
    // next handler.
    if (!registry().waiting.empty()) {
        // After the maker has finished building the view that carries this handler.
        QMetaObject::invokeMethod(this, [this] {
            // Empties the registry first, so the loop runs over a local queue that nothing called
            // from handle can change.
            auto waiting = std::exchange(registry().waiting, {});
            for (const QUrl& url : waiting)
                handle(url);
        }, Qt::QueuedConnection);
    }
}

URLActionHandler::~URLActionHandler()
{
    auto& handlers = registry().handlers;
    // Removal goes by value, so handlers may be destroyed in any order. From here on a delivered
    // URL reaches another handler or waits.
    handlers.erase(std::remove(handlers.begin(), handlers.end(), this), handlers.end());
    // The tasks work on this object, so they go while its members still exist, and before the
    // dialogs they may be waiting on. Both dialog pointers read null once their box is gone, which
    // makes the deletes below harmless then.
    m_tasks.clear();
    delete m_confirmation.data();
    delete m_failureAlert.data();
}

URLActionHandler* URLActionHandler::active()
{
    const auto& handlers = registry().handlers;
    // When the newest handler goes, the one made before it takes over again.
    return handlers.empty() ? nullptr : handlers.back();
}

void URLActionHandler::deliver(const QUrl& url)
{
    if (URLActionHandler* handler = active()) {
        handler->handle(url);
        return;
    }
    auto& waiting = registry().waiting;
    // With eight URLs waiting, a ninth pushes out the first, leaving the second to the ninth.
    if (waiting.size() == maximumWaitingURLs)
        waiting.pop_front();
    waiting.push_back(url);
}

VorlixClient::Session* URLActionHandler::session() const
{
    // Asked afresh at each call instead of being kept, since the session can change. Null means
    // either no session or no function to ask, and callers must expect it.
    return m_environment.session ? m_environment.session() : nullptr;
}

void URLActionHandler::startTask(std::function<Task<>(std::stop_token)> work)
{
    // Finished tasks are cleared out only when another one starts, so the list may hold some until
    // then.
    m_tasks.remove_if([](const TaskHandle& task) { return task.isFinished(); });
    m_tasks.emplace_back(this, std::move(work));
}

void URLActionHandler::handle(const QUrl& url)
{
    const auto action = URLAction::make(url);
    if (!action) {
        Console::line("Unsupported URL: " + url.toEncoded().toStdString());
        return;
    }
    if (const auto* file = std::get_if<URLAction::OpenFile>(&action->value())) {
        importSwiftFile(file->url);
    } else if (const auto* login = std::get_if<URLAction::VerifyLoginRequest>(&action->value())) {
        // This application confirms no other device's sign-in.
        Console::line("Unsupported login request: " + login->id.string);
    } else if (const auto* share = std::get_if<URLAction::OpenShare>(&action->value())) {
        // The id is copied because the parsed action ends with this call. The lambda is no
        // coroutine itself: it passes the id by value to openShareLink, which keeps its own copy
        // while suspended.
        startTask([this, id = share->id](std::stop_token stop) { return openShareLink(id, std::move(stop)); });
    }
}

void URLActionHandler::handleActivity(const std::optional<QUrl>& webpageURL)
{
    if (webpageURL)
        handle(*webpageURL);
}

void URLActionHandler::presentFailureAlert()
{
    // One failure alert at a time: a new failure replaces the alert still on show. The pointer is
    // null if the user has closed that one.
    delete m_failureAlert.data();
    QWidget* window = QApplication::activeWindow();
    auto* box = makeAlert(window,
        AlertContent { .objectName = QStringLiteral("shared-project-failure"),
            .icon = QMessageBox::Warning,
            .text = QStringLiteral("Failed to open shared project"),
            .informativeText = QStringLiteral("Please try again"),
            .accessibleName = QStringLiteral("Failed to open shared project"),
            .buttons = { { QStringLiteral("OK"), QMessageBox::RejectRole } },
            .escapeButton = 0,
            .modality = window ? Qt::WindowModal : Qt::ApplicationModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose })
                    .box;
    connect(box, &QMessageBox::finished, this, [this] { m_shareLinkState.isErrorPresented.set(false); });
    m_failureAlert = box;
    box->open();
}

Task<int> URLActionHandler::runConfirmation(QMessageBox* box, std::vector<QAbstractButton*> buttons, std::stop_token stop)
{
    // A sheet on the window in front, else a dialog of the whole application.
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    Event done;
    // Shared by this coroutine and the slot, so neither depends on the other's lifetime. It stays
    // -1 when the box closes without one of the listed buttons.
    auto chosen = std::make_shared<int>(-1);
    connect(box, &QMessageBox::finished, box, [box, buttons, chosen, done]() mutable {
        // The answer is the button's place in the list, whatever its role: of three buttons, a
        // click on the second gives 1.
        const auto found = std::find(buttons.begin(), buttons.end(), box->clickedButton());
        if (found != buttons.end())
            *chosen = int(found - buttons.begin());
        done.set();
    });
    m_confirmation = box;
    box->open();
    try {
        // An exception here means that there is no answer: the box is deleted at once and the
        // caller gets the exception instead of an index.
        co_await done.wait(stop);
    } catch (...) {
        delete box;
        throw;
    }
    // Deferred, because this coroutine may be resumed from within the box's own finished signal.
    box->deleteLater();
    auto answer = *chosen;
    co_return answer;
}

QString URLActionHandler::shareMessage(const SharedProjectPreview& preview)
{
    // Each kind of preview must have a projectName, or this does not compile. The reference points
    // into the preview, so no copy is made.
    const std::string& name = std::visit([](const auto& value) -> const std::string& { return value.projectName; }, preview.value);
    return QStringLiteral("Open \u201C") + QString::fromStdString(name) + QStringLiteral("\u201D?");
}

QString URLActionHandler::existingShareInformation(const std::string& existingName, bool kind)
{
    const QString name = QString::fromStdString(existingName);
    // True words the question for a project the share was made from, false for a copy that was
    // changed after it was added.
    if (kind)
        return QStringLiteral("You created this shared project from your project (\u201C") + name
            + QStringLiteral("\u201D).\n\nWould you like to open your existing project, or add a new copy of the shared project?");
    return QStringLiteral("You\u2019ve made changes to your existing copy of this shared project (\u201C") + name
        + QStringLiteral("\u201D).\n\nWould you like to open your existing project, or add a new copy of the original?");
}

Task<QImage> URLActionHandler::shareIcon(SharedProjectPreview preview, std::stop_token stop)
{
    std::optional<QImage> image;
    // An agent share brings its own icon and is drawn with the default configuration; a classic
    // share has only a configuration. The else branch relies on there being just these two kinds.
    if (const auto* agent = std::get_if<SharedProjectPreview::AgentSharePreview>(&preview.value))
        image
            = co_await AppIconView::snapshotImage(agent->appIcon, shareIconSide, SymbolAppIconConfiguration::defaultConfiguration(), stop);
    else
        image = co_await AppIconView::snapshotImage(
            std::nullopt, shareIconSide, std::get<SharedProjectPreview::ClassicSharePreview>(preview.value).iconConfiguration, stop);
    if (image)
        co_return QImage(*image);
    // An Icon Composer icon that cannot be rendered: the placeholder.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 2.0;
    // At a scale of 1.5 this makes 96 by 96 pixels. With the ratio set on the image, the painter
    // still works in points, so a 64-point square fills it.
    QImage placeholder(int(shareIconSide * ratio), int(shareIconSide * ratio), QImage::Format_ARGB32_Premultiplied);
    placeholder.setDevicePixelRatio(ratio);
    // A new QImage has undefined pixels, which would show around the icon.
    placeholder.fill(Qt::transparent);
    QPainter painter(&placeholder);
    painter.setRenderHint(QPainter::Antialiasing);
    Icon::paint(painter, QRectF(0, 0, shareIconSide, shareIconSide), Icon::decoded({}, shareIconSide, ratio), 1.0, Icon::Look { false },
        QApplication::palette());
    co_return placeholder;
}

Task<bool> URLActionHandler::presentShareConfirmation(SharedProjectPreview preview, std::stop_token stop)
{
    const QImage icon = co_await shareIcon(preview, stop);
    // The active window is looked up only after the icon is ready, since the window in front may
    // have changed or closed during the wait.
    const auto alert = makeAlert(QApplication::activeWindow(),
        AlertContent { .objectName = QStringLiteral("share-confirmation"),
            .text = shareMessage(preview),
            .informativeText = QStringLiteral("Someone shared this project with you. Opening it will add a copy to your projects."),
            .accessibleName = shareMessage(preview),
            .buttons = { { QStringLiteral("Open Project"), QMessageBox::AcceptRole }, { QStringLiteral("Cancel"), QMessageBox::RejectRole } },
            .defaultButton = 0,
            .escapeButton = 1 });
    auto* box = alert.box;
    box->setIconPixmap(QPixmap::fromImage(icon));
    std::vector<QAbstractButton*> buttons(alert.buttons.begin(), alert.buttons.end());
    // Only index 0, the open button, counts as consent: Cancel gives 1 and a box closed otherwise
    // gives -1, both false.
    co_return co_await runConfirmation(box, std::move(buttons), std::move(stop)) == 0;
}

Task<URLActionHandler::ModifiedShareLinkAction> URLActionHandler::presentExistingShareConfirmation(
    SharedProjectPreview preview, AgentProject existing, bool kind, std::stop_token stop)
{
    const QImage icon = co_await shareIcon(preview, stop);
    const auto alert = makeAlert(QApplication::activeWindow(),
        AlertContent { .objectName = QStringLiteral("share-confirmation"),
            .text = shareMessage(preview),
            .informativeText = existingShareInformation(existing.name, kind),
            .accessibleName = shareMessage(preview),
            // One role for all three, so that they stand in this order whatever the desktop's button order.
            .buttons = { { QStringLiteral("Open Project"), QMessageBox::ActionRole }, { QStringLiteral("Add as New Copy"), QMessageBox::ActionRole },
                { QStringLiteral("Cancel"), QMessageBox::ActionRole } },
            .defaultButton = 0,
            .escapeButton = 2 });
    auto* box = alert.box;
    box->setIconPixmap(QPixmap::fromImage(icon));
    std::vector<QAbstractButton*> buttons(alert.buttons.begin(), alert.buttons.end());
    // The cases follow the order of the buttons above, so a change there needs one here. Cancel
    // (2) and no button (-1) both end in the default.
    switch (co_await runConfirmation(box, std::move(buttons), std::move(stop))) {
    case 0: co_return ModifiedShareLinkAction::openExisting;
    case 1: co_return ModifiedShareLinkAction::addNewCopy;
    default: co_return ModifiedShareLinkAction::cancel;
    }
}

} // namespace vorlix
