// The positioning library (Simulator/SimulatorHosting/PositionLibrary.h): the host's position
// from Qt Positioning, which only this library links.
#include "Simulator/SimulatorHosting/PositionLibrary.h"

#include <QGeoPositionInfoSource>

namespace vorlix {

namespace {

std::shared_ptr<void> startUpdates(const QString& plugin, const QVariantMap& parameters, std::function<void(const PositionEvent&)> tell)
{
    std::shared_ptr<QGeoPositionInfoSource> source(
        plugin.isEmpty() ? QGeoPositionInfoSource::createDefaultSource(nullptr) : QGeoPositionInfoSource::createSource(plugin, parameters, nullptr));
    if (!source)
        return nullptr;
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, source.get(), [tell](const QGeoPositionInfo& info) {
        if (info.isValid())
            tell(PositionEvent { PositionEvent::Kind::position, info.coordinate().latitude(), info.coordinate().longitude() });
    });
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, source.get(), [tell](QGeoPositionInfoSource::Error error) {
        switch (error) {
        case QGeoPositionInfoSource::AccessError: tell(PositionEvent { PositionEvent::Kind::accessDenied }); break;
        case QGeoPositionInfoSource::ClosedError:
        case QGeoPositionInfoSource::UnknownSourceError: tell(PositionEvent { PositionEvent::Kind::ended }); break;
        default:
            // A late fix is no end: the source goes on.
            break;
        }
    });
    source->startUpdates();
    return source;
}

} // namespace

} // namespace vorlix

extern "C" __attribute__((visibility("default"))) const vorlix::PositionFunctions* vorlixPositionFunctions()
{
    static const vorlix::PositionFunctions functions { .startUpdates = &vorlix::startUpdates };
    return &functions;
}
