/*
 * Matches the name or parses a literal address, with no DNS lookup: other host names give false.
 */
#include "Net/HTTP/LoopbackHost.h"

#include <QHostAddress>

namespace vorlix {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace vorlix
