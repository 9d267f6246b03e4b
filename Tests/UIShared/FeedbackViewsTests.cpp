// The feedback form's shared pieces: the screenshot shelf and the framework rows.
#include "UIShared/Views/FeedbackAttachmentShelf.h"
#include "UIShared/Views/FrameworkCell.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// QImage leaves its pixels uninitialised when built from a size, so they are filled here; the
// tests below depend on the width and height alone.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

TEST(FeedbackAttachmentShelf, ShowsThumbnailsAtTheirShapeAndReportsTheRemovedOne)
{
    // Declared ahead of both shelves because their callbacks hold a reference to it. Both append
    // here, so the final comparison would also show an id reported by the empty shelf.
    std::vector<std::string> removed;
    FeedbackAttachmentShelf empty({}, [&](const std::string& id) { removed.push_back(id); });
    empty.show();
    EXPECT_TRUE(empty.strip()->thumbnails().empty());
    EXPECT_EQ(empty.strip()->height(), FeedbackAttachmentShelf::thumbnailHeight);

    // The shapes are 4:3, 8:1 and 1:2. Scaled to a height of 120 they give 400 * 120 / 300 = 160,
    // 2400 * 120 / 300 = 960 and 300 * 120 / 600 = 60 in width.
    FeedbackAttachmentShelf shelf({ { "A", picture(400, 300) }, { "B", picture(2400, 300) }, { "C", picture(300, 600) } },
        [&](const std::string& id) { removed.push_back(id); });
    // The thumbnails need at least 160 + 960 + 60 = 1180 pixels, far more than 300, so the strip
    // must have a scroll range even though its bars are hidden.
    shelf.resize(300, 140);
    shelf.show();
    QCoreApplication::processEvents();
    const auto thumbnails = shelf.strip()->thumbnails();
    ASSERT_EQ(thumbnails.size(), 3u);
    EXPECT_EQ(thumbnails[0]->size(), QSize(160, 120));
    // A very wide screenshot is as wide as its shape makes it; the strip scrolls without bars.
    EXPECT_EQ(thumbnails[1]->size(), QSize(960, 120));
    EXPECT_EQ(thumbnails[2]->size(), QSize(60, 120));
    EXPECT_EQ(shelf.strip()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_GT(shelf.strip()->horizontalScrollBar()->maximum(), 0);

    // The middle thumbnail is removed, so a callback that reported the first or the last id would
    // fail.
    QAbstractButton* remove = shelf.strip()->removeButton(1);
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->accessibleName(), "Remove Photo");
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(removed, std::vector<std::string>({ "B" }));
    // The shelf changes nothing itself.
    EXPECT_EQ(shelf.strip()->thumbnails().size(), 3u);
}

TEST(FrameworkCell, MarksAndTheRequestFollowSupportAndUse)
{
    struct Case {
        const char* name;
        bool isSupported, isUsed;
        FrameworkCell::Mark mark;
        bool offersRequest;
    };
    // Use matters only when support is missing: it then changes the mark and withholds the
    // request.
    const Case cases[] = {
        { "supported", true, false, FrameworkCell::Mark::supported, false },
        { "supported and in use", true, true, FrameworkCell::Mark::supported, false },
        { "unsupported in use", false, true, FrameworkCell::Mark::unsupportedInUse, false },
        { "unsupported", false, false, FrameworkCell::Mark::unsupported, true },
    };
    const FrameworkAbstract mapKit { "MapKit", "17.0", "Maps and places." };
    for (const Case& c : cases) {
        std::vector<FrameworkAbstract> requested;
        FrameworkCell cell(mapKit, c.isSupported, c.isUsed, [&](const FrameworkAbstract& f) { requested.push_back(f); });
        cell.show();
        EXPECT_EQ(cell.mark(), c.mark) << c.name;
        // This must be fatal, since the block below dereferences the button whenever the case
        // expects one.
        ASSERT_EQ(cell.requestButton() != nullptr, c.offersRequest) << c.name;
        if (c.offersRequest) {
            EXPECT_EQ(cell.requestButton()->text(), "Request Framework");
            QTest::mouseClick(cell.requestButton(), Qt::LeftButton);
            EXPECT_EQ(requested, std::vector<FrameworkAbstract>({ mapKit })) << c.name;
        }
    }

    // The badge is built from the version alone: "26.0" becomes "iOS 26.0+", and an absent version
    // leaves no badge.
    FrameworkCell withVersion({ "Foundation Models", "26.0", "On-device model." }, true, false, {});
    ASSERT_TRUE(withVersion.badge());
    EXPECT_EQ(withVersion.badge()->text(), "iOS 26.0+");
    FrameworkCell without({ "Charts", std::nullopt, "Charts." }, true, false, {});
    EXPECT_FALSE(without.badge());
}

} // namespace
} // namespace vorlix
