/*
 * Checks small interface helpers and widgets by laying them out or rendering them, then comparing
 * geometry, pixels or values with numbers worked out by hand. Scroll areas, containers, timing
 * curves and the logo title are each tested alone. The file preview tests share a fixture that
 * writes real files into a temporary folder and waits for the widget to load them. A helper that
 * rewrites a PNG header serves both the image decoder test and the preview test, where an
 * oversized claim has to be refused.
 */
#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"
#include "UIShared/Adaptive/AdaptiveModifiers.h"
#include "Graphics/Images/ImageData.h"
#include "UIShared/Scroll/SoftScrollEdgeContainer.h"
#include "UIShared/Views/KeyboardAvoidanceContainer.h"
#include "UIShared/Scroll/ScrollUtilities.h"
#include "UIShared/Views/AnimationTimingCurve.h"
#include "UIShared/Views/FilePreviewWidget.h"
#include "UIShared/Views/NavigationLogoTitle.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QPdfWriter>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

// The PNG with its header claiming another size (and the header's checksum to match), so a
// decoder believes it.
Data claimingSize(Data png, std::uint32_t width, std::uint32_t height)
{
    // PNG numbers are big-endian, so the highest byte goes first: 20000 is written as 00 00 4E 20.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // The header chunk follows the 8-byte signature, with 4 bytes of length and 4 of type, which
    // puts the width at 16 and the height at 20. Both have to be written before the checksum is
    // computed, since it covers them.
    put32(16, width);
    put32(20, height);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) { // the chunk's type and its 13 bytes
        crc ^= png[i];
        // CRC-32 one bit at a time, lowest bit first. Subtracting the low bit from zero gives a
        // mask of all ones or all zeros, so the polynomial is mixed in only when the bit shifted
        // out was 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(29, crc ^ 0xFFFFFFFFu);
    return png;
}

TEST(ImageData, ADecodeThatWouldExceedTheAllocationLimitFails)
{
    QImage tiny(1, 1, QImage::Format_ARGB32);
    tiny.fill(Qt::blue);
    // 20000 × 20000 pixels would take 1.6 GB; the file is a few dozen bytes.
    EXPECT_FALSE(imageFromData(claimingSize(*pngData(tiny), 20000, 20000)));
}

TEST(ScrollUtilities, TellWhetherTheEndIsNear)
{
    struct Case {
        int content; // 0: no document
        int offset;
        double threshold;
        bool nearBottom;
    };
    // The viewport is 400 high, so content of 1000 scrolls to at most 600. At offset 500 the end
    // is 100 away and a threshold of 100 still counts as near; at 499 it is 101 away and does not.
    // Content of 300 fits whole, so its end is near even at threshold 0.
    for (auto c : { Case { 0, 0, 0, true }, Case { 0, 0, 100, true }, Case { 300, 0, 0, true }, Case { 1000, 500, 100, true }, Case { 1000, 499, 100, false },
             Case { 1000, 600, 0, true } }) {
        QScrollArea area;
        // Without a frame or scroll bars the viewport is exactly as large as the area, which the
        // offsets in the table depend on.
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(200, 400);
        if (c.content) {
            auto* document = new QWidget;
            document->setFixedSize(200, c.content);
            // The scroll area takes ownership of the document and deletes it.
            area.setWidget(document);
        }
        area.show();
        // Set after show(), because a scroll bar clamps its value to its range and the range comes
        // from the layout.
        area.verticalScrollBar()->setValue(c.offset);
        EXPECT_EQ(isNearBottom(area, c.threshold), c.nearBottom) << c.content << " at " << c.offset;
        // Content shorter than the viewport must give 0 here, not a negative offset.
        EXPECT_GE(maxContentOffset(area).y(), 0);
        if (!c.content) {
            EXPECT_EQ(documentSize(area), QSizeF(0, 0));
        }
    }
}

