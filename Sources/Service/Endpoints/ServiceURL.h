#pragma once

#include <QUrl>

#include <string>

namespace vorlix {

// A link the service handed back as text (a share link), parsed strictly. Text that is not a
// URL fails the call with serverError "Invalid URL returned from server".
QUrl serviceURL(const std::string& text);

} // namespace vorlix
