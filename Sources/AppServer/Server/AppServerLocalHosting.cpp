#include "AppServer/Connection/AppServerBridge.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Transport/BonjourServerListener.h"

#include <QPointer>

namespace vorlix {

void AppServer::startBonjourListener()
{
    if (m_bonjourListener)
        return;
    QPointer<AppServer> server(this);
    auto serve = [server](std::shared_ptr<AppTransport> transport) { return AppServerBridge::serve(std::move(transport), server.data()); };
    try {
        m_bonjourListener = std::make_shared<BonjourServerListener>(std::move(serve), std::nullopt, 0);
    } catch (const std::exception&) {
        // Hosting simply stays off: the switch's caller has nothing to show for it.
    }
}

void AppServer::stopBonjourListener()
{
    if (m_bonjourListener)
        m_bonjourListener->stop();
    m_bonjourListener.reset();
}

} // namespace vorlix