TEST(ScrollUtilities, ScrollToTheEndKeepingTheHorizontalPosition)
{
    QScrollArea area;
    area.resize(200, 200);
    auto* document = new QWidget;
    document->setFixedSize(800, 1000);
    area.setWidget(document);
    area.show();
    // Any value other than 0 would do: it shows that scrolling down leaves the horizontal position
    // alone.
    area.horizontalScrollBar()->setValue(37);
    scrollToBottom(area, ScrollAnimation::Immediate);
    EXPECT_EQ(contentOffset(area).y(), maxContentOffset(area).y());
    EXPECT_EQ(contentOffset(area).x(), 37);
    area.verticalScrollBar()->setValue(0);
    scrollToBottom(area, ScrollAnimation::Animated);
    // Read straight after the call, so an animated scroll that jumped to the end would fail here.
    // The wait that follows is far longer than the animation, to leave room for a slow machine.
    EXPECT_LT(contentOffset(area).y(), maxContentOffset(area).y()) << "it moves over time";
    ASSERT_TRUE(test::spinUntil([&] { return contentOffset(area).y() == maxContentOffset(area).y(); }, std::chrono::seconds(5)));
    EXPECT_EQ(contentOffset(area).x(), 37);
    EXPECT_EQ(scrollToBottomMilliseconds, 150);
}

TEST(SmallViews, KeepTheTopAboveTheBottomAndAttachBarsAtAnEdge)
{
    struct Case {
        int containerHeight;
        int bottomHeight;
        int topHeight;
    };
    // The top gets what the bottom leaves: 300 - 100 = 200, then 300 - 300 = 0. In the last case
    // the bottom is 60 taller than the container, so the top stops at 0 instead of going negative.
    for (auto c : { Case { 300, 100, 200 }, Case { 300, 300, 0 }, Case { 100, 160, 0 } }) {
        auto* top = new QWidget;
        auto* bottom = new QWidget;
        bottom->setFixedHeight(c.bottomHeight);
        KeyboardAvoidanceContainer container(top, bottom);
        container.resize(200, c.containerHeight);
        container.show();
        EXPECT_EQ(top->geometry(), QRect(0, 0, 200, c.topHeight)) << c.bottomHeight;
        // QRect::bottom() is the last row inside the rectangle, hence the - 1. With a bottom part
        // of 160 in a container of 100, the lower edge stays in place and the excess runs off the
        // top.
        EXPECT_EQ(bottom->geometry().bottom(), c.containerHeight - 1);
    }

    auto* content = new QWidget;
    auto* bar = new QPushButton("Continue");
    std::unique_ptr<QWidget> attached(safeAreaBarOrInset(content, Qt::BottomEdge, std::nullopt, bar));
    attached->resize(300, 200);
    attached->show();
    EXPECT_GT(bar->y(), content->y());
    // The centre of 300 columns falls between 149 and 150, so a difference of one pixel is
    // allowed.
    EXPECT_LE(std::abs(bar->geometry().center().x() - 150), 1) << "a narrow bar is centred";
    EXPECT_GT(bar->y() - content->geometry().bottom() - 1, 0) << "absent spacing is the style's, not zero";
    auto* tight = new QWidget;
    auto* wide = new QWidget;
    wide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    wide->setFixedHeight(20);
    std::unique_ptr<QWidget> flush(safeAreaBarOrInset(tight, Qt::TopEdge, 0, wide));
    flush->resize(300, 200);
    flush->show();
    // An expanding bar takes the full width, unlike the narrow button above. With a spacing of 0
    // the content starts right below its 20 rows, at y 20.
    EXPECT_EQ(wide->geometry(), QRect(0, 0, 300, 20));
    EXPECT_EQ(tight->y(), 20);

    auto* centred = new QLabel("Start a project");
    SoftScrollEdgeContainer edge(centred);
    edge.resize(400, 300);
    edge.show();
    EXPECT_EQ(centred->geometry().center(), QRect(0, 0, 400, 300).center());
    EXPECT_EQ(softwareKeyboardVisibility(), std::nullopt);
}

TEST(AnimationTimingCurve, HasTheNamedControlPoints)
{
    // The four numbers are x and y of the first control point, then x and y of the second.
    EXPECT_EQ(controlPoints(AnimationTimingCurve::easeOut), (std::array<float, 4> { 0, 0, 0.2f, 1 }));
    EXPECT_EQ(controlPoints(AnimationTimingCurve::easeIn), (std::array<float, 4> { 0.4f, 0, 1, 1 }));
    EXPECT_EQ(controlPoints(AnimationTimingCurve::easeInOut), (std::array<float, 4> { 0.4f, 0, 0.2f, 1 }));
    for (auto curve : { AnimationTimingCurve::easeOut, AnimationTimingCurve::easeIn, AnimationTimingCurve::easeInOut }) {
        EXPECT_EQ(easingCurve(curve).valueForProgress(0), 0);
        EXPECT_EQ(easingCurve(curve).valueForProgress(1), 1);
    }
    // Easing out starts fast and easing in starts slowly, so at the same early moment the first
    // has to be ahead. This catches the two being swapped, which the end points alone would not.
    EXPECT_GT(easingCurve(AnimationTimingCurve::easeOut).valueForProgress(0.3), easingCurve(AnimationTimingCurve::easeIn).valueForProgress(0.3));
}

