// The share menu offscreen: one menu per request, the flag it hands back, what ends a request
// silently, where the menu opens, and what each desktop service does with the items.
#include "Base/Async/Event.h"
#include "Base/Core/Error.h"
#include "Support/AwaitTask.h"
#include "UIShared/Controls/SharingServicePicker.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::spinUntil;

// A picker on a visible host window, with its flag, item source and URL opener replaced by members
// a test can read. The picker is declared last and so destroyed first, while the host and the flag
// it is bound to still exist. Its callbacks capture this, so the rig has to stay where it was
// built.
struct PickerRig {
    QWidget host;
    Observable<bool> isPresented { false };
    // Counts how often the picker asked for items, which tells a menu that stayed up from one that
    // was built again.
    int itemCalls = 0;
    std::vector<QUrl> opened;
    std::unique_ptr<SharingServicePicker> picker;

    explicit PickerRig(SharingServicePicker::Items items, std::optional<SharingServicePicker::Edge> edge = std::nullopt)
    {
        // The anchor test expects exactly this size back when nothing else has been marked.
        host.resize(200, 100);
        host.show();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        picker = std::make_unique<SharingServicePicker>(&host, Binding<bool>::of(isPresented), edge,
            [this, items = std::move(items)] {
                ++itemCalls;
                return items();
            });
        picker->setOpenURL([this](const QUrl& url) { opened.push_back(url); });
    }
    ~PickerRig()
    {
        // An open menu is closed while the picker, the flag and the host are all still there to
        // handle it.
        if (auto* menu = picker->activeMenu())
            menu->close();
    }
    // Looks the menu up by object name among the host's descendants; null when no menu exists.
    QMenu* menu() const { return host.findChild<QMenu*>("sharing-service-picker"); }
    QStringList titles() const
    {
        QStringList shown;
        if (auto* shownMenu = menu())
            for (auto* action : shownMenu->actions())
                shown << action->text();
        return shown;
    }
};

TEST(SharingServicePicker, OneMenuPerRequestThatStaysWhenWithdrawnAndResetsTheFlagWhenItCloses)
{
    PickerRig rig(SharingServicePicker::ready({ QUrl("https://example.com/p/1") }));
    rig.isPresented.set(true);
    // The items come from a task, so the menu appears only after the event loop has run, not
    // inside set().
    ASSERT_TRUE(spinUntil([&] { return rig.menu() && rig.menu()->isVisible(); }));
    EXPECT_EQ(rig.titles(), (QStringList { "Copy Link", "Email Link", "Open in Browser" }));

    // A second request while the menu is up, and a withdrawal: still the one menu, still shown.
    rig.isPresented.set(false);
    rig.isPresented.set(true);
    // Gives a second menu the chance to appear before the counts below rule it out.
    test::drainEvents();
    EXPECT_EQ(rig.itemCalls, 1);
    EXPECT_EQ(rig.host.findChildren<QMenu*>("sharing-service-picker").size(), 1);
    EXPECT_TRUE(rig.menu()->isVisible());

    rig.menu()->close();
    // Checked without waiting: closing the menu resets the flag before close() returns.
    EXPECT_FALSE(rig.isPresented.value());
    EXPECT_FALSE(rig.picker->isShowingPicker());
    // The caller asks again simply by setting the flag.
    rig.isPresented.set(true);
    ASSERT_TRUE(spinUntil([&] { return rig.picker->activeMenu() != nullptr; }));
    EXPECT_EQ(rig.itemCalls, 2);
    EXPECT_EQ(rig.titles(), (QStringList { "Copy Link", "Email Link", "Open in Browser" }));
}

TEST(SharingServicePicker, AFailingEmptyOrWithdrawnRequestEndsSilentlyWithTheFlagReset)
{
    const SharingServicePicker::Items failing = []() -> Task<std::vector<SharingServiceItem>> {
        // The co_return after the throw is never reached, but it makes this lambda a coroutine.
        // Without it the exception would leave the call itself instead of coming out of the
        // awaited task.
        throw CancelledError();
        co_return std::vector<SharingServiceItem> {};
    };
    PickerRig failed(failing);
    failed.isPresented.set(true);
    ASSERT_TRUE(spinUntil([&] { return !failed.isPresented.value(); }));
    EXPECT_EQ(failed.menu(), nullptr);
    EXPECT_FALSE(failed.picker->isShowingPicker());

    PickerRig empty(SharingServicePicker::ready({}));
    empty.isPresented.set(true);
    ASSERT_TRUE(spinUntil([&] { return !empty.isPresented.value(); }));
    EXPECT_EQ(empty.menu(), nullptr);

    // Withdrawn while the items are still being made.
    Event release;
    // The event is captured by reference and declared before the rig, so it outlives the task
    // waiting on it.
    PickerRig withdrawn([&release]() -> Task<std::vector<SharingServiceItem>> {
        co_await release.wait();
        co_return std::vector<SharingServiceItem> { QUrl("https://example.com") };
    });
    withdrawn.isPresented.set(true);
    test::drainEvents();
    // The picker counts as showing from the request on, before there is a menu. A withdrawal in
    // this phase is honoured, whereas one made with the menu already up is ignored, as the first
    // test shows.
    EXPECT_TRUE(withdrawn.picker->isShowingPicker());
    withdrawn.isPresented.set(false);
    release.set();
    ASSERT_TRUE(spinUntil([&] { return !withdrawn.picker->isShowingPicker(); }));
    EXPECT_EQ(withdrawn.menu(), nullptr);
    EXPECT_FALSE(withdrawn.isPresented.value());
}

