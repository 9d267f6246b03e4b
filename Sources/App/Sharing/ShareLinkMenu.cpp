/*
 * Builds the submenu of link services and runs the chosen one. Each command carries its own copies
 * of the resolver, title and opener, so it works after the call that built the menu has returned.
 * Choosing one detaches a task that first waits for the link and then hands it to the service.
 */
#include "App/Sharing/ShareLinkMenu.h"

#include "Base/Async/Detach.h"
#include "UIShared/Controls/SharingServicePicker.h"

namespace vorlix {

namespace {

const Logger& shareLogger()
{
    static const Logger shared("Vorlix", "ShareLink");
    return shared;
}

struct ServiceEntry {
    SharingService service;
    std::string_view id;
    std::string_view title;
};

// Every service a web link has; ids stay stable for the drawn menus.
constexpr ServiceEntry services[] = {
    { SharingService::copyLink, "share.copyLink", "Copy Link" },
    { SharingService::emailLink, "share.emailLink", "Email Link" },
    { SharingService::openInBrowser, "share.openInBrowser", "Open in Browser" },
};

// Parameters are taken by value because they must outlive the wait. When resolve throws, the
// service is not performed.
Task<> share(SharingService service, std::function<Task<QUrl>()> resolve, QString previewTitle, std::function<void(const QUrl&)> openURL)
{
    const QUrl link = co_await resolve();
    SharingServices::perform(service, { PreviewRepresentingItem { link, previewTitle, {}, {} } }, openURL);
}

} // namespace

MenuItem ShareLinkMenu::item(
    std::string_view id, bool enabled, std::function<Task<QUrl>()> resolve, QString previewTitle, std::function<void(const QUrl&)> openURL)
{
    MenuItem made = MenuItem::submenu(id, title, symbol);
    // The flag goes to the submenu and to each command within it.
    made.isEnabled = enabled;
    for (const auto& entry : services)
        made.items.push_back(MenuItem::command(entry.id, entry.title, {}, {}, enabled, [service = entry.service, resolve, previewTitle, openURL] {
            detach(share(service, resolve, previewTitle, openURL), shareLogger());
        }));
    return made;
}

} // namespace vorlix
