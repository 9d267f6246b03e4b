#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace vorlix {

// The platform's content-unavailable look: a large symbol above a title and, when given, a
// description, centred. The symbol carries its name as accessible name.
std::unique_ptr<QWidget> contentUnavailableView(const QString& title, const QString& symbol, const QString& description = {});

} // namespace vorlix