TEST(SharingServicePicker, TheMenuOpensAtTheFirstMarkedAnchorOrTheWholeHostAtThePreferredEdge)
{
    PickerRig rig(SharingServicePicker::ready({ QUrl("https://example.com") }));
    EXPECT_EQ(rig.picker->anchorRect(), QRect(0, 0, 200, 100));
    // A rectangle of the host's own drawing, for hosts without a widget per part.
    rig.picker->setAnchorRect([] { return std::optional(QRect(5, 6, 7, 8)); });
    EXPECT_EQ(rig.picker->anchorRect(), QRect(5, 6, 7, 8));
    auto* first = new QWidget(&rig.host);
    first->setGeometry(10, 10, 40, 20);
    auto* second = new QWidget(&rig.host);
    second->setGeometry(60, 50, 40, 20);
    rig.picker->markAnchor(first);
    rig.picker->markAnchor(second);
    // Marked widgets win over the rectangle function, and the function wins over the whole host.
    // Among marked widgets the earliest one still alive counts, so deleting the first moves the
    // anchor to the second.
    EXPECT_EQ(rig.picker->anchorRect(), QRect(10, 10, 40, 20));
    delete first;
    EXPECT_EQ(rig.picker->anchorRect(), QRect(60, 50, 40, 20));

    const QRect anchor(100, 200, 40, 20);
    const QSize size(80, 60);
    using Edge = SharingServicePicker::Edge;
    // Worked from the anchor and the 80 by 60 menu: below is 200 + 20 = 220, above is 200 - 60 =
    // 140, leading is 100 - 80 = 20 and trailing is 100 + 40 = 140. No edge means the same as
    // bottom.
    const std::vector<std::pair<std::optional<Edge>, QPoint>> cases {
        { std::nullopt, { 100, 220 } },
        { Edge::bottom, { 100, 220 } },
        { Edge::top, { 100, 140 } },
        { Edge::leading, { 20, 200 } },
        { Edge::trailing, { 140, 200 } },
    };
    for (const auto& [edge, position] : cases)
        EXPECT_EQ(SharingServicePicker::menuPosition(anchor, size, edge), position);
}

TEST(SharingServicePicker, ServicesCopyMailOrOpenTheLinksAndTakeOtherItemsInTheirOwnForm)
{
    const QUrl link("https://example.com/share/a b");
    // The ampersand in the title would end the subject early in a mailto query unless it is
    // encoded.
    const PreviewRepresentingItem preview { link, "Weather & Co", {}, {} };
    std::vector<QUrl> opened;
    const auto open = [&](const QUrl& url) { opened.push_back(url); };

    SharingServices::perform(SharingService::copyLink, { preview }, open);
    EXPECT_EQ(QApplication::clipboard()->text(), "https://example.com/share/a%20b");
    // The menu it was chosen from has gone: a note says the link is on the clipboard.
    EXPECT_TRUE(spinUntil([] { return QToolTip::isVisible() && QToolTip::text() == "Link Copied"; }));

    SharingServices::perform(SharingService::emailLink, { preview }, open);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), "mailto");
    const QUrlQuery query(opened[0]);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Weather & Co");
    // The body still holds %20 after full decoding, so the percent sign itself has to be encoded
    // in the mail URL, as %2520. Encoded only once, the space would come back here and break the
    // link in the mail.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "https://example.com/share/a%20b");

    SharingServices::perform(SharingService::openInBrowser, { preview }, open);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], link);

    // A file path is shared as its file URL, which no browser is asked to open.
    const SharingServiceItem file(std::filesystem::path("/tmp/a.txt"));
    EXPECT_EQ(file.url(), QUrl::fromLocalFile("/tmp/a.txt"));
    EXPECT_EQ(SharingServices::available({ file }), (std::vector { SharingService::copyLink, SharingService::emailLink }));
    SharingServices::perform(SharingService::openInBrowser, { file }, open);
    // Still two: the service declines a file URL even when it is performed directly, not just by
    // being absent from the available list.
    EXPECT_EQ(opened.size(), 2u);

    EXPECT_EQ(SharingServices::available({ QString("note") }), std::vector { SharingService::copyText });
    // Only the strings are taken, joined by a newline; the URL between them is skipped.
    SharingServices::perform(SharingService::copyText, { QString("note"), QUrl("https://x.example"), QString("more") }, open);
    EXPECT_EQ(QApplication::clipboard()->text(), "note\nmore");
    EXPECT_TRUE(spinUntil([] { return QToolTip::isVisible() && QToolTip::text() == "Copied"; }));
    EXPECT_EQ(SharingServices::available({ QImage(4, 3, QImage::Format_ARGB32) }), std::vector { SharingService::copyImage });
}

TEST(SharingServicePicker, ChoosingAnEntryCarriesItOutAndClosesTheMenu)
{
    PickerRig rig(SharingServicePicker::ready({ QUrl("https://example.com/x") }));
    rig.isPresented.set(true);
    ASSERT_TRUE(spinUntil([&] { return rig.menu() && rig.menu()->isVisible(); }));
    QMenu* menu = rig.menu();
    // Index 2 is "Open in Browser", the third of the titles a web link gets.
    QAction* open = menu->actions().at(2);
    // Actions are not widgets, so the click goes to the menu at the centre of the rectangle it
    // gives the action.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());
    ASSERT_TRUE(spinUntil([&] { return !rig.isPresented.value(); }));
    EXPECT_EQ(rig.opened, (std::vector { QUrl("https://example.com/x") }));
}

} // namespace
} // namespace vorlix
