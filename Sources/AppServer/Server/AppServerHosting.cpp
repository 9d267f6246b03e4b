#include "AppServer/Server/AppServerHosting.h"

#include "AppServer/Connection/AppServerBridge.h"
#include "AppServer/Transport/BonjourServerListener.h"
#include "AppServer/Transport/RelayServerListener.h"
#include "Base/Async/Detach.h"

#include <QCoreApplication>

namespace vorlix {

namespace {

// The process's one relay listener. Never destroyed by itself at exit (its sockets need the
// application object): the application's teardown stops it first.
std::shared_ptr<RelayServerListener>& activeRelayHost()
{
    static auto* slot = new std::shared_ptr<RelayServerListener>();
    static const bool stoppedAtExit = [] {
        qAddPostRoutine([] {
            if (auto listener = std::exchange(*slot, nullptr))
                listener->stop();
        });
        return true;
    }();
    static_cast<void>(stoppedAtExit);
    return *slot;
}

Task<> startListener(WeakPort<ConnectionOpener> connections, std::function<void()> onRemoteConnection, VorlixClientEnvironment environment,
    std::string sessionToken, std::string deviceName, Logger logger)
{
    if (activeRelayHost())
        co_return;
    auto listener = std::make_shared<RelayServerListener>(std::move(connections), std::move(onRemoteConnection));
    // Held before the registration is awaited, so that a second start meanwhile does nothing.
    activeRelayHost() = listener;
    try {
        co_await listener->start(environment, std::move(sessionToken), std::move(deviceName));
    } catch (...) {
        // A stop while registering is no failure, and the slot may hold a newer listener by
        // now that must stay.
        if (activeRelayHost() != listener)
            co_return;
        logger.error("Failed to start relay host: {}", describeFailure(std::current_exception()));
        activeRelayHost().reset();
    }
}

} // namespace

AppServerHosting::AppServerHosting(WeakPort<ConnectionOpener> connections, ServiceSession session)
    : m_connections(std::move(connections))
    , m_session(std::move(session))
{
}

AppServerHosting::~AppServerHosting() = default;

void AppServerHosting::startBonjourListener()
{
    if (m_bonjourListener)
        return;
    auto serve = [connections = m_connections](std::shared_ptr<AppTransport> transport) {
        return AppServerBridge::serve(std::move(transport), connections);
    };
    try {
        m_bonjourListener = std::make_shared<BonjourServerListener>(std::move(serve), std::nullopt, 0);
    } catch (const std::exception&) {
        // Hosting simply stays off: the switch's caller has nothing to show for it.
    }
}

void AppServerHosting::stopBonjourListener()
{
    if (m_bonjourListener)
        m_bonjourListener->stop();
    m_bonjourListener.reset();
}

void AppServerHosting::startRelayHost(std::string deviceName)
{
    detach(startListener(m_connections, m_onRemoteConnection, m_session.environment, m_session.token(), std::move(deviceName), m_logger), m_logger);
}

void AppServerHosting::stopRelayHost()
{
    if (auto listener = std::exchange(activeRelayHost(), nullptr))
        listener->stop();
}

bool AppServerHosting::isRelayHostActive()
{
    return activeRelayHost() != nullptr;
}

} // namespace vorlix
