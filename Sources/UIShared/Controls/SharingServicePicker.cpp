/*
 * Turns a bound flag's change to true into a popup share menu and carries out the chosen service.
 * presentedChanged() starts present() as a task, which awaits the items, asks SharingServices what
 * fits the first of them, builds a menu whose actions call perform(), and pops it up beside
 * anchorRect(). Both a menu that hides and a request that comes to nothing end in dismiss(), which
 * resets the menu pointer, the busy mark and the flag together; a stopped task whose item function
 * throws skips it.
 */
#include "UIShared/Controls/SharingServicePicker.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QCursor>
#include <QGuiApplication>
#include <QToolTip>
#include <QMenu>
#include <QStringList>
#include <QUrlQuery>
#include <QWidget>

namespace vorlix {

namespace {

enum class Kind { text, link, image };

// A plain QUrl and a PreviewRepresentingItem both fall through to link, so a list mixing the two
// is treated as one kind.
Kind kindOf(const SharingServiceItem& item)
{
    if (std::holds_alternative<QString>(item.sharingItem))
        return Kind::text;
    if (std::holds_alternative<QImage>(item.sharingItem))
        return Kind::image;
    return Kind::link;
}

// The items a service acts on: those of the first item's kind.
std::vector<const SharingServiceItem*> ofFirstKind(const std::vector<SharingServiceItem>& items)
{
    // The pointers refer into the caller's vector, so the result must not outlive it or be used
    // after it changes. For text, link, text the result holds the first and third items, in order.
    std::vector<const SharingServiceItem*> chosen;
    if (items.empty())
        return chosen;
    const Kind kind = kindOf(items.front());
    for (const auto& item : items)
        if (kindOf(item) == kind)
            chosen.push_back(&item);
    return chosen;
}

QStringList linkTexts(const std::vector<SharingServiceItem>& items)
{
    QStringList links;
    for (const auto* item : ofFirstKind(items))
        if (const auto url = item->url())
            links << url->toString(QUrl::FullyEncoded);
    return links;
}

} // namespace

// The result is a file URL and thus of the link kind: it can be copied or mailed, but its scheme
// keeps "Open in Browser" out of the menu.
SharingServiceItem::SharingServiceItem(const std::filesystem::path& path) : sharingItem(QUrl::fromLocalFile(QString::fromStdString(path.string())))
{
}

// Empty for text and images, which is how linkTexts() passes over them.
std::optional<QUrl> SharingServiceItem::url() const
{
    if (const auto* url = std::get_if<QUrl>(&sharingItem))
        return *url;
    if (const auto* preview = std::get_if<PreviewRepresentingItem>(&sharingItem))
        return preview->item;
    return std::nullopt;
}

std::vector<SharingService> SharingServices::available(const std::vector<SharingServiceItem>& items)
{
    if (items.empty())
        return {};
    // Only the first item is looked at; perform() later narrows the list by the same rule, so menu
    // and action agree.
    switch (kindOf(items.front())) {
    case Kind::text:
        return { SharingService::copyText };
    case Kind::image:
        return { SharingService::copyImage };
    case Kind::link:
        break;
    }
    std::vector<SharingService> services { SharingService::copyLink, SharingService::emailLink };
    // The browser entry depends on the first link alone. With an https link first and a file link
    // second it is offered, and perform() then skips the file link.
    const auto url = items.front().url();
    if (url && (url->scheme() == "http" || url->scheme() == "https"))
        services.push_back(SharingService::openInBrowser);
    return services;
}

QString SharingServices::title(SharingService service)
{
    switch (service) {
    case SharingService::copyLink:
        return QStringLiteral("Copy Link");
    case SharingService::emailLink:
        return QStringLiteral("Email Link");
    case SharingService::openInBrowser:
        return QStringLiteral("Open in Browser");
    case SharingService::copyText:
        return QStringLiteral("Copy");
    case SharingService::copyImage:
        return QStringLiteral("Copy Image");
    }
    return {};
}

// Title and links are percent-encoded before they enter the query, so that characters such as & or
// = inside them can't split it. A title "A & B" becomes A%20%26%20B. The subject comes from the
// first item only, and only when that is a preview with a title.
QUrl SharingServices::mailtoAddress(const std::vector<SharingServiceItem>& items)
{
    QUrl address(QStringLiteral("mailto:"));
    QUrlQuery query;
    if (!items.empty())
        if (const auto* preview = std::get_if<PreviewRepresentingItem>(&items.front().sharingItem); preview && !preview->title.isEmpty())
            query.addQueryItem(QStringLiteral("subject"), QString(QUrl::toPercentEncoding(preview->title)));
    query.addQueryItem(QStringLiteral("body"), QString(QUrl::toPercentEncoding(linkTexts(items).join('\n'))));
    address.setQuery(query);
    return address;
}

// The service must be one that available() gave for these same items: the copy cases read the
// variant with std::get, which throws when the item holds another type.
void SharingServices::perform(SharingService service, const std::vector<SharingServiceItem>& items, const std::function<void(const QUrl&)>& openURL)
{
    auto* clipboard = QGuiApplication::clipboard();
    // A copy changes nothing the user can see: a note at the pointer says it happened, as the
    // menu it was chosen from has closed.
    const auto confirm = [](const QString& what) { QToolTip::showText(QCursor::pos(), what, nullptr, {}, copiedNoteMilliseconds); };
    switch (service) {
    case SharingService::copyLink:
        clipboard->setText(linkTexts(items).join('\n'));
        confirm(QStringLiteral("Link Copied"));
        return;
    case SharingService::emailLink:
        if (openURL)
            openURL(mailtoAddress(items));
        return;
    case SharingService::openInBrowser:
        if (!openURL)
            return;
        // The scheme is checked again for each link, as available() looked only at the first.
        for (const auto* item : ofFirstKind(items))
            if (const auto url = item->url(); url && (url->scheme() == "http" || url->scheme() == "https"))
                openURL(*url);
        return;
    case SharingService::copyText: {
        QStringList texts;
        for (const auto* item : ofFirstKind(items))
            texts << std::get<QString>(item->sharingItem);
        clipboard->setText(texts.join('\n'));
        confirm(QStringLiteral("Copied"));
        return;
    }
    case SharingService::copyImage:
        if (!items.empty()) {
            // Only the first image is copied, where text and links are joined with line breaks
            // into one clipboard text.
            clipboard->setImage(std::get<QImage>(items.front().sharingItem));
            confirm(QStringLiteral("Image Copied"));
        }
        return;
    }
}

SharingServicePicker::SharingServicePicker(QWidget* host, Binding<bool> isPresented, std::optional<Edge> preferredEdge, Items items)
    : QObject(host)
    , m_host(host)
    , m_isPresented(std::move(isPresented))
    , m_preferredEdge(preferredEdge)
    , m_items(std::move(items))
    , m_openURL([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    // A flag that is already true counts as seen: nothing opens until it has gone to false and
    // back to true.
    m_wasPresented = m_isPresented.get();
    m_watch = m_isPresented.observe([this] { presentedChanged(); });
}

SharingServicePicker::~SharingServicePicker()
{
    // The menu is the host's child and may outlive the picker; without this its aboutToHide
    // handler could call into a picker being destroyed.
    if (m_activeMenu)
        m_activeMenu->disconnect(this);
}

SharingServicePicker::Items SharingServicePicker::ready(std::vector<SharingServiceItem> items)
{
    return [items = std::move(items)]() -> Task<std::vector<SharingServiceItem>> {
        // A copy: returning the capture itself would move it out for every later opening.
        auto copy = items;
        co_return copy;
    };
}

QMenu* SharingServicePicker::activeMenu() const
{
    return qobject_cast<QMenu*>(m_activeMenu.data());
}

// Held through a QPointer, so a widget deleted later reads as null and anchorRect() moves on to
// the next one.
void SharingServicePicker::markAnchor(QWidget* subview)
{
    m_anchors.emplace_back(subview);
}

void SharingServicePicker::setAnchorRect(std::function<std::optional<QRect>()> rect)
{
    m_anchorRect = std::move(rect);
}

void SharingServicePicker::setOpenURL(std::function<void(const QUrl&)> openURL)
{
    m_openURL = std::move(openURL);
}

QRect SharingServicePicker::anchorRect() const
{
    if (!m_host)
        return {};
    // mapTo() needs the host to be an ancestor, so a marked widget that was moved elsewhere is
    // passed over like a deleted one.
    for (const auto& anchor : m_anchors)
        if (anchor && m_host->isAncestorOf(anchor))
            return QRect(anchor->mapTo(m_host.data(), QPoint(0, 0)), anchor->size());
    if (m_anchorRect)
        if (const auto rect = m_anchorRect())
            return *rect;
    return m_host->rect();
}

// QRect::right() and bottom() name the last pixel inside, hence the + 1. For an anchor at (10, 20)
// sized 100 by 30, bottom() is 49 and the menu goes to (10, 50); at the trailing edge right() is
// 109 and it goes to (110, 20).
QPoint SharingServicePicker::menuPosition(QRect anchor, QSize size, std::optional<Edge> edge)
{
    switch (edge.value_or(Edge::bottom)) {
    case Edge::top:
        return { anchor.left(), anchor.top() - size.height() };
    case Edge::leading:
        return { anchor.left() - size.width(), anchor.top() };
    case Edge::trailing:
        return { anchor.right() + 1, anchor.top() };
    case Edge::bottom:
        break;
    }
    return { anchor.left(), anchor.bottom() + 1 };
}

void SharingServicePicker::presentedChanged()
{
    const bool presented = m_isPresented.get();
    // The new value is stored before any early return, so a false that is otherwise ignored still
    // lets the next true count as a fresh request.
    const bool wasPresented = std::exchange(m_wasPresented, presented);
    // Withdrawing the request leaves a shown menu alone; a second request while one is being
    // made or shown opens nothing more.
    if (!presented || wasPresented || m_isShowingPicker)
        return;
    // Set before the task is made: present() may end in dismiss(), which clears the mark, and
    // setting it afterwards would then block later requests.
    m_isShowingPicker = true;
    m_task = TaskHandle(this, [this](std::stop_token stop) { return present(std::move(stop)); });
}

void SharingServicePicker::dismiss()
{
    m_activeMenu = nullptr;
    m_isShowingPicker = false;
    // Cleared last, so that code reacting to the flag already finds the picker idle and can ask
    // again.
    m_isPresented.set(false);
}

Task<> SharingServicePicker::present(std::stop_token stop)
{
    if (!m_host || !m_host->window()->isVisible()) {
        dismiss();
        co_return;
    }
    std::vector<SharingServiceItem> items;
    try {
        items = co_await m_items();
    } catch (...) {
        // The item function speaks for itself (a server's error, a cancellation); the picker
        // only stays away.
        if (stop.stop_requested())
            throw;
        dismiss();
        co_return;
    }
    const auto services = SharingServices::available(items);
    // Checked again because the host may have been deleted or the flag withdrawn while the items
    // were awaited.
    if (!m_host || !m_isPresented.get() || services.empty()) {
        dismiss();
        co_return;
    }

    auto* menu = new QMenu(m_host);
    menu->setObjectName(QStringLiteral("sharing-service-picker"));
    menu->setAccessibleName(QStringLiteral("Share"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto service : services) {
        QAction* action = menu->addAction(SharingServices::title(service));
        // The action carries its own copies of the items and the opener and has the menu as
        // context, so it doesn't depend on the picker's state once the menu hides.
        connect(action, &QAction::triggered, menu, [service, items, open = m_openURL] { SharingServices::perform(service, items, open); });
    }
    // A choice and a plain close both end the menu here, once.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        // Disconnecting first keeps a repeated aboutToHide from calling dismiss() again, which
        // could clear the flag of a newer request.
        menu->disconnect(this);
        dismiss();
    });
    m_activeMenu = menu;
    const QRect local = anchorRect();
    const QRect global(m_host->mapToGlobal(local.topLeft()), local.size());
    // The menu has not been laid out on screen yet, so its size hint stands in for its size.
    menu->popup(menuPosition(global, menu->sizeHint(), m_preferredEdge));
}

} // namespace vorlix
