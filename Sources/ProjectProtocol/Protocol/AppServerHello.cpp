#include "ProjectProtocol/Protocol/AppServerHello.h"

#include <QSysInfo>

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(AppServerConnectionSource::Value);
VORLIX_JSON_RECORD_INSTANTIATE(AppServerHello);
VORLIX_JSON_RECORD_INSTANTIATE(AppServerHelloResponse);

std::string AppServerHello::thisDeviceName()
{
    const auto name = QSysInfo::machineHostName().toStdString();
    return name.empty() ? "Mac" : name;
}

} // namespace vorlix
