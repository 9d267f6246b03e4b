#include "UIShared/Noise/NoiseShader.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(NoiseShader, DrawsTheSameGrainForTheSameArgumentsAndMovesWithTime)
{
    QLabel surface("surface");
    surface.resize(200, 100);
    surface.show();
    auto* overlay = noiseShader(&surface, 1.5, 0.25);
    EXPECT_EQ(overlay->time(), 1.5f);
    EXPECT_EQ(overlay->intensity(), 0.25f);
    EXPECT_EQ(overlay->geometry(), surface.rect());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    surface.resize(300, 120);
    EXPECT_EQ(overlay->geometry(), surface.rect()) << "the overlay follows its view";

    EXPECT_EQ(noise::tile(1.5f, 0.25f, 32), noise::tile(1.5f, 0.25f, 32));
    EXPECT_NE(noise::tile(1.5f, 0.25f, 32), noise::tile(2.5f, 0.25f, 32));
    const QImage none = noise::tile(1.5f, 0.0f, 8);
    EXPECT_EQ(qAlpha(none.pixel(3, 3)), 0) << "no intensity, no grain";
    for (float x : { 0.0f, 17.0f, 1023.0f }) {
        const float value = noise::hash(x, 5.0f, 1.5f);
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
}

TEST(Theme, FollowsTheSystemPaletteAndDrawsOurSymbols)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, Qt::black);
    EXPECT_TRUE(Theme(dark).isDark());
    EXPECT_FALSE(Theme(light).isDark());
    EXPECT_LT(Theme(dark).color(Theme::Role::SecondaryText).alphaF(), 1.0f);
    EXPECT_GT(Theme(light).font(Theme::TypeSize::Title).pointSizeF(), Theme(light).font(Theme::TypeSize::Footnote).pointSizeF());

    for (const char* symbol : { "magnifyingglass", "xmark.circle.fill", "exclamationmark.triangle", "iphone", "ipad.landscape", "macbook", "applewatch", "questionmark", "square.and.arrow.up", "doc" }) {
        ASSERT_TRUE(hasSymbol(symbol)) << symbol;
        const QImage drawn = symbolPixmap(symbol, 24, Qt::red).toImage();
        bool inked = false;
        for (int y = 0; y < drawn.height() && !inked; ++y) {
            for (int x = 0; x < drawn.width() && !inked; ++x)
                inked = qAlpha(drawn.pixel(x, y)) > 128;
        }
        EXPECT_TRUE(inked) << symbol;
    }
}

// An icon is drawn at a size only when shown at it, yet looks in every size and state as one
// that holds the symbol drawn at 16, 24 and 32 pixels, whichever sizes it was asked for before.
QIcon heldSymbolIcon(const QString& name, const QColor& color)
{
    QIcon held;
    for (const int size : { 16, 24, 32 })
        held.addPixmap(symbolPixmap(name, size, color));
    return held;
}

QImage painted(const QIcon& icon, const QRect& rect, QIcon::Mode mode)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, rect, Qt::AlignCenter, mode);
    painter.end();
    return image;
}

TEST(SymbolIcon, LooksAsTheIconHoldingItsThreeSizesInEverySizeAndState)
{
    const QIcon held = heldSymbolIcon("magnifyingglass", Qt::red);
    const QIcon drawn = symbolIcon("magnifyingglass", Qt::red);
    EXPECT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.availableSizes(), held.availableSizes());
    // In an order that has smaller and larger sizes drawn before the ones between them.
    const QList<QSize> asked { QSize(20, 20), QSize(8, 8), QSize(32, 32), QSize(16, 16), QSize(48, 48), QSize(16, 24), QSize(24, 24),
        QSize(25, 25) };
    // On a selected row it is drawn in the selection's text colour, the icon holding those
    // pixmaps; in every other mode it is the held icon's own.
    const QIcon heldSelected = heldSymbolIcon("magnifyingglass", QGuiApplication::palette().color(QPalette::HighlightedText));
    for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled, QIcon::Selected }) {
        const QIcon& expected = mode == QIcon::Selected ? heldSelected : held;
        const QIcon::Mode expectedMode = mode == QIcon::Selected ? QIcon::Normal : mode;
        for (const QSize& size : asked) {
            EXPECT_EQ(drawn.actualSize(size, mode), expected.actualSize(size, expectedMode)) << size.width() << "x" << size.height();
            EXPECT_EQ(drawn.pixmap(size, mode).toImage(), expected.pixmap(size, expectedMode).toImage())
                << size.width() << "x" << size.height() << " in mode " << mode;
        }
    }
    const QIcon heldPhone = heldSymbolIcon("iphone", Qt::blue);
    const QIcon drawnPhone = symbolIcon("iphone", Qt::blue);
    for (const QRect& rect : { QRect(2, 2, 18, 18), QRect(0, 0, 40, 40), QRect(4, 4, 30, 12) }) {
        for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled })
            EXPECT_EQ(painted(drawnPhone, rect, mode), painted(heldPhone, rect, mode)) << rect.width() << "x" << rect.height();
    }

    // A name the set lacks is told when the icon is made, before anything is drawn.
    (void)symbolIcon("no.such.symbol", Qt::red);
    EXPECT_TRUE(missingSymbols().contains("no.such.symbol"));
}

} // namespace
} // namespace vorlix
