#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLayout;

namespace vorlix {

// Small pieces the session views share.
namespace SessionPlaceholders {

// The platform's content-unavailable look: a large symbol above a title and, when given, a
// description, centred.
std::unique_ptr<QWidget> contentUnavailable(const QString& title, const QString& symbol, const QString& description = {});
// A large indeterminate progress indicator filling the space it is given.
std::unique_ptr<QWidget> largeProgress();
// Makes `child` the one view of `container`, filling it; the earlier one is hidden at once and
// deleted from the event loop (it may be the view whose action led here).
void replaceChild(QWidget* container, QWidget* previous, QWidget* child);

} // namespace SessionPlaceholders

} // namespace vorlix
