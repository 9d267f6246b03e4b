#include "UIShared/Noise/NoiseShader.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QLabel>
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

} // namespace
} // namespace vorlix
