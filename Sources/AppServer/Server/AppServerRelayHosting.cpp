#include "AppServer/Connection/AppServerBridge.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Transport/RelayServerListener.h"
#include "Base/Async/Detach.h"

#include <QCoreApplication>
#include <QPointer>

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

Task<> startListener(QPointer<AppServer> server, std::function<void()> onRemoteConnection, VorlixClientEnvironment environment,
    std::string sessionToken, std::string deviceName, Logger logger)
{
    if (activeRelayHost())
        co_return;
    auto listener = std::make_shared<RelayServerListener>(server.data(), std::move(onRemoteConnection));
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

void AppServer::startRelayHost(std::string deviceName)
{
    detach(startListener(QPointer<AppServer>(this), onRemoteConnection, m_session.environment, m_session.token(), std::move(deviceName), m_logger),
        m_logger);
}

void AppServer::stopRelayHost()
{
    if (auto listener = std::exchange(activeRelayHost(), nullptr))
        listener->stop();
}

void AppServer::startRelayHostUnderHostName()
{
    startRelayHost(AppServerBridge::hostName());
}

bool AppServer::isRelayHostActive()
{
    return activeRelayHost() != nullptr;
}

} // namespace vorlix
