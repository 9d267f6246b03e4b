#pragma once

#include "App/Kit/MenuItem.h"
#include "Base/Async/Task.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <string_view>

namespace vorlix {

// A share link as a menu entry: "Share Copy…" with the desktop's services for a link beneath
// it. The link is asked for only when a service is chosen, each time; a failure to get it is
// the resolver's to tell and ends the choice without a word to the user.
struct ShareLinkMenu {
    static constexpr std::string_view title = "Share Copy…";
    static constexpr std::string_view symbol = "square.and.arrow.up";

    static MenuItem item(std::string_view id, bool enabled, std::function<Task<QUrl>()> resolve, QString previewTitle,
        std::function<void(const QUrl&)> openURL);
};

} // namespace vorlix
