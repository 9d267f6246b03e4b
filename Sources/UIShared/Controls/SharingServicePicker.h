#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "UIShared/Bindings/Binding.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QMenu;
class QWidget;

namespace vorlix {

// A link with what a share menu shows for it: its title and picture.
struct PreviewRepresentingItem {
    QUrl item;
    QString title;
    QImage image;
    QImage icon;
};

// One thing handed to the share menu, in the form the menu's services take: text, a link, a
// picture or a previewed link. The conversions say how other values become one.
struct SharingServiceItem {
    using Value = std::variant<QString, QUrl, QImage, PreviewRepresentingItem>;
    Value sharingItem;

    SharingServiceItem(QString text) : sharingItem(std::move(text)) { }
    SharingServiceItem(QUrl url) : sharingItem(std::move(url)) { }
    SharingServiceItem(QImage image) : sharingItem(std::move(image)) { }
    SharingServiceItem(PreviewRepresentingItem item) : sharingItem(std::move(item)) { }
    // A path is shared as its file URL.
    SharingServiceItem(const std::filesystem::path& path);

    // The link this item shares, when it is one.
    std::optional<QUrl> url() const;
};

// What the desktop can do with shared items. Linux has no system share menu, so these are the
// services every desktop has: the clipboard, the user's mail program and the browser.
enum class SharingService { copyLink, emailLink, openInBrowser, copyText, copyImage };

struct SharingServices {
    // How long the note that says a copy was made stays at the pointer.
    static constexpr int copiedNoteMilliseconds = 2000;

    // The services for the items, in menu order: those that fit the first item's kind.
    static std::vector<SharingService> available(const std::vector<SharingServiceItem>& items);
    static QString title(SharingService service);
    // Carries the service out on the items of the first item's kind; `openURL` hands a mailto:
    // or web address to the desktop. Only http and https links are opened in the browser. A
    // copy is confirmed with a note at the pointer ("Link Copied").
    static void perform(SharingService service, const std::vector<SharingServiceItem>& items, const std::function<void(const QUrl&)>& openURL);
    // The mailto: address that starts a mail with the links in its body.
    static QUrl mailtoAddress(const std::vector<SharingServiceItem>& items);
};

// The share menu of a widget, driven by a flag the way a sheet is: setting the flag to true
// makes the items (possibly by asking a server first) and opens the menu at the anchor; when
// the menu closes, with or without a choice, the flag goes back to false. One menu at a time;
// a request withdrawn while the items are being made, an empty list, a failing item function
// or a host without a window all end silently. Main thread.
class SharingServicePicker : public QObject {
public:
    enum class Edge { top, leading, bottom, trailing };
    using Items = std::function<Task<std::vector<SharingServiceItem>>()>;

    SharingServicePicker(QWidget* host, Binding<bool> isPresented, std::optional<Edge> preferredEdge, Items items);
    ~SharingServicePicker() override;

    // Items ready at once.
    static Items ready(std::vector<SharingServiceItem> items);

    // Marks a part of the host as the exact anchor: the first marked widget still there, or
    // else the rectangle the function gives (in the host's coordinates); without either the
    // whole host.
    void markAnchor(QWidget* subview);
    void setAnchorRect(std::function<std::optional<QRect>()> rect);
    // Where the desktop opens links; the system's opener by default.
    void setOpenURL(std::function<void(const QUrl&)> openURL);

    // The rectangle the menu opens at, in the host's coordinates.
    QRect anchorRect() const;
    // Where a menu of `size` goes for an anchor (global coordinates): at the preferred edge,
    // below it when none is given.
    static QPoint menuPosition(QRect anchor, QSize size, std::optional<Edge> edge);

    bool isShowingPicker() const { return m_isShowingPicker; }
    QMenu* activeMenu() const;

private:
    void presentedChanged();
    Task<> present(std::stop_token stop);
    void dismiss();

    QPointer<QWidget> m_host;
    Binding<bool> m_isPresented;
    std::optional<Edge> m_preferredEdge;
    Items m_items;
    std::vector<QPointer<QWidget>> m_anchors;
    std::function<std::optional<QRect>()> m_anchorRect;
    std::function<void(const QUrl&)> m_openURL;
    bool m_wasPresented = false;
    bool m_isShowingPicker = false;
    QPointer<QObject> m_activeMenu;
    ObservableSubscription m_watch;
    TaskHandle m_task;
};

} // namespace vorlix