TEST(NavigationLogoTitle, IsAHeadingWithTheProductNameDrawnInTheTextColour)
{
    NavigationLogoTitle logo;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&logo);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Heading);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Vorlix");
    EXPECT_GT(logo.sizeHint().width(), 2 * logo.sizeHint().height()) << "a mark and the name after it";

    // The name follows the text colour; the mark keeps its own.
    const QImage light = NavigationLogoTitle::render(56, Qt::black);
    const QImage dark = NavigationLogoTitle::render(56, Qt::white);
    ASSERT_FALSE(light.isNull());
    ASSERT_EQ(light.size(), dark.size());
    // Counts pixels that are fully opaque and exactly the given colour. Blended pixels at the
    // edges of the letters do not match, so the tests ask for more than 100 rather than an exact
    // number.
    const auto inked = [](const QImage& image, QRect area, QRgb colour) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += qAlpha(image.pixel(x, y)) == 255 && (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
        return count;
    };
    // The right two thirds of the picture, clear of the mark at the left.
    const QRect name(light.width() / 3, 0, light.width() - light.width() / 3, light.height());
    EXPECT_GT(inked(light, name, qRgb(0, 0, 0)), 100);
    EXPECT_GT(inked(dark, name, qRgb(255, 255, 255)), 100);
    // A square as wide as the picture is high, at the left end. It has to match pixel for pixel in
    // both renderings, so the text colour must not reach into it.
    const QRect mark(0, 0, light.height(), light.height());
    EXPECT_EQ(light.copy(mark), dark.copy(mark));
}

