/*
 * Builds one window out of the shared controls, shows it on the X server, and checks it by typing,
 * by mean lightness and by how much a surface varies. The fixture sets the application palette
 * before each run and restores it afterwards, and the parameter repeats the test in light and
 * dark. A second window then takes activation so that the first can be checked and captured as
 * inactive. The order matters: captures and prominence checks follow the waits for exposure and
 * activation.
 */
#include "Support/AwaitTask.h"
#include "UIShared/Adaptive/AdaptiveModifiers.h"
#include "UIShared/Controls/CopyButton.h"
#include "UIShared/Controls/FilterField.h"
#include "UIShared/Controls/ResizablePanel.h"
#include "UIShared/Controls/SettingsButtonBar.h"
#include "UIShared/Controls/SettingsHelpButton.h"
#include "UIShared/Controls/StandardButtons.h"
#include "UIShared/Controls/TextEditorField.h"
#include "UIShared/Noise/NoiseShader.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/InlineWarningText.h"
#include "UIShared/Views/NavigationLogoTitle.h"
#include "UIShared/Views/PlatformBadge.h"

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>

// The shared controls in whole windows on a real X server, in the light and the dark palette.
// Each window is saved as a screenshot under the build folder (Tests/UIShared/Gallery) to look
// at; the checks compare regions, not pixels.

namespace vorlix {
namespace {

enum class Appearance { Light, Dark };

// Asks a separate Fusion style kept for the whole run, not the application, whose palette the
// fixture replaces. The result is therefore the same before and after a dark run.
QPalette standardPalette()
{
    static const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    return fusion->standardPalette();
}

QPalette paletteFor(Appearance appearance)
{
    if (appearance == Appearance::Light)
        return standardPalette();
    return Theme::darkPalette(standardPalette());
}

QString name(Appearance appearance)
{
    return appearance == Appearance::Light ? "light" : "dark";
}

// The window as the X server shows it, saved for a person to look at.
QImage screenshot(QWidget& window, const QString& file)
{
    // Handles pending paint events, then gives the server 50 ms to put the result on screen,
    // because the grab reads what the server shows.
    QApplication::processEvents();
    QTest::qWait(50);
    QImage image = window.screen()->grabWindow(window.winId()).toImage();
    // If the server gives no image, the widget renders itself, so there is still something to
    // measure and save.
    if (image.isNull())
        image = window.grab().toImage();
    QDir().mkpath(VORLIX_GALLERY_DIR);
    image.save(QString(VORLIX_GALLERY_DIR) + "/" + file + ".png");
    return image;
}

// The mean lightness of a region of a widget's screenshot.
double lightness(const QImage& image, QWidget& window, QWidget* part)
{
    // A high-density screen gives more image pixels than widget units: 1960 pixels for a window
    // 980 wide gives a scale of 2, and the region is scaled to match.
    const double scale = image.width() / static_cast<double>(window.width());
    const QRect r(part->mapTo(&window, QPoint(0, 0)) * scale, part->size() * scale);
    double sum = 0;
    int count = 0;
    // Steps of two read about a quarter of the pixels, which is enough for a mean. QRect's bottom
    // and right are the last pixels inside, hence the inclusive bounds.
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        for (int x = r.left(); x <= r.right(); x += 2) {
            sum += QColor(image.pixel(x, y)).lightnessF();
            ++count;
        }
    }
    // A region without pixels gives 0 and avoids a division by zero.
    return count ? sum / count : 0;
}

// The standard deviation of the lightness, as the root of the mean square minus the squared mean.
// Half the pixels at 0.4 and half at 0.6 give 0.26 - 0.25 = 0.01, so 0.1. Every pixel is read
// because fine grain could slip between samples.
double spread(const QImage& image, QWidget& window, QWidget* part)
{
    const QRect r(part->mapTo(&window, QPoint(0, 0)), part->size());
    double sum = 0, squares = 0;
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const double l = QColor(image.pixel(x, y)).lightnessF();
            sum += l;
            squares += l * l;
            ++count;
        }
    }
    const double mean = sum / count;
    // Rounding can push the difference just below zero on a flat surface, and the root would then
    // be NaN.
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

