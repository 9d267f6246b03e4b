/*
 * Turns Qt's reachability into yes-or-no reports: the first, posted report and each later change
 * run the same function, which reads the state when it runs.
 */
#include "Net/Reachability/NetworkPathMonitor.h"

#include "Base/Async/PostTo.h"

#include <QNetworkInformation>
#include <QObject>

namespace vorlix {

namespace {

class SystemPathMonitor : public NetworkPathMonitor {
public:
    void start(std::function<void(bool)> onUpdate) override
    {
        m_onUpdate = std::move(onUpdate);
        auto report = [this] {
            auto* info = QNetworkInformation::instance();
            // Without an instance the answer is true. With one, only Online counts: Local, Site,
            // Disconnected and Unknown report false.
            m_onUpdate(!info || info->reachability() == QNetworkInformation::Reachability::Online);
        };
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            auto* info = QNetworkInformation::instance();
            m_connection = QObject::connect(info, &QNetworkInformation::reachabilityChanged, &m_context, [report](auto) { report(); });
        }
        // Delivered later, as the system's first report would be.
        postTo(&m_context, report);
    }

private:
    // Receiver of the signal connection, which ends when this object is destroyed, so no later
    // change calls into a monitor that is gone.
    QObject m_context;
    QMetaObject::Connection m_connection;
    std::function<void(bool)> m_onUpdate;
};

} // namespace

std::unique_ptr<NetworkPathMonitor> NetworkPathMonitor::system()
{
    return std::make_unique<SystemPathMonitor>();
}

} // namespace vorlix
