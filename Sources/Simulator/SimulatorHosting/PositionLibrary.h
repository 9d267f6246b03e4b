#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace vorlix {

// What a position source tells.
struct PositionEvent {
    enum class Kind {
        position, // a valid fix, at latitude and longitude
        accessDenied, // the source may not tell where the host is
        ended, // the source has closed or failed, and tells no more
    };
    Kind kind = Kind::position;
    double latitude = 0;
    double longitude = 0;
};

// The host's position comes from Qt Positioning in a library of its own
// (Simulator/PositionLibrary/), loaded when a simulator first listens for it
// (LocationUpdateRegistry), so that no program loads Qt Positioning at its start. The library
// exports one function, which returns these; both sides are built together, so the table has
// no version.
struct PositionFunctions {
    // Starts the updates of the named position plugin with its parameters, or of the default
    // source when the name is empty; what the source tells goes to `tell`, on this thread's
    // event loop. Null when there is no such source; dropping what is returned stops it.
    std::shared_ptr<void> (*startUpdates)(const QString& plugin, const QVariantMap& parameters, std::function<void(const PositionEvent&)> tell);
};

inline constexpr const char* positionLibraryName = "libvorlix-positioning.so";
inline constexpr const char* positionLibraryEntryPoint = "vorlixPositionFunctions";

// The library's functions, loaded by the first call that finds the library (from any thread);
// null when it cannot be loaded, which is logged: no position is mirrored then. A call after a
// failure looks again.
const PositionFunctions* loadPositioning();

} // namespace vorlix