class Gallery : public ::testing::TestWithParam<Appearance> {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no window is built on
        // another platform.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the gallery runs under run-under-xvfb";
        QApplication::setStyle("Fusion");
        QApplication::setPalette(paletteFor(GetParam()));
    }
    // The palette belongs to the whole application, so leaving it dark would affect tests that run
    // later.
    void TearDown() override { QApplication::setPalette(standardPalette()); }

    // Adding the box to a layout already placed in the window makes the window its owner. The
    // caller gives the returned box its own layout.
    QWidget* section(QVBoxLayout* into, const QString& title)
    {
        auto* box = new QGroupBox(title);
        into->addWidget(box);
        return box;
    }
};

TEST_P(Gallery, ShowsTheSharedControls)
{
    const Appearance appearance = GetParam();
    // The theme has to follow the palette set in SetUp; nothing else tells it which appearance is
    // in use.
    EXPECT_EQ(Theme::current().isDark(), appearance == Appearance::Dark);

    QWidget window;
    window.setWindowTitle("Shared controls");
    window.setAccessibleName("Gallery");
    auto* columns = new QHBoxLayout(&window);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // Filter fields, empty and filled.
    Observable<std::string> emptyText, filledText("Sources/App");
    auto* filters = new QVBoxLayout(section(left, "Filter field"));
    filters->setAlignment(Qt::AlignTop);
    auto* empty = new FilterField(Binding<std::string>::of(emptyText));
    auto* filled = new FilterField(Binding<std::string>::of(filledText));
    filters->addWidget(empty);
    filters->addWidget(filled);

    // Resizable panels, one expanded and one collapsed.
    auto* panels = new QHBoxLayout(section(left, "Resizable panel"));
    Observable<double> openLength(120);
    Observable<bool> open(true), closed(false);
    // Both panels share one length and differ just in the flag they are bound to, so the checks
    // below compare expansion alone.
    auto makePanel = [&](Observable<bool>& expanded) {
        auto* content = new QLabel("Content");
        content->setAlignment(Qt::AlignCenter);
        auto* side = new QLabel("Panel");
        side->setAlignment(Qt::AlignCenter);
        side->setAutoFillBackground(true);
        side->setBackgroundRole(QPalette::Base);
        auto* bar = new QWidget;
        bar->setFixedWidth(2);
        bar->setAutoFillBackground(true);
        bar->setBackgroundRole(QPalette::Mid);
        auto* panel = new ResizablePanel(ResizablePanelModifier::Edge::Leading, content, side, bar, Binding<double>::of(openLength), Binding<bool>::of(expanded),
            ResizablePanelModifier::Options { 80, 200, true, true });
        panel->setMinimumSize(230, 110);
        return panel;
    };
    auto* expandedPanel = makePanel(open);
    auto* collapsedPanel = makePanel(closed);
    panels->addWidget(expandedPanel);
    panels->addWidget(collapsedPanel);

    // Badges.
    auto* badges = new QVBoxLayout(section(left, "Platform badge"));
    badges->addWidget(new PlatformBadge(SupportedPlatforms(false, false, true, false)));
    badges->addWidget(new PlatformBadge(SupportedPlatforms(true, false, false, true)));
    badges->addWidget(new PlatformBadge(SupportedPlatforms(true, true, true, true)));
    badges->addWidget(new NavigationLogoTitle);
    badges->addStretch(1);

    // A settings form with its pieces and its button bar.
    auto* formBox = section(right, "Settings");
    auto* form = new QVBoxLayout(formBox);
    auto* rows = new QFormLayout;
    auto* nameRow = new QHBoxLayout;
    auto* nameField = new QLineEdit("Weather Station");
    nameField->setAccessibleName("Name");
    nameRow->addWidget(nameField);
    nameRow->addWidget(
        new SettingsHelpButton([](SettingsHelpButton::Dismiss) { return new QLabel("The name shown under the app's icon."); }));
    rows->addRow("Name", nameRow);
    auto* idRow = new QHBoxLayout;
    auto* identifier = new QLabel("app.example.weather");
    idRow->addWidget(identifier);
    idRow->addWidget(new CopyButton("app.example.weather", QString("Bundle ID"), Qt::AlignLeading));
    idRow->addStretch(1);
    rows->addRow("Bundle ID", idRow);
    Observable<std::string> notes;
    auto* editor = new TextEditorField(Binding<std::string>::of(notes), std::nullopt, QString("Describe what the app should do"));
    editor->setFixedHeight(70);
    rows->addRow("Notes", editor);
    form->addLayout(rows);
    form->addWidget(new InlineWarningText("The version must be higher than the last one submitted."));
    auto* footer = new QLabel("Changes apply to the next build.");
    auto* buttons = new SettingsButtonBarSection(Qt::AlignTrailing, footer);
    auto* cancel = new CancelButton({});
    auto* save = new ConfirmButton(QString("Save"), {});
    adaptiveProminentButtonStyle(save);
    buttons->bar()->addButton(cancel);
    buttons->bar()->addButton(save);
    form->addWidget(buttons);
    form->addStretch(1);

    // The noise overlay over a plain surface.
    auto* noiseBox = section(right, "Noise overlay");
    auto* noiseLayout = new QVBoxLayout(noiseBox);
    auto* surface = new QLabel("Grain over a surface");
    surface->setAlignment(Qt::AlignCenter);
    surface->setMinimumHeight(90);
    surface->setAutoFillBackground(true);
    surface->setBackgroundRole(QPalette::Highlight);
    surface->setForegroundRole(QPalette::HighlightedText);
    noiseLayout->addWidget(surface);
    // The surface fills its own background, which gives the grain an even colour to vary.
    noiseShader(surface, 1.5, 0.35);

    window.resize(980, 640);
    window.show();
    window.activateWindow();
    // Exposure comes before the capture, and activation before the prominence check, because both
    // arrive from the window system some time after show.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Typing into the empty filter shows its clear button; clearing takes the text away.
    auto* emptyEdit = empty->findChild<QLineEdit*>();
    QTest::keyClicks(emptyEdit, "Tests");
    EXPECT_EQ(emptyText.value(), "Tests");
    empty->clear();
    EXPECT_EQ(emptyText.value(), "");

    const QImage shot = screenshot(window, "gallery-" + name(appearance));
    // The layout has made the settings box the parent of the name field, so this measures the
    // whole box. The limits leave a gap from 0.4 to 0.6, where a mid-grey result fails in both
    // appearances.
    const double background = lightness(shot, window, nameField->parentWidget());
    if (appearance == Appearance::Dark)
        EXPECT_LT(background, 0.4);
    else
        EXPECT_GT(background, 0.6);
    EXPECT_EQ(buttonProminence(save), ButtonProminence::Prominent) << "the key window's primary button";
    EXPECT_GT(spread(shot, window, surface), 0.02) << "the grain varies across the surface";
    // Takes the second label found, which is the side panel as long as the content label comes
    // before it among the children.
    EXPECT_GT(expandedPanel->findChildren<QLabel*>()[1]->width(), 0);
    EXPECT_FALSE(collapsedPanel->modifier().isShown());

    // A second window takes activation: the first window's primary button turns bordered.
    QWidget other;
    other.setWindowTitle("Another window");
    auto* otherLayout = new QVBoxLayout(&other);
    auto* otherSave = new ConfirmButton(std::nullopt, {});
    adaptiveProminentButtonStyle(otherSave);
    otherLayout->addWidget(new QLabel("This window is active"));
    otherLayout->addWidget(otherSave);
    other.resize(300, 120);
    // Placed 20 pixels beyond the first window's right edge so as not to cover it, since the first
    // window is captured from the screen again.
    other.move(window.geometry().right() + 20, window.y());
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The first button learns of the change through events, which may come after the second window
    // is active, so this waits up to five seconds.
    ASSERT_TRUE(test::spinUntil([&] { return buttonProminence(save) == ButtonProminence::Bordered; }, std::chrono::seconds(5)));
    EXPECT_EQ(buttonProminence(otherSave), ButtonProminence::Prominent);
    screenshot(window, "gallery-inactive-" + name(appearance));
    screenshot(other, "gallery-active-other-" + name(appearance));
}

// The same names end the test names and the screenshot files, so the dark run does not overwrite
// the light one.
INSTANTIATE_TEST_SUITE_P(Appearances, Gallery, ::testing::Values(Appearance::Light, Appearance::Dark),
    [](const ::testing::TestParamInfo<Appearance>& param) { return name(param.param).toStdString(); });

} // namespace
} // namespace vorlix
