// The composed icons as pictures, compared loosely with the ones checked in beside the test.
#include "Support/Widgets/GoldenImages.h"
#include "UIShared/Icons/AppIconRibbon.h"
#include "Graphics/Icons/VorlixIconRenderer.h"
#include "Graphics/Images/ImageData.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

void expectGolden(const QImage& image, const char* name)
{
    // Each name makes two paths, the checked-in picture under the source folder and one under the
    // build folder, so icon-star-rounded becomes Golden/icon-star-rounded.png and
    // golden-icon-star-rounded.png.
    test::expectMatchesGolden(image, QStringLiteral(QT_TESTCASE_SOURCEDIR "/Golden/%1.png").arg(name),
        QStringLiteral(QT_TESTCASE_BUILDDIR "/golden-%1.png").arg(name));
}

QImage rendered(bool roundCorners)
{
    auto image = imageFromData(VorlixIconRenderer::pngData("star.fill", "white", "blue", 128, roundCorners));
    // Bytes that do not decode give a null image, so an empty optional is never read and the
    // failure is left to the comparison.
    return image ? *image : QImage();
}

TEST(AppIconPictures, StarOnBlueRoundedAndSquare)
{
    expectGolden(rendered(true), "icon-star-rounded");
    expectGolden(rendered(false), "icon-star-square");
}

TEST(AppIconPictures, AnIconWithARibbon)
{
    const QImage ribbon = AppIconRibbon::render(rendered(true), "BETA", AppIconRibbon::Style::standard(), QSizeF(128, 128));
    expectGolden(ribbon, "icon-ribbon");
}

} // namespace
} // namespace vorlix
