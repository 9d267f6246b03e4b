// The new-project screen in a real window on an X server, in the light and the dark palette: the
// pictures are kept in the build folder to look at, and compared loosely by their regions.
#include "App/NewProject/NewProjectView.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "Base/Settings/UserDefaults.h"
#include "Support/Widgets/GoldenImages.h"
#include "UIShared/Theme/Theme.h"

#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix {
namespace {

// The mean lightness of a region of the picture, 0 to 255.
int meanLightness(const QImage& image, const QRect& region)
{
    long long sum = 0;
    long long count = 0;
    for (int y = region.top(); y <= region.bottom(); y += 4) {
        for (int x = region.left(); x <= region.right(); x += 4) {
            sum += QColor(image.pixel(x, y)).lightness();
            ++count;
        }
    }
    return count ? int(sum / count) : 0;
}

TEST(NewProjectScreenWindow, PicturesOfTheScreenInLightAndDark)
{
    const QString folder = QStringLiteral(VORLIX_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    std::map<std::string, QImage> pictures;
    for (const auto& [name, palette] : { std::pair { std::string("light"), test::goldenLightPalette() },
             std::pair { std::string("dark"), Theme::darkPalette(test::goldenLightPalette()) } }) {
        AppStateManager app { UserDefaults::makeInMemory() };
        auto manager = ProjectStateManager::make(nullptr);
        Observable<OpenProject> project { OpenProject::makeNew(ProjectSource::agent) };
        NewProjectView view(Binding<OpenProject>::of(project), InputField::Services { manager, &app, nullptr });
        view.setPalette(palette);
        view.setAutoFillBackground(true);
        view.resize(NewProjectView::minimumScreenSize);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(100);
        const QImage picture = view.grab().toImage();
        const QString path = folder + QStringLiteral("/new-project-") + QString::fromStdString(name) + QStringLiteral(".png");
        ASSERT_TRUE(picture.save(path));
        std::cout << "Screenshot: " << path.toStdString() << '\n';
        pictures[name] = picture;

        // The heading and the chips sit in the upper part, the composer in the lower one.
        const QRect heading(view.heading()->mapTo(&view, QPoint(0, 0)), view.heading()->size());
        EXPECT_LT(heading.bottom(), view.composer()->mapTo(&view, QPoint(0, 0)).y());
        EXPECT_NE(meanLightness(picture, heading), meanLightness(picture, QRect(0, 0, 40, 40))) << "the heading's text shows";
    }
    const QRect corner(0, 0, 80, 80);
    EXPECT_GT(meanLightness(pictures["light"], corner), 160);
    EXPECT_LT(meanLightness(pictures["dark"], corner), 100);
}

} // namespace
} // namespace vorlix
