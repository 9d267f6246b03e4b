// The composer with attachments and the feedback form with screenshots in real windows on an X
// server: the pictures are kept in the build folder to look at, and compared loosely by regions.
#include "App/Composer/InputField.h"
#include "App/Feedback/FeedbackForm.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "Base/Core/UUID.h"
#include "Base/Settings/UserDefaults.h"
#include "Support/Widgets/GoldenImages.h"
#include "Transcript/Cells/ImageAttachmentShelf.h"
#include "UIShared/Controls/TextEditorField.h"
#include "UIShared/Views/FeedbackAttachmentShelf.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix {
namespace {

// A picture of two colour bands, so a thumbnail's crop shows.
PhotoAttachment picture(QSize size, QColor top, QColor bottom)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 2), top);
    // The lower band takes whatever the halving leaves, so an odd height has no unpainted row: a
    // height of 5 gives 2 rows above and 3 below.
    painter.fillRect(QRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2), bottom);
    // Painting has to be finished before the image is encoded and copied into the attachment.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Each picture gets a fresh id, which is what lets a test tell which attachment is left after
    // a removal. The bytes are the PNG encoding of the same image.
    return { UUID::random().uuidString(), image, Data(bytes.begin(), bytes.end()), QMimeDatabase().mimeTypeForName("image/png") };
}

// What the X server shows of the widget's window, cut to the widget.
QImage onScreen(QWidget& widget)
{
    QWidget* window = widget.window();
    const QPixmap shown = window->screen()->grabWindow(window->winId());
    // The grab covers the whole top-level window in device pixels, so both the widget's position
    // in it and its size are scaled. At a ratio of 2, a widget 520 wide is cut out as 1040 pixels.
    const QRect area(widget.mapTo(window, QPoint(0, 0)) * shown.devicePixelRatio(), widget.size() * shown.devicePixelRatio());
    return shown.copy(area).toImage();
}

// Creates the folder when needed and writes the image there under the given name. A failed save is
// an EXPECT because the function returns a value, and GoogleTest's ASSERT macros work only in
// functions returning void.
QString keep(const QImage& image, const QString& name)
{
    const QString folder = QStringLiteral(VORLIX_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/") + name;
    EXPECT_TRUE(image.save(path));
    std::cout << "Screenshot: " << path.toStdString() << '\n';
    return path;
}

// Fills the project's state first, then builds the field on it, so the shelf has to pick up
// attachments that were already there. Checks the shelf's size and a sampled colour, then removes
// an attachment by mouse.
TEST(AttachmentsWindow, TheComposerShowsThreeAttachmentsOnItsShelf)
{
    AppStateManager app { UserDefaults::makeInMemory() };
    auto manager = ProjectStateManager::make(nullptr);
    Observable<OpenProject> project { OpenProject::makeNew(ProjectSource::agent) };
    // Three different shapes (4:3, 1:2 and 4:1), each with its own colours.
    const std::vector<PhotoAttachment> three { picture({ 400, 300 }, QColor(220, 40, 40), QColor(250, 200, 40)),
        picture({ 300, 600 }, QColor(40, 120, 220), QColor(30, 30, 30)),
        picture({ 800, 200 }, QColor(40, 170, 90), QColor(240, 240, 240)) };
    manager->state(project.value())->attachments.set(three);
    manager->state(project.value())->message.set("Make the header match these");
    QWidget window;
    window.setPalette(test::goldenLightPalette());
    window.setAutoFillBackground(true);
    // The field is a child of a window that is also on the stack. Declared after the window, it is
    // destroyed first and detaches itself, so the window does not try to delete it.
    InputField field(Binding<OpenProject>::of(project), InputField::Services { manager, &app, nullptr }, InputField::Style::standard,
        InputField::Size::regular, &window);
    window.resize(520, 260);
    field.setGeometry(0, 0, 520, field.sizeHint().height());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100);

    auto* shelf = field.attachmentShelf();
    ASSERT_EQ(shelf->strip()->thumbnails().size(), 3u);
    EXPECT_EQ(shelf->height(), 96);
    const QImage shown = onScreen(field);
    keep(shown, QStringLiteral("composer-three-attachments.png"));
    // The first thumbnail's red half shows where the shelf puts it.
    QWidget* first = shelf->strip()->thumbnails()[0];
    // The area starts 16 across and 8 down inside the thumbnail, so its centre lies about 31
    // across and 15 down, away from the edges and in the upper band.
    const QRect red(first->mapTo(&field, QPoint(16, 8)), QSize(32, 16));
    const QColor sample = shown.pixelColor(red.center());
    // Loose bounds allow for scaling but still tell the bands apart: the top (220, 40, 40) passes
    // both, while the bottom (250, 200, 40) passes on red and fails on green.
    EXPECT_GT(sample.red(), 150) << "the first thumbnail's top half is red";
    EXPECT_LT(sample.green(), 120);

    // A real click on the second thumbnail's delete control removes it.
    QTest::mouseClick(shelf->strip()->removeButton(1), Qt::LeftButton);
    // Read straight after the click without waiting, so the removal has to take effect while the
    // click is handled. The former third attachment moves up to index 1, which shows that the
    // middle one went.
    ASSERT_EQ(manager->state(project.value())->attachments.value().size(), 2u);
    EXPECT_EQ(manager->state(project.value())->attachments.value()[1].id, three[2].id);
}

// Opens the form with its project, frameworks and screenshots already given, and checks that
// submitting still depends on typed text.
TEST(AttachmentsWindow, TheFeedbackFormShowsItsProjectScreenshotsAndFrameworks)
{
    auto manager = ProjectStateManager::make(nullptr);
    FeedbackForm::Options options;
    options.projectName = "Tipster";
    options.projectReference = ProjectReference(ClassicProjectID("c-1"));
    options.requestedFrameworks = { { "MapKit", "17.0", "Show maps and places." }, { "HealthKit", std::nullopt, "Read health data." } };
    options.imageAttachments = { picture({ 390, 844 }, QColor(40, 120, 220), QColor(250, 250, 250)),
        picture({ 844, 390 }, QColor(220, 40, 40), QColor(30, 30, 30)) };
    FeedbackForm form(options, { nullptr, manager, UserDefaults::makeInMemory() });
    form.setPalette(test::goldenLightPalette());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(100);
    EXPECT_EQ(form.width(), FeedbackForm::formWidth);
    // Screenshots and frameworks alone do not enable the button; the description typed next does.
    EXPECT_FALSE(form.submitButton()->isEnabled());
    QTest::keyClicks(form.editor()->editor(), "The tip is rounded wrong");
    EXPECT_TRUE(form.submitButton()->isEnabled());
    ASSERT_TRUE(form.linesLabel());
    EXPECT_EQ(form.linesLabel()->text(), "0 Lines");
    ASSERT_TRUE(form.shelf());
    const QImage shown = onScreen(form);
    keep(shown, QStringLiteral("feedback-form.png"));
    // The first screenshot's blue top stands where the shelf shows it.
    QWidget* first = form.shelf()->strip()->thumbnails()[0];
    EXPECT_EQ(first->height(), FeedbackAttachmentShelf::thumbnailHeight);
    // Samples the middle of the thumbnail's width, 20 down from its top. The top band (40, 120,
    // 220) passes both checks; the near-white lower band (250, 250, 250) would pass on blue, so
    // the limit on red is what rules it out.
    const QPoint inside = first->mapTo(&form, QPoint(first->width() / 2, 20));
    EXPECT_GT(shown.pixelColor(inside).blue(), 150);
    EXPECT_LT(shown.pixelColor(inside).red(), 120);
}

} // namespace
} // namespace vorlix
