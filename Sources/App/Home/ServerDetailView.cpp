/*
 * Runs one connection attempt at a time from the view's side and swaps a single content widget to
 * match its outcome. The constructor and the Retry button both go through retry, which shows the
 * connecting state and starts maintainConnection as a task. That coroutine finds or makes the
 * controller, stores it in the view and calls showState, which builds the new content and puts it
 * in place of the old.
 */
#include "App/Home/ServerDetailView.h"

#include "App/SignIn/SessionPlaceholders.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectClient/Connection/RelayServerConnect.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Session/Session.h"
#include "UIShared/Views/ContentUnavailableView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// Rethrows the stored exception to learn its type. Error is caught first because its display
// description is preferred to what().
std::string errorText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.displayDescription();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

ServerDetailView::ServerDetailView(
    std::string taskID, ServerIdentity identity, std::string serverName, Connect connect, MakeList makeList, QWidget* parent)
    : QWidget(parent)
    , m_taskID(std::move(taskID))
    , m_identity(std::move(identity))
    , m_serverName(std::move(serverName))
    , m_connect(std::move(connect))
    , m_makeList(std::move(makeList))
{
    setObjectName(QStringLiteral("server-detail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Starts the first attempt as part of construction; no separate start call is needed.
    retry();
}

ServerDetailView::~ServerDetailView() = default;

ServerDetailView::Connect ServerDetailView::connectThroughRelay(
    RelayHost host, VorlixClientEnvironment environment, std::string token, std::optional<AppInfo> appInfo)
{
    // Captures copies, and of the host just its id, so the action can be kept and run again after
    // the arguments are gone.
    return [id = host.id, environment, token, appInfo](
               std::stop_token stop) { return RelayServerConnect::connect(id, environment, token, appInfo, std::move(stop)); };
}

QString ServerDetailView::taskIdentity() const
{
    // retry has already counted the running attempt, hence the minus one: the first attempt of
    // task "abc" reads "abc-0", the one after a retry "abc-1".
    return QString::fromStdString(m_taskID) + QStringLiteral("-") + QString::number(m_retryToken - 1);
}

void ServerDetailView::retry()
{
    ++m_retryToken;
    showState(Shown::connecting);
    // The task gets copies and a guarded pointer instead of the bare view. The previous handle is
    // replaced once the new one exists.
    m_task = std::make_unique<TaskHandle>(this, [view = QPointer(this), identity = m_identity, connect = m_connect](std::stop_token stop) {
        return maintainConnection(view, identity, connect, std::move(stop));
    });
}

// Static, with every parameter by value: the coroutine's frame owns what it needs across the wait,
// during which the view may be destroyed.
Task<> ServerDetailView::maintainConnection(QPointer<ServerDetailView> view, ServerIdentity identity, Connect connect, std::stop_token stop)
{
    // A controller already registered for this identity skips the connection altogether.
    auto controller = AgentProjectController::controller(identity);
    if (!controller) {
        std::shared_ptr<RemoteAppClient> client;
        try {
            client = co_await connect(stop);
        } catch (...) {
            // A stopped attempt, or one whose view is gone, passes its exception on to the task
            // and shows no failure.
            if (stop.stop_requested() || !view)
                throw;
            view->showState(Shown::failed, QString::fromStdString(errorText(std::current_exception())));
            co_return;
        }
        // The view may have gone while the connection was being made, so the pointer is checked
        // again before use.
        if (!view)
            co_return;
        // Another attempt may have registered one meanwhile; the first stays.
        controller = AgentProjectController::controller(identity);
        // Looked up a second time because the wait let other code run. If a controller turned up,
        // the client just connected is not used.
        if (!controller) {
            controller = AgentProjectController::make(client, identity);
            AgentProjectController::registerController(controller, identity);
        }
    }
    // Set before showState, which passes m_controller to the list maker.
    view->m_controller = controller;
    view->showState(Shown::connected);
}

void ServerDetailView::showState(Shown shown, QString error)
{
    m_shown = shown;
    std::unique_ptr<QWidget> next;
    switch (shown) {
    case Shown::connected:
        next = m_makeList ? m_makeList(m_controller) : std::make_unique<QWidget>();
        break;
    case Shown::failed: {
        next = contentUnavailableView(QStringLiteral("Connection Failed"), QStringLiteral("wifi.exclamationmark"), error);
        auto* retryButton = new QPushButton(QStringLiteral("Retry"), next.get());
        retryButton->setObjectName(QStringLiteral("retry"));
        // Inserts before the layout's last item: with four items the button goes in at index 3.
        static_cast<QVBoxLayout*>(next->layout())->insertWidget(next->layout()->count() - 1, retryButton, 0, Qt::AlignHCenter);
        connect(retryButton, &QPushButton::clicked, this, [this] { retry(); });
        break;
    }
    case Shown::connecting: {
        next = std::make_unique<QWidget>();
        next->setObjectName(QStringLiteral("connecting"));
        auto* column = new QVBoxLayout(next.get());
        column->addStretch(1);
        auto* title = new QLabel(next.get());
        // Plain text, so that a server name containing markup is shown literally.
        title->setTextFormat(Qt::PlainText);
        title->setText(QStringLiteral("Connecting to ") + QString::fromStdString(m_serverName) + QStringLiteral("…"));
        title->setObjectName(QStringLiteral("connecting-title"));
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto* progress = new QProgressBar(next.get());
        // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage.
        progress->setRange(0, 0);
        column->addWidget(progress);
        column->addStretch(1);
        break;
    }
    }
    QWidget* made = next.release();
    // The old content is handed over before m_content is pointed at the new one. On the first call
    // m_content is still null.
    SessionPlaceholders::replaceChild(this, m_content, made);
    m_content = made;
}

} // namespace vorlix