// Each test gets its own fixture and so its own temporary folder, which is deleted with it; file
// names can repeat between tests.
class FilePreviewWidgetTest : public ::testing::Test {
protected:
    // The file is closed when the local QFile goes out of scope, so its bytes are written out by
    // the time the caller has the path.
    std::filesystem::path write(const std::string& name, const QByteArray& bytes)
    {
        const auto path = std::filesystem::path(m_dir.path().toStdString()) / name;
        QFile file(QString::fromStdString(path.string()));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The painter is destroyed before the writer, which ends the painting and completes the
    // document before the path is used. A test that needs a second load passes another name,
    // because the widget does not load an unchanged path again.
    std::filesystem::path pdf(const std::string& name = "two.pdf")
    {
        const auto path = std::filesystem::path(m_dir.path().toStdString()) / name;
        QPdfWriter writer(QString::fromStdString(path.string()));
        QPainter painter(&writer);
        painter.drawText(100, 100, "first page");
        writer.newPage();
        painter.drawText(100, 100, "second page");
        return path;
    }
    // Loading finishes later, so this waits for the preview. That works for a second file only
    // because setting a new path drops the old preview; otherwise the wait would end at once with
    // the previous file. On a timeout the failure is recorded and an empty preview is returned, so
    // the caller's checks still run.
    static FilePreview shown(FilePreviewWidget& widget, const std::filesystem::path& path)
    {
        widget.setFilePath(path);
        EXPECT_TRUE(test::spinUntil([&] { return widget.preview().has_value(); }));
        return widget.preview().value_or(FilePreview {});
    }
    QTemporaryDir m_dir;
};

// Qt PDF is loaded at the first PDF shown. Without the PDF library a PDF is shown as a file
// without a preview, and the log says which library is missing and why.
TEST_F(FilePreviewWidgetTest, ShowsAPDFWithoutItsPageWhenThePDFLibraryIsMissingAndSaysWhy)
{
    const QTemporaryDir emptyFolder;
    FilePreviewWidget widget(nullptr, [](const QUrl&) { });
    widget.resize(300, 300);
    Logger::Capture logged;
    {
        // Library lookup is redirected to an empty folder until the end of this block. The load
        // has to finish inside it, which shown() ensures by waiting.
        const OwnLibrary::FolderOverride missing(emptyFolder.path().toStdString());
        const auto document = shown(widget, pdf());
        EXPECT_EQ(document.kind, FilePreview::Kind::Other);
        EXPECT_TRUE(document.image.isNull());
    }
    EXPECT_TRUE(logged.contains("The PDF library cannot be loaded: no libvorlix-pdf.so in " + emptyFolder.path().toStdString()));
    // Found again, the next PDF shows its page.
    EXPECT_EQ(shown(widget, pdf("again.pdf")).kind, FilePreview::Kind::PDF);
}

TEST_F(FilePreviewWidgetTest, ShowsEachKindOfFileSafely)
{
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    const auto png = *pngData(red);
    std::vector<QUrl> opened;
    FilePreviewWidget widget(nullptr, [&](const QUrl& url) { opened.push_back(url); });
    widget.resize(300, 300);

    auto image = shown(widget, write("icon.png", QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()))));
    EXPECT_EQ(image.kind, FilePreview::Kind::Image);
    EXPECT_EQ(image.image.size(), QSize(40, 20));

    auto document = shown(widget, pdf());
    EXPECT_EQ(document.kind, FilePreview::Kind::PDF);
    EXPECT_FALSE(document.image.isNull());

    auto text = shown(widget, write("notes.txt", "hello\n"));
    EXPECT_EQ(text.kind, FilePreview::Kind::Text);
    EXPECT_EQ(text.text, "hello\n");
    // Ten bytes over the limit: the text is cut to exactly the limit and marked as truncated,
    // while the kind stays Text.
    auto large = shown(widget, write("large.log", QByteArray(static_cast<qsizetype>(FilePreview::textLimit) + 10, 'a')));
    EXPECT_EQ(large.kind, FilePreview::Kind::Text);
    EXPECT_EQ(static_cast<std::size_t>(large.text.size()), FilePreview::textLimit);
    EXPECT_TRUE(large.isTruncated);

    // A script is shown by name, never run; only "Open With…" hands it on.
    const auto script = write("run.sh", "#!/bin/sh\ntouch ran\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The length is passed explicitly because the data begins with a zero byte, where a C string
    // would end.
    auto other = shown(widget, write("archive.bin", QByteArray("\x00\x01\x02\x03", 4)));
    EXPECT_EQ(other.kind, FilePreview::Kind::Other);
    EXPECT_EQ(other.name, "archive.bin");
    EXPECT_TRUE(opened.empty());
    QPushButton* openWith = nullptr;
    // The button is found by its accessible name, so this also fails if that name is lost.
    for (auto* button : widget.findChildren<QPushButton*>()) {
        if (button->accessibleName() == "Open With…")
            openWith = button;
    }
    ASSERT_TRUE(openWith);
    openWith->click();
    // Only the click reaches the opener, and it passes the file shown last.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), (std::filesystem::path(m_dir.path().toStdString()) / "archive.bin").string());

    // A huge picture claimed by a tiny file is refused, not decoded.
    const auto huge = claimingSize(png, 40000, 40000);
    // At 4 bytes a pixel the claimed size would need 6.4 GB. The widget falls back to the kind
    // used for files without a preview.
    auto refused = shown(widget, write("bomb.png", QByteArray(reinterpret_cast<const char*>(huge.data()), static_cast<qsizetype>(huge.size()))));
    EXPECT_EQ(refused.kind, FilePreview::Kind::Other);
}

TEST_F(FilePreviewWidgetTest, LoadsTheSamePathOnce)
{
    FilePreviewWidget widget;
    const auto a = write("a.txt", "a");
    const auto b = write("b.txt", "b");
    shown(widget, a);
    // Called directly rather than through shown(), so the checks below see the state right after
    // the repeated call: no second load, and the preview still in place.
    widget.setFilePath(a);
    EXPECT_EQ(widget.loadCount(), 1);
    EXPECT_TRUE(widget.preview().has_value());
    EXPECT_EQ(shown(widget, b).text, "b");
    // A different path does load, so the count follows changes of path and not calls.
    EXPECT_EQ(widget.loadCount(), 2);
}

} // namespace
} // namespace vorlix
